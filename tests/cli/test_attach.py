"""read, log and watch on a port that a running `qm384 serve` holds: they read through it, as
its runtime file tells them, and --direct gets "busy". Each test has a runtime folder of its own
(XDG_RUNTIME_DIR), which the serve and the tool share."""
import calendar
import http.client
import json
import os
import re
import select
import signal
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest

from conftest import HANG_BOUND_S, TOOL, VALUES, tool_command, wait_for
from parse import csv_rows
from test_list_doctor import as_nobody  # noqa: F401 (a fixture)
from test_stop_and_screen import tmux  # noqa: F401 (a fixture)

NOBODY = 65534


@pytest.fixture
def runtime(tmp_path):
    folder = tmp_path / "xdg"
    folder.mkdir(mode=0o700)
    return str(folder)


def tool_env(runtime, **extra):
    env = {k: v for k, v in os.environ.items() if k not in ("QM384_TOKEN", "RUNTIME_DIRECTORY")}
    env["XDG_RUNTIME_DIR"] = runtime
    env.update(extra)
    return env


def run_in(runtime, *args, **extra):
    return subprocess.run(tool_command(*args), capture_output=True, text=True,
                          env=tool_env(runtime, **extra), timeout=HANG_BOUND_S)


class Lines:
    """The lines a pipe gives, gathered as they come."""

    def __init__(self, pipe):
        self.lines = []
        self.thread = threading.Thread(target=self.gather, args=(pipe,), daemon=True)
        self.thread.start()

    def gather(self, pipe):
        for line in pipe:
            self.lines.append(line.rstrip("\n"))

    def text(self):
        return "\n".join(self.lines)


class Serve:
    def __init__(self, runtime, port, *args, interval="50ms", **extra):
        self.file = os.path.join(runtime, "qm384", "qm384-serve.json")
        self.process = subprocess.Popen(
            tool_command("serve", "-p", port, "--listen", "127.0.0.1:0", "--interval", interval,
                         *args),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=tool_env(runtime, **extra))
        first = self.process.stdout.readline()
        m = re.search(r" on (https?://\S+)", first)
        assert m, "qm384 serve did not start: " + first + self.process.stderr.read()
        self.url = m.group(1)
        self.stdout = Lines(self.process.stdout)
        self.stderr = Lines(self.process.stderr)
        self.pid = self.process.pid

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(HANG_BOUND_S)
        return self.process.returncode


@pytest.fixture
def serve_factory(runtime, port):
    serves = []

    def start(*args, **kw):
        s = Serve(runtime, port, *args, **kw)
        serves.append(s)
        return s

    yield start
    for s in serves:
        s.stop()


def held_line(port, serve):
    return "qm384: %s is held by qm384 serve (pid %d): reading through it" % (port, serve.pid)


READS = {
    "plain": ([], " ".join("ch%d=%d" % (c + 1, v) for c, v in enumerate(VALUES))),
    "one channel": (["-c", "4"], "ch4=%d" % VALUES[3]),
    "json": (["--json"], None),
}


@pytest.mark.parametrize("case", READS)
def test_read_goes_through_the_serve_that_holds_the_port(sim, port, runtime, serve_factory, case):
    serve = serve_factory()
    args, expected = READS[case]
    r = run_in(runtime, "read", "-p", port, *args)
    assert r.returncode == 0, r.stderr
    assert r.stderr.splitlines() == [held_line(port, serve)]
    if expected is not None:
        assert r.stdout == expected + "\n"
    else:
        reading = json.loads(r.stdout)
        assert [reading["ch%d" % c] for c in range(1, 9)] == VALUES
        assert reading["error"] is None


def test_direct_and_doctor_name_the_serve_that_reads_the_port(sim, port, runtime, serve_factory):
    """The holder is a worker the service starts again: closing it is no advice."""
    serve = serve_factory()

    def listed():
        with urllib.request.urlopen(serve.url + "api/converters", timeout=HANG_BOUND_S) as r:
            return json.load(r)["converters"][0]
    # The service's worker for the port holds it once it has read.
    wait_for(lambda: listed()["readings"] > 0, "the service's first reading")
    worker = listed()["pid"]
    served = ("it is served by qm384 serve (pid %d), as its converter %s; read, log, watch and Python "
              "reach it through the service (without --direct); to open it yourself, stop the service "
              "first" % (serve.pid, converter_name(serve)))
    r = run_in(runtime, "read", "-p", port, "--direct")
    assert r.returncode == 1
    assert r.stderr.startswith("qm384: cannot open %s: %s" % (port, served)), r.stderr
    r = run_in(runtime, "doctor", "-p", port)
    assert served in r.stdout, r.stdout
    for said in (r.stdout, r.stderr):
        assert "close that program" not in said and str(worker) not in said, said


