"""The shared table of runtime-file trust (tests/attach/trust_cases.json, which
the tool's tests read too) against the package's rule."""
import json
import os

import pytest

from qm384._service_trust import ListeningSocket, ServiceFacts, believed, url_port

with open(os.path.join(os.path.dirname(__file__), "..", "attach", "trust_cases.json")) as f:
    TABLE = json.load(f)


def only_known(obj, known, where):
    unknown = set(obj) - set(known)
    assert not unknown, "%s: unknown fields %s" % (where, sorted(unknown))


@pytest.mark.parametrize("case", TABLE["cases"], ids=[c["name"] for c in TABLE["cases"]])
def test_each_case_of_the_shared_table(case):
    only_known(case, ["name", "owner", "port", "process", "listening", "believed"], case["name"])
    f = ServiceFacts(case["owner"], case["port"])
    p = case["process"]
    if p is not None:
        only_known(p, ["user", "program", "holds"], case["name"])
        f.process, f.process_user, f.program, f.holds = True, p["user"], p["program"], p["holds"]
    for s in case["listening"]:
        only_known(s, ["port", "user", "holder"], case["name"])
        f.listening.append(ListeningSocket(s["port"], s["user"], s["holder"]))
    assert believed(f) == case["believed"]


@pytest.mark.parametrize("url,port", TABLE["url_ports"])
def test_the_port_of_each_url_of_the_shared_table(url, port):
    assert url_port(url) == port
