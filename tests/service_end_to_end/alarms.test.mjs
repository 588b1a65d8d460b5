// Alarms in qm384 serve against the simulator, whose values a test moves through its values
// file: a crossing past the hysteresis, a latch acknowledged over HTTP, the state that outlives a
// restart, a converter gone quiet when its device goes away, and a file refused before any port
// is opened.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { bin, hangBoundMs, readEvents, request, startServe, startSim, tempDir, until } from "./support.mjs";

// The simulator as a converter, its channel 2 a supply in volts.
const converter = (device) => `
[[converter]]
name = "sim"
port = "${device}"

[converter.channels.2]
name = "supply"
unit = "V"
scale = { gain = 0.01 }
`;

const config = (device) => converter(device) + `
[[alarm]]
name = "supply-low"
converter = "sim"
channel = "supply"
below = 11.5
hysteresis = 0.2
latch = true
severity = "critical"

[[alarm]]
name = "quiet"
converter = "sim"
stale = "1s"
`;

// Replaced whole, as the simulator expects: it never reads half a file.
function setSupply(dir, raw) {
  writeFileSync(path.join(dir, "values.new"), `1,${raw},3,4,5,6,7,8\n`);
  renameSync(path.join(dir, "values.new"), path.join(dir, "values"));
}

const alarmsOf = async (url) => JSON.parse((await request(new URL("api/alarms", url))).body).alarms;
const alarm = async (url, name) => (await alarmsOf(url)).find((a) => a.name === name);
const inState = (url, name, state) => until(async () => {
  const a = await alarm(url, name);
  return a.state === state && a;
}, `${name} ${state}`);
const ack = (url, name, headers) => request(new URL(`api/alarms/${name}/ack`, url),
                                            { method: "POST", headers: { Connection: "close", ...headers } });

async function serving(t, dir, env) {
  const device = path.join(dir, "device");
  const cfg = path.join(dir, "qm384.toml");
  writeFileSync(cfg, config(device));
  return startServe(t, ["--config", cfg, "--interval", "20ms", "--record-dir", dir], { cwd: dir, env });
}

// The tool, finding the service by the runtime folder it was given.
function tool(runtime, ...args) {
  const { QM384_TOKEN, RUNTIME_DIRECTORY, ...env } = process.env;
  return spawnSync(path.join(bin, "qm384"), args, { encoding: "utf8", timeout: hangBoundMs,
                                                   env: { ...env, XDG_RUNTIME_DIR: runtime } });
}

