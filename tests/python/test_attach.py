"""qm384.open() on a port that a running qm384 serve holds: the device reads
through the service (its runtime file in the folder this test gives both),
and the readings are the simulator's."""
import errno
import json
import os
import pathlib
import re
import select
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import urllib.request

import numpy
import pytest

import qm384
from conftest import SIM_PORT, TOOL

VALUES = (0, 1, 4095, 2048, -2, 32767, -32768, 7)
TOKEN = "5f2e-attach-test-token-c0de"
# Only to catch a hang.
HANG_BOUND = 30


class Serve:
    """qm384 serve on the simulator's port, a free loopback port and the runtime folder of the
    environment; started once it has read the simulator, so that it holds the port."""

    def __init__(self, sim, *options):
        self._stderr = tempfile.TemporaryFile("w+")
        env = dict(os.environ, QM384_TOKEN=TOKEN)
        self.process = subprocess.Popen(
            [TOOL, "serve", "-p", str(SIM_PORT), "--listen", "127.0.0.1:0", "--interval", "20ms", "--timeout", "500ms",
             *options],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._stderr, text=True,
        )
        line = self.process.stdout.readline()
        if not re.search(r" on https?://", line):
            self.stop()
            pytest.fail("qm384 serve did not start: %s%s" % (line, self.stderr()))
        self.pid = self.process.pid
        end = time.monotonic() + HANG_BOUND
        while not sim.requests():
            if time.monotonic() > end or self.process.poll() is not None:
                self.stop()
                pytest.fail("qm384 serve did not read the simulator: %s" % self.stderr())
            time.sleep(0.01)
        self.name = "qm384 serve (pid %d)" % self.pid
        self.runtime_file = pathlib.Path(os.environ["XDG_RUNTIME_DIR"]) / "qm384" / "qm384-serve.json"
        with open(self.runtime_file) as f:
            info = json.load(f)
        listed = urllib.request.Request(info["url"] + "api/converters",
                                        headers={"Authorization": "Bearer " + TOKEN})
        pinned = None
        if "certificate" in info:
            pinned = ssl.create_default_context(cadata=info["certificate"])
            pinned.check_hostname = False
        with urllib.request.urlopen(listed, timeout=HANG_BOUND, context=pinned) as r:
            # The process that holds the port: the service's worker for it.
            self.worker = json.load(r)["converters"][0]["pid"]

    def stderr(self):
        self._stderr.seek(0)
        return self._stderr.read()

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(timeout=HANG_BOUND)
        self.process.stdout.close()
        # A worker left without its service closes the port at its next look at its input.
        end = time.monotonic() + HANG_BOUND
        while worker_alive(self.worker):
            assert time.monotonic() < end, "the worker outlived its service"
            time.sleep(0.01)


def worker_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


@pytest.fixture
def runtime_folder(tmp_path, monkeypatch):
    """XDG_RUNTIME_DIR of this process and the service it starts."""
    monkeypatch.delenv("RUNTIME_DIRECTORY", raising=False)
    folder = tmp_path / "xdg"
    folder.mkdir(mode=0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(folder))
    return folder


@pytest.fixture
def start_serve(runtime_folder):
    started = []

    def start(sim, *options):
        serve = Serve(sim, *options)
        started.append(serve)
        return serve

    yield start
    for serve in started:
        serve.stop()
        assert TOKEN not in serve.stderr()


def port_ways(sim):
    return {"number": SIM_PORT, "COM text": "com%d" % SIM_PORT, "device path": sim.device,
            "path object": pathlib.Path(sim.device)}


@pytest.mark.parametrize("way", ["number", "COM text", "device path", "path object"])
def test_reads_through_the_service(start_sim, start_serve, capsys, way):
    sim = start_sim("--instant", "--values", ",".join(map(str, VALUES)))
    serve = start_serve(sim)
    port = port_ways(sim)[way]
    shown = {"number": "COM%d" % SIM_PORT, "COM text": "com%d" % SIM_PORT}.get(way, sim.device)  # as given
    with qm384.open(port, timeout=1.0) as adc:
        assert capsys.readouterr().err == "qm384: %s is held by %s: reading through it\n" % (shown, serve.name)
        assert adc.via == serve.name
        assert repr(adc) == "<qm384.Device %s %s, open, through %s>" % (shown, sim.device, serve.name)
        assert adc.read_all() == VALUES
        assert [adc.read(channel) for channel in range(1, 9)] == list(VALUES)
        out = numpy.zeros(8, numpy.int16)
        assert adc.read_all(out=out) is out and tuple(out) == VALUES
        before = len(sim.requests())
        assert [r.values for r in adc.stream(interval=0, count=5)] == [VALUES] * 5
        # Each a reading that ended after it was asked for: five, of which only the first
        # may have been asked of the converter before.
        assert len(sim.requests()) - before >= 4
        with pytest.raises(qm384.ParameterError):
            adc.read(9)
    assert adc.closed and "open" not in repr(adc)
    with pytest.raises(qm384.ClosedError):
        adc.read_all()
    assert TOKEN not in repr(adc) + capsys.readouterr().err


