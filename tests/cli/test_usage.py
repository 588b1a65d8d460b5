"""Help, version, and bad usage: exit status 2 with a message that says what is wrong."""
import pytest

from conftest import VERSION, run_tool

BAD_USAGE = [
    ([], "A subcommand is required"),
    (["frobnicate"], "unknown sub-command frobnicate"),
    (["read"], "--port is required"),
    (["read", "-p", "256"], 'not a port: "256"'),
    (["read", "-p", "1", "-c", "9"], "Value 9 not in range 1 to 8"),
    (["read", "-p", "1", "--bogus"], "--bogus"),
    (["log", "-p", "1", "--interval", "100"], 'not a duration: "100"'),
    (["log", "-p", "1", "--interval", "fast"], 'not a duration: "fast"'),
    (["log", "-p", "1", "--count", "5", "--duration", "1s"], "excludes"),
    (["log", "-p", "1", "--format", "xml"], "xml"),
    (["log", "-p", "1", "--on-error", "retry"], "retry"),
    (["watch", "-p", "1", "--interval", "-5ms"], "not a duration"),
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
