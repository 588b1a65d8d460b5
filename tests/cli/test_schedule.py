"""log reads on absolute deadlines: no drift, late readings skip slots and count them,
and an unplugged adapter is waited for and logged as a gap."""
import re
import subprocess
import time

from conftest import HANG_BOUND_S, VALUES, run_tool, tool_command, wait_for
from parse import csv_rows, values_of

ALL = list(range(1, 9))
# The request of a reading starts at its deadline or later, never before it; its time is
# printed to the microsecond, taken a little after the deadline's wake.
EARLY_S = 0.0005


def slots_of(rows, interval):
    """The slot each reading's request started in: its midpoint less half its round trip."""
    starts = [float(row["elapsed_s"]) - float(row["uncertainty_ms"]) / 1000 for row in rows]
    return [int((start + EARLY_S) // interval) for start in starts]


def skipped_of(summary):
    return int(re.search(r"(\d+) skipped slots", summary).group(1))


def assert_on_the_grid(slots, summary):
    """Whatever the machine's speed: one reading a slot at most, and every slot without one
    counted as skipped. A schedule that waited one interval after each reading would drift off
    the grid and leave slots it does not count."""
    assert slots == sorted(set(slots)), "two readings in one slot, or one before its deadline: %s" % slots
    assert slots[0] == 0, "the first reading starts at once: %s" % slots
    gaps = sum(b - a - 1 for a, b in zip(slots, slots[1:]))
    assert skipped_of(summary) == gaps, (summary, slots)


def test_fifty_readings_at_20ms_keep_to_the_deadlines(sim_factory, port):
    sim_factory(instant=False)
    r = run_tool("log", "-p", port, "--interval", "20ms", "--duration", "1s")
    assert r.returncode == 0, r.stderr
    _, rows = csv_rows(r.stdout)
    slots = slots_of(rows, 0.020)
    assert_on_the_grid(slots, r.stderr)
    # Every slot of the second is either read or skipped, and none past its end.
    assert len(rows) + skipped_of(r.stderr) == 50 and slots[-1] == 49, slots
    assert "%d readings, 0 failures" % len(rows) in r.stderr


def test_a_late_reply_skips_the_slots_it_overran(sim_factory, port):
    # Replies 10 and 20 come 50 ms late: a reading of 50 ms or more overruns at least the next
    # two deadlines, and the reading after it takes the slot that is running then: one or more
    # skipped.
    sim_factory("--fault", "late:50", "--fault-every", "10")
    r = run_tool("log", "-p", port, "--interval", "20ms", "--count", "25")
    assert r.returncode == 0, r.stderr
    _, rows = csv_rows(r.stdout)
    assert len(rows) == 25
    slots = slots_of(rows, 0.020)
    assert_on_the_grid(slots, r.stderr)
    for k in (10, 20):
        assert slots[k] - slots[k - 1] >= 2, (k, slots)
    assert "25 readings, 0 failures" in r.stderr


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


def test_a_device_that_stays_away_ends_the_log_at_its_duration(sim_factory, port):
    sim_factory("--hangup-after", "5")
    start = time.monotonic()
    r = run_tool("log", "-p", port, "--interval", "20ms", "--duration", "1s")
    took = time.monotonic() - start
    assert r.returncode == 0, r.stderr
    _, rows = csv_rows(r.stdout)
    assert [row["error"] for row in rows] == [""] * 5 + ["rx-error", "device-gone"]
    assert "is gone" in r.stderr and "6 readings, 1 failures" in r.stderr
    assert 1.0 <= took < HANG_BOUND_S
