"""qm384.load_config: the tool's refusals with the same messages and places (one table of
cases for both); qm384.open(port, config=...): named values and units on each Reading."""
import os
import sys

import pytest

import qm384
from conftest import SIM_PORT

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "config"))
from cases import BAD, GOOD, NOT_FILES, make_not_file  # noqa: E402

CONFIG = GOOD + '''
[converter.channels.5]
name = "pressure"
unit = "bar"
calibration = { raw = [400, 2000], value = [0.0, 4.0] }
'''


@pytest.mark.parametrize("case", BAD, ids=[c[0] for c in BAD])
def test_load_config_refuses_what_the_tool_refuses(tmp_path, case):
    _, text, line, column, message = case
    path = tmp_path / "bad.toml"
    path.write_text(text.replace("PORT", "/dev/ttyUSB0"))
    with pytest.raises(qm384.ConfigError) as refused:
        qm384.load_config(path)
    e = refused.value
    assert (e.path, e.line) == (str(path), line)
    if column is not None:
        assert e.column == column
        assert str(e).startswith("%s:%d:%d: %s" % (path, line, column, message))


@pytest.mark.parametrize("case", NOT_FILES, ids=[c[0] for c in NOT_FILES])
def test_load_config_refuses_what_is_no_config_file(tmp_path, case):
    _, kind, message = case
    path = make_not_file(kind, tmp_path)
    with pytest.raises(qm384.ConfigError) as refused:
        qm384.load_config(path)
    assert str(refused.value) == "%s: %s" % (path, message)


def test_load_config_gives_typed_parts(tmp_path):
    path = tmp_path / "qm384.toml"
    path.write_text('[serve]\nrecord_dir = "records"\ninterval = "50ms"\n' + CONFIG.replace("PORT", "COM3") +
                    '\n[mqtt]\nurl = "mqtts://broker.lan:8883"\npassword_file = "secret"\n')
    cfg = qm384.load_config(str(path))
    assert (cfg.serve.interval, cfg.serve.record_dir) == (0.05, str(tmp_path / "records"))
    assert cfg.mqtt.password_file == str(tmp_path / "secret") and cfg.mqtt.discovery_prefix == "homeassistant"
    bench = cfg.converter("bench-a")
    assert bench.port == "COM3" and sorted(bench.channels) == [2, 5]
    assert bench.channels[5].calibration == qm384.Calibration((400.0, 2000.0), (0.0, 4.0))
    assert (bench.channels[2].value(2362), bench.channels[5].value(1364)) == (11.93, 2.41)


@pytest.mark.parametrize("serve, history, keep", [
    ("", "history.sqlite", (7 * 86400, 30 * 86400, 2 * 365 * 86400, None)),
    ('history = ""\n[serve.keep]\nraw = "36h"\nsecond = "2w"\nminute = "forever"\nhour = "10y"\n', "",
     (36 * 3600, 14 * 86400, None, 10 * 365 * 86400)),
], ids=["defaults", "each-unit"])
def test_load_config_reads_the_history_settings(tmp_path, serve, history, keep):
    path = tmp_path / "qm384.toml"
    path.write_text("[serve]\n" + serve + CONFIG.replace("PORT", "COM3"))
    s = qm384.load_config(str(path)).serve
    assert (s.history, (s.keep.raw, s.keep.second, s.keep.minute, s.keep.hour)) == (history, keep)


@pytest.mark.parametrize("port", [SIM_PORT, "COM%d" % SIM_PORT, "bench-a", "device"])
def test_open_with_config_names_the_readings(start_sim, tmp_path, port):
    sim = start_sim("--instant", "--values", "1,2362,3,4,1364,6,7,8")
    path = tmp_path / "qm384.toml"
    path.write_text(CONFIG.replace("PORT", str(SIM_PORT)))
    with qm384.open(sim.device if port == "device" else port, config=str(path)) as adc:
        assert adc.converter.name == "bench-a"
        [r] = list(adc.stream(interval=0, count=1))
        assert r.named == {"supply": (11.93, "V"), "pressure": (2.41, "bar")}
        assert adc.named(adc.read_all()) == r.named


def test_open_with_a_loaded_config_and_no_converter_for_the_port(start_sim, tmp_path):
    start_sim("--instant")
    path = tmp_path / "qm384.toml"
    path.write_text(CONFIG.replace("PORT", "/dev/ttyUSB9"))
    cfg = qm384.load_config(path)
    with pytest.raises(ValueError, match=r"no \[\[converter\]\] has the port or name COM%d" % SIM_PORT):
        qm384.open(SIM_PORT, config=cfg)
    with qm384.open(SIM_PORT) as adc:
        [r] = list(adc.stream(interval=0, count=1))
        assert adc.converter is None and r.named == {}


def test_a_file_that_cannot_be_read_says_why(tmp_path):
    missing = str(tmp_path / "none.toml")
    with pytest.raises(qm384.ConfigError) as refused:
        qm384.load_config(missing)
    assert str(refused.value) == "%s: cannot read the configuration file: No such file or directory" % missing


def test_load_config_gives_the_alarms_in_file_order(tmp_path):
    page_me = tmp_path / "page-me"
    page_me.write_text("#!/bin/sh\n")
    page_me.chmod(0o755)
    path = tmp_path / "qm384.toml"
    path.write_text(GOOD.replace("PORT", "COM3") + '''
[[alarm]]
name = "supply-low"
converter = "bench-a"
channel = "supply"
below = 11.5
hysteresis = 0.2
delay = "2s"
latch = true
capture = { before = "10s", after = "30s" }
command = ["page-me", "{alarm}"]
webhook = { url = "https://hooks.lan/qm384", token_file = "hook-token" }

[[alarm]]
name = "quiet"
converter = "bench-a"
stale = "5s"
''')
    low, quiet = qm384.load_config(path).alarms
    assert (low.kind, low.unit, low.below, low.above, low.delay, low.capture) == ("limit", "V", 11.5, None, 2.0, (10.0, 30.0))
    assert low.command == (str(page_me), "{alarm}")
    assert low.webhook == {"url": "https://hooks.lan/qm384", "token_file": str(tmp_path / "hook-token")}
    assert (quiet.kind, quiet.channel, quiet.stale, quiet.severity) == ("stale", "", 5.0, "warning")
