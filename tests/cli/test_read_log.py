"""read and log against the simulator: on Linux, and under Wine for the Windows builds."""
import re

import pytest

from conftest import VALUES, VERSION, lines, run_tool
from parse import csv_rows, json_rows, utc, values_of

ALL = list(range(1, 9))


def test_read_gives_one_line_of_all_channels(sim, port):
    r = run_tool("read", "-p", port)
    assert r.returncode == 0, r.stderr
    assert lines(r.stdout) == [" ".join("ch%d=%d" % (c, v) for c, v in zip(ALL, VALUES))]
    assert sim.requests() == ["63 30 39"]


@pytest.mark.parametrize("channels, requests", [([3], ["63 30 33"]), ([2, 7], ["63 30 39"])])
def test_read_json_reports_the_chosen_channels(sim, port, channels, requests):
    args = [a for c in channels for a in ("-c", str(c))]
    r = run_tool("read", "-p", port, "--json", *args)
    assert r.returncode == 0, r.stderr
    [row] = json_rows(r.stdout)
    assert sorted(k for k in row if k.startswith("ch")) == ["ch%d" % c for c in channels]
    assert values_of(row, channels) == [VALUES[c - 1] for c in channels]
    assert row["error"] is None
    utc(row["time"])
    assert sim.requests() == requests


# Printed to the microsecond.
ROUNDING_S = 2e-6


def assert_half_round_trips(elapsed, half):
    """Each uncertainty is half its exchange's round trip, whatever the machine's speed: more
    than nothing, the first exchange starts after the log did, and no two exchanges overlap, so
    from one midpoint to the next lies at least half of each round trip."""
    assert all(h > 0 for h in half), half
    assert elapsed[0] - half[0] >= -ROUNDING_S, (elapsed[0], half[0])
    for k in range(1, len(elapsed)):
        gap = elapsed[k] - elapsed[k - 1]
        assert gap + ROUNDING_S >= half[k - 1] + half[k], (k, gap, half[k - 1], half[k])


@pytest.mark.parametrize("fmt", ["csv", "jsonl"])
def test_log_rows_parse_back(sim, port, fmt):
    r = run_tool("log", "-p", port, "--interval", "10ms", "--count", "20", "--format", fmt)
    assert r.returncode == 0, r.stderr
    if fmt == "csv":
        header, rows = csv_rows(r.stdout)
        assert header == ["time", "elapsed_s", "uncertainty_ms"] + ["ch%d" % c for c in ALL] + ["error"]
    else:
        rows = json_rows(r.stdout)
    assert len(rows) == 20
    times = [utc(row["time"]) for row in rows]
    elapsed = [float(row["elapsed_s"]) for row in rows]
    assert times == sorted(times) and elapsed == sorted(elapsed)
    if fmt == "csv":
        assert_half_round_trips(elapsed, [float(row["uncertainty_ms"]) / 1000 for row in rows])
    assert all(values_of(row, ALL) == VALUES for row in rows)
    assert all(row["error"] in ("", None) for row in rows)
    assert "20 readings, 0 failures" in r.stderr


def test_log_meta_header_names_port_and_tool(sim, port):
    r = run_tool("log", "-p", port, "--count", "1", "--meta", "-c", "4")
    assert r.returncode == 0, r.stderr
    out = lines(r.stdout)
    assert [line.split(":")[0] for line in out[:4]] == ["# port", "# device", "# start", "# tool"]
    assert out[3] == "# tool: qm384 " + VERSION
    assert out[4] == "time,elapsed_s,uncertainty_ms,ch4,error"


# A bad check byte on every 5th request: 4 of 20 readings fail.
@pytest.mark.parametrize("on_error, rows, status", [("mark", 20, 0), ("skip", 16, 0),
                                                    ("stop", 5, 1)])
def test_failed_readings_are_counted_and_marked(sim_factory, port, on_error, rows, status):
    sim_factory("--fault", "bad-checksum", "--fault-every", "5")
    r = run_tool("log", "-p", port, "--interval", "0", "--count", "20", "--on-error", on_error)
    assert r.returncode == status, r.stderr
    header, got = csv_rows(r.stdout)
    assert len(got) == rows
    failed = [row for row in got if row["error"]]
    assert all(row["error"] == "control-sum-error" for row in failed)
    assert all(values_of(row, ALL) == [None] * 8 for row in failed)
    assert all(values_of(row, ALL) == VALUES for row in got if not row["error"])
    assert len(failed) == {"mark": 4, "skip": 0, "stop": 1}[on_error]
    assert r.stderr.count("control-sum-error: bad check byte") == (1 if on_error == "stop" else 4)
    if on_error != "stop":
        assert "20 readings, 4 failures" in r.stderr


def test_the_summary_counts_the_rate_on_the_schedule(sim, port):
    # Four readings at 100 ms take four slots: ten a second, though the last one ends 0.3 s
    # after the first.
    r = run_tool("log", "-p", port, "--interval", "100ms", "--count", "4")
    assert r.returncode == 0, r.stderr
    m = re.search(r"4 readings, 0 failures, (\d+) skipped slots in [0-9.]+ s \(([0-9.]+) per second\)", r.stderr)
    assert m, r.stderr
    assert float(m.group(2)) == round(4 / ((4 + int(m.group(1))) * 0.1), 1), r.stderr
