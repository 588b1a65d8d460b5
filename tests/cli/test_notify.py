"""qm384 serve under a service manager's eye: what it sends to NOTIFY_SOCKET, a unix datagram
socket made here as systemd makes its own, and how it ends on SIGTERM."""
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

import pytest

from conftest import HANG_BOUND_S, TOOL, run_tool

# The manager's period in microseconds: a ping every 100 ms.
WATCHDOG_USEC = 200000


class Manager:
    """The manager's end of NOTIFY_SOCKET: every datagram that arrives, in order."""

    def __init__(self):
        # A short folder: a socket's path has room for 107 bytes.
        self.dir = tempfile.mkdtemp(prefix="qm384-notify-")
        self.path = os.path.join(self.dir, "notify")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.messages = []

    def next(self, bound):
        self.socket.settimeout(bound)
        try:
            message = self.socket.recv(4096).decode()
        except socket.timeout:
            return None
        self.messages.append(message)
        return message

    def wait_for(self, pattern, bound=HANG_BOUND_S):
        """The first message from now on that matches pattern; what came before it is kept."""
        end = time.monotonic() + bound
        while time.monotonic() < end:
            message = self.next(max(end - time.monotonic(), 0.01))
            if message is not None and re.fullmatch(pattern, message):
                return message
        raise AssertionError("no message %r; got %r" % (pattern, self.messages))

    def gather(self, seconds):
        """Whatever comes within the next few seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.next(max(end - time.monotonic(), 0.01))

    def close(self):
        self.socket.close()
        shutil.rmtree(self.dir)


@pytest.fixture
def manager():
    m = Manager()
    yield m
    m.close()


class Serve:
    def __init__(self, port, manager, **env):
        # A runtime folder of its own: a serve of another test beside it, in the machine's
        # folder, would have this one refused before it is ready.
        environment = dict(os.environ, NOTIFY_SOCKET=manager.path,
                           XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="qm384-notify-"))
        for name in ("WATCHDOG_USEC", "WATCHDOG_PID", "RUNTIME_DIRECTORY"):
            environment.pop(name, None)
        environment.update(env)
        self.process = subprocess.Popen(
            [TOOL, "serve", "-p", port, "--listen", "127.0.0.1:0", "--interval", "20ms",
             "--timeout", "200ms"], env=environment, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)

    def url(self):
        line = self.process.stdout.readline()
        found = re.search(r"on (http://\S+/)", line)
        assert found, line
        return found.group(1)

    def terminate(self):
        """SIGTERM, as systemctl stop sends it; the exit status."""
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(HANG_BOUND_S)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def serve_factory():
    started = []

    def start(port, manager, **env):
        s = Serve(port, manager, **env)
        started.append(s)
        return s

    yield start
    for s in started:
        s.kill()


def test_ready_once_it_serves_then_status_pings_and_stopping(sim, port, manager, serve_factory):
    serve = serve_factory(port, manager, WATCHDOG_USEC=str(WATCHDOG_USEC))
    manager.wait_for("READY=1")
    # Once READY has come, the page answers.
    with urllib.request.urlopen(serve.url() + "api/status", timeout=HANG_BOUND_S) as reply:
        assert reply.status == 200
    manager.wait_for(r"STATUS=\S+ connected")
    pings_before = manager.messages.count("WATCHDOG=1")
    manager.gather(2.0)
    # 20 half periods; a loose floor, only to catch pings that stopped or never came.
    assert manager.messages.count("WATCHDOG=1") - pings_before >= 5, manager.messages
    assert serve.terminate() == 0, serve.process.stderr.read()
    manager.gather(0.2)
    assert manager.messages[-1] == "STOPPING=1", manager.messages
    assert manager.messages.index("READY=1") < manager.messages.index("STOPPING=1")
    # The port was handed back: another program opens it.
    r = run_tool("read", "-p", port, "--timeout", "200ms")
    assert r.returncode == 0, r.stderr


def test_ready_without_the_device_and_the_status_follows_it(sim_factory, port, manager,
                                                            serve_factory):
    serve = serve_factory(port, manager)
    manager.wait_for("READY=1")
    assert re.fullmatch(r"STATUS=\S+ waiting", manager.messages[0]), manager.messages
    sim = sim_factory()
    manager.wait_for(r"STATUS=\S+ connected")
    sim.stop()
    manager.wait_for(r"STATUS=\S+ waiting")
    assert serve.terminate() == 0


# Environments in which no watchdog is kept for the service: none asked for, and one kept
# for another process (a worker inherits its parent's WATCHDOG_PID).
NO_WATCHDOG = {
    "not asked for": {},
    "another process's": {"WATCHDOG_USEC": str(WATCHDOG_USEC), "WATCHDOG_PID": str(os.getpid())},
}


@pytest.mark.parametrize("env", NO_WATCHDOG.values(), ids=NO_WATCHDOG.keys())
def test_no_pings_without_a_watchdog_of_its_own(sim, port, manager, serve_factory, env):
    serve = serve_factory(port, manager, **env)
    manager.wait_for("READY=1")
    manager.gather(10 * WATCHDOG_USEC / 2 / 1e6)
    assert serve.terminate() == 0
    manager.gather(0.2)
    assert "WATCHDOG=1" not in manager.messages
    assert manager.messages[-1] == "STOPPING=1"
