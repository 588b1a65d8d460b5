// qm384 serve with many clients at once: slow and idle ones hold nothing that others
// need, live pages up to the limits given, one connection's requests in order, and a
// stop that waits for no client.
import assert from "node:assert/strict";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { connect, hangBoundMs, readEvents, request, startServe, startSim, statusOf, tempDir, until, values }
  from "./support.mjs";

async function served(t, args = []) {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const interval = args.includes("--interval") ? [] : ["--interval", "20ms"];
  return startServe(t, ["-p", device, ...interval, ...args], { cwd: dir });
}

const readingsOf = (events) => events.filter((e) => e.event === "reading");

// The time a child takes to exit after SIGTERM, in ms; one that hangs is killed.
function stopTime(child) {
  const start = Date.now();
  return new Promise((resolve) => {
    const hung = setTimeout(() => child.kill("SIGKILL"), hangBoundMs);
    child.on("exit", (code) => {
      clearTimeout(hung);
      resolve({ ms: Date.now() - start, code });
    });
    child.kill("SIGTERM");
  });
}

// An event stream that is opened and then left to the test; its status and a way to end it.
function openStream(url) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: url.hostname, port: url.port, path: "/api/events", headers: { Host: url.host } },
                         (res) => { res.resume(); resolve({ status: res.statusCode, close: () => req.destroy() }); });
    req.on("error", (e) => (e.code === "ECONNRESET" ? null : reject(e)));
  });
}

test("with slow-header and idle connections open, a page and /metrics are answered, and those close",
     async (t) => {
  const { url } = await served(t);
  // From addresses of their own, each within what one address may open.
  const idle = Array.from({ length: 1000 }, (_, k) => connect(url, `127.0.0.${10 + (k % 5)}`));
  const slow = Array.from({ length: 200 }, () => connect(url, "127.0.0.20"));
  await Promise.all([...idle, ...slow].map((c) => c.opened));
  t.after(() => [...idle, ...slow].forEach((c) => c.socket.destroy()));
  for (const c of slow) c.socket.write(`GET / HTTP/1.1\r\nHost: ${url.host}\r\nX-Slow: `);
  const trickle = setInterval(() => slow.forEach((c) => c.closed || c.socket.write("s")), 1000);
  t.after(() => clearInterval(trickle));

  assert.equal((await request(url)).status, 200);
  assert.equal((await request(new URL("metrics", url))).status, 200);
  // However slowly a request comes, it comes whole or its connection goes.
  await until(() => slow.every((c) => c.closed) && idle.every((c) => c.closed), "the slow and idle ones closed");
});

test("a keep-alive connection left idle is closed after a few seconds", async (t) => {
  const { url } = await served(t);
  const c = connect(url);
  await c.opened;
  c.socket.write(`GET /api/status HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`);
  await until(() => c.received.includes("\"connected\""), "the answer");
  assert.equal(c.closed, false, "kept alive");
  await until(() => c.closed, "the idle connection closed");
});

test("a few hundred pages follow the readings at once", async (t) => {
  const count = 400;
  const { url } = await served(t, ["--interval", "100ms", "--max-clients", String(count),
                                   "--max-clients-per-address", String(count)]);
  const pages = await Promise.all(Array.from({ length: count },
                                             () => readEvents(new URL("api/events", url), (e) => readingsOf(e).length >= 3)));
  for (const events of pages) {
    const seqs = readingsOf(events).map((e) => Number(e.id));
    seqs.forEach((s, k) => k && assert.equal(s, seqs[k - 1] + 1));
  }
});

test("a live page over the limits gets 503, and one is taken again when another closes", async (t) => {
  const cases = [
    { what: "--max-clients", args: ["--max-clients", "3"], allowed: 3 },
    { what: "--max-clients-per-address", args: ["--max-clients-per-address", "2"], allowed: 2 },
  ];
  for (const c of cases) {
    const { url } = await served(t, c.args);
    const open = [];
    for (let k = 0; k < c.allowed; ++k) open.push(await openStream(url));
    assert.deepEqual(open.map((s) => s.status), Array(c.allowed).fill(200), c.what);
    const over = await openStream(url);
    assert.equal(over.status, 503, c.what);
    over.close();
    assert.equal((await request(new URL("api/status", url))).status, 200, `${c.what}: the rest is served`);
    open.pop().close();
    const again = await until(async () => {
      const s = await openStream(url);
      if (s.status === 200) return s;
      s.close();
    }, `${c.what}: a stream again`);
    again.close();
    open.forEach((s) => s.close());
  }
});

