// qm384 serve's workers when something goes wrong with them: one stopped by a signal is shown
// stalled and started again; one started after the program's file was replaced on disk (a
// package upgrade) still runs the program the service runs.
import assert from "node:assert/strict";
import { copyFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { bin, request, startServe, startSim, tempDir, until, values } from "./support.mjs";

const getJson = async (url, p) => JSON.parse((await request(new URL(p, url))).body);
const converterOf = async (url) => (await getJson(url, "api/converters")).converters[0];

async function served(t, { command } = {}) {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const serve = await startServe(t, ["-p", device, "--interval", "50ms", "--timeout", "200ms"],
                                 { cwd: dir, ...(command ? { command } : {}) });
  await until(async () => (await converterOf(serve.url)).readings >= 3, "the first readings");
  return { dir, ...serve };
}

test("a stopped worker is shown as not connected, then ended and started again", async (t) => {
  const { url, output } = await served(t);
  const before = await converterOf(url);
  assert.ok(before.pid > 0 && before.connected, JSON.stringify(before));
  process.kill(before.pid, "SIGSTOP");
  t.after(() => { try { process.kill(before.pid, "SIGKILL"); } catch { /* gone */ } });
  await until(async () => !(await converterOf(url)).connected, "the stalled worker shown");
  assert.match(output(), new RegExp(`the worker \\(pid ${before.pid}\\) sent nothing for [0-9.]+ s: stalled`));
  const after = await until(async () => {
    const c = await converterOf(url);
    return c.pid > 0 && c.pid !== before.pid && c.connected && c.readings > before.readings && c;
  }, "a new worker reading");
  assert.equal(after.restarts, 1);
  assert.match(output(), new RegExp(`the worker \\(pid ${before.pid}\\) sent nothing for [0-9.]+ s; ended it`));
});

test("after the program's file is replaced, a worker killed is started again from the running image",
     async (t) => {
  const own = tempDir(t);
  const programs = ["qm384", "qm384-worker"].map((name) => path.join(own, name));
  for (const p of programs) copyFileSync(path.join(bin, path.basename(p)), p);
  const { url, child } = await served(t, { command: ["env", `LD_LIBRARY_PATH=${path.join(bin, "..", "lib")}`, programs[0]] });
  for (const p of programs) {
    rmSync(p);
    writeFileSync(p, "#!/bin/sh\nexit 3\n", { mode: 0o755 }); // the upgrade, as far as a worker can tell
  }
  const before = await converterOf(url);
  process.kill(before.pid, "SIGKILL");
  const after = await until(async () => {
    const c = await converterOf(url);
    return c.pid > 0 && c.pid !== before.pid && c.readings > before.readings + 2 && c;
  }, "a new worker reading");
  assert.equal(after.restarts, 1);
  assert.ok(child.pid > 0);
});
