"""The tool's CSV and JSON lines, parsed back."""
import csv
import datetime
import io
import json


def utc(text):
    assert text.endswith("Z") and len(text) == 24, text
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")


def csv_rows(text):
    body = [line for line in text.splitlines() if not line.startswith("#")]
    reader = csv.DictReader(io.StringIO("\n".join(body)))
    return reader.fieldnames, list(reader)


def json_rows(text):
    return [json.loads(line) for line in text.splitlines()]


def values_of(row, channels):
    """The values of a row as ints, None where empty (CSV) or null (JSON)."""
    out = []
    for c in channels:
        v = row["ch%d" % c]
        out.append(None if v in ("", None) else int(v))
    return out
