"""Each exception from the simulator fault, or the system's refusal, that causes it."""
import errno
import grp
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

import qm384
from conftest import SIM_PORT

UNTOUCHED = [7] * 8


@pytest.mark.parametrize(
    "fault, error",
    [
        ("bad-checksum", qm384.ControlSumError),
        ("short", qm384.RxError),
        ("silence", qm384.RxError),
        ("late:400", qm384.RxError),
        ("hangup", qm384.RxError),
    ],
)
@pytest.mark.parametrize("call", ["read_all", "read"])
def test_fault_raises_its_class_and_writes_nothing(start_sim, fault, error, call):
    sim = start_sim("--instant", "--fault", fault)
    out = list(UNTOUCHED)
    with qm384.open(SIM_PORT, timeout=0.2) as adc:
        with pytest.raises(error) as raised:
            adc.read_all(out=out) if call == "read_all" else adc.read(1)
        assert raised.value.code == error.code
        assert "COM%d" % SIM_PORT in str(raised.value) and sim.device in str(raised.value)
    assert out == UNTOUCHED


def test_line_gone_gives_tx_error(start_sim):
    sim = start_sim("--instant")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        adc.read_all()
        sim.stop()
        with pytest.raises(qm384.TxError) as raised:
            for _ in range(2):  # the first may still see the hang-up while waiting
                adc.read_all()
        assert isinstance(raised.value, qm384.Error)


@pytest.mark.parametrize("channel", [0, 9, 255, 256, -1])
def test_channel_outside_1_to_8_sends_nothing(start_sim, channel):
    sim = start_sim("--instant")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        with pytest.raises(qm384.ParameterError) as raised:
            adc.read(channel)
        assert isinstance(raised.value, ValueError)
    assert sim.requests() == []


def test_no_such_device_lists_the_ports_there(start_sim):
    sim = start_sim("--instant")
    missing = "/dev/qm384-no-such-device"
    with pytest.raises(qm384.OpenError) as raised:
        qm384.open(missing)
    e = raised.value
    assert (e.errno, e.device, e.filename, e.port) == (errno.ENOENT, missing, missing, missing)
    assert e.strerror == os.strerror(errno.ENOENT)
    assert isinstance(e, OSError)
    assert "COM%d %s" % (SIM_PORT, sim.device) in str(e)


def test_port_0_without_qm384_com0(monkeypatch):
    monkeypatch.delenv("QM384_COM0", raising=False)
    with pytest.raises(qm384.OpenError) as raised:
        qm384.open(0)
    assert (raised.value.errno, raised.value.device) == (errno.ENOENT, "")
    assert "unless QM384_COM0 names one" in str(raised.value)
    assert "QM384_COM0" not in os.environ


def test_not_a_terminal(tmp_path):
    plain = tmp_path / "file"
    plain.write_text("")
    with pytest.raises(qm384.OpenError) as raised:
        qm384.open(str(plain))
    assert raised.value.errno == errno.ENOTTY
    assert "not a serial port" in str(raised.value)


def test_in_use_by_another_process(start_sim):
    start_sim("--instant")
    holder = subprocess.Popen(
        [sys.executable, "-c", "import qm384, sys; a = qm384.open(%d); print('held', flush=True); sys.stdin.read()" % SIM_PORT],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        assert holder.stdout.readline().strip() == "held"
        with pytest.raises(qm384.OpenError) as raised:
            qm384.open(SIM_PORT)
        assert raised.value.errno == errno.EBUSY
        assert "in use by another program" in str(raised.value)
        assert "pid %d" % holder.pid in str(raised.value)
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)


@pytest.fixture
def readable_copy():
    """Copies a folder into one that every user may read; gives the folder the copy is in."""
    made = tempfile.TemporaryDirectory(prefix="qm384-readable-")
    os.chmod(made.name, 0o755)

    def copy(folder):
        shutil.copytree(folder, os.path.join(made.name, os.path.basename(folder)))
        return made.name

    yield copy
    made.cleanup()


def test_permission_denied_names_the_group(start_sim, readable_copy):
    """As root the attempt is made as nobody on the simulator's terminal; as
    anyone else on a file its owner may not open."""
    env = dict(os.environ)
    if os.geteuid() == 0:
        # the terminal itself: nobody may not enter the simulator's own folder
        target = os.path.realpath(start_sim("--instant").device)
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        # nobody imports a copy: the build tree may lie where only root may enter
        env["PYTHONPATH"] = readable_copy(os.path.dirname(qm384.__file__))
    else:
        target = tempfile.NamedTemporaryFile(delete=False).name
        os.chmod(target, 0)
        prefix = []
    code = (
        "import qm384, sys\n"
        "try:\n    qm384.open(sys.argv[1])\n"
        "except qm384.OpenError as e:\n    print(e.errno); print(e)\n"
    )
    done = subprocess.run(prefix + [sys.executable, "-c", code, target], capture_output=True, text=True, timeout=60,
                          env=env)
    assert done.returncode == 0, done.stderr
    number, message = done.stdout.splitlines()
    group = grp.getgrgid(os.stat(target).st_gid).gr_name
    assert int(number) == errno.EACCES
    assert "group %s" % group in message and "usermod -aG %s" % group in message


def test_one_port_per_process(start_sim):
    start_sim("--instant")
    other = start_sim("--instant", port=SIM_PORT + 1)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        for port in (SIM_PORT, SIM_PORT + 1, other.device):
            with pytest.raises(qm384.AlreadyOpenError):
                qm384.open(port)
        adc.read_all()  # the first is still open and works
    with qm384.open(SIM_PORT + 1, timeout=1.0) as second:
        second.read_all()
    assert other.requests() == ["63 30 39"]


def test_closed_device_refuses_readings(start_sim):
    start_sim("--instant")
    adc = qm384.open(SIM_PORT, timeout=1.0)
    adc.close()
    adc.close()  # twice is fine
    assert adc.closed
    for call in (adc.read_all, lambda: adc.read(1)):
        with pytest.raises(qm384.ClosedError):
            call()


def test_in_use_by_a_lock_file(start_sim):
    """A live UUCP lock file (pid 1's, in the HDB form) claims the simulator's terminal. The
    terminal is opened by its own name: the simulator may replace the one behind its link."""
    device = os.path.realpath(start_sim("--instant").device)
    assert os.access("/var/lock/", os.W_OK), "the test writes a lock file into /var/lock"
    lock = "/var/lock/LCK.." + os.path.basename(device)
    with open(lock, "x") as f:
        f.write("%10d\n" % 1)
    try:
        with pytest.raises(qm384.OpenError) as raised:
            qm384.open(device)
    finally:
        os.unlink(lock)
    assert raised.value.errno == errno.EBUSY
    assert str(raised.value).endswith("it is in use by another program: held by the lock file %s of process 1" % lock)