test("a latched alarm raises once past its limit, clears past the hysteresis, waits for its " +
     "acknowledgement, and is still latched after a restart", async (t) => {
  const dir = tempDir(t);
  setSupply(dir, 1200);
  await startSim(t, path.join(dir, "device"), ["--instant", "--values-file", path.join(dir, "values")]);
  let serve = await serving(t, dir);
  assert.equal((await inState(serve.url, "supply-low", "ok")).unit, "V");

  setSupply(dir, 1140);
  const raised = await inState(serve.url, "supply-low", "active");
  assert.deepEqual([raised.value, raised.raised, raised.acked, raised.severity], [11.4, 1, false, "critical"]);
  // Inside the hysteresis band: still active, not raised again.
  setSupply(dir, 1160);
  await new Promise((r) => setTimeout(r, 400));
  assert.deepEqual([(await alarm(serve.url, "supply-low")).state, (await alarm(serve.url, "supply-low")).raised],
                   ["active", 1]);
  const [event] = (await readEvents(new URL("api/events", serve.url),
                                    (es) => es.some((e) => e.event === "alarm"))).filter((e) => e.event === "alarm")
    .map((e) => JSON.parse(e.data)).filter((a) => a.name === "supply-low");
  assert.equal(event.state, "active");

  setSupply(dir, 1180);
  await inState(serve.url, "supply-low", "latched");
  // The record buttons' rules: a request a page of another site could make is refused.
  assert.equal((await ack(serve.url, "supply-low", {})).status, 403);
  assert.equal((await ack(serve.url, "no-such", { "X-QM384-Request": "1" })).status, 404);
  assert.equal((await ack(serve.url, "supply-low", { "X-QM384-Request": "1" })).status, 200);
  assert.equal((await alarm(serve.url, "supply-low")).state, "ok");
  assert.equal((await ack(serve.url, "supply-low", { "X-QM384-Request": "1" })).status, 409);

  const metrics = (await request(new URL("metrics", serve.url))).body;
  assert.match(metrics, /^qm384_alarm_raised_total\{alarm="supply-low"\} 1$/m);
  assert.match(metrics, /^qm384_alarm_active\{alarm="supply-low",converter="sim",channel="supply",severity="critical"\} 0$/m);
  const promtool = spawnSync("promtool", ["check", "metrics"], { input: metrics, encoding: "utf8", timeout: hangBoundMs });
  assert.equal(promtool.status, 0, promtool.stdout + promtool.stderr);

  // Raised and gone again, not acknowledged: latched over a restart.
  setSupply(dir, 1100);
  await inState(serve.url, "supply-low", "active");
  setSupply(dir, 1200);
  await inState(serve.url, "supply-low", "latched");
  await until(() => readFileSync(path.join(dir, ".qm384-alarms-kept"), "utf8").startsWith("supply-low latched"),
              "the kept state");
  await serve.stop();
  const journal = serve.output().split("\n").filter((l) => l.startsWith("qm384: alarm supply-low"));
  assert.deepEqual(journal, ["qm384: alarm supply-low raised: sim supply = 11.4 V (critical)",
                             "qm384: alarm supply-low cleared: sim supply = 11.8 V (critical)",
                             "qm384: alarm supply-low acknowledged: sim supply = 11.8 V (critical)",
                             "qm384: alarm supply-low raised: sim supply = 11 V (critical)",
                             "qm384: alarm supply-low cleared: sim supply = 12 V (critical)"]);
  const runtime = path.join(dir, "runtime");
  mkdirSync(runtime, { mode: 0o700 });
  serve = await serving(t, dir, { XDG_RUNTIME_DIR: runtime });
  assert.equal((await alarm(serve.url, "supply-low")).state, "latched");
  const listed = tool(runtime, "alarms");
  assert.equal(listed.status, 0, listed.stderr);
  assert.match(listed.stdout, /^supply-low +latched +no +\d{4}-\d\d-\d\dT[\d:.]+Z +12 V +critical +sim supply, raised 0x$/m);
  assert.deepEqual([tool(runtime, "alarms", "ack", "supply-low").stdout, tool(runtime, "alarms", "ack", "supply-low").status],
                   ["supply-low acknowledged\n", 1]);
  assert.equal(JSON.parse(tool(runtime, "alarms", "--json").stdout).alarms[0].state, "ok");
  const none = tool(path.join(dir, "no-runtime"), "alarms");
  assert.deepEqual([none.status, none.stdout], [1, ""]);
  assert.match(none.stderr, /^qm384: no qm384 serve is running here/m);

  const events = readFileSync(path.join(dir, "alarms.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l))
    .filter((e) => e.alarm === "supply-low");
  assert.deepEqual(events.map((e) => [e.event, e.value]),
                   [["raised", 11.4], ["cleared", 11.8], ["acknowledged", 11.8], ["raised", 11], ["cleared", 12],
                    ["acknowledged", 12]]);
  assert.deepEqual(Object.keys(events[0]), ["event", "time", "alarm", "converter", "channel", "value", "unit",
                                            "severity"]);
  assert.match(events[0].time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
});

test("a stale alarm is raised when the device goes away and clears at its next good reading", async (t) => {
  const dir = tempDir(t);
  setSupply(dir, 1200);
  const sim = await startSim(t, path.join(dir, "device"), ["--instant", "--values-file", path.join(dir, "values")]);
  const serve = await serving(t, dir);
  await until(async () => (await alarm(serve.url, "quiet")).state === "ok" &&
                JSON.parse((await request(new URL("api/converters", serve.url))).body).converters[0].readings > 0,
              "readings");
  await sim.stop();
  const gone = await inState(serve.url, "quiet", "active");
  assert.equal(gone.value, null);
  await startSim(t, path.join(dir, "device"), ["--instant", "--values-file", path.join(dir, "values")]);
  await inState(serve.url, "quiet", "ok");
});

test("serve refuses a bad [[alarm]] with its place, exit status 2, before any port is opened", (t) => {
  const dir = tempDir(t);
  const cfg = path.join(dir, "qm384.toml");
  writeFileSync(cfg, config(path.join(dir, "device")).replace("below = 11.5", "below = 11.5\nabove = 11"));
  const run = spawnSync(path.join(bin, "qm384"), ["serve", "--config", cfg, "--listen", "127.0.0.1:0"],
                        { encoding: "utf8", timeout: hangBoundMs });
  assert.equal(run.status, 2, run.stderr);
  assert.match(run.stderr, new RegExp(`^qm384: ${cfg}:16:9: above must be more than below`, "m"));
});

// A command that writes its arguments and stdin, one that never ends, and a capture.
const actions = (device, dir) => converter(device) + `
[[alarm]]
name = "supply-low"
converter = "sim"
channel = "supply"
below = 11.5
command = ["page-me", "{alarm}", "{event}", "{value} {unit}", "a b", "$HOME", "*", "{nothing}"]
capture = { before = "1s", after = "500ms" }

[[alarm]]
name = "hangs"
converter = "sim"
channel = "ch1"
above = 0
command = ["${path.join(dir, "hang")}"]
`;

test("a command gets its arguments as given and its output goes to the journal; one that hangs is " +
     "killed after 10 s while the readings and the other alarms go on; a capture starts `before` the raise",
     async (t) => {
  const dir = tempDir(t);
  writeFileSync(path.join(dir, "page-me"),
                `#!/bin/sh\nprintf '%s\\n' "$@" >> "${dir}/args"\nread line || echo "paging $1, stdin empty"\n`,
                { mode: 0o755 });
  writeFileSync(path.join(dir, "hang"), "#!/bin/sh\nexec sleep 60\n", { mode: 0o755 });
  setSupply(dir, 1200);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values-file", path.join(dir, "values")]);
  const cfg = path.join(dir, "qm384.toml");
  writeFileSync(cfg, actions(device, dir));
  const serve = await startServe(t, ["--config", cfg, "--interval", "20ms", "--record-dir", dir], { cwd: dir });
  await inState(serve.url, "hangs", "active");
  await new Promise((r) => setTimeout(r, 1500)); // the ring holds more than `before`
  setSupply(dir, 1140);
  await inState(serve.url, "supply-low", "active");
  setSupply(dir, 1200);
  await inState(serve.url, "supply-low", "ok");
  await until(() => serve.output().includes("command: paging supply-low, stdin empty"), "the command's output");
  await until(() => existsSync(path.join(dir, "args")) &&
              readFileSync(path.join(dir, "args"), "utf8").split("\n").length > 14, "both runs");
  const args = readFileSync(path.join(dir, "args"), "utf8").trim().split("\n");
  assert.deepEqual(args, ["supply-low", "raised", "11.4 V", "a b", "$HOME", "*", "{nothing}",
                          "supply-low", "cleared", "12 V", "a b", "$HOME", "*", "{nothing}"]);

  const [raised] = readFileSync(path.join(dir, "alarms.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l))
    .filter((e) => e.alarm === "supply-low" && e.event === "raised");
  const file = await until(() => readdirSync(dir).find((f) => /^alarm-supply-low-\d{8}T\d{6}Z\.csv$/.test(f)),
                           "the capture");
  const [comment, header, ...rows] = readFileSync(path.join(dir, file), "utf8").trim().split("\n");
  assert.equal(comment, `# alarm supply-low raised at ${raised.time}, value 11.4 V`);
  assert.match(header, /^time,elapsed_s,uncertainty_ms,ch1,.*,supply \[V\],error$/);
  const at = Date.parse(raised.time);
  const first = Date.parse(rows[0].split(",")[0]);
  const last = Date.parse(rows.at(-1).split(",")[0]);
  assert.ok(first >= at - 1000 && first < at - 900, `first row ${rows[0]}, raised ${raised.time}`);
  assert.ok(last <= at + 500 && last > at + 400, `last row ${rows.at(-1)}, raised ${raised.time}`);

  const readings = async () => JSON.parse((await request(new URL("api/converters", serve.url))).body)
    .converters[0].readings;
  const before = await readings();
  const hung = await until(async () => (await alarm(serve.url, "hangs")).failure, "the hung command's end", 15000);
  assert.equal(hung, "command: killed after 10 s");
  assert.ok(await readings() > before + 100, "readings went on meanwhile");
  assert.match(serve.output(), /^qm384: alarm hangs command failed: killed after 10 s$/m);
  assert.match((await request(new URL("metrics", serve.url))).body,
               /^qm384_alarm_action_failures_total\{alarm="hangs",action="command"\} 1$/m);
});

const withWebhook = (device, url) => config(device).replace('severity = "critical"', `severity = "critical"
webhook = { url = "${url}", token_file = "hook-token" }`);

test("a webhook gets each event as JSON with its bearer token, retried after a 500; a token file " +
     "that others may read is refused with exit status 2", async (t) => {
  const dir = tempDir(t);
  const received = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      received.push({ method: req.method, url: req.url, auth: req.headers.authorization,
                      type: req.headers["content-type"], body });
      res.writeHead(received.length === 1 ? 500 : 200).end();
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  t.after(() => server.close());
  const url = `http://127.0.0.1:${server.address().port}/hooks/qm384?from=lab`;
  writeFileSync(path.join(dir, "hook-token"), "s3cret\n", { mode: 0o600 });
  const device = path.join(dir, "device");
  const cfg = path.join(dir, "qm384.toml");
  writeFileSync(cfg, withWebhook(device, url));
  setSupply(dir, 1140);
  await startSim(t, device, ["--instant", "--values-file", path.join(dir, "values")]);
  const serve = await startServe(t, ["--config", cfg, "--interval", "20ms", "--record-dir", dir], { cwd: dir });
  await until(() => received.length >= 2, "the webhook's second attempt");
  const [first, second] = received;
  assert.deepEqual([first.method, first.url, first.auth, first.type],
                   ["POST", "/hooks/qm384?from=lab", "Bearer s3cret", "application/json"]);
  assert.equal(second.body, first.body);
  const [raised] = readFileSync(path.join(dir, "alarms.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l));
  assert.deepEqual(JSON.parse(second.body), raised);
  assert.equal((await alarm(serve.url, "supply-low")).failure, "");
  assert.match((await request(new URL("metrics", serve.url))).body,
               /^qm384_alarm_action_failures_total\{alarm="supply-low",action="webhook"\} 1$/m);
  assert.match(serve.output(), /^qm384: alarm supply-low webhook failed: HTTP 500 from 127\.0\.0\.1:\d+$/m);
  assert.doesNotMatch(serve.output(), /s3cret/);
  await serve.stop();

  chmodSync(path.join(dir, "hook-token"), 0o644);
  const run = spawnSync(path.join(bin, "qm384"), ["serve", "--config", cfg, "--listen", "127.0.0.1:0",
                                                  "--record-dir", dir], { encoding: "utf8", timeout: hangBoundMs });
  assert.equal(run.status, 2, run.stderr);
  assert.match(run.stderr, /qm384: alarm supply-low: the webhook's token file .*hook-token may be read or written by others/);
});

test("MQTT: the retained alarm state, an acknowledgement from its ack topic, Home Assistant's " +
     "binary_sensor and button, and their configs cleared once the alarm is taken out", async (t) => {
  const { startBroker, retained, publish, user, password } = await import("./broker.mjs");
  const dir = tempDir(t);
  const broker = await startBroker(t, dir);
  writeFileSync(path.join(dir, "mqtt-password"), password + "\n", { mode: 0o600 });
  const device = path.join(dir, "device");
  const cfg = path.join(dir, "qm384.toml");
  const mqtt = `\n[serve]\nnode = "lab"\n\n[mqtt]\nurl = "mqtt://127.0.0.1:${broker.port}"\nusername = "${user}"\n` +
               `password_file = "mqtt-password"\ninterval = "10s"\n`;
  // [serve] and [mqtt] after the alarms: TOML puts them at the top level all the same.
  writeFileSync(cfg, config(device) + mqtt);
  setSupply(dir, 1140);
  await startSim(t, device, ["--instant", "--values-file", path.join(dir, "values")]);
  let serve = await startServe(t, ["--config", cfg, "--interval", "20ms", "--record-dir", dir], { cwd: dir });
  const topic = "qm384/lab/alarm/supply-low";
  const stateOf = async () => JSON.parse((await retained(broker, [topic]))[topic] || "{}");
  // Sooner than the 10 s interval: an event sends it at once.
  const active = await until(async () => { const s = await stateOf(); return s.state === "active" && s; },
                             "the retained active state", 8000);
  assert.deepEqual(Object.keys(active), ["state", "acked", "since", "value", "severity"]);
  assert.deepEqual([active.acked, active.value, active.severity], [false, 11.4, "critical"]);

  const configs = await retained(broker, ["homeassistant/binary_sensor/#", "homeassistant/button/#"]);
  const sensor = JSON.parse(configs["homeassistant/binary_sensor/qm384_lab_alarm_supply-low/config"]);
  const button = JSON.parse(configs["homeassistant/button/qm384_lab_alarm_supply-low_ack/config"]);
  assert.deepEqual([sensor.device_class, sensor.state_topic, sensor.unique_id],
                   ["problem", topic, "qm384_lab_alarm_supply-low"]);
  assert.deepEqual([button.command_topic, button.payload_press], [`${topic}/ack`, "ack"]);
  const channel = JSON.parse((await retained(broker, ["homeassistant/sensor/qm384_lab_sim_supply/config"]))[
    "homeassistant/sensor/qm384_lab_sim_supply/config"]);
  assert.deepEqual(sensor.device, channel.device, "in the converter's device");

  publish(broker, `${topic}/ack`, "ack");
  await until(async () => (await alarm(serve.url, "supply-low")).acked, "the acknowledgement from MQTT");
  await until(async () => (await stateOf()).acked === true, "the acknowledged state retained");

  await serve.stop();
  writeFileSync(cfg, config(device).replace(/\[\[alarm\]\]\nname = "supply-low"[^[]*/, "") + mqtt);
  serve = await startServe(t, ["--config", cfg, "--interval", "20ms", "--record-dir", dir], { cwd: dir });
  await until(async () => {
    const kept = await retained(broker, ["homeassistant/binary_sensor/#", "homeassistant/button/#"]);
    return !("homeassistant/binary_sensor/qm384_lab_alarm_supply-low/config" in kept) &&
      !("homeassistant/button/qm384_lab_alarm_supply-low_ack/config" in kept) &&
      "homeassistant/binary_sensor/qm384_lab_alarm_quiet/config" in kept;
  }, "the removed alarm's configs cleared");
  assert.deepEqual(Object.keys(await retained(broker, ["qm384/lab/alarm/#"])), ["qm384/lab/alarm/quiet"]);
});

test("the page lists the alarms, acknowledges one with its button, and shades the chart where " +
     "the alarm was active", async (t) => {
  const { startBrowser } = await import("./browser.mjs");
  const browser = await startBrowser(t);
  const dir = tempDir(t);
  setSupply(dir, 1200);
  await startSim(t, path.join(dir, "device"), ["--instant", "--values-file", path.join(dir, "values")]);
  const serve = await serving(t, dir);
  const page = await browser.newPage();
  await page.goto(serve.url.href);
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null && window.qm384.data.t.length > 5);
  const row = (name) => page.evaluate((name) => {
    const r = document.querySelector(`tr[data-alarm="${name}"]`);
    return r && { cells: [...r.cells].slice(0, 7).map((c) => c.textContent), button: !r.querySelector("button").disabled };
  }, name);
  assert.deepEqual((await row("supply-low")).cells.slice(0, 4), ["supply-low", "sim supply", "critical", "ok"]);

  setSupply(dir, 1140);
  await until(async () => (await row("supply-low")).cells[3] === "active", "the row active");
  await new Promise((r) => setTimeout(r, 1000));
  setSupply(dir, 1200);
  await until(async () => (await row("supply-low")).cells[3] === "latched", "the row latched");
  assert.equal((await row("supply-low")).cells[5], "12 V");
  const band = await page.evaluate(() => window.qm384.bands.get("sim").map((b) => b.to - b.from));
  assert.equal(band.length, 1);
  assert.ok(band[0] > 0.8 && band[0] < 3, `a band of ${band[0]} s`);
  // The band is drawn: the chart (transparent where nothing is) holds pixels of its shade.
  const shaded = await page.evaluate(() => {
    const canvas = document.querySelector(".chart canvas");
    const p = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let k = 0; k < p.length; k += 4) if (p[k] > 200 && p[k + 1] < 60 && p[k + 3] > 20 && p[k + 3] < 60) n++;
    return n;
  });
  assert.ok(shaded > 100, `${shaded} shaded pixels`);

  assert.equal((await row("supply-low")).button, true);
  await page.click('tr[data-alarm="supply-low"] button');
  await until(async () => (await row("supply-low")).cells[3] === "ok", "acknowledged from the page");
  assert.equal((await alarm(serve.url, "supply-low")).state, "ok");
  assert.equal((await row("supply-low")).button, false);
});
