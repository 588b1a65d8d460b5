// Clients that reach a host by name, where the name resolves to ::1 before 127.0.0.1 (Debian's
// usual /etc/hosts) and the server listens on 127.0.0.1 alone: each address is tried in turn.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { password, retained, startBroker, user } from "./broker.mjs";
import { hangBoundMs, privateHosts, serveEnv, startServe, startSim, tempDir, until, values } from "./support.mjs";

const sixFirst = "::1\tlocalhost\n127.0.0.1\tlocalhost\n";
const fourOnly = "127.0.0.1\tlocalhost\n";

test("MQTT reaches a broker on 127.0.0.1 by the name localhost, ::1 first", async (t) => {
  const dir = tempDir(t);
  const hosts = privateHosts(dir, sixFirst);
  if (hosts.skip) return t.skip(hosts.skip);
  const broker = await startBroker(t, dir);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const secret = path.join(dir, "password");
  writeFileSync(secret, password + "\n");
  chmodSync(secret, 0o600);
  const config = path.join(dir, "qm384.toml");
  writeFileSync(config, ['[serve]', 'node = "lab"', '', '[[converter]]', 'name = "bench-a"', `port = "${device}"`,
                         '', '[mqtt]', `url = "mqtt://localhost:${broker.port}"`, `username = "${user}"`,
                         `password_file = "${secret}"`, 'interval = "200ms"', ''].join("\n"));
  const serve = await startServe(t, ["-p", "bench-a", "--config", config, "--record-dir", dir],
                                 { command: hosts.command });
  await until(() => /MQTT: connected to mqtt:\/\/localhost:\d+/.test(serve.output()), "connected")
    .catch((e) => { throw new Error(`${e.message}\n${serve.output()}`); });
  const kept = await until(async () => {
    const k = await retained(broker, ["qm384/lab/#"]);
    return k["qm384/lab/bench-a/availability"] === "online" && k;
  }, "the converter online at the broker");
  assert.equal(kept["qm384/lab/status"], "online");
});

test("a read attaches to a service on 127.0.0.1 whose address is the name localhost, ::1 first",
     async (t) => {
  const dir = tempDir(t);
  const serving = privateHosts(dir, fourOnly);
  if (serving.skip) return t.skip(serving.skip);
  const reading = privateHosts(dir, sixFirst);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const env = serveEnv();
  const { url } = await startServe(t, ["-p", device, "--listen", "localhost:0"],
                                   { command: serving.command, env: { XDG_RUNTIME_DIR: env.XDG_RUNTIME_DIR } });
  assert.equal(url.hostname, "localhost");
  const read = spawnSync(reading.command[0], [...reading.command.slice(1), "read", "-p", device, "--json"],
                         { env, encoding: "utf8", timeout: hangBoundMs });
  assert.equal(read.status, 0, read.stderr);
  const reply = JSON.parse(read.stdout);
  values.forEach((v, k) => assert.equal(reply[`ch${k + 1}`], v));
});
