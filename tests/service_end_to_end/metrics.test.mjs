// /metrics as Prometheus' own checker reads it, in each state of the device, and
// what an alert needs: no channel value standing still while nothing is read.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { symlinkSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { bin, hangBoundMs, request, startServe, startSim, tempDir, until, values } from "./support.mjs";

// promtool's verdict on a scrape, given as its bytes: its exit status and all it said.
function promtool(bytes) {
  const run = spawnSync("promtool", ["check", "metrics"], { input: bytes, encoding: "utf8", timeout: hangBoundMs });
  return { status: run.status, said: (run.stdout + run.stderr).trim() };
}

// The scrape as bytes (a string would have made any stray byte valid UTF-8 already).
function scrapeBytes(url) {
  const u = new URL("metrics", url);
  return new Promise((resolve, reject) => {
    const req = http.get({ host: u.hostname, port: u.port, path: u.pathname, timeout: hangBoundMs }, (res) => {
      const parts = [];
      res.on("data", (d) => parts.push(d));
      res.on("end", () => resolve(Buffer.concat(parts)));
    });
    req.on("timeout", () => req.destroy(new Error(`no answer from ${u}`)));
    req.on("error", reject);
  });
}
const scrape = async (url) => (await scrapeBytes(url)).toString("latin1");
const status = async (url) => JSON.parse((await request(new URL("api/status", url))).body).converters[0];

// The value of the series `name`, or of each channel's, as numbers; [] when absent.
function series(text, name) {
  return text.split("\n").filter((l) => l.startsWith(name + "{")).map((l) => Number(l.split(" ").pop()));
}

function assertClean(text, what) {
  assert.deepEqual(promtool(Buffer.from(text, "latin1")), { status: 0, said: "" }, `${what}:\n${text}`);
}

test("each state's scrape passes promtool, and says connected, failing or gone", async (t) => {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  const sim = await startSim(t, device, ["--values", values.join(","), "--fault", "silence",
                                         "--fault-after", "20"]);
  const started = Date.now();
  const { url } = await startServe(t, ["-p", device, "--interval", "20ms", "--timeout", "100ms"]);

  const connected = await until(async () => {
    const text = await scrape(url);
    return series(text, "qm384_channel_volts").length === 8 && text;
  }, "a good reading in the scrape");
  assertClean(connected, "connected");
  assert.deepEqual(series(connected, "qm384_channel_volts"), values.map((v) => v / 1000));
  assert.deepEqual(series(connected, "qm384_consecutive_failures"), [0]);
  assert.equal((await status(url)).state, "connected");

  // After the 20th request the simulator answers nothing: the device is there, failing.
  const failing = await until(async () => {
    const text = await scrape(url);
    return series(text, "qm384_consecutive_failures")[0] >= 3 && text;
  }, "failures in a row");
  assertClean(failing, "failing");
  assert.deepEqual(series(failing, "qm384_channel_volts"), [], "no channel value while failing");
  assert.deepEqual(series(failing, "qm384_connected"), [1]);
  const [last] = series(failing, "qm384_last_reading_timestamp_seconds");
  assert.ok(last * 1000 >= started - 1000 && last * 1000 <= Date.now(), `the last reading's time: ${last}`);
  const s = await status(url);
  assert.equal(s.state, "failing");
  assert.ok(s.consecutive_failures >= 3, JSON.stringify(s));

  await sim.stop();
  const gone = await until(async () => {
    const text = await scrape(url);
    return series(text, "qm384_connected")[0] === 0 && text;
  }, "the device gone");
  assertClean(gone, "gone");
  assert.deepEqual(series(gone, "qm384_channel_volts"), []);
  assert.deepEqual(series(gone, "qm384_last_reading_timestamp_seconds"), [last], "the last reading's time stays");
  assert.equal((await status(url)).state, "waiting");
});

