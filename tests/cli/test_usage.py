"""Help, version, and bad usage: exit status 2 with a message that says what is wrong."""
import socket

import pytest

from conftest import VERSION, run_tool

BAD_USAGE = [
    ([], "A subcommand is required"),
    (["frobnicate"], "unknown sub-command frobnicate"),
    (["read"], "--port is required"),
    (["read", "-p", "256"], 'not a port: "256"'),
    (["read", "-p", "1", "-c", "9"], "--channel: channels are 1 to 8, not 9"),
    (["calibrate", "-p", "1", "--config", "x.toml", "-c", "2", "--values", "1"],
     "--values: give both true values, as in --values 0,10"),
    (["read", "-p", "1", "--bogus"], "--bogus"),
    (["log", "-p", "1", "--interval", "100"], 'not a duration: "100"'),
    (["log", "-p", "1", "--interval", "fast"], 'not a duration: "fast"'),
    (["log", "-p", "1", "--count", "5", "--duration", "1s"], "excludes"),
    (["log", "-p", "1", "--format", "xml"], "xml"),
    (["log", "-p", "1", "--on-error", "retry"], "retry"),
    (["watch", "-p", "1", "--interval", "-5ms"], "not a duration"),
    (["watch", "-p", "1"], "for a terminal only; to keep the readings in a file or pass them on, use qm384 log"),
    (["service"], "a Windows service, for Windows only"),
    (["service", "install", "--name", "bench", "-p", "3"], "a Windows service, for Windows only"),
    (["serve", "-p", "1", "--service", "bench"], "--service is for Windows"),
]


@pytest.mark.parametrize("args, message", BAD_USAGE, ids=[" ".join(a) for a, _ in BAD_USAGE])
def test_bad_usage_exits_2_and_says_why(args, message):
    r = run_tool(*args)
    assert r.returncode == 2
    assert message in r.stderr
    assert r.stdout == ""


@pytest.mark.parametrize("command", ["list", "read", "log", "watch", "doctor"])
def test_every_sub_command_has_help(command):
    r = run_tool(command, "--help")
    assert r.returncode == 0
    assert "--help" in r.stdout


def test_top_level_help_names_the_sub_commands_and_version():
    r = run_tool("--help")
    assert r.returncode == 0
    assert all(c in r.stdout for c in ["list", "read", "log", "watch", "doctor"])
    assert run_tool("--version").stdout.strip() == "qm384 " + VERSION


def test_a_missing_device_fails_with_status_1_and_names_it():
    r = run_tool("read", "-p", "/nonexistent/ttyUSB9")
    assert r.returncode == 1
    assert r.stderr.startswith("qm384: cannot open /nonexistent/ttyUSB9: no such device (")


@pytest.mark.parametrize("command, shown, not_shown", [
    ("serve", "--listen HOST:PORT ", "HOST:PORT:HOST:PORT"),
    ("calibrate", "--values V1,V2 ", "V1,V2 x 2"),
])
def test_help_names_each_value_once(command, shown, not_shown):
    r = run_tool(command, "--help")
    assert r.returncode == 0
    assert shown in r.stdout and not_shown not in r.stdout, r.stdout


def test_a_listen_address_that_cannot_be_had_says_why(tmp_path):
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    with taken:
        for address, why in [("127.0.0.1:%d" % taken.getsockname()[1], "the port is taken"),
                             # A documentation address (TEST-NET-1): no machine's own.
                             ("192.0.2.1:0", "the address is not this machine's")]:
            r = run_tool("serve", "-p", "/dev/null", "--listen", address, "--record-dir", str(tmp_path))
            assert r.returncode == 1
            assert r.stderr.startswith("qm384: cannot listen on %s: %s (" % (address, why)), r.stderr
