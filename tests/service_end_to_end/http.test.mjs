// qm384 serve over plain HTTP, against qm384-sim: the event stream, and the access rules.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { readEvents, recordFiles, request, startServe, startSim, tempDir, until, values } from "./support.mjs";

async function served(t, serveArgs = [], opts = {}) {
  const dir = tempDir(t);
  mkdirSync(path.join(dir, "records"));
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const interval = serveArgs.includes("--interval") ? [] : ["--interval", "20ms"];
  const serve = await startServe(t, ["-p", device, "--name", `${device}=sim`, ...interval, ...serveArgs],
                                 { cwd: dir, ...opts });
  return { dir, ...serve };
}

const readingsOf = (events) => events.filter((e) => e.event === "reading").map((e) => JSON.parse(e.data));

test("the event stream carries each reading once, in order, and resumes after the last one seen",
     async (t) => {
  const { url } = await served(t);
  const first = readingsOf(await readEvents(new URL("api/events", url),
                                            (e) => readingsOf(e).length >= 40));
  first.forEach((r, k) => {
    assert.equal(r.seq, first[0].seq + k, "consecutive sequence numbers");
    assert.deepEqual(r.v, values);
    // A late slot is read at once after the one before, so two may share a millisecond.
    if (k) assert.ok(r.t >= first[k - 1].t && r.e >= first[k - 1].e, "time goes forward");
  });

  // A page that has seen up to the 10th resumes with the 11th, as EventSource does.
  const resumed = readingsOf(await readEvents(new URL(`api/events?after=${first[9].seq}`, url),
                                              (e) => readingsOf(e).length >= 5));
  assert.deepEqual(resumed.slice(0, 30).map((r) => r.seq),
                   first.slice(10, 10 + Math.min(30, resumed.length)).map((r) => r.seq));

  // The history holds the same readings.
  const h = JSON.parse((await request(new URL("api/history", url))).body);
  const at = h.t.length - (h.last - first[39].seq) - 1;
  assert.equal(h.t[at], first[39].t);
  assert.deepEqual(h.v.map((column) => column[at]), values);
});

test("each status event counts exactly the readings sent before it", async (t) => {
  // Readings back to back, and a stream that opens with a long history: a status taken
  // apart from the readings beside it would count readings that came after them.
  const { url } = await served(t, ["--interval", "0"]);
  const status = async () => JSON.parse((await request(new URL("api/status", url))).body).converters[0];
  await until(async () => (await status()).readings > 5000, "a long history");
  const events = await readEvents(new URL("api/events", url),
                                  (e) => e.filter((x) => x.event === "status").length >= 3);
  let last = 0;
  for (const e of events) {
    const d = JSON.parse(e.data);
    if (e.event === "reading") last = d.seq;
    if (e.event === "status") assert.equal(d.readings + d.failures, last, "the status' count");
  }
});

test("a listen address that others reach needs the token it prints", async (t) => {
  const { url } = await served(t, ["--listen", "0.0.0.0:0"]);
  const token = url.searchParams.get("token");
  assert.match(token, /^[0-9a-f]{32}$/);
  const bare = new URL(url);
  bare.search = "";
  const metrics = new URL("metrics", bare);
  const cases = [
    { what: "no token", url: bare, status: 401 },
    { what: "a wrong token", url: new URL("?token=" + "0".repeat(32), bare), status: 401 },
    { what: "a wrong bearer", url: metrics, headers: { Authorization: "Bearer x" }, status: 401 },
    { what: "the token", url, status: 200 },
    { what: "the bearer token", url: metrics, headers: { Authorization: `Bearer ${token}` }, status: 200 },
    { what: "the cookie", url: metrics, headers: { Cookie: `qm384_token_${url.port}=${token}` },
      status: 200 },
  ];
  for (const c of cases) {
    const res = await request(c.url, { headers: c.headers });
    assert.equal(res.status, c.status, c.what);
    if (c.status === 401) assert.doesNotMatch(res.body, new RegExp(token), c.what);
  }
  const page = await request(url);
  assert.match(page.headers["set-cookie"][0], new RegExp(`^qm384_token_${url.port}=${token};.*HttpOnly; SameSite=Strict`));
});

test("a Host that does not name the served address is refused, and no CORS header goes out",
     async (t) => {
  const { url } = await served(t);
  const port = Number(url.port);
  const cases = [
    { host: `127.0.0.1:${port}`, status: 200 },
    { host: `localhost:${port}`, status: 200 },
    { host: `evil.example:${port}`, status: 403 },
    { host: `127.0.0.1.evil.example:${port}`, status: 403 },
    { host: `127.0.0.1:${port + 1}`, status: 403 },
    { host: "127.0.0.1", status: 403 },
  ];
  for (const { host, status } of cases) {
    for (const p of ["", "metrics", "api/history"]) {
      const res = await request(new URL(p, url), { headers: { Host: host, Origin: "http://evil.example" } });
      assert.equal(res.status, status, `${host} /${p}`);
      assert.ok(!Object.keys(res.headers).some((h) => h.startsWith("access-control-")), `${host} /${p}`);
    }
  }
});

test("a record name with a folder in it is refused and writes nothing; changes come from the page only",
     async (t) => {
  const { dir, url } = await served(t, ["--record-dir", "records"]);
  const records = path.join(dir, "records");
  const start = (name, headers = { "X-QM384-Request": "1" }) =>
    request(new URL("api/record/start?name=" + encodeURIComponent(name), url), { method: "POST", headers });
  for (const name of ["../escape.csv", "a/b.csv", "/tmp/escape.csv", "..", ".", "a\\b.csv", "..csv",
                      "x..csv", "", "nul.csv", "COM1"]) {
    assert.equal((await start(name)).status, 400, JSON.stringify(name));
  }
  const origin = { "X-QM384-Request": "1", Origin: "http://evil.example" };
  assert.equal((await start("ok.csv", {})).status, 403, "without the page's header");
  assert.equal((await start("ok.csv", origin)).status, 403, "from another site");
  assert.deepEqual(recordFiles(records), [], "nothing written");
  assert.deepEqual(readdirSync(dir).sort(), ["device", "records"], "nothing written beside it");

  assert.equal((await start("ok.csv")).status, 200);
  assert.equal((await start("ok.csv")).status, 409, "already recording");
  await request(new URL("api/record/stop", url), { method: "POST", headers: { "X-QM384-Request": "1" } });
  assert.equal((await start("ok.csv")).status, 409, "never replaces a file");
  assert.deepEqual(recordFiles(records), ["ok-sim.csv"]);
});