test("a reply too late for the time-out makes the device failing, not connected", async (t) => {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--values", values.join(","), "--fault", "late:300"]);
  const { url } = await startServe(t, ["-p", device, "--interval", "20ms", "--timeout", "100ms"]);
  const s = await until(async () => {
    const v = await status(url);
    return v.consecutive_failures >= 2 && v;
  }, "failures in a row");
  assert.equal(s.state, "failing");
  const text = await scrape(url);
  assertClean(text, "late replies");
  assert.deepEqual(series(text, "qm384_channel_volts"), []);
  assert.deepEqual(series(text, "qm384_last_reading_timestamp_seconds"), [], "never a good reading");
});

test("a port path that is not UTF-8 leaves the scrape valid", async (t) => {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  // A name with the byte 0xFF, which no JavaScript string holds: made here, passed on by sh.
  symlinkSync(device, Buffer.concat([Buffer.from(dir + "/"), Buffer.from([0x61, 0xff])]));
  const command = ["sh", "-c", `exec "$0" "$@" -p "$(printf '%s/a\\377' "${dir}")"`, path.join(bin, "qm384")];
  const { url } = await startServe(t, [], { command });
  const text = await until(async () => {
    const m = await scrape(url);
    return series(m, "qm384_channel_volts").length === 8 && m;
  }, "a good reading in the scrape");
  assertClean(text, "a port path with 0xFF");
  assert.ok(text.includes(`port="${dir}/a\xef\xbf\xbd"`), text); // U+FFFD in UTF-8
});

test("--config: each converter's named channels in /metrics and in its history, promtool clean",
     async (t) => {
  const dir = tempDir(t);
  const raw = [[1, 2000, 3, 4, 1200, 6, 7, 8], [11, 1000, 13, 14, 400, 16, 17, 18]];
  for (const [k, v] of raw.entries()) await startSim(t, path.join(dir, `dev${k}`), ["--instant", "--values", v.join(",")]);
  const file = path.join(dir, "qm384.toml");
  writeFileSync(file, `[serve]\ninterval = "20ms"\n` + raw.map((_, k) => `
[[converter]]
name = "bench-${k}"
port = "${path.join(dir, `dev${k}`)}"

[converter.channels.2]
name = "supply"
unit = "V"
scale = { gain = 0.005, offset = 0.0 }
decimals = 2

[converter.channels.5]
name = "pressure"
unit = "bar"
calibration = { raw = [400, 2000], value = [0.0, 4.0] }
`).join(""));
  const { url } = await startServe(t, ["--config", file]);
  const named = (v) => ({ supply: (0.005 * v[1]).toFixed(2), pressure: ((v[4] - 400) / 400).toFixed(3) });

  const text = await until(async () => {
    const m = await scrape(url);
    return series(m, "qm384_channel_value").length === 4 && m;
  }, "both converters' named values in the scrape");
  assertClean(text, "named channels");
  for (const [k, v] of raw.entries()) {
    for (const [name, unit, channel] of [["supply", "V", 2], ["pressure", "bar", 5]]) {
      const line = `qm384_channel_value{converter="bench-${k}",port="${path.join(dir, `dev${k}`)}",` +
                   `channel="${channel}",name="${name}",unit="${unit}"} ${named(v)[name]}`;
      assert.ok(text.split("\n").includes(line), `${line}\n${text}`);
    }
    const h = JSON.parse((await request(new URL(`api/history?converter=bench-${k}`, url))).body);
    assert.equal(h.converter, `bench-${k}`);
    assert.ok(h.t.length > 0);
    assert.deepEqual(Object.keys(h.n), ["supply", "pressure"]);
    for (const [name, column] of Object.entries(h.n)) {
      assert.equal(column.length, h.t.length, name);
      column.forEach((value) => assert.equal(value.toFixed(name === "supply" ? 2 : 3), named(v)[name], name));
    }
  }
  const listed = JSON.parse((await request(new URL("api/converters", url))).body).converters;
  assert.deepEqual(listed.map((c) => [c.name, c.interval_s, c.channels.map((ch) => [ch.channel, ch.name, ch.unit])]),
                   raw.map((_, k) => [`bench-${k}`, 0.02, [[2, "supply", "V"], [5, "pressure", "bar"]]]));
  assert.equal((await request(new URL("api/history?converter=nobody", url))).status, 404);
});