def test_the_runtime_file_is_the_owners_and_goes_at_the_end(sim, port, runtime, serve_factory):
    serve = serve_factory()
    folder = os.path.dirname(serve.file)
    assert os.stat(folder).st_mode & 0o777 == 0o700
    assert os.stat(serve.file).st_mode & 0o777 == 0o600
    with open(serve.file) as f:
        info = json.load(f)
    assert info["pid"] == serve.pid
    assert info["url"] == serve.url
    assert info["token"] == ""
    [converter] = info["converters"]
    assert converter["port"] == port
    assert converter["rdev"] == os.stat(port).st_rdev
    assert os.listdir(folder) == ["qm384-serve.json"], "no temporary file is left beside it"
    assert serve.stop() == 0
    assert os.listdir(folder) == []


def test_a_second_serve_is_refused_naming_the_first(sim, port, runtime, serve_factory):
    first = serve_factory()
    r = run_in(runtime, "serve", "-p", port, "--listen", "127.0.0.1:0")
    assert r.returncode == 1
    assert "qm384 serve (pid %d) is running for this user already" % first.pid in r.stderr
    assert os.path.exists(first.file), "the first one's file stays"


def dead_pid():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def plant(runtime, info, folder_mode=0o700, file_mode=0o600):
    folder = os.path.join(runtime, "qm384")
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, folder_mode)
    path = os.path.join(folder, "qm384-serve.json")
    with open(path, "w") as f:
        json.dump(info, f)
    os.chmod(path, file_mode)
    return path


def planted_info(port, pid, url="http://127.0.0.1:9/"):
    return {"pid": pid, "url": url, "token": "",
            "converters": [{"name": "x", "port": port, "device": port, "stable": "",
                            "rdev": os.stat(port).st_rdev, "interval_s": 0.05, "timeout_ms": 1000}]}


def test_a_stale_file_is_replaced_by_serve_and_removed_by_the_tool(sim, port, runtime,
                                                                   serve_factory):
    path = plant(runtime, planted_info(port, dead_pid()))
    r = run_in(runtime, "read", "-p", port)
    assert r.returncode == 0 and r.stderr == "", "read directly: " + r.stderr
    assert not os.path.exists(path)

    plant(runtime, planted_info(port, dead_pid()))
    serve = serve_factory()
    with open(path) as f:
        assert json.load(f)["pid"] == serve.pid


def test_a_file_whose_service_does_not_answer_leaves_the_port_to_be_read_directly(sim, port,
                                                                                  runtime):
    # A live process, as when a serve was killed and its pid went to another program.
    plant(runtime, planted_info(port, os.getpid(), url="http://127.0.0.1:9/"))
    r = run_in(runtime, "read", "-p", port)
    assert r.returncode == 0 and r.stderr == "", r.stderr
    assert r.stdout.split()[0] == "ch1=%d" % VALUES[0]


def test_a_runtime_file_nested_beyond_reason_is_not_a_runtime_file(sim, port, runtime):
    # 2 MB of "[": a reader that recursed once a level ran out of stack.
    path = plant(runtime, {})
    with open(path, "w") as f:
        f.write("[" * (2 << 20))
    r = run_in(runtime, "read", "-p", port)
    assert r.returncode == 0, r.stderr
    assert r.stderr == "qm384: not reading through qm384 serve: %s is not a runtime file of qm384 serve\n" % path


def give_to_nobody(path):
    os.chown(path, NOBODY, NOBODY)


