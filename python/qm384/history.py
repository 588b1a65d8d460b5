"""The history that ``qm384 serve`` keeps (an SQLite file, read here read-only, also while the
service writes it)::

    rows = qm384.history("bench-a", "2027-01-05", "2027-01-06")
    rows[0].time, rows[0].values, rows[0].named["supply"]
    rows.numpy()     # a structured array (numpy installed)
    rows.pandas()    # a DataFrame indexed by time (pandas installed)

The file is the one the running service names, else ``[serve]`` ``record_dir`` and ``history``
of ``config``, else ``history.sqlite`` in the current folder; ``path`` names it outright.
"""
import datetime
import json
import os
import sqlite3
import urllib.parse
from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Tuple, Union

from . import _runtime
from .config import load_config

_STATUS = {0: "ok", 1: "failed", 2: "gone"}
_SCHEMA_VERSION = 1

Time = Union[str, datetime.datetime]


@dataclass(frozen=True)
class HistoryRow:
    time: datetime.datetime  # UTC
    uncertainty_ms: float
    status: str  # "ok", "failed" (error: the library's code) or "gone"
    error: int
    values: Optional[Tuple[int, ...]]  # ch1..ch8 in mV; None unless ok
    named: Dict[str, float]  # named channels in their unit (unrounded); empty unless ok


class History(List[HistoryRow]):
    """The rows, oldest first, with the converter's named channels."""

    def __init__(self, converter: str, channels: List[Tuple[int, str, str, float, float]], rows: List[HistoryRow]):
        super().__init__(rows)
        self.converter = converter
        #: (channel, name, unit, gain, offset) of each named channel.
        self.channels = channels

    def numpy(self) -> Any:
        """A structured array: time (datetime64[ns], UTC), ch1..ch8 (NaN unless ok), each named channel."""
        import numpy

        names = ["ch%d" % k for k in range(1, 9)] + [c[1] for c in self.channels]
        out = numpy.zeros(len(self), dtype=[("time", "datetime64[ns]")] + [(n, "f8") for n in names])
        for i, row in enumerate(self):
            out["time"][i] = numpy.datetime64(row.time.replace(tzinfo=None), "ns")
            for k in range(8):
                out["ch%d" % (k + 1)][i] = row.values[k] if row.values else numpy.nan
            for c in self.channels:
                out[c[1]][i] = row.named.get(c[1], numpy.nan)
        return out

    def pandas(self) -> Any:
        """A DataFrame indexed by time (UTC), with the columns of :meth:`numpy`."""
        import pandas

        frame = pandas.DataFrame(self.numpy())
        return frame.set_index(pandas.DatetimeIndex(frame.pop("time"), tz="UTC"))


def _parse_time(value: Time) -> int:
    if isinstance(value, datetime.datetime):
        t = value if value.tzinfo else value.replace(tzinfo=datetime.timezone.utc)
    else:
        text = value[:-1] + "+00:00" if value.endswith("Z") else value
        t = datetime.datetime.fromisoformat(text)
        if t.tzinfo is None:
            if "T" in value:
                raise ValueError("%r: a time needs its zone (Z or +01:00)" % value)
            t = t.replace(tzinfo=datetime.timezone.utc)
    epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
    delta = t - epoch
    return (delta.days * 86400 + delta.seconds) * 10**9 + delta.microseconds * 1000


def _service_store(converter: str) -> Optional[str]:
    service = _runtime.find_service_named(converter)
    if service is None:
        return None
    from ._attach import Link

    try:
        link = Link(service)
        status, body = link._get(urllib.parse.urlsplit(service.url).path.rstrip("/") + "/api/status")
        link.close()
    except Exception:  # noqa: BLE001 (no service to ask: the file is found otherwise)
        return None
    if status != 200:
        return None
    return (json.loads(body).get("history") or {}).get("file")


def store_path(converter: str, config: Optional[str] = None) -> str:
    found = _service_store(converter)
    if found:
        return found
    if config is not None:
        serve = load_config(config).serve
        if not serve.history:
            raise ValueError("%s keeps no history ([serve] history is \"\")" % config)
        return os.path.join(serve.record_dir or ".", serve.history)
    return "history.sqlite"


def history(converter: str, start: Time, end: Optional[Time] = None, *, path: Optional[str] = None,
            config: Optional[str] = None) -> History:
    """The raw readings of ``converter`` from ``start`` up to ``end`` (default now), oldest first.
    Times are ISO 8601 texts ("2027-01-05", "2027-01-05T22:00:00Z") or datetimes (naive: UTC)."""
    start_ns = _parse_time(start)
    end_ns = _parse_time(end if end is not None else datetime.datetime.now(datetime.timezone.utc))
    file = path or store_path(converter, config)
    if not os.path.isfile(file):
        raise FileNotFoundError("there is no history %s" % file)
    db = sqlite3.connect("file:%s?mode=ro" % file, uri=True)
    try:
        version = db.execute("PRAGMA user_version").fetchone()[0]
        if version != _SCHEMA_VERSION:
            raise ValueError("the history %s is not one this version reads (store version %d)" % (file, version))
        found = db.execute("SELECT id FROM converter WHERE name = ?", (converter,)).fetchone()
        if found is None:
            raise KeyError("the history %s holds no converter %s" % (file, converter))
        channels = db.execute("SELECT channel, name, unit, gain, offset FROM channel WHERE converter = ? "
                              "ORDER BY channel", found).fetchall()
        rows = []
        for t, u, s, e, *v in db.execute(
                "SELECT time, uncertainty_us, status, error, ch1, ch2, ch3, ch4, ch5, ch6, ch7, ch8 FROM raw "
                "WHERE converter = ? AND time >= ? AND time < ? ORDER BY time", (found[0], start_ns, end_ns)):
            ok = s == 0
            when = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(microseconds=t // 1000)
            named = {name: gain * v[ch - 1] + offset for ch, name, _, gain, offset in channels} if ok else {}
            rows.append(HistoryRow(when, u / 1000, _STATUS.get(s, "failed"), e, tuple(v) if ok else None, named))
        return History(converter, [tuple(c) for c in channels], rows)
    finally:
        db.close()
