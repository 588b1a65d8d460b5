"""The qm384 tool against qm384-sim on a real pseudo-terminal; under Wine for the
Windows builds, with the simulator reached through the prefix's dosdevices link.

Environment (set by CMake): QM384_TOOL, QM384_SIM, QM384_VERSION (the project's),
and for the Windows builds QM384_WINE_RUN and QM384_WINE_PREFIX."""
import os
import shutil
import subprocess
import tempfile
import time

import pytest

TOOL = os.environ["QM384_TOOL"]
SIM = os.environ["QM384_SIM"]
VERSION = os.environ["QM384_VERSION"]
WINE_RUN = os.environ.get("QM384_WINE_RUN")
WINE_PREFIX = os.environ.get("QM384_WINE_PREFIX")
UNDER_WINE = WINE_RUN is not None

VALUES = [1021, 2047, 0, 4095, 17, 3000, 512, 8]
VALUES_TEXT = ",".join(map(str, VALUES))
# Above the COM links Wine makes for the machine's own /dev/ttyS*.
WINE_COM = 43
# Only to catch a hang.
HANG_BOUND_S = 60


def tool_command(*args, tool=TOOL):
    if UNDER_WINE:
        return [WINE_RUN, WINE_PREFIX, tool, *args]
    return [tool, *args]


def run_tool(*args, env=None, prefix=(), tool=TOOL):
    """Runs the tool (or a copy of it), behind prefix (such as setpriv) when given."""
    return subprocess.run([*prefix, *tool_command(*args, tool=tool)], capture_output=True,
                          text=True, env=env, timeout=HANG_BOUND_S)


def lines(text):
    return [line.rstrip("\r") for line in text.splitlines()]


class Sim:
    """One qm384-sim serving behind a stable link: a path on Linux, COMn under Wine."""

    def __init__(self, link, *options, values=VALUES_TEXT, instant=True):
        self.link = link
        self.dir = tempfile.mkdtemp(prefix="qm384-cli-sim-")
        self.log = os.path.join(self.dir, "log")
        args = [SIM, "--lifeline", "--link", link, "--log", self.log, "--values", values]
        if instant:
            args.append("--instant")
        self.process = subprocess.Popen(args + list(options), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.device = self.process.stdout.readline().strip()
        assert self.device, "qm384-sim did not say which device it serves"

    def requests(self):
        with open(self.log) as f:
            return [line.strip() for line in f if not line.startswith("stray")]

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture(autouse=True)
def own_runtime_dir(monkeypatch):
    """Each test's serve writes its runtime file where no other test's can: as root without
    one, every serve on the machine would share /run/qm384 and refuse the second. Its record
    folder (the one it starts in: history, kept alarm states) is the test's own too."""
    folder = tempfile.mkdtemp(prefix="qm384-cli-xdg-")
    monkeypatch.setenv("XDG_RUNTIME_DIR", folder)
    monkeypatch.delenv("RUNTIME_DIRECTORY", raising=False)
    records = tempfile.mkdtemp(prefix="qm384-cli-records-")
    monkeypatch.chdir(records)
    yield
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(records, ignore_errors=True)


@pytest.fixture
def link_path(tmp_path):
    if UNDER_WINE:
        return os.path.join(WINE_PREFIX, "dosdevices", "com%d" % WINE_COM)
    return str(tmp_path / "qm384-link")


@pytest.fixture
def port(link_path):
    """The -p argument that reaches the simulator behind link_path."""
    return str(WINE_COM) if UNDER_WINE else link_path


@pytest.fixture
def sim_factory(link_path):
    sims = []

    def start(*options, **kw):
        sim = Sim(link_path, *options, **kw)
        sims.append(sim)
        return sim

    yield start
    for sim in sims:
        sim.stop()


@pytest.fixture
def sim(sim_factory):
    return sim_factory()


def wait_for(predicate, what, bound=HANG_BOUND_S):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)
