// The page of qm384 serve in a real browser, against qm384-sim.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { startBrowser } from "./browser.mjs";
import { serveConverters, supply } from "./page-converters.mjs";
import { request, startServe, startSim, tempDir, until, values } from "./support.mjs";

const COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#17becf"];

async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.goto(url.href);
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null && window.qm384.data.t.length > 5);
  return page;
}

// Pixels of a converter's chart (the first one's unless told) in each channel's colour.
function pixelsPerChannel(page, converter = 0) {
  return page.evaluate((colours, converter) => {
    const canvas = document.querySelectorAll(".chart canvas")[converter];
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = colours.map((c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)));
    const counts = colours.map(() => 0);
    for (let p = 0; p < pixels.length; p += 4) {
      rgb.forEach(([r, g, b], k) => {
        if (Math.abs(pixels[p] - r) + Math.abs(pixels[p + 1] - g) + Math.abs(pixels[p + 2] - b) < 30) counts[k]++;
      });
    }
    return counts;
  }, COLOURS, converter);
}

// A converter's table of figures: its rows, each the channel, whether it is hidden, and the figures.
const tableRows = (page, converter = 0) => page.evaluate((converter) =>
  [...document.querySelectorAll(".figures")[converter].tBodies[0].rows].map((r) => ({
    channel: r.cells[0].textContent, off: r.className === "off",
    cells: [...r.cells].slice(1).map((c) => c.textContent) })), converter);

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
    const [time, elapsed, uncertainty, ...rest] = row.split(",");
    assert.match(time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(Number(elapsed) > previous);
    previous = Number(elapsed);
    assert.ok(Number(uncertainty) >= 0, uncertainty);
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

test("a history refused by a busy service is asked for again after its Retry-After", async (t) => {
  const browser = await startBrowser(t);
  const { url } = await servedSim(t, ["--values", values.join(",")]);
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  let asked = 0;
  page.on("request", (r) => {
    if (!r.url().includes("/api/history") || asked++ > 0) return r.continue();
    r.respond({ status: 503, headers: { "Retry-After": "1" }, contentType: "text/plain", body: "busy\n" });
  });
  await page.goto(url.href);
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null && window.qm384.data.t.length > 5);
  assert.equal(asked, 2, "refused once, then given");
});

test("times are UTC unless the user picks the browser's zone, and the page names the zone shown", async (t) => {
  const browser = await startBrowser(t);
  const { url } = await servedSim(t, ["--instant", "--values", values.join(",")]);
  const page = await browser.newPage();
  // A zone of its own, 5:45 from UTC, whatever the machine's is.
  await page.emulateTimezone("Asia/Kathmandu");
  await page.goto(url.href);
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null && window.qm384.data.t.length > 5);
  assert.equal(await page.evaluate(() => window.qm384.zone), "UTC");
  assert.equal(await page.$eval("#zone-shown", (el) => el.textContent), "times in UTC");
  // How the chart writes the time of its first point (in its legend), as minutes of the day,
  // and the time axis's label.
  const shownTime = () => page.evaluate(() => {
    const chart = window.qm384.chart;
    return { text: chart.series[0].value(chart, chart.data[0][0], 0, 0), t: chart.data[0][0],
             axis: chart.axes[0].label };
  });
  const minutes = (text) => {
    const m = text.match(/(\d+):(\d\d)(?::\d\d)?\s*(am|pm)?/i);
    assert.ok(m, `a time: ${text}`);
    const hour = m[3] ? (Number(m[1]) % 12) + (m[3].toLowerCase() === "pm" ? 12 : 0) : Number(m[1]);
    return hour * 60 + Number(m[2]);
  };
  const utc = await shownTime();
  const d = new Date(utc.t * 1000);
  assert.equal(minutes(utc.text), d.getUTCHours() * 60 + d.getUTCMinutes(), utc.text);
  assert.equal(utc.axis, "time (UTC)");
  await page.select("#zone", "local");
  // (Chromium's ICU may name it by its older spelling.)
  assert.match(await page.$eval("#zone-shown", (el) => el.textContent), /^times in Asia\/Kath?mandu$/);
  const local = await shownTime();
  assert.equal(local.t, utc.t);
  assert.equal((minutes(local.text) - minutes(utc.text) + 1440) % 1440, 5 * 60 + 45, `${utc.text} in UTC, ${local.text} there`);
  assert.match(local.axis, /^time \(Asia\/Kath?mandu\)$/);
});

