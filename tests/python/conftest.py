"""The simulated converter on a real pseudo-terminal, and the paths of the build."""
import os
import subprocess
import sys
import tempfile
from typing import Dict, List, Optional, Sequence

import pytest

#: The port number the tests open; the simulator is reached through it.
SIM_PORT = 42

# What the build gives the tests (the Windows builds give only QM384_TEST_DLL).
SIM = os.environ.get("QM384_SIM", "")
LIBRARY = os.environ.get("QM384_TEST_LIBRARY", "")
SOURCE = os.environ.get("QM384_TEST_SOURCE", "")
BUILD = os.environ.get("QM384_TEST_BUILD", "")
TOOL = os.path.join(BUILD, "bin", "qm384")


class Sim:
    """qm384-sim with these options, serving until stop(); QM384_COM<port> points at it."""

    def __init__(self, options: Sequence[str], port: int = SIM_PORT) -> None:
        self._dir = tempfile.TemporaryDirectory(prefix="qm384-pytest-")
        self.log = os.path.join(self._dir.name, "log")
        self.stats = os.path.join(self._dir.name, "stats")
        self.process = subprocess.Popen(
            [SIM, "--lifeline", "--log", self.log, "--stats", self.stats, *options],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        assert self.process.stdout is not None
        self.device = self.process.stdout.readline().strip()
        assert self.device, "qm384-sim did not say which device it serves"
        self.port = port
        os.environ["QM384_COM%d" % port] = self.device

    def requests(self) -> List[str]:
        """Each request the simulator received, as hex bytes ("63 30 39")."""
        try:
            with open(self.log) as f:
                return [line.strip() for line in f if not line.startswith("stray")]
        except FileNotFoundError:
            return []

    def stop(self) -> Dict[str, int]:
        """Ends the simulator and returns its counts."""
        if self.process.poll() is None:
            assert self.process.stdin is not None
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.environ.pop("QM384_COM%d" % self.port, None)
        counts = {}
        if os.path.exists(self.stats):
            with open(self.stats) as f:
                for line in f:
                    name, _, value = line.partition(" ")
                    counts[name] = int(value)
        return counts

    def close(self) -> None:
        self.stop()
        self._dir.cleanup()


@pytest.fixture
def start_sim():
    """Starts simulators for a test: start_sim("--values", "1,2,...")."""
    started: List[Sim] = []

    def start(*options: str, port: int = SIM_PORT) -> Sim:
        sim = Sim(options, port)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.close()


@pytest.fixture(autouse=True)
def nothing_left_open():
    """Every test leaves the process without a held port."""
    yield
    import qm384.device

    held = qm384.device._held
    if held is not None:
        held.close()
        pytest.fail("the test left %r open" % held)


def run_python(code: str, env: Optional[Dict[str, str]] = None, python: str = sys.executable, **kw) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter with these changes to the environment
    (a value of None removes the variable)."""
    full = dict(os.environ)
    for name, value in (env or {}).items():
        if value is None:
            full.pop(name, None)
        else:
            full[name] = value
    return subprocess.run([python, "-c", code], env=full, capture_output=True, text=True, timeout=120, **kw)
