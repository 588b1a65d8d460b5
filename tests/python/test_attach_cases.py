"""The shared tables of the attach client (tests/attach/cases, which the C++
tests read too): what each answer of qm384 serve to a reading request gives,
and which runtime file URLs the package attaches through."""
import json
import os

import pytest

from qm384 import _attach, errors

CASES = os.path.join(os.environ["QM384_TEST_SOURCE"], "tests", "attach", "cases")
CERTIFICATE = os.path.join(os.environ["QM384_TEST_SOURCE"], "tests", "attach", "certificate.pem")

# The library's names for its codes, as the tables give them.
CODES = {
    "tx-error": errors.TX_ERROR,
    "rx-error": errors.RX_ERROR,
    "control-sum-error": errors.CONTROL_SUM_ERROR,
    "parameters-value-error": errors.PARAMETERS_VALUE_ERROR,
}


def table(name, fields):
    with open(os.path.join(CASES, name), encoding="utf-8") as f:
        cases = json.load(f)
    assert cases
    # A field that one runner does not know would be passed over unseen.
    assert all(set(case) == fields for case in cases)
    return [pytest.param(case, id=case["about"]) for case in cases]


@pytest.mark.parametrize("case", table("answers.json", {"about", "status", "failure", "body", "expect"}))
def test_each_answer_gives_its_reading_or_why_none(case):
    expect = case["expect"]
    answer = (case["status"], case["body"].encode("utf-8"), case["failure"])
    if "values" in expect:
        assert list(_attach.reading_of("COM7", *answer)) == expect["values"]
        return
    with pytest.raises(errors.Error) as raised:
        _attach.reading_of("COM7", *answer)
    if "failed" in expect:
        assert raised.value.code == CODES[expect["failed"]]
        assert str(raised.value).endswith(", from COM7")
    else:
        assert set(expect) == {"none"}
        assert str(raised.value).endswith(", from COM7: " + expect["none"])


@pytest.mark.parametrize("case", table("urls.json", {"about", "url", "certificate", "refusal"}))
def test_only_a_loopback_url_with_a_port_and_a_pinned_certificate_is_attached_through(case):
    with open(CERTIFICATE, encoding="ascii") as f:
        certificate = f.read() if case["certificate"] else ""
    if not case["refusal"]:
        _attach.endpoint(case["url"], certificate)
        return
    with pytest.raises(_attach.Refused) as raised:
        _attach.endpoint(case["url"], certificate)
    assert str(raised.value) == case["refusal"]
