"""--config for read, log and watch, log --format influx, and qm384 calibrate, against the
simulator; the table of refused files is shared with the Python package's tests."""
import hashlib
import os
import subprocess
import sys

import pytest

from conftest import HANG_BOUND_S, UNDER_WINE, Sim, lines, run_tool, tool_command, wait_for
from parse import csv_rows, json_rows, values_of
from test_stop_and_screen import tmux  # noqa: F401 (a fixture)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "config"))
from cases import BAD, GOOD, NOT_FILES, OUTPUT_KEYS, make_not_file  # noqa: E402

RAW = [1, 2362, 3, 4, 1364, 6, 7, 8]
RAW_TEXT = ",".join(map(str, RAW))

CONFIG = '''\
# The bench: a divided supply on 2, a pressure transmitter on 5.
[serve]
interval = "100ms"

[[converter]]
name = "bench-a"
port = "PORT"

[converter.channels.2]
name = "supply"
unit = "V"
scale = { gain = 0.00505, offset = 0.0 }   # 100k:1k divider
decimals = 2

[converter.channels.5]
name = "pressure"
unit = "bar"
calibration = { raw = [400, 2000], value = [0.0, 4.0] }

[converter.channels.7]
name = "spare"
'''
# name, channel, gain, offset, decimals, unit: what CONFIG says, worked out by hand.
NAMED = [("supply", 2, 0.00505, 0.0, 2, "V"), ("pressure", 5, 0.0025, -1.0, 3, "bar"),
         ("spare", 7, 1.0, 0.0, 3, "")]


def expected(name, raw):
    _, c, gain, offset, decimals, _ = next(n for n in NAMED if n[0] == name)
    return "%.*f" % (decimals, gain * raw[c - 1] + offset)


@pytest.fixture
def config(tmp_path, port):
    path = tmp_path / "qm384.toml"
    path.write_text(CONFIG.replace("PORT", port))
    return str(path)


@pytest.fixture
def fixed(sim_factory):
    return sim_factory(values=RAW_TEXT)


@pytest.mark.parametrize("case", BAD, ids=[c[0] for c in BAD])
def test_bad_config_is_refused_with_its_place_before_any_port_is_opened(sim, port, tmp_path, case):
    _, text, line, column, message = case
    path = tmp_path / "bad.toml"
    path.write_text(text.replace("PORT", port))
    # Under Wine one command: each start of the tool there costs about a second.
    for command in [["log", "--count", "1"]] + ([] if UNDER_WINE else [["read"], ["watch"]]):
        r = run_tool(*command, "-p", port, "--config", str(path))
        assert r.returncode == 2, (command, r.stderr)
        assert r.stdout == ""
        # The tool's first line; under a busy Wine a line of Wine's own may come first.
        said = next((l for l in lines(r.stderr) if l.startswith("qm384:")), r.stderr)
        place = "qm384: %s:%d:" % (path, line)
        assert said.startswith(place if column is None else "%s%d: %s" % (place, column, message)), said
    assert sim.requests() == []


def test_a_missing_config_is_refused_before_any_port_is_opened(sim, port, tmp_path):
    missing = str(tmp_path / "missing.toml")
    r = run_tool("log", "-p", port, "--config", missing, "--count", "1")
    assert (r.returncode, lines(r.stderr)) == (2, ["qm384: %s: cannot read the configuration file: No such file or directory" % missing])
    assert sim.requests() == []


@pytest.mark.skipif(UNDER_WINE, reason="FIFOs and /dev/zero are the POSIX build's")
@pytest.mark.parametrize("case", NOT_FILES, ids=[c[0] for c in NOT_FILES])
def test_what_is_no_config_file_is_refused_at_once(sim, port, tmp_path, case):
    _, kind, message = case
    path = make_not_file(kind, tmp_path)
    # A FIFO with no writer would hold a reader for ever.
    r = run_tool("log", "-p", port, "--config", path, "--count", "1")
    assert (r.returncode, lines(r.stderr)) == (2, ["qm384: %s: %s" % (path, message)])
    assert sim.requests() == []


# gain, decimals: values far from the usual, each written whole with its decimals.
EXTREME_SCALES = [("9223372036854775807", 0), ("1e300", 9), ("-1e300", 9), ("1e-300", 9)]


