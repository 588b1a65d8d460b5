// The page of qm384 serve in a real browser, against qm384-sim.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { startBrowser } from "./browser.mjs";
import { startServe, startSim, tempDir, until, values } from "./support.mjs";

const COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#17becf"];

async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.goto(url.href);
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null && window.qm384.data.t.length > 5);
  return page;
}

// Pixels of the chart's canvas in each channel's colour.
function pixelsPerChannel(page) {
  return page.evaluate((colours) => {
    const canvas = document.querySelector("#chart canvas");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = colours.map((c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)));
    const counts = colours.map(() => 0);
    for (let p = 0; p < pixels.length; p += 4) {
      rgb.forEach(([r, g, b], k) => {
        if (Math.abs(pixels[p] - r) + Math.abs(pixels[p + 1] - g) + Math.abs(pixels[p + 2] - b) < 30) counts[k]++;
      });
    }
    return counts;
  }, COLOURS);
}

const tableRows = (page) => page.$$eval("#table tbody tr", (rows) =>
  rows.map((r) => ({ off: r.className === "off", cells: [...r.cells].slice(1).map((c) => c.textContent) })));

async function servedSim(t, simOptions, serveOptions = []) {
  const dir = tempDir(t);
  mkdirSync(path.join(dir, "records"));
  const device = path.join(dir, "device");
  const sim = await startSim(t, device, simOptions);
  const serve = await startServe(t, ["-p", device, "--name", `${device}=sim`, "--record-dir", "records",
                                     ...serveOptions], { cwd: dir });
  return { dir, device, sim, ...serve };
}

test("the page draws, tabulates, hides, records and reloads the simulator's readings", async (t) => {
  const browser = await startBrowser(t);
  const { dir, url } = await servedSim(t, ["--values", values.join(",")]);
  const page = await openPage(browser, url);

  await until(async () => (await pixelsPerChannel(page)).every((n) => n > 20), "eight series drawn");
  await until(async () => (await tableRows(page)).every((r, k) => r.cells.every((c) => c === String(values[k]))),
              "the table shows the simulator's values");

  // Hiding channel 3 in the legend takes its line off the chart.
  await page.click(".u-legend tr.u-series:nth-child(4)");
  await until(async () => (await pixelsPerChannel(page))[2] === 0, "channel 3 hidden");
  const counts = await pixelsPerChannel(page);
  assert.ok(counts.every((n, k) => k === 2 || n > 20), JSON.stringify(counts));
  assert.equal((await tableRows(page))[2].off, true);

  // Record for a while, into the record folder.
  await page.$eval("#record-name", (el) => (el.value = ""));
  await page.type("#record-name", "run-1.csv");
  await page.click("#record");
  await page.waitForFunction(() => document.getElementById("record-state").textContent.includes("recording to run-1-sim.csv"));
  await new Promise((r) => setTimeout(r, 1200));
  await page.click("#record");
  await page.waitForFunction(() => document.getElementById("record-state").textContent.includes("saved run-1-sim.csv"));
  const [header, ...rows] = readFileSync(path.join(dir, "records", "run-1-sim.csv"), "utf8").trim().split("\n");
  assert.equal(header, "time,elapsed_s,uncertainty_ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,error");
  assert.ok(rows.length >= 8, `${rows.length} rows`);
  let previous = 0;
  for (const row of rows) {
    const [time, elapsed, , ...rest] = row.split(",");
    assert.match(time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(Number(elapsed) > previous);
    previous = Number(elapsed);
    assert.deepEqual(rest, [...values.map(String), ""]);
  }

  // A reload shows the history at once, before any new reading.
  const before = await page.evaluate(() => window.qm384.data.t.length);
  await page.reload();
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null);
  const after = await page.evaluate(() => window.qm384.data.t.length);
  assert.ok(after >= before, `${after} samples after the reload, ${before} before`);
  await until(async () => (await pixelsPerChannel(page)).every((n) => n > 20), "the history drawn");
});

test("pause holds the view while the table goes on; resume catches up", async (t) => {
  const browser = await startBrowser(t);
  const { url } = await servedSim(t, []);
  const page = await openPage(browser, url);
  await page.select("#window", "10");
  await page.click("#pause");
  const scale = () => page.evaluate(() => [window.qm384.chart.scales.x.min, window.qm384.chart.scales.x.max]);
  const held = await scale();
  const table = JSON.stringify(await tableRows(page));
  await until(async () => JSON.stringify(await tableRows(page)) !== table, "the table moving on");
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await scale(), held);
  await page.click("#pause");
  await until(async () => (await scale())[1] > held[1] + 0.5, "the view catching up");
  const [min, max] = await scale();
  assert.ok(Math.abs(max - min - 10) < 1e-6);
});

test("a hang-up shows \"waiting for the device\" and a gap; the readings go on when it is back", async (t) => {
  const browser = await startBrowser(t);
  const { device, url } = await servedSim(t, ["--values", values.join(","), "--hangup-after", "20"],
                                          ["--interval", "50ms"]);
  const page = await openPage(browser, url);
  const status = () => page.$eval("#status", (el) => el.textContent);
  await until(async () => (await status()).includes("waiting for the device"), "waiting for the device");
  await startSim(t, device, ["--values", values.join(",")]);
  await until(async () => (await status()).includes("connected"), "connected again");
  await page.waitForFunction(() => {
    const d = window.qm384.data;
    // The failed reading of the hang-up and the device gone: no values, so a gap in the line.
    const gone = d.error.indexOf("device-gone");
    const before = d.v[0].slice(0, gone);
    return gone > 0 && d.v[0][gone] === null && before.includes(100) && d.v[0].slice(gone + 1).includes(100);
  });
});

test("a device that answers only with failures shows \"failing\", not \"connected\"", async (t) => {
  const browser = await startBrowser(t);
  const { url } = await servedSim(t, ["--values", values.join(","), "--fault", "silence", "--fault-after", "20"],
                                  ["--interval", "50ms", "--timeout", "100ms"]);
  const page = await openPage(browser, url);
  const status = () => page.$eval("#status", (el) => el.textContent);
  const shown = await until(async () => {
    const text = await status();
    return /failing \([1-9][0-9]* in a row\)/.test(text) && text;
  }, "failing");
  assert.doesNotMatch(shown, /connected/);
  assert.ok(await page.$eval("#status", (el) => el.classList.contains("waiting")));
});

test("a screenshot of the page is taken", async (t) => {
  const browser = await startBrowser(t);
  const { url } = await servedSim(t, []);
  const page = await openPage(browser, url);
  await page.select("#window", "10");
  await new Promise((r) => setTimeout(r, 6000));
  await page.screenshot({ path: process.env.QM384_SCREENSHOT, fullPage: true });
});
