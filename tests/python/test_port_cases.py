"""The shared table of port cases (one JSON file each, in the folder that
QM384_PORT_CASES names), each built as a fresh root and read by the package:
which device each number opens, the number of each device, and the list."""
import json
import os

import pytest

from qm384 import ports

CASES = os.environ["QM384_PORT_CASES"]
NAMES = sorted(name[: -len(".json")] for name in os.listdir(CASES) if name.endswith(".json"))

# The table's format: a field that one runner does not know would be passed over unseen.
FIELDS = {"about", "files", "links", "environment", "devices", "numbers", "ports"}
PORT_FIELDS = {"device", "com", "stable", "usb", "holders", "lock"}


@pytest.fixture(params=NAMES)
def case(request, tmp_path):
    """The case's record, with "root" the folder its files and links were made in."""
    with open(os.path.join(CASES, request.param + ".json"), encoding="utf-8") as f:
        record = json.load(f)
    assert set(record) == FIELDS
    assert all(set(port) == PORT_FIELDS for port in record["ports"])
    root = tmp_path / "root"
    for path, text in record["files"].items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(text.encode("utf-8"))
    for path, target in record["links"].items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        os.symlink(target, root / path)
    record["root"] = str(root)
    return record


def as_case(port):
    """A Port in the table's terms."""
    usb = None
    if port.vid is not None:
        usb = {
            "vid": "%04x" % port.vid,
            "pid": None if port.pid is None else "%04x" % port.pid,
            "manufacturer": port.manufacturer,
            "product": port.product,
            "serial": port.serial,
        }
    return {
        "device": port.device,
        "com": port.com,
        "stable": port.stable,
        "usb": usb,
        "holders": [{"pid": h.pid, "name": h.name} for h in port.holders],
        "lock": port.lock,
    }


def test_the_device_each_number_opens(case):
    found = {n: ports.device_for(int(n), case["environment"], case["root"]) for n in case["devices"]}
    assert found == case["devices"]


def test_the_lowest_number_that_opens_each_device(case):
    found = {d: ports.number_for(d, case["environment"], case["root"]) for d in case["numbers"]}
    assert found == case["numbers"]


def test_the_list(case):
    found = ports.list_ports(root=case["root"], environ=case["environment"])
    assert [as_case(p) for p in found] == case["ports"]
    for port in found:
        assert ports.holders_of(port.device, case["root"]) == port.holders
        assert ports.lock_of(port.device, case["root"])[1] == port.lock