def copy_runtime_file(data, tmp_path, monkeypatch):
    """The runtime file as data says, in a runtime folder of its own that this process then takes."""
    folder = tmp_path / "copy" / "qm384"
    folder.mkdir(parents=True, mode=0o700)
    (folder / "qm384-serve.json").write_text(json.dumps(data))
    (folder / "qm384-serve.json").chmod(0o600)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(folder.parent))


def stale(converter, **names):
    # Another device's number, as a device opened before a replug (or a terminal made anew) had.
    converter.update(rdev=os.stat("/dev/null").st_rdev, **names)


# Which of the service's names for its converter still lead to the simulator's terminal.
NAMES = {
    "the number it opened": (lambda c, device: None, True),
    "its device name": (lambda c, device: stale(c), True),
    "its stable name": (lambda c, device: stale(c, device="/dev/null", stable=device), True),
    "none": (lambda c, device: stale(c, device="/dev/null", stable=""), False),
}


@pytest.mark.parametrize("case", NAMES)
def test_the_converter_is_found_by_its_names_as_they_lead_now(start_sim, start_serve, tmp_path, monkeypatch, capsys,
                                                               case):
    sim = start_sim("--instant", "--values", ",".join(map(str, VALUES)))
    serve = start_serve(sim)
    data = json.loads(serve.runtime_file.read_text())
    change, found = NAMES[case]
    change(data["converters"][0], sim.device)
    copy_runtime_file(data, tmp_path, monkeypatch)
    if found:
        with qm384.open(SIM_PORT, timeout=1.0) as adc:
            assert adc.via == serve.name and adc.read_all() == VALUES
    else:
        with pytest.raises(qm384.OpenError):
            qm384.open(SIM_PORT, timeout=1.0)
    said = capsys.readouterr().err
    assert said == ("qm384: COM%d is held by %s: reading through it\n" % (SIM_PORT, serve.name) if found else "")
    tool = subprocess.run([TOOL, "read", "-p", str(SIM_PORT)], capture_output=True, text=True, timeout=HANG_BOUND)
    assert ("is held by %s: reading through it" % serve.name in tool.stderr) == found, tool.stderr


def test_named_channels_as_read_directly(start_sim, start_serve, tmp_path):
    sim = start_sim("--instant", "--values", "1000,0,0,0,0,0,0,0")
    start_serve(sim)
    config = tmp_path / "qm384.toml"
    config.write_text('[[converter]]\nname = "bench"\nport = "%d"\n[converter.channels.1]\nname = "supply"\n'
                      'unit = "V"\nscale = { gain = 0.01, offset = 0.5 }\ndecimals = 2\n' % SIM_PORT)
    with qm384.open("bench", config=str(config), timeout=1.0) as adc:
        assert adc.via is not None
        reading = next(adc.stream(interval=0))
    assert reading.named == {"supply": (10.5, "V")}


def test_reads_on_after_the_service_closed_the_idle_connection(start_sim, start_serve):
    sim = start_sim("--instant", "--values", ",".join(map(str, VALUES)))
    start_serve(sim)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.read_all() == VALUES
        kept = adc._link._connection.sock
        # The service closes a kept-alive connection that has been idle for a while (seconds).
        assert select.select([kept], [], [], HANG_BOUND)[0] and kept.recv(1, socket.MSG_PEEK) == b""
        assert adc.read_all() == VALUES


def test_direct_is_refused_busy(start_sim, start_serve, capsys):
    sim = start_sim("--instant")
    serve = start_serve(sim)
    with pytest.raises(qm384.OpenError) as raised:
        qm384.open(SIM_PORT, direct=True)
    assert raised.value.errno == errno.EBUSY
    assert "pid %d" % serve.worker in str(raised.value)
    assert capsys.readouterr().err == ""


