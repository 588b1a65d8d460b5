// QM384_BIN=$PWD/build/linux/bin node tests/service_end_to_end/page-screenshot.mjs docs/serve-two-converters.png
// The page of `qm384 serve` with two simulated converters, one with a named channel,
// in Debian's headless chromium, as a PNG 1000 px wide.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { startBrowser } from "./browser.mjs";
import { serveConverters, supply } from "./page-converters.mjs";

const [output] = process.argv.slice(2);
// The service runs in a folder of its own: the programs' folder is given whole.
if (!output || !path.isAbsolute(process.env.QM384_BIN || "")) {
  console.error("usage: QM384_BIN=$PWD/build/linux/bin node tests/service_end_to_end/page-screenshot.mjs OUTPUT.png");
  process.exit(2);
}

// What the tests' contexts do at their end, here at the script's.
const cleanups = [];
const context = { after: (fn) => cleanups.push(fn) };
const dir = mkdtempSync(path.join(tmpdir(), "qm384-screenshot-"));
try {
  const browser = await startBrowser(context);
  const { url } = await serveConverters(context, dir, [
    { name: "bench-a" }, // the simulator's moving signals
    { name: "bench-b", sim: ["--values", "150,420,730,1020,1480,2050,2600,3310"], channels: [supply] },
  ]);
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 600 });
  await page.goto(url.href);
  await page.waitForFunction(() => window.qm384.shown.firstChartMs !== null);
  await page.select("#window", "10");
  await page.waitForFunction(() => window.qm384.converters.every((c) => c.data.t.length >= 100),
                             { timeout: 30000 });
  // The cursor over the first chart: both legends show that moment's readings.
  const box = await (await page.$(".chart .u-over")).boundingBox();
  await page.mouse.move(box.x + box.width * 0.7, box.y + box.height / 2);
  await page.screenshot({ path: output, fullPage: true });
} finally {
  for (const fn of cleanups.reverse()) await fn();
  rmSync(dir, { recursive: true, force: true });
}