@pytest.mark.parametrize("gain,decimals", EXTREME_SCALES)
def test_extreme_scales_give_their_whole_value(fixed, port, tmp_path, gain, decimals):
    path = tmp_path / "qm384.toml"
    path.write_text(GOOD.replace("PORT", port).replace("0.00505", gain).replace("decimals = 2",
                                                                                "decimals = %d" % decimals))
    r = run_tool("log", "-p", port, "--config", str(path), "--count", "1", "-c", "2")
    assert r.returncode == 0, r.stderr
    _, [row] = csv_rows(r.stdout)
    assert row["supply [V]"] == "%.*f" % (decimals, float(gain) * RAW[1])


def test_calibrate_needs_the_channel_in_the_config(sim, port, config):
    r = run_tool("calibrate", "-p", port, "--config", config, "-c", "3", "--values", "0,1")
    assert r.returncode == 2
    assert 'converter "bench-a" has no [converter.channels.3]; add it with a name first' in r.stderr
    assert sim.requests() == []


@pytest.mark.parametrize("fmt", ["csv", "jsonl"])
def test_log_adds_named_columns_beside_the_raw_ones(fixed, port, config, fmt):
    r = run_tool("log", "-p", port, "--config", config, "--count", "3", "--interval", "10ms",
                 "--format", fmt)
    assert r.returncode == 0, r.stderr
    if fmt == "csv":
        header, rows = csv_rows(r.stdout)
        assert header == (["time", "elapsed_s", "uncertainty_ms"] + ["ch%d" % c for c in range(1, 9)] +
                          ["supply [V]", "pressure [bar]", "spare", "error"])
        keys = {"supply": "supply [V]", "pressure": "pressure [bar]", "spare": "spare"}
        got = [{n: row[keys[n]] for n in keys} for row in rows]
    else:
        rows = json_rows(r.stdout)
        got = [{n[0]: "%.*f" % (n[4], row[n[0]]) for n in NAMED} for row in rows]
    assert len(rows) == 3
    assert all(values_of(row, range(1, 9)) == RAW for row in rows)
    assert got == [{n[0]: expected(n[0], RAW) for n in NAMED}] * 3
    assert got[0]["supply"] == "11.93" and got[0]["pressure"] == "2.410"


def test_chosen_channels_keep_their_named_columns_only(fixed, port, config):
    r = run_tool("log", "-p", port, "--config", config, "--count", "1", "-c", "2")
    assert r.returncode == 0, r.stderr
    header, [row] = csv_rows(r.stdout)
    assert header == ["time", "elapsed_s", "uncertainty_ms", "ch2", "supply [V]", "error"]
    assert row["supply [V]"] == "11.93"


def test_meta_names_the_config_and_its_sha256(fixed, port, config):
    digest = hashlib.sha256(open(config, "rb").read()).hexdigest()
    r = run_tool("log", "-p", port, "--config", config, "--count", "1", "--meta")
    assert r.returncode == 0, r.stderr
    meta = [l for l in lines(r.stdout) if l.startswith("#")]
    assert meta[4:] == ["# config: " + config, "# config sha256: " + digest, "# converter: bench-a"]
    r = run_tool("log", "-p", port, "--config", config, "--count", "1", "--meta", "--format", "jsonl")
    head = json_rows(r.stdout)[0]
    assert (head["config"], head["config_sha256"], head["converter"]) == (config, digest, "bench-a")
    assert head["units"] == {"supply": "V", "pressure": "bar", "spare": ""}


def test_read_shows_the_named_values_in_text_and_json(fixed, port, config):
    r = run_tool("read", "-p", port, "--config", config)
    assert r.returncode == 0, r.stderr
    [line] = lines(r.stdout)
    assert line.split()[8:] == ["supply=11.93V", "pressure=2.410bar", "spare=7.000"]
    r = run_tool("read", "-p", port, "--config", config, "--json", "-c", "5")
    [row] = json_rows(r.stdout)
    assert (row["ch5"], row["pressure"], row["units"]) == (1364, 2.41, {"pressure": "bar"})
    assert "supply" not in row


def test_a_unit_beyond_ascii_after_a_line_ending_backslash_is_read(fixed, port, tmp_path):
    # Where toml++ 3.3 asks whether such a character is whitespace: a lookup that once fell
    # through to an unreachable branch.
    path = tmp_path / "qm384.toml"
    path.write_text(GOOD.replace("PORT", port).replace('unit = "V"', 'unit = """\\\n\u00a7V"""'), encoding="utf-8")
    r = run_tool("read", "-p", port, "--config", str(path), "--json", "-c", "2")
    assert r.returncode == 0, r.stderr
    [row] = json_rows(r.stdout)
    assert row["units"] == {"supply": "\u00a7V"}


