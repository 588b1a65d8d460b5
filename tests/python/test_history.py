"""qm384.history(): the rows of the service's store, found through the running service (the
runtime folder this test gives both) or named outright, as numpy and pandas take them."""
import datetime
import json
import urllib.request

import numpy
import pytest

import qm384
from conftest import SIM_PORT
from test_attach import HANG_BOUND, TOKEN, VALUES, runtime_folder, start_serve  # noqa: F401 (fixtures)

CONFIG = '''\
[[converter]]
name = "bench-a"
port = %d

[converter.channels.2]
name = "supply"
unit = "V"
scale = { gain = 0.5, offset = -3.0 }
'''


@pytest.fixture
def served(start_sim, start_serve, tmp_path):  # noqa: F811
    sim = start_sim("--values", ",".join(map(str, VALUES)))
    config = tmp_path / "qm384.toml"
    config.write_text(CONFIG % SIM_PORT)
    records = tmp_path / "records"
    records.mkdir()
    serve = start_serve(sim, "--config", str(config), "--record-dir", str(records))
    with open(serve.runtime_file) as f:
        url = json.load(f)["url"]
    asked = urllib.request.Request(url + "api/status", headers={"Authorization": "Bearer " + TOKEN})
    end = datetime.datetime.now() + datetime.timedelta(seconds=HANG_BOUND)
    while True:
        with urllib.request.urlopen(asked, timeout=HANG_BOUND) as r:
            if json.load(r)["history"]["written"] >= 30:
                break
        assert datetime.datetime.now() < end, "30 readings in the history"
    return serve, records / "history.sqlite"


def test_history_of_the_running_service(served):
    rows = qm384.history("bench-a", "2000-01-01")
    assert len(rows) >= 30
    assert all(r.status == "ok" and r.values == VALUES for r in rows)
    assert all(r.named == {"supply": 0.5 * VALUES[1] - 3.0} for r in rows)
    assert [r.time for r in rows] == sorted(r.time for r in rows)
    assert rows[0].time.tzinfo == datetime.timezone.utc
    assert rows.channels == [(2, "supply", "V", 0.5, -3.0)]
    # The end is not in the range.
    again = qm384.history("bench-a", rows[0].time, rows[5].time)
    assert [r.time for r in again] == [r.time for r in rows[:5]]


def test_history_as_numpy_and_pandas(served):
    serve, file = served
    serve.stop()
    rows = qm384.history("bench-a", "2000-01-01T00:00:00Z", path=str(file))
    array = rows.numpy()
    assert array.dtype.names == ("time",) + tuple("ch%d" % k for k in range(1, 9)) + ("supply",)
    assert len(array) == len(rows)
    assert array["ch3"].tolist() == [float(VALUES[2])] * len(rows)
    assert array["time"][0] == numpy.datetime64(rows[0].time.replace(tzinfo=None), "ns")
    pandas = pytest.importorskip("pandas")
    frame = rows.pandas()
    assert isinstance(frame.index, pandas.DatetimeIndex) and str(frame.index.tz) == "UTC"
    assert frame["supply"].tolist() == [0.5 * VALUES[1] - 3.0] * len(rows)


@pytest.mark.parametrize("args, error, said", [
    (("bench-b", "2000-01-01"), KeyError, "holds no converter bench-b"),
    (("bench-a", "2000-01-01T00:00"), ValueError, "needs its zone"),
])
def test_history_refuses(served, args, error, said):
    serve, file = served
    with pytest.raises(error, match=said):
        qm384.history(*args, path=str(file))
