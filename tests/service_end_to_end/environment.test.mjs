// qm384 serve sets the environment only before any thread starts: a preloaded guard stops the
// tool when setenv, putenv or unsetenv come while more than one thread runs.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { bin, readEvents, startServe, startSim, tempDir, values } from "./support.mjs";

const guard = process.env.QM384_SETENV_GUARD;

// A device path reaches the library through QM384_COM0, which the tool sets.
test("serve on a device path reads with its HTTP thread running and the environment untouched",
     async (t) => {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const command = ["/usr/bin/env", `LD_PRELOAD=${guard}`, path.join(bin, "qm384")];
  const serve = await startServe(t, ["-p", device, "--interval", "20ms"], { command, cwd: dir });
  let stderr = "";
  serve.child.stderr.on("data", (d) => (stderr += d));
  const readings = (await readEvents(new URL("api/events", serve.url),
                                     (e) => e.filter((x) => x.event === "reading").length >= 5))
    .filter((e) => e.event === "reading").map((e) => JSON.parse(e.data));
  assert.ok(readings.length >= 5, `readings: ${readings.length}; ${stderr}`);
  readings.forEach((r) => assert.deepEqual(r.v, values));
  assert.equal(serve.child.exitCode, null, stderr);
  await serve.stop();
  assert.equal(serve.child.exitCode, 0, stderr);
});