def test_the_converter_is_found_by_name_path_or_device(fixed, port, config, tmp_path):
    # The pty the link leads to, taken first: after each close the simulator moves its link to a
    # fresh pty and keeps the old one only a moment. On Windows the same COM port written another
    # way.
    same = "COM" + port if UNDER_WINE else os.path.realpath(port)
    for given in (same, "bench-a", port):
        r = run_tool("read", "-p", given, "--config", config, "-c", "2")
        assert r.returncode == 0, (given, r.stderr)
        assert lines(r.stdout) == ["ch2=2362 supply=11.93V"], given
    other = tmp_path / "other.toml"
    other.write_text(CONFIG.replace("PORT", "COM7"))
    r = run_tool("read", "-p", port, "--config", str(other))
    assert r.returncode == 2
    assert "no [[converter]] has the port or name " + port + " (bench-a (port COM7))" in r.stderr
    assert fixed.requests() == ["63 30 32"] * 3


def parse_influx(line):
    """measurement,tags fields timestamp, with the protocol's escapes."""
    def split(text, sep):
        parts, part, quoted, i = [], "", False, 0
        while i < len(text):
            ch = text[i]
            if ch == "\\" and i + 1 < len(text):
                part += text[i:i + 2]
                i += 2
                continue
            if ch == '"':
                quoted = not quoted
            if ch == sep and not quoted:
                parts.append(part)
                part = ""
            else:
                part += ch
            i += 1
        return parts + [part]

    def unescape(text):
        out, i = "", 0
        while i < len(text):
            if text[i] == "\\" and i + 1 < len(text):
                i += 1
            out += text[i]
            i += 1
        return out

    head, fields_text, stamp = split(line, " ")
    measurement, *tag_parts = split(head, ",")
    tags = {unescape(k): unescape(v) for k, v in (split(t, "=") for t in tag_parts)}
    fields = {}
    for f in split(fields_text, ","):
        key, value = split(f, "=")
        if value.startswith('"'):
            fields[key] = unescape(value[1:-1])
        elif value.endswith("i"):
            fields[key] = int(value[:-1])
        else:
            fields[key] = float(value)
    return measurement, tags, fields, int(stamp)


def test_influx_lines_parse_back_with_named_fields_and_error_points(sim_factory, port, config):
    sim_factory("--fault", "bad-checksum", "--fault-every", "3", values=RAW_TEXT)
    r = run_tool("log", "-p", port, "--config", config, "--count", "6", "--interval", "10ms",
                 "--format", "influx")
    assert r.returncode == 0, r.stderr
    points = [parse_influx(l) for l in lines(r.stdout)]
    assert len(points) == 6
    good = {**{"ch%d" % c: RAW[c - 1] for c in range(1, 9)},
            **{n[0]: float(expected(n[0], RAW)) for n in NAMED}}
    for k, (measurement, tags, fields, stamp) in enumerate(points):
        assert measurement == "qm384"
        assert tags == {"converter": "bench-a", "port": "COM" + port if UNDER_WINE else port}
        assert fields == ({"error": "control-sum-error"} if k % 3 == 2 else good), k
    stamps = [p[3] for p in points]
    assert stamps == sorted(stamps) and 0 < stamps[-1] - stamps[0] < 10 * 10**9


def test_every_key_and_column_of_the_outputs_is_in_the_table_of_taken_names(fixed, port, config):
    """A key that an output gives beside the named channels and the table lacks would let a
    channel of that name print it twice."""
    named = {n[0] for n in NAMED}
    given = {}
    r = run_tool("read", "-p", port, "--config", config, "--json")
    given["read --json"] = set(json_rows(r.stdout)[0])
    r = run_tool("log", "-p", port, "--config", config, "--count", "1", "--format", "jsonl")
    given["log jsonl"] = set(json_rows(r.stdout)[0])
    r = run_tool("log", "-p", port, "--config", config, "--count", "1")
    given["log csv"] = {column.split(" [")[0] for column in csv_rows(r.stdout)[0]}
    r = run_tool("log", "-p", port, "--config", config, "--count", "1", "--format", "influx")
    _, tags, fields, _ = parse_influx(lines(r.stdout)[0])
    given["influx"] = set(tags) | set(fields)
    for output, keys in given.items():
        assert named <= keys, output
        assert keys - named <= set(OUTPUT_KEYS), "%s: %s" % (output, sorted(keys - named - set(OUTPUT_KEYS)))