@pytest.mark.parametrize("sig, removes", [(signal.SIGTERM, "the service"), (signal.SIGKILL, "the next open")])
def test_service_gone_under_an_attached_device(start_sim, start_serve, capsys, sig, removes):
    sim = start_sim("--instant", "--values", ",".join(map(str, VALUES)))
    serve = start_serve(sim)
    adc = qm384.open(SIM_PORT, timeout=1.0)
    assert adc.read_all() == VALUES
    serve.stop(sig)
    assert serve.runtime_file.exists() == (removes == "the next open")
    with pytest.raises(qm384.TxError) as raised:
        adc.read_all()  # as a direct read of a device that is gone
    assert str(raised.value).endswith("through %s: qm384 serve has ended" % serve.name)
    adc.close()
    with qm384.open(SIM_PORT, timeout=1.0) as direct:
        assert direct.via is None
        assert direct.read_all() == VALUES
    assert not serve.runtime_file.exists()
    assert TOKEN not in str(raised.value) + capsys.readouterr().err


@pytest.mark.parametrize("fault, error", [("bad-checksum", qm384.ControlSumError), ("silence", qm384.RxError)])
def test_a_failed_reading_raises_as_directly(start_sim, start_serve, fault, error):
    # Good answers for a while, so that the device is attached before the first failure.
    sim = start_sim("--instant", "--fault", fault, "--fault-after", "100")
    serve = start_serve(sim)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        with pytest.raises(qm384.Error) as raised:
            for _ in range(1000):
                adc.read_all()
    assert type(raised.value) is error
    assert raised.value.code == error.code
    # A silent converter fails its reading at the time-out: near the end of the service's wait, so
    # the service may say instead that no reading came in time. Both are no reply in time.
    assert "from COM%d (%s) through %s" % (SIM_PORT, adc.device, serve.name) in str(raised.value)


def certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key; the paths."""
    cert, key = folder / (name + ".pem"), folder / (name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", str(key), "-out", str(cert), "-days", "2", "-subj", "/CN=127.0.0.1"],
                   check=True, capture_output=True, timeout=HANG_BOUND)
    key.chmod(0o600)
    return cert, key


def test_over_https_the_certificate_is_pinned(start_sim, start_serve, tmp_path, capsys):
    sim = start_sim("--instant", "--values", ",".join(map(str, VALUES)))
    cert, key = certificate(tmp_path, "service")
    serve = start_serve(sim, "--tls-cert", str(cert), "--tls-key", str(key))
    assert json.loads(serve.runtime_file.read_text())["url"].startswith("https://")
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.via == serve.name
        assert adc.read_all() == VALUES
    assert capsys.readouterr().err == "qm384: COM%d is held by %s: reading through it\n" % (SIM_PORT, serve.name)


def other_certificate(data, tmp_path):
    data["certificate"] = certificate(tmp_path, "other")[0].read_text()


# What a copy of a service's runtime file says otherwise (of a service over HTTPS unless the row
# says plain), and why it is not read through (the start of it, where TLS gives the rest).
COPIES = {
    "another certificate": (other_certificate, "its certificate is not the one its runtime file names"),
    "no certificate": (lambda d, t: d.pop("certificate"),
                       "it serves HTTPS, and its runtime file names no certificate to check"),
    "another token": (lambda d, t: d.update(token="not-" + TOKEN), "it refuses the token of its runtime file (HTTP 401)"),
    "not on loopback": (lambda d, t: d.update(url=d["url"].replace("127.0.0.1", "192.0.2.1")),
                        "it is not served on this machine's loopback address (%(url)s)"),
    "HTTPS of a plain service": (lambda d, t: (other_certificate(d, t), d.update(url=d["url"].replace("http:", "https:"))),
                                 "no TLS with it: ", "plain"),
}


@pytest.mark.parametrize("case", COPIES)
def test_a_service_that_does_not_check_out_is_not_read_through(start_sim, start_serve, tmp_path, monkeypatch, capsys,
                                                                case):
    sim = start_sim("--instant")
    change, why, *plain = COPIES[case]
    cert, key = certificate(tmp_path, "service")
    serve = start_serve(sim) if plain else start_serve(sim, "--tls-cert", str(cert), "--tls-key", str(key))
    data = json.loads(serve.runtime_file.read_text())
    change(data, tmp_path)
    copy_runtime_file(data, tmp_path, monkeypatch)
    with pytest.raises(qm384.OpenError) as raised:
        qm384.open(SIM_PORT, timeout=1.0)
    assert raised.value.errno == errno.EBUSY, "it opens directly, as without a service"
    said = capsys.readouterr().err
    why %= {"url": data["url"]}
    assert said.startswith("qm384: COM%d is held by %s, but not read through it: %s" % (SIM_PORT, serve.name, why))
    assert said.endswith("\n") and said.count("\n") == 1
    assert TOKEN not in said
