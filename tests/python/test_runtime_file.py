"""Which runtime files of qm384 serve a client trusts: files planted in a folder
given as the service's runtime folder, naming the simulator's terminal. A file
not trusted (or of a process that has ended, or of a service that does not
answer) leaves qm384.open() to open the port itself; what it says of a file is
what `qm384 read` says of it."""
import json
import os
import socket
import subprocess
import sys

import pytest

import qm384
from conftest import SIM_PORT, TOOL

NOBODY = 65534


@pytest.fixture(params=["XDG_RUNTIME_DIR", "RUNTIME_DIRECTORY"])
def folder(request, tmp_path, monkeypatch):
    """The runtime folder, as a user's session or systemd gives it."""
    monkeypatch.delenv("RUNTIME_DIRECTORY", raising=False)
    monkeypatch.delenv("XDG_RUNTIME_DIR", raising=False)
    if request.param == "XDG_RUNTIME_DIR":
        monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path))
        made = tmp_path / "qm384"
    else:
        made = tmp_path / "run"
        monkeypatch.setenv("RUNTIME_DIRECTORY", str(made))
    made.mkdir(mode=0o700)
    return made


def ended_pid():
    done = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True, text=True)
    return int(done.stdout)


def closed_port():
    """A loopback port that nothing listens on."""
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def plant(folder, device, pid=None, text=None):
    """A runtime file naming the device, of a service that does not answer."""
    path = folder / "qm384-serve.json"
    if text is None:
        text = json.dumps({
            "pid": os.getpid() if pid is None else pid,
            "url": "http://127.0.0.1:%d/" % closed_port(),
            "token": "planted-secret-token",
            "converters": [{"name": "bench", "port": str(SIM_PORT), "device": device,
                            "rdev": os.stat(device).st_rdev, "stable": ""}],
        })
    path.write_text(text)
    path.chmod(0o600)
    return path


def as_nobody(path):
    if os.geteuid() != 0:
        pytest.skip("only root can give a file to another user")
    os.chown(path, NOBODY, NOBODY)


def not_trusted(why):
    """The line that says why a runtime file is passed over."""
    return "qm384: not reading through qm384 serve: %s\n" % why