@pytest.mark.skipif(UNDER_WINE, reason="a port named by a path: Linux only")
def test_influx_tags_escape_commas_spaces_and_equals(tmp_path):
    link = str(tmp_path / "bench one,a=b")
    sim = Sim(link, values=RAW_TEXT)
    try:
        tty = os.path.basename(os.path.realpath(link))  # without a config, the converter's name
        r = run_tool("log", "-p", link, "--count", "1", "--format", "influx", "-c", "1")
    finally:
        sim.stop()
    assert r.returncode == 0, r.stderr
    [line] = lines(r.stdout)
    assert line.startswith("qm384,converter=%s,port=%s ch1=1i " % (
        tty, link.replace(" ", "\\ ").replace(",", "\\,").replace("=", "\\=")))
    assert parse_influx(line)[1]["port"] == link


def test_watch_shows_the_named_values_with_units(fixed, port, config, tmux):  # noqa: F811
    watch = " ".join(tool_command("watch", "-p", port, "--config", config, "--interval", "50ms"))
    tmux("new-session", "-d", "-x", "120", "-y", "30", "sh -c '%s; sleep 600'" % watch)
    named = lambda: [l.split() for l in tmux("capture-pane", "-p").splitlines()
                     if l.split()[:1] in (["supply"], ["pressure"])]
    # Both rows drawn whole, each past its first reading ("-" until then); a capture may catch
    # the screen half redrawn.
    whole = lambda: [row for row in named() if "mean" in row]
    wait_for(lambda: len(whole()) == 2, "the named rows")
    supply, pressure = whole()
    assert supply[:4] == ["supply", "11.93", "V", "ch2"] and supply[4:6] == ["min", "11.93"]
    assert pressure[:4] == ["pressure", "2.410", "bar", "ch5"]
    tmux("send-keys", "q")


@pytest.mark.skipif(UNDER_WINE, reason="Wine's console shows the UTF-8 of the unit as code page characters")
def test_watch_lines_up_the_named_rows_whatever_bytes_their_units_take(fixed, port, tmp_path, tmux):  # noqa: F811
    path = tmp_path / "units.toml"
    path.write_text('[[converter]]\nname = "bench-a"\nport = "%s"\n\n'
                    '[converter.channels.2]\nname = "heat"\nunit = "\u00b0C"\n\n'
                    '[converter.channels.5]\nname = "supply"\nunit = "V"\n' % port, encoding="utf-8")
    watch = " ".join(tool_command("watch", "-p", port, "--config", str(path), "--interval", "50ms"))
    # -u: the pane takes UTF-8, whatever this machine's locale.
    tmux("-u", "new-session", "-d", "-x", "120", "-y", "30", "sh -c '%s; sleep 600'" % watch)
    whole = lambda: [l for l in tmux("capture-pane", "-p").splitlines()
                     if l.split()[:1] in (["heat"], ["supply"]) and "mean" in l]
    wait_for(lambda: len(whole()) == 2, "the named rows")
    heat, supply = whole()
    assert "\u00b0C" in heat, heat
    assert heat.index(" ch2 ") == supply.index(" ch5 "), "%r\n%r" % (heat, supply)
    tmux("send-keys", "q")


