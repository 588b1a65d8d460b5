// Recording from the page: a folder that fills up, a folder whose name is pointed
// elsewhere, and starts and stops that arrive together.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, readlinkSync, renameSync, symlinkSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { startBrowser } from "./browser.mjs";
import { hangBoundMs, request, startServe, startSim, tempDir, values } from "./support.mjs";

async function serving(t, dir, recordDir, interval = "20ms") {
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  // Without the history, whose file would share the folder.
  return startServe(t, ["-p", device, "--name", `${device}=sim`, "--interval", interval,
                        "--record-dir", recordDir, "--history", ""], { cwd: dir });
}

// Each on a connection of its own, so that none waits for a kept-alive one to be let go.
const change = (url, p) => request(new URL(p, url), { method: "POST",
                                                     headers: { "X-QM384-Request": "1", Connection: "close" } });
const startRecord = (url, name) => change(url, "api/record/start?name=" + encodeURIComponent(name));
const stopRecord = (url) => change(url, "api/record/stop");
const statusOf = async (url) => JSON.parse((await request(new URL("api/status", url))).body).converters[0];

// The record files that the server holds open.
function openRecords(child, folder) {
  const fds = `/proc/${child.pid}/fd`;
  return readdirSync(fds).map((fd) => {
    try {
      return readlinkSync(path.join(fds, fd));
    } catch {
      return ""; // closed meanwhile
    }
  }).filter((target) => path.dirname(target) === folder).map((target) => path.basename(target));
}

// Each line of a record is a whole row: as many columns as the header, and a line feed at the end.
function assertWholeRows(file) {
  const text = readFileSync(file, "utf8");
  assert.ok(text.endsWith("\n"), `${file} ends on a line feed`);
  const [header, ...rows] = text.slice(0, -1).split("\n");
  assert.match(header, /^time,elapsed_s,uncertainty_ms,ch1,/, file);
  const columns = header.split(",").length;
  rows.forEach((row, k) => assert.equal(row.split(",").length, columns, `${file} row ${k + 1}: ${row}`));
  return rows.length;
}

test("a full record folder stops the recording on a whole row, and the status, /metrics and stderr say why",
     async (t) => {
  const dir = tempDir(t);
  const records = path.join(dir, "records");
  mkdirSync(records);
  const mount = spawnSync("mount", ["-t", "tmpfs", "-o", "size=16k", "qm384-full", records], { encoding: "utf8" });
  if (mount.status !== 0) {
    t.skip(`a small tmpfs cannot be mounted here: ${(mount.stderr || String(mount.error)).trim()}`);
    return;
  }
  let serve;
  try {
    serve = await serving(t, dir, records, "2ms");
    // Started from the page, which then learns of the failure from the status it is sent.
    const page = await (await startBrowser(t)).newPage();
    await page.goto(serve.url.href);
    await page.$eval("#record-name", (el) => (el.value = "full.csv"));
    await page.click("#record");
    const shown = await page.waitForFunction(() => {
      const el = document.getElementById("record-state");
      return el.classList.contains("error") && el.textContent;
    }, { timeout: hangBoundMs });
    const status = await statusOf(serve.url);
    const file = path.join(records, "full-sim.csv");
    assert.equal(status.recording, null);
    assert.match(status.record_error, /full-sim\.csv.*No space left on device/);
    assert.equal(await shown.jsonValue(), status.record_error, "the page says why");

    const metrics = (await request(new URL("metrics", serve.url))).body;
    assert.match(metrics, /^qm384_record_errors_total\{converter="sim",port="[^"]*"\} 1$/m);
    const said = serve.output().split("\n").filter((line) => line.includes("full-sim.csv"));
    assert.deepEqual(said, [`qm384: ${status.record_error}`], "one line on stderr");
    assert.ok(said[0].includes(file), "naming the file");

    assert.ok(assertWholeRows(file) > 10, "rows before the folder filled up");
    assert.deepEqual(openRecords(serve.child, records), [], "the file is closed");

    // A new file gets not even its header into the full folder, and is not left there.
    assert.equal((await startRecord(serve.url, "again.csv")).status, 507);
    assert.match((await statusOf(serve.url)).record_error, /again-sim\.csv.*No space left on device/);
    assert.deepEqual(readdirSync(records), ["full-sim.csv"]);
  } finally {
    await serve?.stop();
    spawnSync("umount", ["-l", records]);
  }
});

test("the record folder is the one there at the start, whatever its name leads to later", async (t) => {
  const cases = [
    { what: "the link given is pointed at another folder",
      swap: (d) => {
        symlinkSync(d.b, d.link + ".new");
        renameSync(d.link + ".new", d.link);
      },
      landsIn: (d) => d.a },
    { what: "the folder it led to is moved away and a link to another put in its place",
      swap: (d) => {
        renameSync(d.a, d.a + ".moved");
        symlinkSync(d.b, d.a);
      },
      landsIn: (d) => d.a + ".moved" },
  ];
  for (const c of cases) {
    const dir = tempDir(t);
    const d = { a: path.join(dir, "a"), b: path.join(dir, "b"), link: path.join(dir, "records") };
    mkdirSync(d.a);
    mkdirSync(d.b);
    symlinkSync(d.a, d.link);
    const { url, stop } = await serving(t, dir, d.link);
    c.swap(d);
    assert.equal((await startRecord(url, "run.csv")).status, 200, c.what);
    await stopRecord(url);
    assert.deepEqual(readdirSync(d.b), [], c.what);
    assert.deepEqual(readdirSync(c.landsIn(d)), ["run-sim.csv"], c.what);
    await stop();
  }
});

test("starts and stops sent together leave the status saying what the recorder holds", async (t) => {
  const dir = tempDir(t);
  const records = path.join(dir, "records");
  mkdirSync(records);
  const { url, child } = await serving(t, dir, records, "5ms");
  // A stop lands in the moment between a start's opening its file and its saying so only
  // now and then: 400 pairs, two at a time, each time checked.
  for (let k = 0; k < 200; ++k) {
    await Promise.all([0, 1].flatMap((j) => [startRecord(url, `r${k}-${j}.csv`), stopRecord(url)]));
    const { recording } = await statusOf(url);
    assert.deepEqual(openRecords(child, records), recording ? [recording] : [], `round ${k}`);
  }
  await stopRecord(url);
  assert.equal((await statusOf(url)).recording, null);
  assert.deepEqual(openRecords(child, records), []);
  const files = readdirSync(records);
  assert.ok(files.length > 0, "some starts came first");
  for (const f of files) assertWholeRows(path.join(records, f));
});