# How a planted file that names this port (and a live process) is not to be trusted.
PLANTED = {
    "file of another user": (lambda folder, file: give_to_nobody(file),
                             "{file} belongs to nobody, not to you or root"),
    "folder of another user": (lambda folder, file: give_to_nobody(folder),
                               "{folder} belongs to nobody, not to you or root"),
    "file others may change": (lambda folder, file: os.chmod(file, 0o622),
                               "{file} may be changed by others (mode 0622)"),
    "folder others may change": (lambda folder, file: os.chmod(folder, 0o777),
                                 "{folder} may be changed by others (mode 0777)"),
}


@pytest.mark.parametrize("case", PLANTED)
def test_a_planted_file_is_not_trusted(sim, port, runtime, case):
    change, says = PLANTED[case]
    if "another user" in case and os.geteuid() != 0:
        pytest.skip("only root gives a file to another user")
    path = plant(runtime, planted_info(port, os.getpid()))
    folder = os.path.dirname(path)
    change(folder, path)
    r = run_in(runtime, "read", "-p", port)
    assert r.returncode == 0, "read directly: " + r.stderr
    assert r.stderr == "qm384: not reading through qm384 serve: %s\n" % says.format(
        file=path, folder=folder)
    assert os.path.exists(path), "a file not trusted is left alone"


def test_the_token_goes_as_a_header_and_into_no_output(sim, port, runtime, serve_factory):
    token = "attach-token-0123456789abcdef"
    serve = serve_factory(QM384_TOKEN=token)
    # The service wants it: without it, nothing.
    with pytest.raises(urllib.error.HTTPError) as refused:
        urllib.request.urlopen(serve.url + "api/converters/x/reading", timeout=HANG_BOUND_S)
    assert refused.value.code == 401
    read = run_in(runtime, "read", "-p", port)
    log = run_in(runtime, "log", "-p", port, "-n", "3", "--format", "jsonl")
    for r in (read, log):
        assert r.returncode == 0, r.stderr
        assert held_line(port, serve) in r.stderr.splitlines()
    assert len(log.stdout.splitlines()) == 3
    serve.stop()
    everything = read.stdout + read.stderr + log.stdout + log.stderr + serve.stdout.text() + \
        serve.stderr.text()
    assert token not in everything


def rows_with_values(lines):
    return [line for line in lines if line.endswith(",") and not line.startswith("time")]


def test_a_log_through_the_serve_has_no_row_before_its_start(sim, port, runtime, serve_factory):
    serve_factory()
    r = run_in(runtime, "log", "-p", port, "--interval", "100ms", "--count", "3")
    assert r.returncode == 0, r.stderr
    _, rows = csv_rows(r.stdout)
    assert len(rows) == 3
    # The first exchange began when the log did, or after: midpoint less half its round trip.
    begun = [float(row["elapsed_s"]) - float(row["uncertainty_ms"]) / 1000 for row in rows]
    assert begun[0] >= -2e-6 and begun == sorted(begun), begun


