"""The port's own settings are handed back however the device is left: the
with block ending on an exception, or the interpreter ending with it open."""
import os
import termios
import time

import pytest

import qm384
from conftest import SIM_PORT, run_python


class Watcher:
    """The simulator's terminal, opened afresh for each look: a descriptor kept
    open in this process would count as another program holding the port for a
    child process."""

    def __init__(self, device):
        self.device = device

    def _call(self, use):
        fd = os.open(self.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return use(fd)
        finally:
            os.close(fd)

    def get(self):
        return self._call(termios.tcgetattr)

    def settled(self, expected, bound_s=5.0):
        """The settings once they show expected, or the last seen after bound_s (only to catch
        a hang). A host that opened the terminal just as the simulator replaced it leaves its
        settings on the replaced one, and the simulator passes them on a moment later."""
        end = time.monotonic() + bound_s
        seen = self.get()
        while seen != expected and time.monotonic() < end:
            time.sleep(0.005)
            seen = self.get()
        return seen

    def set_unusual(self):
        """Settings that no open would choose: 9600 baud, echo, 7 bits with parity."""
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = self.get()
        cflag = (cflag & ~termios.CSIZE) | termios.CS7 | termios.PARENB
        unusual = [iflag, oflag, cflag, lflag | termios.ECHO, termios.B9600, termios.B9600, cc]
        self._call(lambda fd: termios.tcsetattr(fd, termios.TCSANOW, unusual))
        return self.get()


@pytest.fixture
def watched(start_sim):
    sim = start_sim("--instant")
    watcher = Watcher(sim.device)
    yield sim, watcher, watcher.set_unusual()


def test_exception_in_the_block_closes_and_hands_settings_back(watched):
    sim, watcher, before = watched

    class Stop(Exception):
        pass

    with pytest.raises(Stop):
        with qm384.open(SIM_PORT, timeout=1.0) as adc:
            adc.read_all()
            assert watcher.get() != before, "the open put its own settings on the line"
            raise Stop()
    assert adc.closed
    assert watcher.settled(before) == before
    with qm384.open(SIM_PORT, timeout=1.0) as again:  # nothing is left held
        again.read_all()


def test_interpreter_ending_with_the_port_open_hands_settings_back(watched):
    sim, watcher, before = watched
    done = run_python("import qm384; adc = qm384.open(%d, timeout=1.0); print(adc.read_all())" % SIM_PORT)
    assert done.returncode == 0, done.stderr
    assert sim.requests() == ["63 30 39"]
    assert watcher.settled(before) == before
