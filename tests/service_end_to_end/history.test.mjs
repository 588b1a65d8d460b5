// The service's history on disk: a kill -9 loses at most the last second and leaves a sound
// file that the next start goes on with; a disk that fills stops only the history, which starts
// again by itself once there is room (the page, the status, /metrics and stderr say so). The file
// is looked at with Debian's sqlite3.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { startBrowser } from "./browser.mjs";
import { hangBoundMs, request, startServe, startSim, tempDir, until, values } from "./support.mjs";

const sqlite = (file, sql) => {
  const r = spawnSync("sqlite3", ["-readonly", file, sql], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
};
const json = async (url, p) => JSON.parse((await request(new URL(p, url))).body);

async function serving(t, dir, records) {
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  return startServe(t, ["-p", device, "--name", `${device}=sim`, "--interval", "100ms", "--record-dir", records],
                    { cwd: dir });
}

test("kill -9 loses at most the last second of the history, and the next start goes on with the file",
     async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, "history.sqlite");
  const first = await serving(t, dir, dir);
  await until(async () => (await json(first.url, "api/status")).history.written >= 30, "three seconds written");
  const before = (await json(first.url, "api/status")).converters[0];
  first.child.kill("SIGKILL");
  await new Promise((resolve) => first.child.on("exit", resolve));

  assert.equal(sqlite(file, "PRAGMA integrity_check"), "ok");
  const kept = Number(sqlite(file, "SELECT count(*) FROM raw"));
  const attempts = before.readings + before.failures;
  // 10 readings a second; the reading under way when the status was taken may have landed too.
  assert.ok(kept >= attempts - 11 && kept <= attempts + 2, `${kept} rows of ${attempts} readings`);
  const buckets = Number(sqlite(file, "SELECT sum(count) FROM bucket_1m"));
  assert.equal(buckets, Number(sqlite(file, "SELECT count(*) FROM raw WHERE status = 0")),
               "the minutes count what the raw rows hold");

  const second = await serving(t, dir, dir);
  await until(async () => (await json(second.url, "api/status")).history.written >= 10, "the next start writes");
  assert.doesNotMatch(second.output(), /moved aside/);
  const from = new Date(Date.now() - 3600e3).toISOString();
  const history = await json(second.url, `api/history?converter=sim&from=${from}&points=100000`);
  assert.equal(history.tier, "raw");
  assert.ok(history.rows.length >= kept + 10, "both runs' rows");
  assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 8].map((k) => history.rows[0][`ch${k}`]), values);
});

test("a disk that fills stops the history alone, which starts again once there is room", async (t) => {
  const dir = tempDir(t);
  const records = path.join(dir, "records");
  mkdirSync(records);
  const mount = spawnSync("mount", ["-t", "tmpfs", "-o", "size=1m", "qm384-history-full", records],
                          { encoding: "utf8" });
  if (mount.status !== 0) {
    t.skip(`a small tmpfs cannot be mounted here: ${(mount.stderr || String(mount.error)).trim()}`);
    return;
  }
  let serve;
  try {
    serve = await serving(t, dir, records);
    await until(async () => (await json(serve.url, "api/status")).history.state === "writing", "the history writes");
    // Everything that is left, taken by another file.
    const filler = path.join(records, "filler");
    let size = 1 << 20;
    while (size >= 512) {
      try {
        writeFileSync(filler, Buffer.alloc(size), { flag: "a" });
      } catch {
        size >>= 1;
      }
    }
    const stopped = await until(async () => {
      const h = (await json(serve.url, "api/status")).history;
      return h.state === "stopped" && h;
    }, "the history stops");
    assert.match(stopped.problem, /is full: the history stops until there is room/);
    const readings = (await json(serve.url, "api/status")).converters[0].readings;
    await until(async () => (await json(serve.url, "api/status")).converters[0].readings > readings + 5,
                "readings go on");
    const metrics = (await request(new URL("metrics", serve.url))).body;
    assert.match(metrics, /^qm384_history_writing 0$/m);
    assert.match(serve.output(), /history\.sqlite is full/);
    // The page says so too.
    const page = await (await startBrowser(t)).newPage();
    await page.goto(serve.url.href);
    const said = await page.waitForFunction(() => {
      const line = document.getElementById("history-state");
      return !line.hidden && line.textContent;
    }, { timeout: hangBoundMs });
    assert.equal(await said.jsonValue(), "History stopped: " + stopped.problem);

    rmSync(filler);
    await until(async () => (await json(serve.url, "api/status")).history.state === "writing", "the history resumes");
    assert.match(serve.output(), /history\.sqlite is written again/);
    const dropped = (await json(serve.url, "api/status")).history.dropped;
    assert.ok(dropped > 0, "what could not be written is counted");
    await serve.stop();
    assert.equal(sqlite(path.join(records, "history.sqlite"), "PRAGMA integrity_check"), "ok");
  } finally {
    await serve?.stop();
    spawnSync("umount", ["-l", records]);
  }
});
