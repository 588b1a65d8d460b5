// qm384.exe serve under Wine, against the host's qm384-sim through dosdevices
// links, fetched over HTTP from Linux.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { hangBoundMs, readEvents, request, startServe, startSim, tempDir, until, values } from "./support.mjs";
import { freeComNumber } from "./wine.mjs";

const wineRun = process.env.QM384_WINE_RUN;
const prefix = process.env.QM384_WINE_PREFIX;

// %LOCALAPPDATA%\qm384\qm384-serve.json of the prefix's user.
const runtimeFile = () => path.join(prefix, "drive_c", "users", os.userInfo().username, "AppData", "Local",
                                    "qm384", "qm384-serve.json");

// The id of the live Windows process of that image, from winedbg's list (ids in hex); 0 when none.
function pidOf(image) {
  const list = execFileSync(wineRun, [prefix, "winedbg", "--command", "info process"], { encoding: "utf8" });
  const row = list.split("\n").find((line) => line.endsWith(`'${image}'`));
  return row ? parseInt(row.trim().replace(/^=/, ""), 16) : 0;
}

const readingsOf = (events) => events.filter((e) => e.event === "reading").map((e) => JSON.parse(e.data));

test("qm384.exe serve under Wine serves two simulators' readings to Linux, a worker for each", async (t) => {
  execFileSync(wineRun, [prefix, "cmd", "/c", "exit", "0"]); // the links go into the prefix
  t.after(() => execFileSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } }));
  const first = freeComNumber();
  const coms = [first, first + 1];
  const valuesOf = (k) => values.map((v) => v + k);
  for (const [k, com] of coms.entries())
    await startSim(t, path.join(prefix, "dosdevices", `com${com}`), ["--values", valuesOf(k).join(",")]);
  const { url } = await startServe(t, ["-p", String(coms[0]), "-p", `COM${coms[1]}`],
                                   { command: [wineRun, prefix, path.join(process.env.QM384_BIN, "qm384.exe")] });
  const names = coms.map((com) => `com${com}`);

  const readings = readingsOf(await readEvents(new URL("api/events", url), (e) =>
    names.every((n) => readingsOf(e).filter((r) => r.converter === n).length >= 5)));
  for (const [k, name] of names.entries()) {
    const mine = readings.filter((r) => r.converter === name);
    mine.forEach((r, j) => {
      assert.deepEqual(r.v, valuesOf(k));
      assert.ok(r.u > 0, `uncertainty ${r.u} ms`);
      if (j) assert.equal(r.seq, mine[j - 1].seq + 1);
    });
  }
  const metrics = (await request(new URL("metrics", url))).body;
  for (const [k, com] of coms.entries()) {
    for (const [c, v] of valuesOf(k).entries())
      assert.match(metrics, new RegExp(`^qm384_channel_volts\\{converter="com${com}",port="COM${com}",channel="${c + 1}"\\} ` +
                                       `${(v / 1000).toFixed(3).replace(".", "\\.")}$`, "m"));
  }
  const listed = JSON.parse((await request(new URL("api/converters", url))).body).converters;
  assert.deepEqual(listed.map((c) => [c.name, c.connected]), names.map((n) => [n, true]));
  // The history of the Windows build: SQLite built from Debian's source.
  const status = async () => JSON.parse((await request(new URL("api/status", url))).body).history;
  await until(async () => (await status()).written >= 10, "readings in the history");
  assert.equal((await status()).state, "writing");
  const since = new Date(Date.now() - 600e3).toISOString();
  const stored = JSON.parse((await request(new URL(`api/history?converter=${names[0]}&from=${since}&points=100000`,
                                                   url))).body);
  assert.equal(stored.tier, "raw");
  assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 8].map((k) => stored.rows[0][`ch${k}`]), valuesOf(0));
  assert.equal(new Set(listed.map((c) => c.pid)).size, 2);
  const page = await request(url);
  assert.equal(page.status, 200);
  assert.match(page.body, /uPlot\.iife\.min\.js/);
  assert.equal((await request(new URL("uPlot.iife.min.js", url))).status, 200);
  assert.equal((await request(url, { headers: { Host: `evil.example:${url.port}` } })).status, 403);
});

test("qm384.exe read under Wine reads through the qm384.exe serve that holds the port, its worker " +
     "reading on demand between its slots", async (t) => {
  execFileSync(wineRun, [prefix, "cmd", "/c", "exit", "0"]);
  t.after(() => execFileSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } }));
  const com = freeComNumber();
  const exe = path.join(process.env.QM384_BIN, "qm384.exe");
  await startSim(t, path.join(prefix, "dosdevices", `com${com}`), ["--values", values.join(",")]);
  const interval = 10000;
  const { url } = await startServe(t, ["-p", String(com), "--interval", "10s"],
                                   { command: [wineRun, prefix, exe] });
  const status = async () => JSON.parse((await request(new URL("api/status", url))).body).converters[0];
  await until(async () => (await status()).readings === 1, "the first slot");
  const asked = Date.now();
  const answer = await request(new URL(`api/converters/${(await status()).converter}/reading`, url));
  assert.equal(answer.status, 200, answer.body);
  // Only to catch a request that waited for the next slot; the exchange began after it.
  assert.ok(Date.now() - asked < interval / 2, `the reading took ${Date.now() - asked} ms`);
  assert.ok(Date.parse(JSON.parse(answer.body).time) >= asked - 1);
  const info = JSON.parse(readFileSync(runtimeFile(), "utf8"));
  assert.equal(info.url, url.href);
  assert.equal(info.converters[0].com, com);

  const read = spawnSync(wineRun, [prefix, exe, "read", "-p", String(com)],
                         { encoding: "utf8", timeout: hangBoundMs });
  assert.equal(read.status, 0, read.stderr);
  assert.equal(read.stdout.trimEnd(), values.map((v, k) => `ch${k + 1}=${v}`).join(" "));
  assert.match(read.stderr,
               new RegExp(`^qm384: COM${com} is held by qm384 serve \\(pid ${info.pid}\\): reading through it$`, "m"));
  // Neither reading is in the feed's series of slots.
  assert.equal((await status()).readings, 1);
});