test("requests sent together on one connection are all answered, in order", async (t) => {
  const { url } = await served(t);
  const c = connect(url);
  await c.opened;
  const get = (p) => `GET ${p} HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`;
  c.socket.write(get("/api/status") + get("/metrics") + get("/nothing-here") +
                 `GET /api/status HTTP/1.1\r\nHost: ${url.host}\r\nConnection: close\r\n\r\n`);
  const all = await Promise.race([c.done, new Promise((_, reject) => setTimeout(() => reject(new Error("no end")), hangBoundMs))]);
  const answers = [];
  for (let rest = all; rest;) {
    const end = rest.indexOf("\r\n\r\n");
    const head = rest.slice(0, end);
    const length = Number(head.match(/^content-length: (\d+)$/im)[1]);
    answers.push({ status: statusOf(head), body: rest.slice(end + 4, end + 4 + length) });
    rest = rest.slice(end + 4 + length);
  }
  assert.deepEqual(answers.map((a) => a.status), [200, 200, 404, 200]);
  assert.match(answers[0].body, /"connected"/);
  assert.match(answers[1].body, /^qm384_readings_total/m);
  assert.match(answers[3].body, /"connected"/);
});

test("an HTTP/1.0 client gets its event stream without chunks, and each answer closed", async (t) => {
  const { url } = await served(t);
  const stream = connect(url);
  await stream.opened;
  stream.socket.write(`GET /api/events HTTP/1.0\r\nHost: ${url.host}\r\n\r\n`);
  await until(() => (stream.received.match(/event: reading/g) || []).length >= 3, "readings");
  stream.socket.destroy();
  const [head, body] = stream.received.split("\r\n\r\n");
  assert.match(head, /^HTTP\/1\.0 200/);
  assert.doesNotMatch(head, /transfer-encoding/i);
  assert.match(body, /^retry: 1000\n\n/);
  assert.match(body, /^id: \d+\nevent: reading\ndata: \{/m);

  const plain = connect(url);
  await plain.opened;
  plain.socket.write(`GET /metrics HTTP/1.0\r\nHost: ${url.host}\r\n\r\n`);
  const answer = await plain.done;
  assert.equal(statusOf(answer), 200);
  assert.doesNotMatch(answer.split("\r\n\r\n")[0], /transfer-encoding/i);
});

test("SIGTERM ends the service whatever its clients do, the port handed back", async (t) => {
  const { child, url, output } = await served(t);
  const slow = Array.from({ length: 3 }, () => connect(url));
  const idle = Array.from({ length: 50 }, () => connect(url));
  await Promise.all([...slow, ...idle].map((c) => c.opened));
  for (const c of slow) c.socket.write(`GET / HTTP/1.1\r\nHost: ${url.host}\r\nX-Slow: `);
  const trickle = setInterval(() => slow.forEach((c) => c.closed || c.socket.write("s")), 200);
  t.after(() => clearInterval(trickle));
  const streams = await Promise.all(Array.from({ length: 5 }, () => openStream(url)));
  // One that asks for the whole history and reads none of it.
  const stuck = connect(url);
  await stuck.opened;
  stuck.socket.pause();
  for (let k = 0; k < 20; ++k) stuck.socket.write(`GET /api/history HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`);
  await new Promise((r) => setTimeout(r, 500));
  const { ms, code } = await stopTime(child);
  [...slow, ...idle, stuck].forEach((c) => c.socket.destroy());
  streams.forEach((s) => s.close());
  assert.ok(ms < hangBoundMs / 2, `${ms} ms to stop`);
  assert.equal(code, 0, output());
  // Worded as log's.
  assert.match(output(), /qm384: \S+: \d+ readings, \d+ failures, \d+ skipped slots\n/,
               "the run's totals, after the port was closed");
});

test("a port that cannot be opened: the page says it waits for the device, and SIGTERM stops it",
     async (t) => {
  for (let run = 0; run < 6; ++run) {
    const { child, url, output } = await startServe(t, ["-p", "/nonexistent/qm384"]);
    const [status] = JSON.parse((await request(new URL("api/status", url))).body).converters;
    assert.equal(status.connected, false);
    assert.equal((await request(url)).status, 200);
    await until(() => /waiting for the device/.test(output()), "the message");
    const { ms } = await stopTime(child);
    assert.ok(ms < hangBoundMs / 2, `run ${run}: ${ms} ms to stop`);
  }
});
