"""A port that another program holds: the tool refuses it and names what holds it."""
import os
import subprocess

import pytest

from conftest import run_tool


@pytest.fixture
def terminal():
    """A pseudo-terminal that stays while the test runs (the simulator renews its own when a
    host closes it), of which this process holds only the master side."""
    master, slave = os.openpty()
    name = os.ttyname(slave)
    os.close(slave)
    yield name
    os.close(master)


@pytest.fixture
def other_program():
    """A live process of another program, holding nothing of ours."""
    process = subprocess.Popen(["sleep", "600"])
    yield process.pid
    process.kill()
    process.wait()


@pytest.fixture
def lock_dir():
    if not os.path.isdir("/var/lock"):  # a bare root without /run/lock
        os.makedirs("/run/lock", 0o1777, exist_ok=True)
        os.symlink("/run/lock", "/var/lock")
    if not os.access("/var/lock", os.W_OK):
        pytest.skip("the test writes a lock file into /var/lock")
    return "/var/lock"


# The lock file as serial programs write it: HDB text, or the pid as a binary int.
LOCK_FORMATS = {"text": lambda pid: b"%10d\n" % pid,
                "binary": lambda pid: pid.to_bytes(4, "little")}


@pytest.mark.parametrize("form", LOCK_FORMATS)
def test_a_live_lock_file_is_named_with_its_process(terminal, other_program, lock_dir, form):
    # Named after the terminal's own name, as the library looks for it.
    lock = os.path.join(lock_dir, "LCK.." + os.path.basename(terminal))
    with open(lock, "wb") as f:
        f.write(LOCK_FORMATS[form](other_program))
    try:
        r = run_tool("read", "-p", terminal, "--timeout", "50ms")
    finally:
        os.unlink(lock)
    assert r.returncode == 1
    assert r.stderr == ("qm384: cannot open %s: busy, held by the lock file %s of process %d; "
                        "close that program first\n" % (terminal, lock, other_program))
    free = run_tool("read", "-p", terminal, "--timeout", "50ms")
    assert "no reply from " + terminal in free.stderr, "opened once the lock is gone"
