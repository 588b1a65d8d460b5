"""list and doctor on a fake machine whose one adapter leads to the simulator."""
import json
import os
import shutil
import tempfile

import pytest

from conftest import TOOL, run_tool, wait_for
from fake_root import FakeRoot


@pytest.fixture
def root(sim, link_path):
    r = FakeRoot(link_path)
    yield r
    shutil.rmtree(r.path)


def test_list_shows_the_adapter_with_what_sysfs_tells(root):
    root.process(4242, "minicom", "/dev/ttyUSB0")
    r = run_tool("list", "--json", "--root", root.path)
    assert r.returncode == 0, r.stderr
    [port] = json.loads(r.stdout)
    assert port == {"com": 1, "device": "/dev/ttyUSB0", "by_id": root.by_id_name,
                    "usb_id": "0403:6001", "manufacturer": "FTDI", "product": "FT232R USB UART",
                    "serial": "A50285BI", "friendly_name": None, "holders": "4242 (minicom)",
                    "lock": None}


def test_list_probe_marks_the_port_that_answers(root, link_path):
    # A plain file under the root: a port that is there but is no terminal.
    with open(root.path + "/dev/ttyS0", "w"):
        pass
    env = dict(os.environ, QM384_COM9="/dev/ttyS0")
    served = os.readlink(link_path)
    r = run_tool("list", "--probe", "--json", "--root", root.path, env=env)
    assert r.returncode == 0, r.stderr
    answers = {p["device"]: (p["com"], p["qm384"]) for p in json.loads(r.stdout)}
    assert answers == {"/dev/ttyUSB0": (1, True), "/dev/ttyS0": (9, False)}
    # After a close the simulator serves a fresh terminal: the next probe is to find that one.
    wait_for(lambda: os.readlink(link_path) != served, "the simulator's fresh terminal")
    text = run_tool("list", "--probe", "--root", root.path).stdout
    assert text.startswith("COM1   /dev/ttyUSB0  " + root.by_id_name + "  0403:6001")
    assert text.rstrip().endswith("[answers as a QM384]")


@pytest.fixture
def as_nobody():
    """The prefix and the tool to run as nobody when root, else as oneself. Nobody runs a copy
    with the library beside it, since the build tree may lie where only root may enter."""
    if os.getuid() != 0:
        yield (), TOOL
        return
    with tempfile.TemporaryDirectory(prefix="qm384-readable-") as made:
        os.chmod(made, 0o755)
        for folder in ("bin", "lib"):
            os.mkdir(os.path.join(made, folder), 0o755)
        tool = shutil.copy(TOOL, os.path.join(made, "bin"))
        shutil.copy(os.path.join(os.path.dirname(TOOL), "..", "lib", "libqm384.so.1"),
                    os.path.join(made, "lib"))
        yield ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"), tool


# Each problem on an otherwise sound machine: the line doctor gives for it.
PROBLEMS = [
    ("none", [], "ok    test reading of %(root)s/dev/ttyUSB0: ch1=1021 ch2=2047"),
    ("no device", ["-p", "2"], "FAIL  %(root)s/dev/ttyACM1 does not exist; ports here: "
                               "%(root)s/dev/ttyUSB0; is the adapter plugged in?"),
    ("no permission", [], "FAIL  no permission for %(root)s/dev/ttyUSB0 (group root); fix: "
                          "sudo usermod -aG root $USER"),
    ("held", [], "FAIL  %(root)s/dev/ttyUSB0 is held by 4242 (minicom); close that program"),
    ("modem manager", [], "warn  ModemManager is running and may probe %(root)s/dev/ttyUSB0 when "
                          "it appears; fix: echo 'ATTRS{idVendor}==\"0403\", "
                          "ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"'"),
    ("modem manager told", [], "ok    ModemManager runs but is told to ignore"),
    ("brltty", [], "warn  brltty is installed; it claims some USB serial adapters"),
    ("latency 16 ms", [], "warn  latency_timer of ttyUSB0 is 16 ms: each reply may wait that long"),
]


@pytest.mark.parametrize("problem, args, line", PROBLEMS, ids=[p[0] for p in PROBLEMS])
def test_doctor_names_each_problem_and_its_fix(request, root, problem, args, line):
    prefix, tool = (), TOOL
    if problem == "no permission":
        root.node_without_access()
        prefix, tool = request.getfixturevalue("as_nobody")
    elif problem == "held":
        root.process(4242, "minicom", "/dev/ttyUSB0")
    elif problem.startswith("modem manager"):
        root.process(77, "ModemManager")
        if problem == "modem manager told":
            root.modem_manager_ignores()
    elif problem == "brltty":
        root.install("brltty")
    elif problem == "latency 16 ms":
        root.latency(16)
    command = ["doctor", "--root", root.path, *(args or ["-p", "1"])]
    r = run_tool(*command, prefix=prefix, tool=tool)
    expected = line % {"root": root.path}
    assert any(l.startswith(expected) for l in r.stdout.splitlines()), r.stdout + r.stderr
    failed = any(l.startswith("FAIL") for l in r.stdout.splitlines())
    assert r.returncode == (1 if failed else 0)
    assert failed == expected.startswith("FAIL")
