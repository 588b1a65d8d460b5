// The page's history in Chromium: 30 days from a store that the test fills (through Debian's
// sqlite3, beside the running service), drawn as hourly buckets with their min-max bands; a
// dragged span comes back finer; and back to live.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { test } from "node:test";

import { startBrowser } from "./browser.mjs";
import { hangBoundMs, request, startServe, startSim, tempDir, until, values } from "./support.mjs";

const DAY_S = 86400;

// Hourly and minute buckets of converter `name` over the 30 days before `endS` (an hour's start).
function fill(file, name, endS) {
  const columns = (prefix, value) => Array.from({ length: 8 }, (_, k) => value(k)).join(", ");
  const tier = (table, width, count) => `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT OR IGNORE INTO ${table} SELECT (SELECT id FROM converter WHERE name = '${name}'),
      (${endS} - i * ${width}) * 1000000000, ${width} * 10,
      ${columns("min", (k) => `${1000 + 100 * k} - (i % 24) * 10`)},
      ${columns("mean", (k) => `${1500 + 100 * k} + (i % 24) * 10`)},
      ${columns("max", (k) => `${2000 + 100 * k} + (i % 24) * 20`)} FROM n;`;
  const sql = ".timeout 10000\n" + tier("bucket_1h", 3600, 30 * 24) + tier("bucket_1m", 60, 30 * 24 * 60);
  const r = spawnSync("sqlite3", [file], { input: sql, encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
}

test("the page shows 30 days of the store as hourly bands, zooms into a dragged span, and goes back to live",
     async (t) => {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const serve = await startServe(t, ["-p", device, "--name", `${device}=sim`, "--record-dir", dir], { cwd: dir });
  const status = async () => JSON.parse((await request(new URL("api/status", serve.url))).body);
  await until(async () => (await status()).history.written > 0, "the store made");
  const endS = Math.floor(Date.now() / 1000 / 3600) * 3600;
  fill(path.join(dir, "history.sqlite"), "sim", endS);

  const browser = await startBrowser(t);
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  t.after(() => assert.deepEqual(errors, [], "no errors on the page"));
  await page.goto(serve.url.href);
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null);
  await page.select("#window", String(30 * DAY_S));
  const shown = await (await page.waitForFunction(() => window.qm384.shown.history, { timeout: hangBoundMs }))
    .jsonValue();
  assert.deepEqual(shown.tiers, ["1h"]);
  assert.ok(shown.rows[0] >= 30 * 24 - 1, `${shown.rows[0]} hours`);
  assert.ok(shown.to - shown.from >= 30 * DAY_S - 60);
  const chart = await page.evaluate(() => {
    const u = window.qm384.converters[0].historyChart;
    return { series: u.series.length, bands: u.bands.length, min: u.scales.x.min, max: u.scales.x.max,
             first: u.data[0][0], last: u.data[0][u.data[0].length - 1], live: window.qm384.chart.root.style.display };
  });
  assert.equal(chart.series, 1 + 8 * 3, "a line, a min and a max per channel");
  assert.equal(chart.bands, 8);
  assert.ok(chart.first <= endS - 29 * DAY_S && chart.last >= endS - 3600, JSON.stringify(chart));
  assert.equal(chart.live, "none", "the live chart is put away");
  if (process.env.QM384_SCREENSHOT) await page.screenshot({ path: process.env.QM384_SCREENSHOT });

  // A drag over half a day: minutes.
  await page.evaluate(() => {
    const u = window.qm384.converters[0].historyChart;
    const at = (s) => u.valToPos(s, "x");
    const left = at(u.scales.x.max - 14 * 3600);
    u.setSelect({ left, top: 0, width: at(u.scales.x.max - 2 * 3600) - left, height: u.bbox.height }, true);
  });
  const zoomed = await (await page.waitForFunction(
    () => window.qm384.shown.history?.tiers[0] === "1m" && window.qm384.shown.history, { timeout: hangBoundMs }))
    .jsonValue();
  assert.ok(zoomed.to - zoomed.from > 11 * 3600 && zoomed.to - zoomed.from < 13 * 3600, JSON.stringify(zoomed));

  await page.select("#window", "60");
  await page.waitForFunction(() => window.qm384.shown.history === null &&
                             window.qm384.converters[0].historyChart === null &&
                             window.qm384.chart.root.style.display === "");
});
