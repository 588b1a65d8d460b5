"""qm384 export: the service's history as CSV and JSON lines with the columns of `qm384 log`, read
through the running service's store while it writes, and as HDF5 read back by Debian's h5py and
h5dump; each row checked against the store as SQLite itself reads it."""
import csv
import io
import json
import os
import sqlite3
import subprocess
import urllib.request

import h5py
import numpy
import pytest

from conftest import HANG_BOUND_S, VALUES, tool_command, wait_for
from test_attach import Serve, runtime, tool_env  # noqa: F401 (runtime: a fixture)
from test_stop_and_screen import tmux  # noqa: F401 (a fixture)

CONFIG = '''\
[[converter]]
name = "bench-a"
port = "PORT"

[converter.channels.2]
name = "supply"
unit = "V"
scale = { gain = 0.00505, offset = -0.25 }
decimals = 2
'''
GAIN, OFFSET = 0.00505, -0.25
FROM = "2000-01-01"


@pytest.fixture
def served(tmp_path, runtime, port, sim):  # noqa: F811
    path = tmp_path / "qm384.toml"
    path.write_text(CONFIG.replace("PORT", port))
    records = tmp_path / "records"
    records.mkdir()
    serve = Serve(runtime, "bench-a", "--config", str(path), "--record-dir", str(records), interval="20ms")

    def written():
        with urllib.request.urlopen(serve.url + "api/status", timeout=HANG_BOUND_S) as r:
            return json.load(r)["history"]["written"] >= 40
    wait_for(written, "40 readings in the history")
    yield serve, str(records / "history.sqlite")
    serve.stop()


def stored_rows(file):
    with sqlite3.connect("file:%s?mode=ro" % file, uri=True) as db:
        return db.execute("SELECT time, status, ch1, ch2, ch3, ch4, ch5, ch6, ch7, ch8 FROM raw ORDER BY time").fetchall()


def export(runtime, *args):  # noqa: F811
    r = subprocess.run(tool_command("export", "--from", FROM, *args), capture_output=True,
                       env=tool_env(runtime), timeout=HANG_BOUND_S)
    assert r.returncode == 0, r.stderr
    return r.stdout.decode()


def utc_ms(ns):
    import datetime
    t = datetime.datetime.fromtimestamp(ns // 1_000_000 / 1000, datetime.timezone.utc)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (ns // 1_000_000 % 1000)


@pytest.mark.parametrize("form", ["csv", "jsonl"])
def test_export_reads_the_running_services_store(served, runtime, form):  # noqa: F811
    serve, file = served
    text = export(runtime, "--format", form)
    stored = {utc_ms(t): (s, v) for t, s, *v in stored_rows(file)}
    if form == "csv":
        rows = list(csv.DictReader(io.StringIO(text)))
        assert text.splitlines()[0] == "time,elapsed_s,uncertainty_ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,supply [V],error"
        supply = [row["supply [V]"] for row in rows]
    else:
        rows = [json.loads(line) for line in text.splitlines()]
        supply = ["%.2f" % row["supply"] for row in rows]
    # The service goes on writing: what the export saw is all in the store, in order.
    assert len(rows) >= 40
    assert [r["time"] for r in rows] == sorted(r["time"] for r in rows)
    for row, shown in zip(rows, supply):
        status, values = stored[row["time"]]
        assert status == 0
        assert [int(row["ch%d" % k]) for k in range(1, 9)] == values == VALUES
        assert shown == "%.2f" % (GAIN * values[1] + OFFSET)


def test_hdf5_export_as_h5py_and_h5dump_read_it(served, runtime, tmp_path):  # noqa: F811
    serve, file = served
    serve.stop()
    out = str(tmp_path / "week.h5")
    export(runtime, "--history", file, "-o", out)
    stored = stored_rows(file)
    with h5py.File(out, "r") as f:
        group = f["bench-a"]
        assert group["time"].dtype == numpy.int64 and group["raw"].dtype == numpy.uint16
        assert group["time"][:].tolist() == [t for t, *_ in stored]
        assert group["raw"].shape == (len(stored), 8)
        assert group["raw"][:].tolist() == [v for _, _, *v in stored]
        supply = group["supply"]
        assert supply.dtype == numpy.float64
        assert (supply.attrs["unit"].decode(), supply.attrs["gain"], supply.attrs["offset"]) == ("V", GAIN, OFFSET)
        assert supply[:].tolist() == [GAIN * v[1] + OFFSET for _, _, *v in stored]
        for name in ("time", "raw", "supply"):
            assert group[name].chunks is not None and group[name].compression == "gzip", name
    dump = subprocess.run(["h5dump", "-d", "/bench-a/raw", "-s", "0,0", "-c", "1,8", out], capture_output=True,
                          text=True, timeout=HANG_BOUND_S)
    assert dump.returncode == 0, dump.stderr
    assert ", ".join(map(str, VALUES)) in dump.stdout


def test_export_refuses_what_it_cannot_write(served, runtime, tmp_path):  # noqa: F811
    _, file = served
    cases = [
        (["--history", file, "--format", "h5"], "an HDF5 export goes into a file"),
        (["--history", file, "--to", "yesterday"], "--from and --to take times"),
        (["--history", file, "--converter", "nope"], "holds no converter nope"),
        (["--history", str(tmp_path / "none.sqlite")], "there is no history"),
    ]
    for args, said in cases:
        r = subprocess.run(tool_command("export", "--from", FROM, *args), capture_output=True, text=True,
                           env=tool_env(runtime), timeout=HANG_BOUND_S)
        assert r.returncode != 0 and said in r.stderr, (args, r.stderr)


def test_export_shows_its_progress_on_a_terminal_only(served, runtime, tmp_path, tmux):  # noqa: F811
    serve, file = served
    serve.stop()
    out = tmp_path / "all.csv"
    export = " ".join(tool_command("export", "--history", file, "--from", FROM, "-o", str(out)))
    tmux("new-session", "-d", "-x", "100", "-y", "10", "sh -c '%s; echo AFTER status $?; sleep 600'" % export)
    wait_for(lambda: "AFTER" in tmux("capture-pane", "-p"), "the export to end")
    rows = len(out.read_text().splitlines()) - 1
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith("all.csv")] == ["all.csv"], "nothing beside it"
    screen = [line for line in tmux("capture-pane", "-p").splitlines() if line.strip()]
    assert screen == ["[####################] 100%% %d of %d rows" % (rows, rows), "AFTER status 0"]
    # Into a pipe: the rows alone, no bar.
    piped = subprocess.run(tool_command("export", "--history", file, "--from", FROM), capture_output=True, text=True,
                           timeout=HANG_BOUND_S)
    assert piped.returncode == 0 and piped.stderr == ""
