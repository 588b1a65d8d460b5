"""log --format influx into a real InfluxDB (Debian's influxd 1.x): its /write takes the lines
as they are, and /query gives back the values, types and timestamps that were written."""
import json
import os
import shutil
import socket
import subprocess
import time
import urllib.parse
import urllib.request

import pytest

from conftest import HANG_BOUND_S, lines, run_tool, wait_for
from test_config import CONFIG, NAMED, RAW, RAW_TEXT, expected

INFLUXD_CONFIG = '''\
reporting-disabled = true
bind-address = "127.0.0.1:{rpc}"
[meta]
  dir = "{root}/meta"
[data]
  dir = "{root}/data"
  wal-dir = "{root}/wal"
  query-log-enabled = false
[http]
  bind-address = "127.0.0.1:{http}"
  log-enabled = false
[monitor]
  store-enabled = false
[continuous_queries]
  enabled = false
[subscriber]
  enabled = false
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Influx:
    def __init__(self, root):
        if shutil.which("influxd") is None:
            pytest.fail("influxd is not installed (Debian package influxdb)")
        self.url = "http://127.0.0.1:%d" % free_port()
        path = root / "influxdb.conf"
        path.write_text(INFLUXD_CONFIG.format(root=root, rpc=free_port(), http=self.url.rsplit(":", 1)[1]))
        self.log = open(root / "influxd.log", "w")
        self.process = subprocess.Popen(["influxd", "run", "-config", str(path)],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(self.answers, "influxd to answer")

    def answers(self):
        assert self.process.poll() is None, "influxd ended: see its log"
        try:
            return urllib.request.urlopen(self.url + "/ping", timeout=1).status == 204
        except OSError:
            return False

    def post(self, path, body=b"", **query):
        request = urllib.request.Request(self.url + path + "?" + urllib.parse.urlencode(query), data=body)
        with urllib.request.urlopen(request, timeout=HANG_BOUND_S) as reply:
            return reply.status, reply.read()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


@pytest.fixture
def influx(tmp_path):
    server = Influx(tmp_path)
    yield server
    server.stop()


def test_influxdb_takes_the_lines_and_gives_the_values_back(sim_factory, port, tmp_path, influx):
    sim_factory("--fault", "bad-checksum", "--fault-every", "4", values=RAW_TEXT)
    config = tmp_path / "qm384.toml"
    config.write_text(CONFIG.replace("PORT", port))
    r = run_tool("log", "-p", port, "--config", str(config), "--count", "8", "--interval", "10ms",
                 "--format", "influx")
    assert r.returncode == 0, r.stderr
    written = lines(r.stdout)
    influx.post("/query", q="CREATE DATABASE lab")
    status, _ = influx.post("/write", r.stdout.encode(), db="lab", precision="ns")
    assert status == 204
    _, body = influx.post("/query", db="lab", epoch="ns", q='SELECT * FROM "qm384" ORDER BY time')
    [series] = json.loads(body)["results"][0]["series"]
    rows = [dict(zip(series["columns"], values)) for values in series["values"]]
    assert [row["time"] for row in rows] == [int(l.rsplit(" ", 1)[1]) for l in written]
    assert all((row["converter"], row["port"]) == ("bench-a", port) for row in rows)
    good = {**{"ch%d" % c: RAW[c - 1] for c in range(1, 9)}, **{n[0]: float(expected(n[0], RAW)) for n in NAMED}}
    for k, row in enumerate(rows):
        fields = {key: v for key, v in row.items() if key in good or key == "error"}
        want = {key: None for key in good}
        want["error"] = "control-sum-error" if k % 4 == 3 else None
        if k % 4 != 3:
            want.update(good)
        assert fields == want, k
    # Integer fields stay integers: InfluxDB keeps each field's type from its first write.
    _, body = influx.post("/query", db="lab", q='SHOW FIELD KEYS FROM "qm384"')
    types = dict(json.loads(body)["results"][0]["series"][0]["values"])
    assert {types["ch%d" % c] for c in range(1, 9)} == {"integer"}
    assert (types["supply"], types["pressure"], types["error"]) == ("float", "float", "string")
