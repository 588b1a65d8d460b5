// qm384.exe serve under Wine, against the host's qm384-sim through a dosdevices
// link, fetched over HTTP from Linux.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { hangBoundMs, readEvents, request, startServe, startSim, tempDir, values } from "./support.mjs";

const wineRun = process.env.QM384_WINE_RUN;
const prefix = process.env.QM384_WINE_PREFIX;

// Wine links COM1, COM2, ... to the machine's own serial devices each time it starts; a port
// well above them is left alone.
function freeComNumber() {
  return readdirSync("/dev").filter((n) => /^tty(S|USB|ACM)\d+$/.test(n)).length + 21;
}

test("qm384.exe serve under Wine serves the simulator's readings to Linux", async (t) => {
  execFileSync(wineRun, [prefix, "cmd", "/c", "exit", "0"]); // the link goes into the prefix
  t.after(() => execFileSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } }));
  const com = freeComNumber();
  await startSim(t, path.join(prefix, "dosdevices", `com${com}`), ["--values", values.join(",")]);
  const { url } = await startServe(t, ["-p", String(com)],
                                   { command: [wineRun, prefix, path.join(process.env.QM384_BIN, "qm384.exe")] });

  const readings = (await readEvents(new URL("api/events", url), (e) => e.filter((x) => x.event === "reading").length >= 5))
    .filter((e) => e.event === "reading").map((e) => JSON.parse(e.data));
  readings.forEach((r, k) => {
    assert.deepEqual(r.v, values);
    if (k) assert.equal(r.seq, readings[k - 1].seq + 1);
  });
  const metrics = (await request(new URL("metrics", url))).body;
  for (const [k, v] of values.entries())
    assert.match(metrics, new RegExp(`^qm384_channel_volts\\{port="COM${com}",channel="${k + 1}"\\} ` +
                                     `${(v / 1000).toFixed(3).replace(".", "\\.")}$`, "m"));
  const status = JSON.parse((await request(new URL("api/status", url))).body);
  assert.equal(status.connected, true);
  const page = await request(url);
  assert.equal(page.status, 200);
  assert.match(page.body, /uPlot\.iife\.min\.js/);
  assert.equal((await request(new URL("uPlot.iife.min.js", url))).status, 200);
  assert.equal((await request(url, { headers: { Host: `evil.example:${url.port}` } })).status, 403);
});

test("qm384.exe serve refuses a configuration with [mqtt]: the Windows builds have no MQTT", (t) => {
  // The server may have gone by itself already.
  t.after(() => spawnSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } }));
  const file = path.join(tempDir(t), "qm384.toml");
  writeFileSync(file, '[[converter]]\nname = "bench-a"\nport = 21\n\n[mqtt]\nurl = "mqtt://127.0.0.1:1883"\n');
  const run = spawnSync(wineRun, [prefix, path.join(process.env.QM384_BIN, "qm384.exe"), "serve", "-p", "bench-a",
                                  "--config", file], { encoding: "utf8", timeout: hangBoundMs });
  assert.equal(run.status, 2, run.stderr);
  assert.match(run.stderr, /^qm384: this build of qm384 has no MQTT \(the Windows builds have none\): take \[mqtt\] out of \S+qm384\.toml/m);
});
