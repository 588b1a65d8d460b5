"""log reads on absolute deadlines: no drift, late readings skip slots and count them,
and an unplugged adapter is waited for and logged as a gap."""
import subprocess
import time

from conftest import VALUES, Sim, run_tool, tool_command, wait_for
from parse import csv_rows, values_of

ALL = list(range(1, 9))
# "Within a few ms" of its deadline, for every reading.
ON_TIME_S = 0.004


def elapsed_of(rows):
    return [float(row["elapsed_s"]) for row in rows]


def test_fifty_readings_at_20ms_keep_to_the_deadlines(sim_factory, port):
    sim_factory(instant=False)
    r = run_tool("log", "-p", port, "--interval", "20ms", "--duration", "1s")
    assert r.returncode == 0, r.stderr
    _, rows = csv_rows(r.stdout)
    elapsed = elapsed_of(rows)
    assert len(rows) == 50
    late = [(k, e) for k, e in enumerate(elapsed) if abs(e - 0.020 * k) > ON_TIME_S]
    assert not late, "readings off their deadline: %s" % late
    assert "50 readings, 0 failures, 0 skipped slots in 1.00 s" in r.stderr


def test_a_late_reply_skips_the_slots_it_overran(sim_factory, port):
    # Replies 10 and 20 come 50 ms late: the deadlines at +20 and +40 ms pass meanwhile;
    # the next reading starts at once, as the +40 ms slot, and the +20 ms slot is skipped.
    sim_factory("--fault", "late:50", "--fault-every", "10")
    r = run_tool("log", "-p", port, "--interval", "20ms", "--count", "25")
    assert r.returncode == 0, r.stderr
    _, rows = csv_rows(r.stdout)
    elapsed = elapsed_of(rows)
    for k, e in enumerate(elapsed):
        if k in (10, 20):
            # At once after the late reply, whatever the simulator's own delay added.
            assert 0.050 <= e - elapsed[k - 1] < 0.050 + 2 * ON_TIME_S, (k, elapsed)
        else:
            slot = k + (k > 10) + (k > 20)
            assert abs(e - 0.020 * slot) < ON_TIME_S, (k, elapsed)
    assert "25 readings, 0 failures, 2 skipped slots" in r.stderr


def test_unplugged_adapter_is_waited_for_and_the_gap_logged(sim_factory, link_path, tmp_path):
    first = sim_factory("--hangup-after", "10")
    out = tmp_path / "log.csv"
    log = subprocess.Popen(tool_command("log", "-p", link_path, "--interval", "20ms",
                                        "--duration", "2s", "-o", str(out)),
                           stderr=subprocess.PIPE, text=True)
    # Unplugged: the line hangs up and the device goes away.
    wait_for(lambda: out.exists() and "device-gone" in out.read_text(),
             "the log to see the device go")
    first.stop()
    time.sleep(0.5)
    sim_factory()
    _, err = log.communicate(timeout=60)
    assert log.returncode == 0, err
    assert "is gone" in err and "waiting for it to come back" in err and "is back after" in err
    _, rows = csv_rows(out.read_text())
    errors = [row["error"] for row in rows]
    gone = errors.index("device-gone")
    assert errors[:gone] == [""] * 10 + ["rx-error"]
    after = rows[gone + 1:]
    assert after and all(row["error"] == "" and values_of(row, ALL) == VALUES for row in after)
    gap = float(after[0]["elapsed_s"]) - float(rows[gone - 2]["elapsed_s"])
    assert gap >= 0.5
    assert "1 failures" in err and " 0 skipped slots" not in err
