"""What the package qm384-service installs, checked by the tools that read it: the unit by
systemd-analyze, the user by systemd-sysusers in a throwaway root, the configuration by the
tool against the simulator."""
import os
import re
import subprocess

import pytest

from conftest import HANG_BOUND_S, TOOL, lines, run_tool

FILES = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "systemd")
UNIT = os.path.join(FILES, "qm384-serve.service")
SYSUSERS = os.path.join(FILES, "qm384.sysusers")
CONFIG = os.path.join(FILES, "qm384.toml")
# systemd-analyze security's exposure, times ten, that the unit may reach: what it scores with
# Debian 12's systemd, so that any hardening line lost shows here.
EXPOSURE_BOUND = 14
ANALYZE = os.environ["QM384_SYSTEMD_ANALYZE"]
SYSUSERS_TOOL = os.environ["QM384_SYSTEMD_SYSUSERS"]


def analyze(*args):
    return subprocess.run([ANALYZE, *args], capture_output=True, text=True, timeout=HANG_BOUND_S)


@pytest.fixture
def unit(tmp_path):
    """The unit as installed, but starting the tool of this build, which systemd-analyze wants
    to find executable."""
    text = open(UNIT).read()
    assert "\nExecStart=/usr/bin/qm384 serve --config /etc/qm384/qm384.toml\n" in text
    path = tmp_path / "qm384-serve.service"
    path.write_text(text.replace("\nExecStart=/usr/bin/qm384 ", "\nExecStart=%s " % TOOL))
    return str(path)


def test_the_unit_verifies_without_a_word(unit):
    r = analyze("verify", "--man=no", unit)
    assert (r.returncode, r.stderr, r.stdout) == (0, "", "")


def test_the_unit_keeps_its_exposure(unit):
    r = analyze("security", "--offline=true", "--threshold=%d" % EXPOSURE_BOUND, unit)
    assert r.returncode == 0, r.stdout[-400:]


def test_sysusers_makes_a_system_user_without_login(tmp_path):
    os.makedirs(tmp_path / "etc")
    r = subprocess.run([SYSUSERS_TOOL, "--root", str(tmp_path), os.path.abspath(SYSUSERS)],
                       capture_output=True, text=True, timeout=HANG_BOUND_S)
    assert r.returncode == 0, r.stderr
    users = [line.split(":") for line in open(tmp_path / "etc" / "passwd")]
    [(name, _, uid, _, _, home, shell)] = users
    assert (name, shell.strip()) == ("qm384", "/usr/sbin/nologin")
    assert int(uid) < 1000 and home == "/"


def uncommented_converter(text, port):
    """The configuration with its example [[converter]] (the commented block at its end) taken
    in, on the given port."""
    head, example = text.split("\n# [[converter]]\n")
    body = "[[converter]]\n" + re.sub(r"^# ?", "", example, flags=re.M)
    return head + "\n" + re.sub(r'^port = ".*"$', 'port = "%s"' % port, body, flags=re.M)


def test_the_configuration_as_shipped_parses_and_names_no_converter(tmp_path):
    # Read whole before anything is opened: a fault in the file would be named with its place.
    r = run_tool("read", "-p", "bench-a", "--config", CONFIG)
    assert (r.returncode, lines(r.stderr)) == (
        2, ["qm384: %s: no [[converter]] has the port or name bench-a (it has none)" % CONFIG])


def test_its_example_converter_reads_once_taken_in(sim, port, tmp_path):
    config = tmp_path / "qm384.toml"
    config.write_text(uncommented_converter(open(CONFIG).read(), port))
    r = run_tool("read", "-p", "bench-a", "--config", str(config), "-c", "2")
    assert r.returncode == 0, r.stderr
    assert re.fullmatch(r"ch2=\d+ supply=\d+\.\d\dV", r.stdout.strip()), r.stdout
