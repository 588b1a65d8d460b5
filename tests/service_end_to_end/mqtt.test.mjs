// qm384 serve publishing to a real broker (Debian's mosquitto, with a password file and a TLS
// listener), as Home Assistant meets it: discovery configs, state, availability, the will.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { password, publish, retained, startBroker, subscribe, user } from "./broker.mjs";
import { certificates } from "./certificates.mjs";
import { bin, hangBoundMs, request, serveEnv, startServe, startSim, tempDir, until, values } from "./support.mjs";

const supply = { channel: 2, name: "supply", unit: "V", scale: "{ gain = 0.00505, offset = 0.0 }", decimals: 2,
                 label: "Supply voltage" };
const pressure = { channel: 5, name: "pressure", unit: "bar",
                   scale: "{ raw = [400, 2000], value = [0.0, 4.0] }", key: "calibration", decimals: 3 };
// What log writes for them from the simulator's values.
const scaled = { supply: Number((0.00505 * values[1]).toFixed(2)),
                 pressure: Number(((values[4] - 400) * 4 / 1600).toFixed(3)) };

const base = "qm384/lab/bench-a";
const sensors = "homeassistant/sensor/#";

function passwordFile(dir, text, mode = 0o600) {
  const file = path.join(dir, `password-${Math.random()}`);
  writeFileSync(file, text + "\n");
  chmodSync(file, mode);
  return file;
}

// The configuration of one converter on `device` with the channels named, and [mqtt].
function configFile(dir, device, named, mqtt, name = "bench-a") {
  const file = path.join(dir, "qm384.toml");
  const lines = ['[serve]', 'node = "lab"', '', '[[converter]]', `name = "${name}"`, `port = "${device}"`];
  for (const n of named)
    lines.push(`[converter.channels.${n.channel}]`, `name = "${n.name}"`, `unit = "${n.unit}"`,
               `${n.key || "scale"} = ${n.scale}`, `decimals = ${n.decimals}`, ...(n.label ? [`label = "${n.label}"`] : []));
  lines.push("", "[mqtt]", 'interval = "200ms"');
  for (const [key, value] of Object.entries(mqtt)) lines.push(`${key} = "${value}"`);
  writeFileSync(file, lines.join("\n") + "\n");
  return file;
}

async function setUp(t) {
  const dir = tempDir(t);
  const broker = await startBroker(t, dir);
  const device = path.join(dir, "device");
  const login = { url: `mqtt://127.0.0.1:${broker.port}`, username: user,
                  password_file: passwordFile(dir, password) };
  return { dir, broker, device, login };
}

const serveArgs = (dir, file, name = "bench-a") =>
  ["-p", name, "--config", file, "--record-dir", dir, "--interval", "50ms"];
const last = (messages, topic) => messages.filter((m) => m.topic === topic).pop();
const configsOf = (kept) => Object.keys(kept).filter((topic) => topic.startsWith("homeassistant/sensor/")).sort();
const topicOf = (key, converter = "bench-a") => `homeassistant/sensor/qm384_lab_${converter}_${key}/config`;
const unnamed = ["ch1", "ch2", "ch3", "ch4", "ch5", "ch6", "ch7", "ch8"];

