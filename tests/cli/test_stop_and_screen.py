"""Ending a log with SIGINT, and the full-screen watch in tmux."""
import os
import pty
import re
import shutil
import signal
import subprocess
import termios
import threading
import time

import pytest

from conftest import HANG_BOUND_S, tool_command, wait_for
from parse import csv_rows


class PtyConverter:
    """A plain converter on a pseudo-terminal of the test's own: it answers "c09"
    with the values 1 to 8 and holds only the master, so the terminal's own settings
    stay there to be looked at after the tool has gone."""

    REPLY = bytes([0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 36])

    def __init__(self):
        self.master, slave = pty.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        pending = b""
        while self.running:
            try:
                pending += os.read(self.master, 64)
            except OSError:
                time.sleep(0.01)
                continue
            while len(pending) >= 3:
                request, pending = pending[:3], pending[3:]
                if request == b"c09":
                    os.write(self.master, self.REPLY)

    def settings(self):
        fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def set_settings(self, attrs):
        fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
        finally:
            os.close(fd)


def test_sigint_leaves_a_complete_file_and_hands_the_settings_back(tmp_path):
    line = PtyConverter()
    # A cooked 9600 baud line with echo, as a terminal program leaves one.
    attrs = line.settings()
    attrs[0] = termios.ICRNL | termios.IXON
    attrs[3] = termios.ICANON | termios.ECHO | termios.ISIG
    attrs[4] = attrs[5] = termios.B9600
    line.set_settings(attrs)
    before = line.settings()

    out = tmp_path / "log.csv"
    log = subprocess.Popen(tool_command("log", "-p", line.path, "--interval", "5ms",
                                        "-o", str(out)), stderr=subprocess.PIPE, text=True)
    wait_for(lambda: out.exists() and out.read_text().count("\n") > 20, "readings in the file")
    log.send_signal(signal.SIGINT)
    _, err = log.communicate(timeout=HANG_BOUND_S)
    assert log.returncode == 0, err
    text = out.read_text()
    assert text.endswith("\n")
    _, rows = csv_rows(text)
    assert all(row["error"] == "" and row["ch8"] == "8" for row in rows)
    [summary] = [l for l in err.splitlines() if "readings," in l]
    assert summary.startswith("qm384: %d readings, 0 failures, " % len(rows))
    assert line.settings() == before
    line.running = False


@pytest.fixture
def tmux(tmp_path):
    if shutil.which("tmux") is None:
        pytest.fail("tmux is not installed")
    socket = str(tmp_path / "tmux.sock")

    def run(*args):
        return subprocess.run(["tmux", "-S", socket, *args], capture_output=True, text=True,
                              check=True).stdout

    yield run
    subprocess.run(["tmux", "-S", socket, "kill-server"], capture_output=True)


def test_watch_shows_eight_rows_and_q_restores_the_screen(sim, port, tmux):
    watch = " ".join(tool_command("watch", "-p", port, "--interval", "50ms"))
    tmux("new-session", "-d", "-x", "120", "-y", "30",
         "sh -c 'echo BEFORE; %s; echo AFTER status $?; sleep 600'" % watch)
    rows = lambda: [l for l in tmux("capture-pane", "-p").splitlines() if " mV  [" in l]
    wait_for(lambda: len(rows()) == 8, "eight channel rows")
    assert [r.split()[0] for r in rows()] == ["ch%d" % c for c in range(1, 9)]
    assert "min  1021  max  1021  mean   1021.0" in rows()[0]
    tmux("send-keys", "q")
    wait_for(lambda: "AFTER" in tmux("capture-pane", "-p"), "watch to end")
    screen = [l for l in tmux("capture-pane", "-p").splitlines() if l.strip()]
    assert screen == ["BEFORE", "AFTER status 0"]


def test_log_shows_a_live_status_line_on_a_terminal_and_ctrl_c_ends_it(sim, port, tmux):
    # Ctrl-C goes to the whole foreground group; the shell outlives it to say the status.
    log = " ".join(tool_command("log", "-p", port, "--interval", "20ms", "-o", "/dev/null"))
    tmux("new-session", "-d", "-x", "120", "-y", "10",
         "sh -c 'trap : INT; %s; echo status $?; sleep 600'" % log)
    screen = lambda: tmux("capture-pane", "-p")
    wait_for(lambda: re.search(r"^\d+ readings, [\d.]+ per second, 0 failures", screen(), re.M),
             "the live status line")
    tmux("send-keys", "C-c")
    wait_for(lambda: "status" in screen(), "log to end")
    lines = [l for l in screen().splitlines() if l.strip()]
    # The terminal echoes "^C" on its own time: before the tool clears the line, or after.
    assert re.fullmatch(r"(\^C)?qm384: \d+ readings, 0 failures, \d+ skipped slots in [\d.]+ s "
                        r"\([\d.]+ per second\)", lines[0]), lines
    assert lines[1:] == ["status 0"]