class Calibration:
    """qm384 calibrate driven through its prompts; the simulator is swapped between the
    references, as a technician swaps the source."""

    def __init__(self, port, config, channel, *extra):
        self.process = subprocess.Popen(
            tool_command("calibrate", "-p", port, "--config", config, "-c", str(channel),
                         "--samples", "10", *extra),
            stdin=subprocess.PIPE, stderr=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.said = ""

    def wait_for_prompt(self, text):
        while text not in self.said:
            ch = self.process.stderr.read(1)
            assert ch, "calibrate ended before asking %r: %s" % (text, self.said)
            self.said += ch

    def answer(self, text):
        self.process.stdin.write(text)
        self.process.stdin.flush()

    def finish(self):
        self.process.stdin.close()
        self.said += self.process.stderr.read()
        return self.process.wait(HANG_BOUND_S)


def calibrate(sim_factory, port, config, channel, low, high, *extra, answers="", between=None):
    sim = sim_factory(values=low)
    c = Calibration(port, config, channel, *extra)
    c.wait_for_prompt("low reference")
    c.answer("\n")
    c.wait_for_prompt("high reference")
    sim.stop()
    sim_factory(values=high)
    if between:
        between()
    c.answer("\n" + answers)
    return c.finish(), c.said


def raw_values(ch2, ch5, ch7):
    return ",".join(map(str, [1, ch2, 3, 4, ch5, 6, ch7, 8]))


# Only the channel's calibration line differs: a scale line is replaced (its comment kept),
# a calibration replaced, and a channel without either gets one below its header.
@pytest.mark.parametrize("channel, line, new", [
    (2, 'scale = { gain = 0.00505, offset = 0.0 }   # 100k:1k divider',
     "calibration = { raw = [400, 2000], value = [2, 10] }   # 100k:1k divider"),
    (5, "calibration = { raw = [400, 2000], value = [0.0, 4.0] }",
     "calibration = { raw = [400, 2000], value = [2, 10] }"),
    (7, None, "calibration = { raw = [400, 2000], value = [2, 10] }"),
])
def test_calibrate_rewrites_only_the_calibration_line(sim_factory, port, config, channel, line, new):
    before = open(config).read().splitlines()
    low, high = raw_values(400, 400, 400), raw_values(2000, 2000, 2000)
    status, said = calibrate(sim_factory, port, config, channel, low, high, "--values", "2,10")
    assert status == 0, said
    assert "mean 400.00 mV, spread (standard deviation) 0.00 mV over 10 readings" in said
    after = open(config).read().splitlines()
    if line is None:
        header = before.index("[converter.channels.%d]" % channel)
        assert after == before[:header + 1] + [new] + before[header + 1:]
    else:
        assert after == [new if l == line else l for l in before]
        assert line in before
    # The simulator still serves the high reference: 10 on the new line.
    r = run_tool("read", "-p", port, "--config", config, "-c", str(channel))
    assert r.returncode == 0, r.stderr
    assert lines(r.stdout)[0].split()[1].startswith("=".join([NAMED[[2, 5, 7].index(channel)][0],
                                                              "10.00"]))


def test_calibrate_asks_for_the_true_values(sim_factory, port, config):
    status, said = calibrate(sim_factory, port, config, 5, raw_values(0, 500, 0),
                             raw_values(0, 2500, 0), answers="1.5\nabc\n9.5\n")
    assert status == 0, said
    assert "True value of the low reference (bar): " in said and 'not a number: "abc"' in said
    assert "calibration = { raw = [500, 2500], value = [1.5, 9.5] }" in open(config).read()


def test_calibrate_refuses_references_within_their_spread(sim_factory, port, config):
    before = open(config).read()
    status, said = calibrate(sim_factory, port, config, 2, RAW_TEXT, RAW_TEXT, "--values", "0,1")
    assert status == 1
    assert "within their spread" in said and "nothing written" in said
    assert open(config).read() == before


def test_calibrate_refuses_a_file_that_changed_meanwhile(sim_factory, port, config):
    edited = open(config).read().replace("decimals = 2", "decimals = 3")
    status, said = calibrate(sim_factory, port, config, 2, raw_values(400, 0, 0),
                             raw_values(2000, 0, 0), "--values", "0,1",
                             between=lambda: open(config, "w").write(edited))
    assert status == 1
    assert "the file changed since it was read; nothing written" in said
    assert open(config).read() == edited
    assert [n for n in os.listdir(os.path.dirname(config)) if n.startswith((".", "qm384.toml"))] == ["qm384.toml"]


@pytest.mark.skipif(UNDER_WINE, reason="links and modes of the POSIX build")
@pytest.mark.parametrize("kind", ["linked", "read-only"])
def test_calibrate_writes_through_a_link_and_leaves_a_read_only_file(sim_factory, port, config, tmp_path,
                                                                     kind):
    real = tmp_path / "real" / "qm384.toml"
    real.parent.mkdir()
    os.rename(config, real)
    if kind == "linked":
        os.symlink(real, config)
    else:
        os.chmod(real, 0o444)
        config = str(real)
    before = real.read_text()
    status, said = calibrate(sim_factory, port, config, 2, raw_values(400, 0, 0),
                             raw_values(2000, 0, 0), "--values", "0,1")
    if kind == "linked":
        assert status == 0, said
        assert os.path.islink(config)
        assert "calibration = { raw = [400, 2000], value = [0, 1] }" in real.read_text()
    else:
        assert status == 1 and "read-only; nothing written" in said, said
        assert real.read_text() == before and os.stat(real).st_mode & 0o7777 == 0o444
    assert os.listdir(real.parent) == ["qm384.toml"]
