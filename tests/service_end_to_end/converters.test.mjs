// Several converters served by one qm384 serve, each read by a worker process of its own,
// against one qm384-sim each with values of its own.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { bin, hangBoundMs, readEvents, recordFiles, request, startServe, startSim, tempDir, until } from "./support.mjs";

const valuesOf = (k) => Array.from({ length: 8 }, (_, c) => 1000 * (k + 1) + c + 1);
const readingsOf = (events) => events.filter((e) => e.event === "reading").map((e) => JSON.parse(e.data));
const getJson = async (url, p) => JSON.parse((await request(new URL(p, url))).body);

// `count` simulators, served as bench-0, bench-1, ...
async function served(t, count, { interval = "50ms", simOptions = () => [], serveOptions = [], detached } = {}) {
  const dir = tempDir(t);
  mkdirSync(path.join(dir, "records"));
  const devices = Array.from({ length: count }, (_, k) => path.join(dir, `dev${k}`));
  const sims = [];
  for (const [k, d] of devices.entries())
    sims.push(await startSim(t, d, ["--instant", "--values", valuesOf(k).join(","), ...simOptions(k)]));
  const args = devices.flatMap((d, k) => ["-p", d, "--name", `${d}=bench-${k}`]);
  const serve = await startServe(t, [...args, "--interval", interval, "--record-dir", "records", ...serveOptions],
                                 { cwd: dir, detached });
  return { dir, devices, sims, ...serve };
}

test("three converters: each one's own readings, in /api/converters in the order given", async (t) => {
  const { url, devices, child } = await served(t, 3);
  const events = await readEvents(new URL("api/events", url), (e) => {
    const r = readingsOf(e);
    return [0, 1, 2].every((k) => r.filter((x) => x.converter === `bench-${k}`).length >= 10);
  });
  for (let k = 0; k < 3; ++k) {
    const mine = readingsOf(events).filter((r) => r.converter === `bench-${k}`);
    mine.forEach((r, j) => {
      assert.deepEqual(r.v, valuesOf(k));
      assert.ok(r.u > 0, `uncertainty ${r.u} ms`);
      if (j) assert.equal(r.seq, mine[j - 1].seq + 1);
      // Half each round trip, whatever the machine's speed: two exchanges never overlap, so
      // from one midpoint to the next lies at least half of each (printed to the microsecond).
      if (j) assert.ok(r.e - mine[j - 1].e + 2e-6 >= (r.u + mine[j - 1].u) / 1000,
                       `uncertainties ${mine[j - 1].u} and ${r.u} ms, midpoints ${mine[j - 1].e} and ${r.e} s`);
      if (j) assert.ok(r.e > mine[j - 1].e && r.t >= mine[j - 1].t, "time goes forward");
    });
  }
  // The id carries every converter's last sequence number, in the order of /api/converters.
  const last = events.filter((e) => e.event === "reading").pop();
  const ids = last.id.split(",").map(Number);
  assert.equal(ids.length, 3);

  const listed = (await getJson(url, "api/converters")).converters;
  assert.deepEqual(listed.map((c) => [c.name, c.port, c.connected, c.interval_s]),
                   devices.map((d, k) => [`bench-${k}`, d, true, 0.05]));
  const pids = listed.map((c) => c.pid);
  assert.equal(new Set(pids).size, 3);
  for (const pid of pids) {
    assert.ok(pid > 0);
    // A worker of this service: its parent is the service.
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    assert.equal(Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]), child.pid);
  }
  const status = (await getJson(url, "api/status")).converters;
  assert.deepEqual(status.map((s) => [s.converter, s.state, s.restarts]),
                   [0, 1, 2].map((k) => [`bench-${k}`, "connected", 0]));
  for (let k = 0; k < 3; ++k) {
    const h = await getJson(url, `api/history?converter=bench-${k}`);
    assert.equal(h.converter, `bench-${k}`);
    assert.equal(h.u.length, h.t.length);
    assert.deepEqual(h.v.map((column) => column[column.length - 1]), valuesOf(k));
  }
  // A stream resumed with an id goes on after each converter's own number.
  const resumed = readingsOf(await readEvents(new URL(`api/events?after=${ids.join(",")}`, url),
                                              (e) => readingsOf(e).length >= 6));
  for (let k = 0; k < 3; ++k) {
    const first = resumed.find((r) => r.converter === `bench-${k}`);
    if (first) assert.equal(first.seq, ids[k] + 1, `bench-${k}`);
  }
});

