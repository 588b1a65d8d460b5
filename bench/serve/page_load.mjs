// node page_load.mjs URL REPS: loads the page of qm384 serve REPS times in Debian's
// chromium and prints one line per load: "<ms to first chart> <bytes on the wire> <samples>".
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

// The page's npm packages are installed beside it, in service/web.
const puppeteer = createRequire(new URL("../../service/web/package.json", import.meta.url))("puppeteer-core");

const [url, reps = "3"] = process.argv.slice(2);
const profile = mkdtempSync(path.join(tmpdir(), "qm384-bench-chromium-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              `--user-data-dir=${profile}`];
if (process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
try {
  for (let k = 0; k < Number(reps); k++) {
    const page = await browser.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send("Network.enable");
    await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
    let bytes = 0;
    cdp.on("Network.dataReceived", (e) => (bytes += e.encodedDataLength));
    await page.goto(url);
    await page.waitForFunction(() => window.qm384 && window.qm384.shown.firstChartMs !== null,
                               { timeout: 30000 });
    const ms = await page.evaluate(() => window.qm384.shown.firstChartMs);
    console.log(`${ms.toFixed(1)} ${bytes} ${await page.evaluate(() => window.qm384.data.t.length)}`);
    await page.close();
  }
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