// Wine's TCP table names no process as a socket's owner (its sockets are all wineserver's), so a
// listener on the URL's port counts as the pid's there: the file of a serve whose port went to
// another process is told apart only on Windows itself.
test("qm384.exe takes a runtime file whose pid is not a qm384 serve listening on the URL's port for stale: " +
     "read sends its token nowhere and reads the port itself, and a new serve starts", async (t) => {
  execFileSync(wineRun, [prefix, "cmd", "/c", "exit", "0"]);
  t.after(() => execFileSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } }));
  const exe = path.join(process.env.QM384_BIN, "qm384.exe");
  const held = freeComNumber(), free = held + 1;
  for (const com of [held, free])
    await startSim(t, path.join(prefix, "dosdevices", `com${com}`), ["--values", values.join(",")]);
  await startServe(t, ["-p", String(held)], { command: [wineRun, prefix, exe] });
  const servePid = JSON.parse(readFileSync(runtimeFile(), "utf8")).pid;
  // A sleeping cmd: it waits for commands on its standard input.
  const cmd = spawn(wineRun, [prefix, "cmd"], { stdio: ["pipe", "ignore", "ignore"] });
  t.after(() => cmd.stdin.end());
  const cmdPid = await until(() => pidOf("cmd.exe"), "the sleeping cmd");
  // Whoever listens on the URL's port now: this test, which must not be asked.
  const asked = [];
  const listener = http.createServer((req, res) => {
    asked.push(req.headers);
    res.writeHead(404).end();
  });
  const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
  const listened = await listen(listener);
  t.after(() => listener.close());
  const unused = http.createServer();
  const nobody = await listen(unused);
  await new Promise((resolve) => unused.close(resolve));
  const plant = (pid, port) => {
    mkdirSync(path.dirname(runtimeFile()), { recursive: true });
    writeFileSync(runtimeFile(), JSON.stringify({
      pid, url: `http://127.0.0.1:${port}/`, token: "planted-token-0123456789",
      converters: [{ name: "x", port: String(free), device: `COM${free}`, stable: "", com: free,
                     interval_s: 0.05, timeout_ms: 1000 }] }));
  };

  for (const [what, pid, port] of [["a sleeping cmd", cmdPid, listened],
                                   ["a qm384 serve, but nobody listens on the URL's port", servePid, nobody]]) {
    plant(pid, port);
    const read = spawnSync(wineRun, [prefix, exe, "read", "-p", String(free)], { encoding: "utf8", timeout: hangBoundMs });
    assert.equal(read.status, 0, `${what}: ${read.stderr}`);
    assert.equal(read.stdout.trimEnd(), values.map((v, k) => `ch${k + 1}=${v}`).join(" "), what);
    assert.deepEqual(asked, [], `${what}: the token went to the URL's listener`);
    assert.ok(!existsSync(runtimeFile()), `${what}: the stale file is left behind`);

    plant(pid, port);
    const second = await startServe(t, ["-p", String(free)], { command: [wineRun, prefix, exe] });
    assert.notEqual(JSON.parse(readFileSync(runtimeFile(), "utf8")).pid, pid, what);
    await second.stop();
  }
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

test("qm384.exe serve raises an alarm and runs its command through CreateProcessW; an https webhook " +
     "is refused with exit status 2, as the Windows builds have no TLS", async (t) => {
  execFileSync(wineRun, [prefix, "cmd", "/c", "exit", "0"]);
  t.after(() => spawnSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } }));
  const dir = tempDir(t);
  const com = freeComNumber();
  await startSim(t, path.join(prefix, "dosdevices", `com${com}`), ["--values", values.join(",")]);
  const file = path.join(dir, "qm384.toml");
  const alarm = `[[converter]]\nname = "bench-a"\nport = ${com}\n\n[[alarm]]\nname = "high"\nconverter = "bench-a"\n` +
                `channel = "ch1"\nabove = 50\n`;
  writeFileSync(file, alarm + 'command = ["C:\\\\windows\\\\system32\\\\cmd.exe", "/c", "echo", "{alarm} at {value}"]\n');
  const serve = await startServe(t, ["--config", file, "--record-dir", dir],
                                 { command: [wineRun, prefix, path.join(process.env.QM384_BIN, "qm384.exe")] });
  await until(async () => {
    const [a] = JSON.parse((await request(new URL("api/alarms", serve.url))).body).alarms;
    return a.state === "active" && a.value === values[0];
  }, "the alarm raised");
  // cmd's echo shows its command line as it came: the argument with a space, quoted.
  await until(() => serve.output().includes('qm384: alarm high command: "high at 100"'), "the command's output");
  await serve.stop();

  writeFileSync(file, alarm + 'webhook = { url = "https://hooks.lan/qm384" }\n');
  const run = spawnSync(wineRun, [prefix, path.join(process.env.QM384_BIN, "qm384.exe"), "serve", "--config", file,
                                  "--record-dir", dir], { encoding: "utf8", timeout: hangBoundMs });
  assert.equal(run.status, 2, run.stderr);
  assert.match(run.stderr, /^qm384: alarm high: this build of qm384 has no TLS library \(the Windows builds have none\)/m);
});
