"""The shared table of port text (tests/ports/port_text/cases.json), as the package reads it:
the port of qm384.open() and of a configuration file's [[converter]]."""
import json
import os

import pytest

import qm384
from qm384 import device

with open(os.path.join(os.environ["QM384_TEST_SOURCE"], "tests", "ports", "port_text", "cases.json"),
          encoding="utf-8") as f:
    CASES = json.load(f)["cases"]

# The table's format: a field that one runner does not know would be passed over unseen.
FIELDS = {"text", "number", "path", "refused", "in_file", "converter"}


def with_port(folder, port):
    """The file of two converters, the second's port given as `port`."""
    path = folder / "qm384.toml"
    path.write_text('[[converter]]\nname = "bench-a"\nport = "COM4"\n\n'
                    '[[converter]]\nname = "bench-b"\nport = %s\n' % json.dumps(port))
    return qm384.load_config(str(path))


@pytest.mark.parametrize("case", CASES, ids=["%d-%s" % (k, c["text"]) for k, c in enumerate(CASES)])
def test_port_text_is_a_number_a_path_a_converter_or_refused(tmp_path, case):
    assert set(case) <= FIELDS
    folder = tmp_path / "conf"
    folder.mkdir()
    if "converter" in case:
        config = with_port(folder, "/dev/ttyUSB1")
        found = config.converter(case["text"])
        assert (found.name if found else None) == case["converter"]
        return
    text = with_port(folder, case["text"]).converters[1].port if case.get("in_file") else case["text"]
    if case.get("refused"):
        with pytest.raises(ValueError):
            device._resolve(text)
        return
    number, path, is_path = device._resolve(text)
    if "number" in case:
        assert (number, is_path) == (case["number"], False)
    else:
        expected = case["path"].replace("{folder}", str(folder)).replace("{parent}", str(tmp_path))
        assert (number, path, is_path) == (0, expected, True)