test("a worker killed is started again, and the other converter misses no slot meanwhile", async (t) => {
  const { url, output } = await served(t, 2, { interval: "100ms" });
  await until(async () => (await getJson(url, "api/status")).converters.every((s) => s.readings >= 3),
              "readings of both");
  const before = (await getJson(url, "api/converters")).converters;
  assert.ok(before.every((c) => c.pid > 0), JSON.stringify(before)); // never kill(0): the group
  const watched = readEvents(new URL("api/events", url), (e) => {
    const again = e.filter((x) => x.event === "status").map((x) => JSON.parse(x.data))
      .find((s) => s.converter === "bench-0" && s.restarts === 1 && s.state === "connected");
    return again && readingsOf(e).filter((r) => r.converter === "bench-0").length >= 3;
  });
  await new Promise((r) => setTimeout(r, 300));
  process.kill(before[0].pid, "SIGKILL");
  const events = await watched;

  const after = (await getJson(url, "api/converters")).converters;
  assert.notEqual(after[0].pid, before[0].pid);
  assert.equal(after[0].restarts, 1);
  assert.equal(after[1].pid, before[1].pid);
  assert.equal(after[1].restarts, 0);
  assert.match(output(), new RegExp(`bench-0: the worker \\(pid ${before[0].pid}\\) ended \\(signal [^)]*\\); ` +
                                    "starting it again in 0\\.25 s"));
  const other = readingsOf(events).filter((r) => r.converter === "bench-1");
  assert.ok(other.length >= 5, `${other.length} readings of bench-1`);
  other.forEach((r, j) => {
    if (!j) return;
    assert.equal(r.seq, other[j - 1].seq + 1);
    // One slot after the other: a missed one would leave twice the interval.
    assert.ok(r.e - other[j - 1].e < 0.19, `bench-1 at ${r.e} s after ${other[j - 1].e} s`);
  });
  const [, bench1] = (await getJson(url, "api/status")).converters;
  assert.equal(bench1.skipped, 0);
});

test("a converter hung up or hung, and back: the same worker waits it out, and the other reads on",
     async (t) => {
  const cases = [
    { what: "hung up", state: "waiting", error: "device-gone",
      away: (sim) => sim.stop(),
      back: (sim, device) => startSim(t, device, ["--instant", "--values", valuesOf(0).join(",")]) },
    { what: "hung (stopped)", state: "failing", error: "rx-error",
      away: (sim) => sim.child.kill("SIGSTOP"),
      back: (sim) => sim.child.kill("SIGCONT") },
  ];
  for (const c of cases) {
    const { url, devices, sims } = await served(t, 2, { serveOptions: ["--timeout", "100ms"] });
    const states = async () => (await getJson(url, "api/status")).converters;
    await until(async () => (await states()).every((s) => s.state === "connected"), "both connected");
    await c.away(sims[0]);
    const away = await until(async () => {
      const s = await states();
      return s[0].state === c.state && s;
    }, `bench-0 ${c.state}`);
    const readingsThen = away[1].readings;
    await until(async () => (await states())[1].readings >= readingsThen + 10, `${c.what}: bench-1 reading on`);
    await c.back(sims[0], devices[0]);
    const back = await until(async () => {
      const s = await states();
      return s[0].state === "connected" && s;
    }, `${c.what}: bench-0 back`);
    assert.equal(back[0].restarts, 0, `${c.what}: the worker waited for the device`);
    assert.equal(back[0].pid, away[0].pid, c.what);
    const [, other] = back;
    assert.equal(other.failures + other.skipped, 0, `${c.what}: bench-1 untouched`);
    const h = await getJson(url, "api/history?converter=bench-0");
    assert.ok(h.error.includes(c.error), `${c.what}: ${[...new Set(h.error)]}`);
    assert.deepEqual(h.v.map((column) => column[column.length - 1]), valuesOf(0), c.what);
  }
});

test("a recording makes one file per converter, from the same moment", async (t) => {
  const { dir, url } = await served(t, 2, { interval: "20ms" });
  await until(async () => (await getJson(url, "api/status")).converters.every((s) => s.readings >= 3),
              "readings of both");
  const change = (p) => request(new URL(p, url), { method: "POST", headers: { "X-QM384-Request": "1" } });
  const started = await change("api/record/start?name=run.csv");
  assert.equal(started.status, 200);
  assert.deepEqual(JSON.parse(started.body).converters.map((s) => s.recording), ["run-bench-0.csv", "run-bench-1.csv"]);
  await new Promise((r) => setTimeout(r, 500));
  await change("api/record/stop");
  const records = path.join(dir, "records");
  assert.deepEqual(recordFiles(records), ["run-bench-0.csv", "run-bench-1.csv"]);
  const firsts = [0, 1].map((k) => {
    const [header, ...rows] = readFileSync(path.join(records, `run-bench-${k}.csv`), "utf8").trim().split("\n");
    assert.match(header, /^time,elapsed_s,uncertainty_ms,ch1,/);
    assert.ok(rows.length >= 10, `${rows.length} rows`);
    for (const row of rows) assert.deepEqual(row.split(",").slice(3, 11).map(Number), valuesOf(k));
    return Number(rows[0].split(",")[1]);
  });
  // Both begin with the first slot of each after the start: within one interval of each other.
  assert.ok(Math.abs(firsts[0] - firsts[1]) < 0.02 + 0.01, `first rows at ${firsts}`);
  // A stem taken by one converter's file is refused, and leaves no file of the other.
  assert.equal((await change("api/record/start?name=run")).status, 409);
  assert.deepEqual(recordFiles(records), ["run-bench-0.csv", "run-bench-1.csv"]);
});

