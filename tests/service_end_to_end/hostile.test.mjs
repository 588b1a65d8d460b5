// qm384 serve against one address that takes all it can: its connections and TLS handshakes
// beyond its share are closed at once and another address is still answered; clients that ask
// for the history and do not read it cannot make the service big or slow; the descriptor
// limit is raised at start; HEAD of the event stream ends.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { certificates } from "./certificates.mjs";
import { bin, connect, hangBoundMs, historyWithheld, request, rssKiB, startServe, startSim, tempDir, until, values }
  from "./support.mjs";

// Generous for a loaded machine; today's faults took many seconds or for ever.
const answeredWithinMs = 2000;
const perAddress = 256;
const handshakesPerAddress = 8;
const MiB = 1 << 20;

async function served(t, args = [], options = {}) {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const interval = args.includes("--interval") ? [] : ["--interval", "20ms"];
  // Its history store in the test's folder.
  return { dir, ...(await startServe(t, ["-p", device, ...interval, ...args], { cwd: dir, ...options })) };
}

// Raw connections from one loopback address, all open (or closed by the server) before it returns.
async function connectionsFrom(url, address, count) {
  const all = Array.from({ length: count }, () => connect(url, address));
  await Promise.all(all.map((c) => c.opened));
  return all;
}

function statusFrom(url, address) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: url.hostname, port: url.port, path: "/api/status", localAddress: address,
                           headers: { Host: url.host }, timeout: answeredWithinMs },
                         (res) => { res.resume(); res.on("end", () => resolve(res.statusCode)); });
    req.on("timeout", () => req.destroy(new Error(`${address} was not answered within ${answeredWithinMs} ms`)));
    req.on("error", reject);
  });
}

test("connections from one address beyond its share are closed at once; another address is answered",
     async (t) => {
  const { url } = await served(t);
  const flood = await connectionsFrom(url, "127.0.0.2", perAddress + 44);
  t.after(() => flood.forEach((c) => c.socket.destroy()));
  await until(() => flood.filter((c) => c.closed).length >= 44, "the connections beyond the share closed");
  assert.equal(flood.filter((c) => !c.closed).length, perAddress);
  assert.equal(await statusFrom(url, "127.0.0.3"), 200);
  assert.equal(await statusFrom(url, "127.0.0.2").catch(() => 0), 0, "nothing more for the full address");
});

test("TLS handshakes under way from one address are bounded; another address is answered", async (t) => {
  const dir = tempDir(t);
  const { ca, cert, key } = certificates(dir);
  const { url } = await served(t, ["--tls-cert", cert, "--tls-key", key]);
  // Connected, and no ClientHello: each is a handshake under way until its time-out.
  const stalled = await connectionsFrom(url, "127.0.0.2", 40);
  t.after(() => stalled.forEach((c) => c.socket.destroy()));
  await until(() => stalled.filter((c) => c.closed).length >= 40 - handshakesPerAddress, "the extra ones closed");
  assert.equal(stalled.filter((c) => !c.closed).length, handshakesPerAddress);
  const bare = new URL("api/status", url);
  const r = spawnSync("curl", ["-s", "-o", "/dev/null", "-w", "%{http_code}", "--interface", "127.0.0.3",
                               "--max-time", String(answeredWithinMs / 1000), "--cacert", ca,
                               "-H", `Authorization: Bearer ${url.searchParams.get("token")}`, bare.href],
                      { encoding: "utf8" });
  assert.equal(r.stdout, "200", r.stderr);
});

