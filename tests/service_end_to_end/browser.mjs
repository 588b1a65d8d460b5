// Debian's chromium, headless, driven by puppeteer-core: nothing is downloaded,
// and each run has a profile of its own.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

// The page's npm packages are installed beside it, in service/web.
const puppeteer = createRequire(new URL("../../service/web/package.json", import.meta.url))("puppeteer-core");

export async function startBrowser(t) {
  const profile = mkdtempSync(path.join(tmpdir(), "qm384-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                `--user-data-dir=${profile}`];
  // Chromium's sandbox cannot run as root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true,
                                           args, defaultViewport: { width: 1200, height: 560 } });
  t.after(async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  });
  return browser;
}
