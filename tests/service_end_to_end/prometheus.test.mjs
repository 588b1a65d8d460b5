// A real Prometheus scrapes qm384 serve; its query API gives the simulator's values.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { test } from "node:test";

import { request, startServe, startSim, tempDir, until, values } from "./support.mjs";

// Prometheus says its port only in its log; it gets one that was free a moment ago.
function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

test("Prometheus scrapes each channel's value, the counters and the connected gauge", async (t) => {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--values", values.join(",")]);
  const { url } = await startServe(t, ["-p", device], { cwd: dir });

  const port = await freePort();
  const config = path.join(dir, "prometheus.yml");
  writeFileSync(config, `global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: qm384\n` +
                        `    static_configs:\n      - targets: ["${url.host}"]\n`);
  mkdirSync(path.join(dir, "tsdb"));
  const prometheus = spawn("prometheus", [`--config.file=${config}`, `--storage.tsdb.path=${dir}/tsdb`,
                                          `--web.listen-address=127.0.0.1:${port}`],
                           { stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  prometheus.stderr.on("data", (d) => (log += d));
  t.after(() => new Promise((resolve) => {
    prometheus.on("exit", resolve);
    prometheus.kill("SIGTERM");
  }));

  const query = async (q) => {
    try {
      const res = await request(`http://127.0.0.1:${port}/api/v1/query?query=${encodeURIComponent(q)}`);
      return res.status === 200 ? JSON.parse(res.body).data.result : [];
    } catch {
      return [];
    }
  };
  const channels = await until(async () => {
    const r = await query("qm384_channel_volts");
    return r.length === 8 && r;
  }, "eight channels in Prometheus; its log: " + log, 60000);
  const byChannel = Object.fromEntries(channels.map((s) => [s.metric.channel, Number(s.value[1])]));
  assert.deepEqual(byChannel, Object.fromEntries(values.map((v, k) => [String(k + 1), v / 1000])));
  assert.ok(channels.every((s) => s.metric.port === device));
  const [connected] = await query("qm384_connected");
  assert.equal(connected.value[1], "1");
  const [readings] = await query("qm384_readings_total");
  assert.ok(Number(readings.value[1]) > 0);
});