// The whole history, read a piece at a time with a pause between: a slow client that reads.
// { started: once its first piece came, done: its status, length and Content-Length }.
function historySlowly(url, address) {
  let started;
  const done = new Promise((resolve, reject) => {
    const req = http.get({ host: url.hostname, port: url.port, path: "/api/history", localAddress: address,
                           headers: { Host: url.host } }, (res) => {
      let length = 0;
      res.on("data", (d) => {
        if (length === 0) started();
        length += d.length;
        res.pause();
        setTimeout(() => res.resume(), 100);
      });
      res.on("end", () => resolve({ status: res.statusCode, length, expected: Number(res.headers["content-length"]) }));
      res.on("aborted", () => reject(new Error(`the reader was cut off after ${length} bytes`)));
    });
    req.setTimeout(hangBoundMs, () => req.destroy(new Error("the reader stalled")));
    req.on("error", reject);
  });
  return { started: new Promise((resolve) => (started = resolve)), done };
}

test("clients that ask for the history and do not read it cannot make the service big or slow; one that reads gets it whole",
     async (t) => {
  // Under the address sanitizer, freed bodies wait in its quarantine: not the service's memory.
  const asan = [process.env.ASAN_OPTIONS, "quarantine_size_mb=0"].filter(Boolean).join(":");
  const { url, child } = await served(t, ["--interval", "0"], { env: { ASAN_OPTIONS: asan } });
  const status = new URL("api/status", url);
  await until(async () => JSON.parse((await request(status)).body).converters[0].readings > 40000,
              "an hour's ring of readings");
  const body = (await request(new URL("api/history", url))).body.length;
  assert.ok(body > 2 * MiB, `a history of ${body} bytes`);
  const idle = rssKiB(child.pid);

  // Taking its history a piece every 100 ms all through the flood's first seconds.
  const reader = historySlowly(url, "127.0.0.7");
  await reader.started;
  const flood = [];
  for (let k = 0; k < 1000; ++k) flood.push(historyWithheld(url, `127.0.0.${2 + (k % 4)}`));
  t.after(() => flood.forEach((c) => { c.stopped = true; c.socket?.destroy(); }));
  let most = idle;
  const sampler = setInterval(() => (most = Math.max(most, rssKiB(child.pid))), 50);
  t.after(() => clearInterval(sampler));
  const end = Date.now() + 10000;
  while (Date.now() < end) {
    assert.equal(await statusFrom(url, "127.0.0.9"), 200);
    await new Promise((r) => setTimeout(r, 200));
  }
  clearInterval(sampler);
  const withheld = flood.filter((c) => c.head).length;
  assert.ok(most < 200 * 1024, `${Math.round(most / 1024)} MiB at most while ${withheld} withheld their history`);
  assert.ok(withheld * body > 64 * MiB, `only ${withheld} clients were given a history: less than the budget holds`);
  const got = await reader.done;
  assert.deepEqual([got.status, got.length], [200, got.expected], "the slow reader's history, whole");

  flood.forEach((c) => { c.stopped = true; c.socket?.destroy(); });
  await until(() => rssKiB(child.pid) < idle + 32 * 1024, "the memory given back");
});

test("HEAD of the event stream gets its headers and no body, and ends", async (t) => {
  const { url } = await served(t);
  for (const version of ["1.1", "1.0"]) {
    const c = connect(url);
    await c.opened;
    c.socket.write(`HEAD /api/events HTTP/${version}\r\nHost: ${url.host}\r\n\r\n`);
    await until(() => c.closed, `the HEAD of HTTP/${version} ended`);
    const [head, ...after] = c.received.split("\r\n\r\n");
    assert.match(head, /^HTTP\/1\.[01] 200 /, version);
    assert.match(head, /^content-type: text\/event-stream/im, version);
    assert.deepEqual(after, [""], `no body after the headers (HTTP/${version})`);
  }
});

test("the soft descriptor limit is raised to the hard one at start", async (t) => {
  const { child } = await served(t, [], { command: ["prlimit", "--nofile=1024:8192", "--", path.join(bin, "qm384")] });
  const limits = readFileSync(`/proc/${child.pid}/limits`, "utf8");
  assert.match(limits, /^Max open files\s+8192\s+8192\s+files/m);
});
