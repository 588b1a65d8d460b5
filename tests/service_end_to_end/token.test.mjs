// Where qm384 serve takes its token from: a file only its owner may read, or the
// environment, so that it shows neither in process lists nor in what the server says.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { bin, hangBoundMs, request, serveEnv, startServe, startSim, tempDir, values } from "./support.mjs";

const token = "f00dfeed0123456789abcdef5a5a5a5a";

function tokenFile(dir, name, text, mode) {
  const file = path.join(dir, name);
  writeFileSync(file, text);
  chmodSync(file, mode);
  return file;
}

async function simulated(t) {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  return { dir, device };
}

test("a token from a file or from the environment guards the server and shows nowhere",
     async (t) => {
  const { dir, device } = await simulated(t);
  const cases = [
    { what: "a file", args: ["--token-file", tokenFile(dir, "token", token + "\n", 0o600)] },
    { what: "a file without its newline",
      args: ["--token-file", tokenFile(dir, "bare", token, 0o400)] },
    { what: "the environment", args: [], env: { QM384_TOKEN: token } },
    { what: "a file, over the environment", args: ["--token-file", path.join(dir, "token")],
      env: { QM384_TOKEN: "another0token" }, refused: "another0token" },
  ];
  for (const c of cases) {
    const serve = await startServe(t, ["-p", device, ...c.args], { env: c.env });
    const metrics = new URL("metrics", serve.url);
    const status = async (headers) => (await request(metrics, { headers })).status;
    assert.equal(await status({}), 401, `${c.what}: no token`);
    assert.equal(await status({ Authorization: `Bearer ${token}` }), 200, `${c.what}: the token`);
    if (c.refused)
      assert.equal(await status({ Authorization: `Bearer ${c.refused}` }), 401, `${c.what}: the other`);
    const cmdline = readFileSync(`/proc/${serve.child.pid}/cmdline`, "utf8");
    assert.match(cmdline, /serve/, `${c.what}: the service's own command line`);
    assert.doesNotMatch(cmdline, new RegExp(token), `${c.what}: in the command line`);
    await serve.stop();
    assert.doesNotMatch(serve.output(), new RegExp(token), `${c.what}: in what it printed`);
  }
});

test("a token file that others may read, or that holds no single token, is refused", (t) => {
  const dir = tempDir(t);
  mkdirSync(path.join(dir, "folder"), { mode: 0o700 });
  const cases = [
    { what: "mode 0644", file: tokenFile(dir, "shared", token + "\n", 0o644), says: /mode 0644.*chmod 600/ },
    { what: "mode 0620", file: tokenFile(dir, "group", token + "\n", 0o620), says: /mode 0620/ },
    { what: "a folder", file: path.join(dir, "folder"), says: /not a regular file/ },
    { what: "an empty file", file: tokenFile(dir, "empty", "\n", 0o600), says: /is empty/ },
    { what: "two lines", file: tokenFile(dir, "two", `${token}\n${token}\n`, 0o600),
      says: /more than one line/ },
    { what: "a token with a space", file: tokenFile(dir, "space", `${token} x\n`, 0o600),
      says: /only letters, digits/ },
    { what: "no such file", file: path.join(dir, "missing"), says: /cannot read/ },
    { what: "with --token as well", file: tokenFile(dir, "both", token + "\n", 0o600),
      extra: ["--token", token], says: /excludes/ },
  ];
  for (const c of cases) {
    const run = spawnSync(path.join(bin, "qm384"),
                          ["serve", "-p", path.join(dir, "device"), "--listen", "127.0.0.1:0",
                           "--token-file", c.file, ...(c.extra || [])],
                          { env: serveEnv(), encoding: "utf8", timeout: hangBoundMs });
    assert.equal(run.status, 2, `${c.what}: ${run.stderr}`);
    assert.match(run.stderr, c.says, c.what);
    if (!c.extra) assert.ok(run.stderr.includes(c.file), `${c.what}: names the file: ${run.stderr}`);
    assert.doesNotMatch(run.stderr + run.stdout, new RegExp(token), `${c.what}: shows the token`);
  }
});
