"""qm384.open() against a believed runtime file whose service answers as no qm384 serve does:
every reply is bounded in size, every exchange in time and every reading in nesting, and
only the package's errors come out."""
import json
import os
import resource
import shutil
import subprocess
import sys
import time

import pytest

import qm384
from conftest import SIM_PORT

HERE = os.path.dirname(__file__)
# Bounds of the test, well above what the package may take: memory, and a hang.
GROWTH_KIB = 200 * 1024
HANG_BOUND = 60


@pytest.fixture
def hostile(tmp_path, monkeypatch):
    """Starts the hostile service in a mode, with a runtime file naming the simulator's device."""
    started = []

    def start(mode, device):
        python = tmp_path / "qm384"  # the name a believed serve has
        shutil.copy(sys.executable, python)
        p = subprocess.Popen([str(python), os.path.join(HERE, "hostile_service.py"), mode],
                             stdout=subprocess.PIPE, text=True)
        started.append(p)
        port = int(p.stdout.readline())
        folder = tmp_path / "xdg" / "qm384"
        folder.mkdir(parents=True, mode=0o700)
        (folder / "qm384-serve.json").write_text(json.dumps({
            "pid": p.pid, "url": "http://127.0.0.1:%d/" % port, "token": "t",
            "converters": [{"name": "bench", "port": str(SIM_PORT), "device": device,
                            "rdev": os.stat(device).st_rdev, "stable": "", "interval_s": 0.05,
                            "timeout_ms": 200}]}))
        (folder / "qm384-serve.json").chmod(0o600)
        monkeypatch.setenv("XDG_RUNTIME_DIR", str(folder.parent))
        monkeypatch.delenv("RUNTIME_DIRECTORY", raising=False)

    yield start
    for p in started:
        p.kill()
        p.wait()


def max_rss_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


# mode, what the client says (None: nothing) before it opens the port itself.
OPENED_DIRECTLY = [
    ("endless-chunked", "it answers with more than 1048576 bytes"),
    ("huge-length", "it answers with more than 1048576 bytes"),
    ("slow-headers", None),
]


@pytest.mark.parametrize("mode,says", OPENED_DIRECTLY, ids=[c[0] for c in OPENED_DIRECTLY])
def test_a_reply_past_its_bounds_leaves_the_port_to_be_opened_directly(start_sim, hostile, capsys, mode, says):
    sim = start_sim("--instant")
    hostile(mode, sim.device)
    before, start = max_rss_kib(), time.monotonic()
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.via is None
        adc.read_all()
    assert time.monotonic() - start < HANG_BOUND
    assert max_rss_kib() - before < GROWTH_KIB
    said = capsys.readouterr().err
    assert (says in said) if says else said == "", said


def test_a_reading_nested_past_reason_is_the_packages_error(start_sim, hostile, capsys):
    sim = start_sim("--instant")
    hostile("nested", sim.device)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.via is not None
        with pytest.raises(qm384.TxError, match="answered with no reading"):
            adc.read_all()
