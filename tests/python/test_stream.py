"""stream(): readings on absolute deadlines of the monotonic clock."""
import datetime

import numpy
import pytest

import qm384
from conftest import SIM_PORT

INTERVAL = 0.02


def check_schedule(readings, interval):
    slots = [r.slot for r in readings]
    assert slots == sorted(set(slots)), "slots only grow"
    times = [r.time for r in readings]
    assert all(t.tzinfo == datetime.timezone.utc for t in times)
    assert times == sorted(times)
    for r in readings:
        assert r.slot * interval <= r.elapsed, "before its deadline: %s" % (r,)
    for r, after in zip(readings, readings[1:]):
        # However late it starts, the next reading takes the slot running when it ended.
        assert r.elapsed < (after.slot + 1) * interval, (r, after)


def test_count_readings_on_the_grid(start_sim):
    sim = start_sim("--instant", "--values", "1,2,3,4,5,6,7,8")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        readings = list(adc.stream(interval=INTERVAL, count=25))
    assert len(readings) == 25 == len(sim.requests())
    assert {r.values for r in readings} == {(1, 2, 3, 4, 5, 6, 7, 8)}
    check_schedule(readings, INTERVAL)


def test_slow_readings_skip_slots_and_keep_the_grid(start_sim):
    start_sim("--instant", "--fault", "late:50")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        readings = list(adc.stream(interval=INTERVAL, count=4))
    check_schedule(readings, INTERVAL)
    gaps = [b.slot - a.slot for a, b in zip(readings, readings[1:])]
    assert min(gaps) >= 2, "a reading of 50 ms covers at least two 20 ms slots"


def test_duration_ends_before_the_slot_at_its_end(start_sim):
    start_sim("--instant")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        readings = list(adc.stream(interval=INTERVAL, duration=5 * INTERVAL))
    assert 1 <= len(readings) <= 5
    assert readings[-1].slot <= 4
    check_schedule(readings, INTERVAL)


def test_duration_back_to_back_ends_in_time(start_sim):
    start_sim("--instant")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        readings = list(adc.stream(interval=0, duration=0.05))
    assert readings and readings[-1].elapsed < 0.05


def test_fills_an_array_row_by_row(start_sim):
    start_sim("--instant", "--values", "8,7,6,5,4,3,2,1")
    table = numpy.zeros((10, 8), numpy.int16)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        readings = list(adc.stream(interval=0, out=table))
    assert len(readings) == 10
    assert (table == numpy.arange(8, 0, -1)).all()
    assert [r.slot for r in readings] == list(range(10))


def test_a_failed_reading_ends_the_stream_with_its_error(start_sim):
    start_sim("--instant", "--fault", "bad-checksum", "--fault-after", "3")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        got = []
        with pytest.raises(qm384.ControlSumError):
            for r in adc.stream(interval=0):
                got.append(r)
    assert len(got) == 3