def test_log_waits_out_the_serve_and_goes_on_directly(sim, port, runtime, serve_factory):
    serve = serve_factory(interval="250ms")
    log = subprocess.Popen(tool_command("log", "-p", port, "--interval", "20ms"),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env=tool_env(runtime))
    out, err = Lines(log.stdout), Lines(log.stderr)
    try:
        wait_for(lambda: len(rows_with_values(out.lines)) >= 3, "rows through the serve")
        # The service's interval is the longer: taken, and said.
        assert err.lines[:2] == [
            "qm384: qm384 serve reads %s every 250 ms: reading at that interval, not every 20 ms"
            % port, held_line(port, serve)]
        assert serve.stop() == 0
        wait_for(lambda: any("is back after" in line for line in err.lines), "the direct reading")
        before = len(rows_with_values(out.lines))
        wait_for(lambda: len(rows_with_values(out.lines)) >= before + 8, "rows read directly")
        assert log.poll() is None
    finally:
        log.send_signal(signal.SIGINT)
        log.wait(HANG_BOUND_S)
    assert log.returncode == 0
    values = ",".join(map(str, VALUES))
    assert all(row.split(",", 3)[3] == values + "," for row in rows_with_values(out.lines))
    assert sum(1 for line in out.lines if line.endswith(",device-gone")) == 1
    # Read directly, at the asked interval again: most rows far nearer than the service's 250 ms.
    gone = next(i for i, line in enumerate(out.lines) if line.endswith(",device-gone"))
    direct = [float(line.split(",")[1]) for line in rows_with_values(out.lines[gone:])]
    gaps = sorted(b - a for a, b in zip(direct, direct[1:]))
    assert gaps[len(gaps) // 2] < 0.125, gaps
    said = [line for line in err.lines if "gone" in line or "back" in line]
    assert said[0] == ("qm384: %s is gone (qm384 serve has ended); waiting for it to come back"
                       % port)
    assert re.fullmatch(r"qm384: %s is back after [\d.]+ s" % re.escape(port), said[1])


def test_ctrl_c_ends_the_attached_log_and_not_the_serve(sim, port, runtime, serve_factory):
    serve = serve_factory()
    log = subprocess.Popen(tool_command("log", "-p", port, "-o", os.devnull), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=tool_env(runtime))
    err = Lines(log.stderr)
    wait_for(lambda: held_line(port, serve) in err.lines, "the attached log")
    log.send_signal(signal.SIGINT)
    assert log.wait(HANG_BOUND_S) == 0
    time.sleep(0.2)
    assert serve.process.poll() is None
    r = run_in(runtime, "read", "-p", port)
    assert r.returncode == 0 and held_line(port, serve) in r.stderr


def test_watch_goes_through_the_serve_and_says_so(sim, port, runtime, serve_factory, tmux):
    serve = serve_factory()
    env = "XDG_RUNTIME_DIR=%s" % runtime
    watch = " ".join(tool_command("watch", "-p", port))
    # Wide enough for the long path of the test's link.
    tmux("new-session", "-d", "-x", "250", "-y", "30",
         "sh -c 'env %s %s; echo AFTER status $?; sleep 600'" % (env, watch))
    screen = lambda: tmux("capture-pane", "-p").splitlines()
    rows = lambda: [line for line in screen() if " mV  [" in line]
    wait_for(lambda: len(rows()) == 8 and "mean" in rows()[7], "eight channel rows")
    for c, line in enumerate(rows()):
        assert line.split()[:2] == ["ch%d" % (c + 1), str(VALUES[c])]
    assert screen()[1] == held_line(port, serve)[len("qm384: "):], "under the title"
    tmux("send-keys", "q")
    wait_for(lambda: any("AFTER" in line for line in screen()), "watch to end")
    assert [line for line in screen() if line.strip()] == [held_line(port, serve),
                                                           "AFTER status 0"]


def utc_seconds(text):
    return calendar.timegm(time.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")) + int(text[20:23]) / 1e3


def converter_name(serve):
    with open(serve.file) as f:
        return json.load(f)["converters"][0]["name"]


def test_the_service_answers_its_next_reading(sim, port, runtime, serve_factory):
    # Readings a second apart: the last one is well before the request.
    serve = serve_factory(interval="1s")
    name = converter_name(serve)
    for _ in range(2):
        before = time.time()
        with urllib.request.urlopen(serve.url + "api/converters/%s/reading" % name,
                                    timeout=HANG_BOUND_S) as r:
            reading = json.load(r)
        assert [reading["ch%d" % c] for c in range(1, 9)] == VALUES
        assert reading["converter"] == name and reading["uncertainty_ms"] > 0
        assert reading["error"] is None
        # Its reply ended after the request came: midpoint plus half the round trip (the time
        # to the millisecond).
        end = utc_seconds(reading["time"]) + reading["uncertainty_ms"] / 1000
        assert end >= before - 0.001, "a reading from before the request"
    with pytest.raises(urllib.error.HTTPError) as unknown:
        urllib.request.urlopen(serve.url + "api/converters/nope/reading", timeout=HANG_BOUND_S)
    assert unknown.value.code == 404


def converter_status(serve):
    with urllib.request.urlopen(serve.url + "api/status", timeout=HANG_BOUND_S) as r:
        return json.load(r)["converters"][0]


def test_a_read_between_the_slots_is_taken_at_once_and_the_slots_keep_their_times(
        sim, port, runtime, serve_factory):
    """Far from the next slot the worker reads on demand: a read does not wait for that slot,
    and the slots are neither moved nor joined by the reads."""
    interval = 5.0
    serve = serve_factory(interval="5s")
    wait_for(lambda: converter_status(serve)["readings"] == 1, "the first slot")
    # Well after the first slot and well before the next: a schedule moved by the reads would
    # put the next slot two seconds or more late.
    time.sleep(2)
    for _ in range(3):
        before = time.time()
        r = run_in(runtime, "read", "--json", "-p", port)
        took = time.time() - before
        assert r.returncode == 0, r.stderr
        reading = json.loads(r.stdout)
        assert [reading["ch%d" % c] for c in range(1, 9)] == VALUES
        # The time is the midpoint, to the millisecond: the exchange began after the request.
        assert utc_seconds(reading["time"]) >= before - 0.001, "a reading from before the request"
        # Only to catch a read that waited for the next slot.
        assert took < interval / 2, "the read waited %.2f s" % took
    wait_for(lambda: converter_status(serve)["readings"] == 2, "the second slot")
    with urllib.request.urlopen(serve.url + "api/history", timeout=HANG_BOUND_S) as r:
        elapsed = json.load(r)["e"]
    assert len(elapsed) == 2, "the reads are not in the feed's series"
    # Times are midpoints, so a slot kept is an interval from the last give or take half a
    # round trip; a moved one would be at least 2 s late (the bounds only tell the two apart).
    assert interval - 0.5 < elapsed[1] - elapsed[0] < interval + 1.9, elapsed
    # Two slots and one exchange for each read.
    assert len(sim.requests()) == 2 + 3
    assert converter_status(serve)["skipped"] == 0


def test_an_attached_log_takes_the_services_slots_and_no_reading_of_its_own(
        sim, port, runtime, serve_factory):
    serve = serve_factory(interval="200ms")
    wait_for(lambda: converter_status(serve)["readings"] >= 1, "the first slot")
    exchanges, slots = len(sim.requests()), converter_status(serve)["readings"]
    r = run_in(runtime, "log", "-p", port, "--count", "5")
    assert r.returncode == 0, r.stderr
    assert len(csv_rows(r.stdout)[1]) == 5
    # Every exchange meanwhile was one of the service's slots (one may be under way still).
    extra = (len(sim.requests()) - exchanges) - (converter_status(serve)["readings"] - slots)
    assert extra <= 1, "%d readings taken for the log alone" % extra


def test_many_requests_at_once_share_one_reading(sim_factory, port, runtime, serve_factory):
    # Each exchange takes 1.5 s: the requests all come while the first one's reading is taken.
    sim = sim_factory("--fault", "late:1500")
    serve = serve_factory("--timeout", "3s", interval="5s")
    wait_for(lambda: converter_status(serve)["readings"] == 1, "the first slot")
    host = urllib.parse.urlsplit(serve.url)
    path = "/api/converters/%s/reading" % converter_name(serve)
    clients = [http.client.HTTPConnection(host.hostname, host.port, timeout=HANG_BOUND_S)
               for _ in range(20)]
    for c in clients:
        c.connect()
    exchanges = len(sim.requests())
    for c in clients:
        c.request("GET", path)  # sent, its answer not yet read
    answers = []
    for c in clients:
        answer = c.getresponse()
        assert answer.status == 200
        answers.append(json.load(answer))
    assert all(a == answers[0] for a in answers), "one reading answers them all"
    assert answers[0]["error"] is None
    assert converter_status(serve)["readings"] == 1
    assert len(sim.requests()) - exchanges == 1


def test_a_failed_reading_is_answered_with_its_error(sim_factory, port, runtime, serve_factory):
    silent = sim_factory("--fault", "silence", "--fault-after", "3")
    serve = serve_factory("--timeout", "100ms")
    url = serve.url + "api/converters/%s/reading" % converter_name(serve)
    wait_for(lambda: len(silent.requests()) > 3, "the simulator to fall silent")
    with urllib.request.urlopen(url, timeout=HANG_BOUND_S) as r:
        failed = json.load(r)
    assert failed["error"] == "rx-error" and failed["ch1"] is None
    # Through it, read fails as a direct read would.
    r = run_in(runtime, "read", "-p", port, "--timeout", "100ms")
    assert r.returncode == 1
    assert r.stderr.splitlines()[1:] == [(
        "qm384: no reply from %s within the time-out; check the cable, and that this is the "
        "converter's port" % port)], r.stderr


def test_no_reading_at_all_is_a_504(sim_factory, port, runtime, serve_factory):
    # The simulator hangs up and ends: the service waits for the device, with no readings.
    sim_factory("--hangup-after", "3")
    serve = serve_factory("--timeout", "100ms")
    url = serve.url + "api/converters/%s/reading" % converter_name(serve)

    def waiting():
        with urllib.request.urlopen(serve.url + "api/status", timeout=HANG_BOUND_S) as r:
            status = json.load(r)["converters"][0]
        # Not connected as before the first reading: after the last.
        return status["readings"] == 3 and not status["connected"]
    wait_for(waiting, "the service to wait for the device")
    with pytest.raises(urllib.error.HTTPError) as none:
        urllib.request.urlopen(url, timeout=HANG_BOUND_S)
    assert none.value.code == 504


def certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key (kept to its owner)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    os.chmod(key, 0o600)
    return cert, key


def test_over_https_the_services_own_certificate_is_pinned(sim, port, runtime, serve_factory,
                                                           tmp_path):
    cert, key = certificate(str(tmp_path), "served")
    serve = serve_factory("--tls-cert", cert, "--tls-key", key)
    assert serve.url.startswith("https://")
    with open(serve.file) as f:
        info = json.load(f)
    with open(cert) as f:
        assert info["certificate"] == f.read()
    r = run_in(runtime, "read", "-p", port)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split()[0] == "ch1=%d" % VALUES[0]

    # A file that names another certificate: that server is not the one it names.
    other, _ = certificate(str(tmp_path), "other")
    with open(other) as f:
        info["certificate"] = f.read()
    with open(serve.file, "w") as f:
        json.dump(info, f)
    r = run_in(runtime, "read", "-p", port)
    assert r.returncode == 1
    assert r.stderr.splitlines() == [
        held_line(port, serve),
        "qm384: cannot open %s: the HTTPS certificate of qm384 serve is not the one its runtime "
        "file names" % port]


def test_a_waiting_reading_holds_up_no_other_request(sim_factory, port, runtime, serve_factory):
    # Each exchange takes 1.5 s: a request waits that long for its reading.
    sim_factory("--fault", "late:1500")
    serve = serve_factory("--timeout", "3s", interval="5s")
    path = "/api/converters/%s/reading" % converter_name(serve)
    host = urllib.parse.urlsplit(serve.url)
    wait_for(lambda: converter_status(serve)["readings"] == 1, "the first slot")
    waiting = []
    for _ in range(3):
        c = http.client.HTTPConnection(host.hostname, host.port, timeout=HANG_BOUND_S)
        c.request("GET", path)  # sent, its answer not yet read
        waiting.append(c)
    status = http.client.HTTPConnection(host.hostname, host.port, timeout=HANG_BOUND_S)
    status.request("GET", "/api/status")
    assert json.load(status.getresponse())["converters"][0]["connected"]
    for c in waiting:
        assert c.sock is not None and not select.select([c.sock], [], [], 0)[0], \
            "the status came while the readings were awaited"
    answers = [json.load(c.getresponse()) for c in waiting]
    # All three waited for the same reading.
    assert answers[0] == answers[1] == answers[2]


def test_a_user_without_a_runtime_folder_is_told_attach_is_off(as_nobody, tmp_path):
    prefix, tool = as_nobody
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_RUNTIME_DIR", "RUNTIME_DIRECTORY", "QM384_TOKEN")}
    with tempfile.TemporaryDirectory(prefix="qm384-records-") as records:
        os.chmod(records, 0o777)
        serve = subprocess.Popen([*prefix, tool, "serve", "-p", str(tmp_path / "no-device"),
                                  "--listen", "127.0.0.1:0", "--record-dir", records],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 env=env, cwd="/")
        try:
            assert " on http://127.0.0.1:" in serve.stdout.readline(), "it serves on"
        finally:
            serve.terminate()
            _, err = serve.communicate(timeout=HANG_BOUND_S)
    assert err.splitlines()[0] == (
        "qm384: XDG_RUNTIME_DIR is not set: read, log and watch cannot find this serve, so they "
        "do not read through it (attach is off)")