// Two converters with values of their own, read at paces of their own (so that their latest
// readings are seldom of the same millisecond); the second's channel 2 named, in V.
const valuesB = values.map((v) => v + 50);
const pair = [{ name: "bench-a", sim: ["--values", values.join(",")] },
              { name: "bench-b", sim: ["--values", valuesB.join(",")], interval: "70ms", channels: [supply] }];

// What each chart shows of the time axis, and where its plot lies on the page.
const timeAxes = (page) => page.evaluate(() => window.qm384.converters.map((c) => {
  const r = c.chart.over.getBoundingClientRect();
  return { min: c.chart.scales.x.min, max: c.chart.scales.x.max, left: r.left, width: r.width };
}));

test("two converters: a chart and a table each, on one time axis, a named channel in its unit", async (t) => {
  const browser = await startBrowser(t);
  const { url } = await serveConverters(t, tempDir(t), pair);
  const page = await openPage(browser, url);
  assert.deepEqual(await page.$$eval("section.converter .name", (els) => els.map((e) => e.textContent)),
                   ["bench-a", "bench-b"]);
  await page.waitForFunction(() => window.qm384.converters.every((c) => c.data.t.length > 5));

  const [a, b] = await timeAxes(page);
  assert.deepEqual(a, b, "the same span of time, at the same place");
  assert.ok(Math.abs(a.max - a.min - 60) < 1e-6, `a minute shown: ${a.min}..${a.max}`);

  const named = (k) => k === supply.channel - 1;
  const expected = [values.map((v) => String(v)),
                    valuesB.map((v, k) => (named(k) ? (v * supply.gain).toFixed(supply.decimals) : String(v)))];
  for (const [converter, shown] of expected.entries()) {
    await until(async () => (await tableRows(page, converter)).every((r, k) => r.cells.every((c) => c === shown[k])),
                `converter ${converter + 1}'s table shows its simulator's values`);
  }
  assert.deepEqual((await tableRows(page, 1)).map((r) => r.channel),
                   ["ch1", "supply [V]", "ch3", "ch4", "ch5", "ch6", "ch7", "ch8"]);

  // The cursor over the first chart shows the readings of that moment in both legends.
  await page.select("#window", "10");
  const over = await page.$(".chart .u-over");
  const box = await over.boundingBox();
  await page.mouse.move(box.x + box.width - 5, box.y + box.height / 2);
  const legend = (converter) => page.evaluate((converter) =>
    [...document.querySelectorAll(".chart")[converter].querySelectorAll(".u-legend .u-series")].slice(1)
      .map((row) => row.querySelector(".u-label").textContent + " " + row.querySelector(".u-value").textContent),
    converter);
  const supplyShown = `supply ${(valuesB[1] * supply.gain).toFixed(supply.decimals)} V`;
  await until(async () => (await legend(1))[1] === supplyShown, "the second legend following the first chart's cursor");
  assert.deepEqual((await legend(0)).slice(0, 2), [`ch1 ${values[0]} mV`, `ch2 ${values[1]} mV`]);
  assert.equal((await legend(1))[0], `ch1 ${valuesB[0]} mV`);
});

// A named channel whose configuration gives no decimals: the page writes as many as the
// service says, the tool's default (3), not a count of its own.
test("a named channel without decimals is shown with the decimals the service gives", async (t) => {
  const current = { channel: 3, name: "current", unit: "A", gain: 0.001 };
  const browser = await startBrowser(t);
  const { url } = await serveConverters(t, tempDir(t),
                                        [{ name: "bench-a", sim: ["--values", values.join(",")], channels: [current] }]);
  const page = await openPage(browser, url);
  const expected = (values[2] * current.gain).toFixed(3);
  await until(async () => {
    const row = (await tableRows(page))[2];
    return row.cells.length > 0 && row.cells.every((c) => c === expected);
  }, `channel 3 shown as ${expected}`);
});

