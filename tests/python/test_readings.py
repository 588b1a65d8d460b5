"""Readings through the package equal what the simulator sent, by every way of naming the port."""
import array
import os

import numpy
import pytest

import qm384
from conftest import SIM_PORT

# Both ends of the 16-bit range and a 12-bit full scale: the bytes reach Python as the device sent them.
VALUES = (0, 1, 4095, 2048, -2, 32767, -32768, 7)
SIM_VALUES = ",".join(str(v) for v in VALUES)


@pytest.fixture
def sim(start_sim):
    return start_sim("--instant", "--values", SIM_VALUES)


def port_ways(sim):
    return {
        "number": SIM_PORT,
        "COM text": "com%d" % SIM_PORT,
        "device path": sim.device,
        "path object": __import__("pathlib").Path(sim.device),
    }


@pytest.mark.parametrize("way", ["number", "COM text", "device path", "path object"])
def test_all_channels_and_each_channel_as_sent(sim, way):
    before = os.environ.get("QM384_COM0")
    with qm384.open(port_ways(sim)[way], timeout=1.0) as adc:
        assert adc.device == sim.device
        assert adc.read_all() == VALUES
        assert [adc.read(ch) for ch in range(1, 9)] == list(VALUES)
    assert os.environ.get("QM384_COM0") == before, "a path open leaves QM384_COM0 as it found it"
    assert sim.requests() == ["63 30 39"] + ["63 30 3%d" % ch for ch in range(1, 9)]


def test_read_all_writes_in_place(sim):
    direct = numpy.full(8, 99, numpy.int16)
    rows = numpy.zeros((3, 8), numpy.int16)
    floats = numpy.zeros(8)
    shorts = array.array("h", [0] * 8)
    plain = [None] * 8
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        for out in (direct, rows[1], floats, shorts, plain):
            assert adc.read_all(out=out) is out
            assert tuple(int(v) for v in out) == VALUES
        with pytest.raises(ValueError):
            adc.read_all(out=[0] * 7)
    assert not rows[0].any() and not rows[2].any(), "only the row given is written"
    assert len(sim.requests()) == 5, "a wrong out is refused before anything is sent"


@pytest.mark.parametrize("port, error", [(256, ValueError), (-1, ValueError), (True, TypeError), ("", ValueError)])
def test_port_outside_what_the_library_takes(port, error):
    with pytest.raises(error):
        qm384.open(port)


def test_timeout_must_be_positive_or_none(sim):
    for bad in (0, -1.0):
        with pytest.raises(ValueError):
            qm384.open(SIM_PORT, timeout=bad)
    with qm384.open(SIM_PORT, timeout=None) as adc:  # no limit
        assert adc.read_all() == VALUES