test("--config: -p picks converters by name or port, in its order; --interval wins over the file", async (t) => {
  const dir = tempDir(t);
  const devices = [0, 1, 2].map((k) => path.join(dir, `dev${k}`));
  for (const [k, d] of devices.entries()) await startSim(t, d, ["--instant", "--values", valuesOf(k).join(",")]);
  const file = path.join(dir, "qm384.toml");
  writeFileSync(file, `[serve]\ninterval = "200ms"\n` + devices.map((d, k) =>
    `\n[[converter]]\nname = "bench-${k}"\nport = "${d}"\n` + (k === 0 ? `interval = "20ms"\n` : "")).join(""));
  const cases = [
    { args: [], served: [["bench-0", 0.02], ["bench-1", 0.2], ["bench-2", 0.2]] },
    { args: ["-p", "bench-2", "-p", devices[0]], served: [["bench-2", 0.2], ["bench-0", 0.02]] },
    { args: ["-p", "bench-1", "--interval", "50ms"], served: [["bench-1", 0.05]] },
  ];
  for (const c of cases) {
    const serve = await startServe(t, ["--config", file, ...c.args]);
    const listed = (await getJson(serve.url, "api/converters")).converters;
    assert.deepEqual(listed.map((x) => [x.name, x.interval_s]), c.served, c.args.join(" "));
    await until(async () => (await getJson(serve.url, "api/status")).converters.every((s) => s.readings > 0),
                "readings of each");
    await serve.stop();
    assert.equal(serve.child.exitCode, 0, serve.output());
  }
  const refused = spawnSync(path.join(bin, "qm384"), ["serve", "--config", file, "-p", "bench-9"],
                            { encoding: "utf8", timeout: hangBoundMs });
  assert.equal(refused.status, 2, refused.stderr);
  assert.match(refused.stderr, /no \[\[converter\]\] has the port or name bench-9/);
});

test("Ctrl-C reaching the whole group: the service stops its workers itself and ends with 0", async (t) => {
  const { url, child, output } = await served(t, 2, { serveOptions: [], detached: true });
  await until(async () => (await getJson(url, "api/status")).converters.every((s) => s.readings >= 3),
              "readings of both");
  const ended = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  process.kill(-child.pid, "SIGINT"); // the group of the service alone, as a terminal's Ctrl-C
  assert.equal(await ended, 0, output());
  assert.doesNotMatch(output(), /starting it again/);
  assert.match(output(), /bench-0: \d+ readings/);
  assert.match(output(), /bench-1: \d+ readings/);
});

test("converters given wrongly are refused before anything starts, with exit status 2", () => {
  const cases = [
    { args: ["-p", "/dev/x1", "--name", "/dev/x2=b"], says: /no -p gives the port \/dev\/x2/ },
    { args: ["-p", "/dev/x1", "--name", "/dev/x1=Bench"], says: /converter name "Bench"/ },
    { args: ["-p", "/dev/x1", "--name", `/dev/x1=${"a".repeat(33)}`], says: /converter name/ },
    { args: ["-p", "/dev/x1", "--name", "/dev/x1"], says: /expected PORT=NAME/ },
    { args: ["-p", "/dev/x1", "-p", "/dev/x2", "--name", "/dev/x1=a", "--name", "/dev/x2=a"],
      says: /two converters are named "a"/ },
    { args: ["-p", "/dev/x1", "-p", "/dev/x1"], says: /each converter once/ },
    { args: [], says: /needs -p PORT/ },
  ];
  for (const c of cases) {
    const run = spawnSync(path.join(bin, "qm384"), ["serve", ...c.args, "--listen", "127.0.0.1:0"],
                          { encoding: "utf8", timeout: hangBoundMs });
    assert.equal(run.status, 2, `${c.args.join(" ")}: ${run.stderr}`);
    assert.match(run.stderr, c.says, c.args.join(" "));
    assert.equal(run.stdout, "", "nothing served");
  }
});