test("two converters: one legend, one pause and one record button act on both", async (t) => {
  const browser = await startBrowser(t);
  // The second one's signals move, so that its table shows whether it goes on.
  const { url, records } = await serveConverters(t, tempDir(t), [pair[0], { ...pair[1], sim: [] }]);
  const page = await openPage(browser, url);
  for (const converter of [0, 1]) {
    await until(async () => (await pixelsPerChannel(page, converter)).every((n) => n > 20),
                `converter ${converter + 1}'s eight series drawn`);
  }

  // Hiding channel 3 in the first legend takes it off both charts and both tables.
  await page.click(".chart .u-legend tr.u-series:nth-child(4)");
  for (const converter of [0, 1]) {
    await until(async () => (await pixelsPerChannel(page, converter))[2] === 0, `channel 3 hidden in chart ${converter + 1}`);
    const counts = await pixelsPerChannel(page, converter);
    // The others are still drawn: how many pixels a line takes depends on the fonts and the
    // values, so only that they show is the rule.
    assert.ok(counts.every((n, k) => k === 2 || n > 0), JSON.stringify(counts));
    assert.deepEqual((await tableRows(page, converter)).map((r) => r.off), [0, 1, 2, 3, 4, 5, 6, 7].map((k) => k === 2));
  }

  // Pause holds both views while the tables go on; resume catches both up.
  await page.select("#window", "10");
  await page.click("#pause");
  const held = await timeAxes(page);
  assert.deepEqual(held[0], held[1]);
  const tables = async () => JSON.stringify([await tableRows(page, 0), await tableRows(page, 1)]);
  const before = await tables();
  const counts = () => page.evaluate(() => window.qm384.converters.map((c) => c.data.t.length));
  const [na, nb] = await counts();
  await until(async () => { const [ma, mb] = await counts(); return ma > na + 3 && mb > nb + 3; },
              "readings coming in while paused");
  await until(async () => (await tables()) !== before, "the tables moving on");
  assert.deepEqual(await timeAxes(page), held);
  await page.select("#window", "60");
  const widened = await timeAxes(page);
  assert.deepEqual(widened[0], widened[1]);
  assert.equal(widened[0].max, held[0].max);
  assert.ok(Math.abs(widened[0].max - widened[0].min - 60) < 1e-6);
  await page.click("#pause");
  await until(async () => (await timeAxes(page))[0].max > held[0].max + 0.5, "the view catching up");
  const caught = await timeAxes(page);
  assert.deepEqual(caught[0], caught[1]);

  // One record button: a file for each converter, started and stopped together.
  await page.$eval("#record-name", (el) => (el.value = "run-2"));
  await page.click("#record");
  const recording = await page.waitForFunction(() => {
    const text = document.getElementById("record-state").textContent;
    return text.startsWith("recording to ") && text;
  });
  const files = (await recording.jsonValue()).slice("recording to ".length).split(", ");
  assert.deepEqual(files.sort(), ["run-2-bench-a.csv", "run-2-bench-b.csv"]);
  await new Promise((r) => setTimeout(r, 1200));
  await page.click("#record");
  await page.waitForFunction(() => document.getElementById("record-state").textContent.startsWith("saved "));
  const [a, b] = files.map((f) => readFileSync(path.join(records, f), "utf8").trim().split("\n"));
  assert.ok(a.length > 8 && b.length > 8, `${a.length} and ${b.length} lines`);
  assert.ok(b[0].includes("supply [V]"), b[0]);
});

test("two converters: each status line says its own state and its worker's restarts", async (t) => {
  const browser = await startBrowser(t);
  const { url } = await serveConverters(t, tempDir(t), [
    { name: "bench-a", sim: ["--values", values.join(",")] },
    { name: "bench-b", sim: ["--values", valuesB.join(","), "--fault", "silence", "--fault-after", "20"] },
  ], ["--interval", "50ms", "--timeout", "100ms"]);
  const page = await openPage(browser, url);
  const lines = () => page.$$eval("section.converter .status, #status", (els) =>
    els.map((e) => ({ text: e.textContent, waiting: e.classList.contains("waiting") })));
  await until(async () => {
    const [page, a, b] = await lines();
    return page.text === "2 converters · 1 connected" && page.waiting &&
           /· connected$/.test(a.text) && !a.waiting && /· failing \([1-9][0-9]* in a row\)$/.test(b.text) && b.waiting;
  }, "the first connected, the second failing");

  // The worker of the first one killed: the service starts another, and the line counts it.
  const { converters } = JSON.parse((await request(new URL("api/converters", url))).body);
  process.kill(converters[0].pid, "SIGKILL");
  await until(async () => / · 1 restart$/.test((await lines())[1].text), "the restart shown");
  await until(async () => (await lines())[1].text.includes("· connected ·"), "connected again");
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