test("Home Assistant finds every channel; the state is the simulator's through the scales; " +
     "availability, the re-announcement and the will", async (t) => {
  const { dir, broker, device, login } = await setUp(t);
  const sim = await startSim(t, device, ["--values", values.join(",")]);
  const live = await subscribe(t, broker, ["qm384/#", sensors]);
  const serve = await startServe(t, serveArgs(dir, configFile(dir, device, [supply, pressure], login)));

  const state = JSON.parse((await until(() => last(live, `${base}/state`), "a state")).payload);
  assert.deepEqual(Object.keys(state), ["time", "ch1", "ch2", "ch3", "ch4", "ch5", "ch6", "ch7", "ch8",
                                        "supply", "pressure"]);
  values.forEach((v, k) => assert.equal(state[`ch${k + 1}`], v));
  assert.equal(state.supply, scaled.supply);
  assert.equal(state.pressure, scaled.pressure);
  assert.match(state.time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.ok(Math.abs(Date.parse(state.time) - Date.now()) < hangBoundMs, state.time);
  assert.equal(live.find((m) => m.topic === `${base}/state`).retained, false);

  const keys = ["ch1", "supply", "ch3", "ch4", "pressure", "ch6", "ch7", "ch8"];
  const kept = await until(async () => {
    const k = await retained(broker, ["qm384/#", sensors]);
    return k[`${base}/availability`] === "online" && configsOf(k).length === 8 && k;
  }, "the retained configs and availability");
  assert.deepEqual(configsOf(kept), keys.map((k) => topicOf(k)).sort());
  assert.equal(kept["qm384/lab/status"], "online");
  for (const key of keys) {
    const id = `qm384_lab_bench-a_${key}`;
    const unit = key === "supply" ? "V" : key === "pressure" ? "bar" : "mV";
    const config = JSON.parse(kept[topicOf(key)]);
    assert.deepEqual(config, {
      name: key === "supply" ? "Supply voltage" : key, unique_id: id,
      device: { identifiers: ["qm384_lab_bench-a"], name: "bench-a (lab)", manufacturer: "qm384", model: "QM384" },
      state_topic: `${base}/state`, value_template: `{{ value_json.${key} }}`,
      unit_of_measurement: unit, device_class: unit === "bar" ? "pressure" : "voltage",
      state_class: "measurement", suggested_display_precision: { supply: 2, pressure: 3 }[key] ?? 0,
      // Three of the 200 ms publications, and never under 3 s.
      expire_after: 3,
      availability: [{ topic: "qm384/lab/status" }, { topic: `${base}/availability` }],
      availability_mode: "all",
    }, key);
  }

  // Home Assistant came back: every config again.
  const announced = () => live.filter((m) => m.topic.startsWith("homeassistant/sensor/")).length;
  const before = announced();
  publish(broker, "homeassistant/status", "online");
  await until(() => announced() >= before + 8, "the configs sent again");

  await sim.stop();
  await until(() => last(live, `${base}/availability`)?.payload === "offline", "availability offline");
  assert.equal(last(live, "qm384/lab/status").payload, "online", "the service itself is there");

  serve.child.kill("SIGKILL");
  await until(() => last(live, "qm384/lab/status")?.payload === "offline", "the will");
  assert.equal((await retained(broker, ["qm384/lab/status"]))["qm384/lab/status"], "offline");
  assert.doesNotMatch(serve.output(), new RegExp(password));
});

test("a converter that starts failing goes offline, its state marked old; the journal says so once",
     async (t) => {
  const { dir, broker, device, login } = await setUp(t);
  await startSim(t, device, ["--instant", "--values", values.join(","), "--fault", "bad-checksum",
                             "--fault-after", "30"]);
  const live = await subscribe(t, broker, ["qm384/#"]);
  const serve = await startServe(t, [...serveArgs(dir, configFile(dir, device, [], login)), "--timeout", "100ms"]);
  await until(() => live.some((m) => m.topic === `${base}/availability` && m.payload === "online"), "online");
  await until(() => last(live, `${base}/availability`)?.payload === "offline", "offline while it fails");
  const status = JSON.parse((await request(new URL("api/status", serve.url))).body);
  assert.equal(status.converters[0].state, "failing", JSON.stringify(status));
  assert.equal((await retained(broker, [`${base}/availability`]))[`${base}/availability`], "offline");
  // Failures keep coming; the journal told the change once, with the first failure's error.
  const told = () => serve.output().split("\n").filter((l) => /bench-a: readings fail/.test(l));
  await until(() => told().length > 0, "the journal's line").catch((e) => { throw new Error(`${e.message}\n${serve.output()}`); });
  assert.deepEqual(told(), ["qm384: bench-a: readings fail (control-sum-error)"]);
});

test("a channel no longer named, or a converter gone, has its configs cleared at the next start; " +
     "discovery off clears all",
     async (t) => {
  const { dir, broker, device, login } = await setUp(t);
  await startSim(t, device, ["--values", values.join(",")]);
  const configs = async () => configsOf(await retained(broker, [sensors]));

  const first = await startServe(t, serveArgs(dir, configFile(dir, device, [supply, pressure], login)));
  await until(async () => (await configs()).includes(topicOf("pressure")), "the first configs");
  await first.stop();
  const gone = await retained(broker, ["qm384/#"]);
  assert.equal(gone["qm384/lab/status"], "offline", "a clean stop says so");
  assert.equal(gone[`${base}/availability`], "offline");

  const second = await startServe(t, serveArgs(dir, configFile(dir, device, [supply], login)));
  const now = await until(async () => {
    const c = await configs();
    return c.includes(topicOf("ch5")) && c;
  }, "the second configs");
  assert.deepEqual(now, ["ch1", "supply", "ch3", "ch4", "ch5", "ch6", "ch7", "ch8"].map((k) => topicOf(k)).sort());
  await second.stop();

  // The converter bench-a is gone from the file; bench-b is new.
  const third = await startServe(t, serveArgs(dir, configFile(dir, device, [], login, "bench-b"), "bench-b"));
  // The old ones may be cleared before the new ones are announced: wait for both.
  const renamed = await until(async () => {
    const c = await configs();
    return !c.includes(topicOf("ch1")) && c.includes(topicOf("ch8", "bench-b")) && c;
  }, "bench-a's configs cleared, bench-b's announced");
  assert.deepEqual(renamed, unnamed.map((k) => topicOf(k, "bench-b")).sort());
  await third.stop();

  await startServe(t, serveArgs(dir, configFile(dir, device, [], { ...login, discovery_prefix: "" }, "bench-b"),
                                "bench-b"));
  await until(async () => (await configs()).length === 0, "every config cleared");
});

test("with the broker away the service goes on, counts what it drops, and publishes again once it is back",
     async (t) => {
  const { dir, broker, device, login } = await setUp(t);
  await startSim(t, device, ["--values", values.join(",")]);
  const { url } = await startServe(t, serveArgs(dir, configFile(dir, device, [], login)));
  const metric = async (name) =>
    Number(((await request(new URL("metrics", url))).body.match(new RegExp(`^${name} (\\S+)$`, "m")) || [])[1]);
  const status = async () => JSON.parse((await request(new URL("api/status", url))).body);
  await until(async () => (await metric("qm384_mqtt_connected")) === 1, "connected");
  assert.equal(await metric("qm384_mqtt_dropped_total"), 0);
  assert.deepEqual((await status()).mqtt, { connected: true, dropped: 0 });

  await broker.stop();
  await until(async () => (await metric("qm384_mqtt_connected")) === 0, "disconnected");
  const dropped = await until(async () => (await metric("qm384_mqtt_dropped_total")) > 2 && (await status()),
                              "states dropped");
  assert.equal(dropped.mqtt.connected, false);
  const listed = JSON.parse((await request(new URL("api/converters", url))).body);
  assert.equal(listed.mqtt.connected, false);
  assert.ok(listed.mqtt.dropped > 2, JSON.stringify(listed.mqtt));
  await until(async () => (await status()).converters[0].readings > dropped.converters[0].readings,
              "readings going on");

  await broker.start();
  const live = await subscribe(t, broker, [`${base}/state`]);
  await until(() => live.length > 0, "a state after the broker came back");
  assert.equal(await metric("qm384_mqtt_connected"), 1);
  const kept = await retained(broker, ["qm384/#", sensors]);
  assert.equal(kept["qm384/lab/status"], "online", "announced again");
  assert.equal(configsOf(kept).length, 8);
});

test("a login or certificate the broker or client refuses is told once, clearly, never with the password",
     async (t) => {
  const { dir, broker, device, login } = await setUp(t);
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const other = certificates(dir, { ca: "other-ca", name: "unused" });
  const tls = `mqtts://127.0.0.1:${broker.tlsPort}`;
  const wrong = "wr0ng-Pw-7";
  // Stores of the system's CAs as OpenSSL reads them: one with the broker's CA, one empty.
  const store = (name, cas) => {
    const folder = path.join(dir, name);
    mkdirSync(folder);
    for (const ca of cas) copyFileSync(ca, path.join(folder, path.basename(ca)));
    execFileSync("openssl", ["rehash", folder]);
    return { SSL_CERT_DIR: folder };
  };
  const trusting = store("trusting", [broker.ca]), empty = store("empty", []);
  const cases = [
    { what: "a wrong password", mqtt: { ...login, password_file: passwordFile(dir, wrong) },
      says: /MQTT: the broker at mqtt:\/\/\S+ refused the connection: .*(not authori[sz]ed|bad user name or password).*\(check username and password_file\)/i },
    { what: "a CA that did not sign the broker's certificate", mqtt: { ...login, url: tls, ca_file: other.ca },
      says: /MQTT: TLS with the broker at mqtts:\/\/127\.0\.0\.1:\d+ failed: certificate verify failed \(is its certificate signed by the CA in \S+other-ca\.pem, and does it name 127\.0\.0\.1\?\)/ },
    { what: "a certificate for another host",
      mqtt: { ...login, url: `mqtts://localhost:${broker.tlsPort}`, ca_file: broker.ca },
      says: /MQTT: TLS with the broker at mqtts:\/\/localhost:\d+ failed: certificate verify failed/ },
    { what: "a CA the system does not trust", mqtt: { ...login, url: tls }, env: empty,
      says: /MQTT: TLS with the broker at mqtts:\/\/127\.0\.0\.1:\d+ failed: certificate verify failed \(is its certificate signed by a CA this system trusts, and does it name 127\.0\.0\.1\?\)/ },
    { what: "the system's CAs", mqtt: { ...login, url: tls }, env: trusting,
      says: /MQTT: connected to mqtts:\/\/127\.0\.0\.1:\d+ as node lab/, connects: true },
    { what: "the right CA", mqtt: { ...login, url: tls, ca_file: broker.ca },
      says: /MQTT: connected to mqtts:\/\/127\.0\.0\.1:\d+ as node lab/, connects: true },
  ];
  for (const c of cases) {
    const tried = broker.connections();
    const serve = await startServe(t, serveArgs(dir, configFile(dir, device, [], c.mqtt)), { env: c.env });
    const said = await until(() => serve.output().match(c.says) && serve.output(), c.what).catch((e) => {
      throw new Error(`${c.what}: ${e.message}\n${serve.output()}`);
    });
    for (const secret of [password, wrong]) assert.ok(!said.includes(secret), `${c.what}: ${said}`);
    // Tried again (after its back-off), and not told again.
    if (!c.connects) await until(() => broker.connections() >= tried + 2, `${c.what}: a second try`);
    await serve.stop();
    assert.equal(serve.output().split("\n").filter((l) => c.says.test(l)).length, 1, `${c.what}: told once`);
  }
});

test("a password file others may read, or one without a username, is refused before serving", async (t) => {
  const { dir, device, login } = await setUp(t);
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const open = passwordFile(dir, password, 0o644);
  const cases = [
    { what: "open to others", mqtt: { ...login, password_file: open },
      says: new RegExp(`the MQTT password file ${open} may be read or written by others \\(mode 0644\\)`) },
    { what: "no username", mqtt: { url: login.url, password_file: login.password_file },
      says: /\[mqtt\] password_file needs a username/ },
  ];
  for (const c of cases) {
    const run = spawnSync(path.join(bin, "qm384"),
                          ["serve", ...serveArgs(dir, configFile(dir, device, [], c.mqtt)), "--listen", "127.0.0.1:0"],
                          { encoding: "utf8", env: serveEnv(), timeout: hangBoundMs });
    assert.equal(run.status, 2, `${c.what}: ${run.stderr}`);
    assert.match(run.stderr, c.says, c.what);
    assert.ok(!run.stderr.includes(password), c.what);
  }
});