def tool_says():
    """What `qm384 read` writes on stderr, in this environment."""
    done = subprocess.run([TOOL, "read", "-p", str(SIM_PORT)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stderr


def folder_as_link(folder, path):
    real = folder.with_name("real")
    folder.rename(real)
    folder.symlink_to(real)


# What is done to the planted file (or its folder), and what the client says of it ("" for nothing:
# what is not a plain file in the folder is no runtime file).
CASES = {
    "its folder by nobody": (lambda f, p: as_nobody(f), "%(folder)s belongs to nobody, not to you or root"),
    "the file by nobody": (lambda f, p: as_nobody(p), "%(path)s belongs to nobody, not to you or root"),
    "the file group-writable": (lambda f, p: p.chmod(0o620), "%(path)s may be changed by others (mode 0620)"),
    "the file writable by all": (lambda f, p: p.chmod(0o606), "%(path)s may be changed by others (mode 0606)"),
    "its folder writable by all": (lambda f, p: f.chmod(0o777), "%(folder)s may be changed by others (mode 0777)"),
    "its folder a link": (folder_as_link, "%(folder)s is not a folder"),
    "a link to a file": (lambda f, p: (p.rename(f / "real"), p.symlink_to(f / "real")), ""),
    "a folder of that name": (lambda f, p: (p.unlink(), p.mkdir()), ""),
}


@pytest.mark.parametrize("case", CASES)
def test_a_file_not_trusted_is_passed_over(start_sim, folder, capsys, case):
    sim = start_sim("--instant")
    path = plant(folder, sim.device)
    change, why = CASES[case]
    change(folder, path)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.via is None
        adc.read_all()
    said = capsys.readouterr().err
    assert said == (not_trusted(why % {"folder": folder, "path": path}) if why else "")
    assert tool_says() == said


@pytest.mark.parametrize("mode", [0o600, 0o640], ids=["owner only", "group-readable"])
def test_a_trusted_file_whose_pid_is_another_program_is_stale(start_sim, folder, capsys, mode):
    """Its process ended and left the file, and the pid is another process's now: stale."""
    sim = start_sim("--instant")
    path = plant(folder, sim.device)
    path.chmod(mode)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.via is None
        adc.read_all()
    said = capsys.readouterr().err
    assert said == "" and tool_says() == said
    assert not path.exists(), "a file whose pid is another program's is stale"


@pytest.mark.parametrize("whose", ["sleep", "pid 1"])
def test_a_live_pid_that_is_no_serve_gets_no_token(start_sim, folder, capsys, whose):
    """A serve killed by force left its file; its pid went to another program and its port to
    another listener, who must not be sent the token."""
    sim = start_sim("--instant")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.setblocking(False)
    sleeper = subprocess.Popen(["sleep", "60"])
    try:
        for client in ("python", "tool"):
            path = plant(folder, sim.device, pid=sleeper.pid if whose == "sleep" else 1)
            data = json.loads(path.read_text())
            data["url"] = "http://127.0.0.1:%d/" % listener.getsockname()[1]
            path.write_text(json.dumps(data))
            if client == "python":
                with qm384.open(SIM_PORT, timeout=1.0) as adc:
                    assert adc.via is None
                    adc.read_all()
                assert capsys.readouterr().err == ""
            else:
                assert tool_says() == ""
            with pytest.raises(BlockingIOError):
                listener.accept()
            assert not path.exists(), "%s: a stale file is removed" % client
    finally:
        sleeper.kill()
        sleeper.wait()
        listener.close()


def test_a_file_of_a_process_that_has_ended_is_removed(start_sim, folder, capsys):
    sim = start_sim("--instant")
    path = plant(folder, sim.device, pid=ended_pid())
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.via is None
    assert capsys.readouterr().err == ""
    assert not path.exists()
    plant(folder, sim.device, pid=ended_pid())
    assert tool_says() == "" and not path.exists()


@pytest.mark.parametrize("text", [
    "{",
    "[]",
    '{"pid": 0, "url": "http://127.0.0.1:1/", "token": "", "converters": []}',
    '{"pid": 1, "url": "http://127.0.0.1:1/", "converters": []}',
    '{"pid": 1, "token": "", "converters": []}',
    '{"pid": 1, "url": "http://127.0.0.1:1/", "token": ""}',
    '{"pid": 1, "url": "http://127.0.0.1:1/", "token": "", "converters": [{"port": "3", "device": "/dev/x"}]}',
    '{"pid": 1, "url": "http://127.0.0.1:1/", "token": "", "converters": [{"name": "a", "port": "3"}]}',
], ids=["cut short", "an array", "pid 0", "no token", "no url", "no converters", "a converter without a name",
        "a converter without a device"])
def test_a_file_that_is_not_one(start_sim, folder, capsys, text):
    start_sim("--instant")
    path = plant(folder, "", text=text)
    with qm384.open(SIM_PORT, timeout=1.0) as adc:
        assert adc.via is None
    said = capsys.readouterr().err
    assert said == not_trusted("%s is not a runtime file of qm384 serve" % path)
    assert tool_says() == said
    assert path.exists(), "only a file of a process that has ended is removed"


def test_a_service_of_another_device_is_not_said(start_sim, folder, capsys):
    sim = start_sim("--instant")
    start_sim("--instant", port=SIM_PORT + 1)
    plant(folder, sim.device)
    with qm384.open(SIM_PORT + 1, timeout=1.0) as adc:
        assert adc.via is None
    with qm384.open(SIM_PORT, timeout=1.0, direct=True) as adc:
        assert adc.via is None
    assert capsys.readouterr().err == "", "neither another device nor direct=True looks for a service"
