// A real MQTT broker for the tests: Debian's mosquitto on free loopback ports in a folder of
// the test's, with a password file and a TLS listener, and mosquitto_sub / mosquitto_pub
// to look and to speak.
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import net from "node:net";
import { userInfo } from "node:os";
import path from "node:path";
import readline from "node:readline";

import { certificates } from "./certificates.mjs";
import { hangBoundMs, until } from "./support.mjs";

export const user = "qm384";
export const password = "s3cret-Pw";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: "127.0.0.1", port });
    socket.on("connect", () => { socket.destroy(); resolve(true); });
    socket.on("error", () => resolve(false));
  });
}

// mosquitto with a plain listener (`port`) and a TLS one (`tlsPort`, a certificate for
// 127.0.0.1 from the CA `ca`), both for `user` with `password` only. stop() and start() again
// keep the ports.
export async function startBroker(t, dir) {
  const tls = certificates(dir, { name: "broker" });
  const passwords = path.join(dir, "passwords");
  writeFileSync(passwords, "");
  execFileSync("mosquitto_passwd", ["-b", passwords, user, password]);
  const broker = { port: await freePort(), tlsPort: await freePort(), ca: tls.ca, dir, child: null };
  const conf = path.join(dir, "mosquitto.conf");
  writeFileSync(conf, [
    // Started by root it would become the user mosquitto, who cannot read the test's folder.
    `user ${userInfo().username}`, "per_listener_settings false", "allow_anonymous false", `password_file ${passwords}`,
    "persistence false", "log_dest stderr", "log_type error", "log_type warning", "log_type notice",
    `listener ${broker.port} 127.0.0.1`,
    `listener ${broker.tlsPort} 127.0.0.1`, `cafile ${tls.ca}`, `certfile ${tls.cert}`, `keyfile ${tls.key}`,
    ""].join("\n"));
  let said = "";
  // Each connection that reached it: one whose TLS handshake failed at once is logged only as
  // failed.
  broker.connections = () =>
    said.split("\n").filter((l) => / New connection from | Client connection from \S+ failed/.test(l)).length;
  broker.start = async () => {
    broker.child = spawn("mosquitto", ["-c", conf], { stdio: ["ignore", "ignore", "pipe"] });
    broker.child.stderr.on("data", (d) => (said += d));
    await until(async () => {
      if (broker.child.exitCode !== null) throw new Error(`mosquitto ended: ${said}`);
      return (await accepts(broker.port)) && (await accepts(broker.tlsPort));
    }, "mosquitto listening");
  };
  broker.stop = () => new Promise((resolve) => {
    const child = broker.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on("exit", () => resolve());
    child.kill("SIGTERM");
  });
  t.after(broker.stop);
  await broker.start();
  return broker;
}

// A subscriber to `topics` for the whole test: each message as { retained, topic, payload }.
export async function subscribe(t, broker, topics) {
  // Subscribed once a message sent from here comes back.
  const probe = `qm384-test/probe/${process.pid}-${Math.random()}`;
  const args = ["-h", "127.0.0.1", "-p", String(broker.port), "-u", user, "-P", password,
                "-F", "%r %t %p", "-t", probe];
  for (const topic of topics) args.push("-t", topic);
  const child = spawn("mosquitto_sub", args, { stdio: ["ignore", "pipe", "pipe"] });
  t.after(() => child.kill("SIGTERM"));
  const messages = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    const m = line.match(/^([01]) (\S+) ?(.*)$/);
    if (m && m[2] !== probe) messages.push({ retained: m[1] === "1", topic: m[2], payload: m[3] });
    if (m && m[2] === probe) messages.subscribed = true;
  });
  await until(() => { publish(broker, probe, "x"); return messages.subscribed; }, "the subscriber");
  return messages;
}

// What the broker keeps retained under `topics`, as { topic: payload }.
export async function retained(broker, topics) {
  const sub = await new Promise((resolve) => {
    const args = ["-h", "127.0.0.1", "-p", String(broker.port), "-u", user, "-P", password,
                  "-F", "%t %p", "--retained-only", "-W", "1"];
    for (const topic of topics) args.push("-t", topic);
    const child = spawn("mosquitto_sub", args, { stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.on("exit", () => resolve(out));
  });
  const kept = {};
  for (const line of sub.split("\n").filter(Boolean)) {
    const space = line.indexOf(" ");
    kept[space < 0 ? line : line.slice(0, space)] = space < 0 ? "" : line.slice(space + 1);
  }
  return kept;
}

export function publish(broker, topic, payload) {
  execFileSync("mosquitto_pub", ["-h", "127.0.0.1", "-p", String(broker.port), "-u", user, "-P", password,
                                 "-t", topic, "-m", payload], { timeout: hangBoundMs });
}
