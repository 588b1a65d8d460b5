// qm384 serve over TLS with a certificate from a CA made here, fetched with curl.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { certificates } from "./certificates.mjs";
import { bin, hangBoundMs, serveEnv, startServe, startSim, tempDir, until, values } from "./support.mjs";

function curl(...args) {
  const r = spawnSync("curl", ["-s", "-i", "--max-time", String(hangBoundMs / 1000), ...args],
                      { encoding: "utf8" });
  return { status: Number((r.stdout.match(/^HTTP\/[\d.]+ (\d{3})/) || [0, 0])[1]), text: r.stdout };
}

async function simulated(t) {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  return { dir, device };
}

test("over TLS the page, its cookie and /metrics are served to a client that trusts the CA",
     async (t) => {
  const { dir, device } = await simulated(t);
  const { ca, cert, key } = certificates(dir);
  const { url, output } = await startServe(t, ["-p", device, "--listen", "0.0.0.0:0",
                                               "--tls-cert", cert, "--tls-key", key]);
  assert.equal(url.protocol, "https:");
  const token = url.searchParams.get("token");
  const page = curl("--cacert", ca, url.href);
  assert.equal(page.status, 200, page.text);
  assert.match(page.text, new RegExp(`^set-cookie: qm384_token_${url.port}=${token};.*; Secure\\r$`, "im"));
  const bare = new URL("metrics", url);
  bare.search = "";
  assert.equal(curl("--cacert", ca, "-H", `Authorization: Bearer ${token}`, bare.href).status, 200);
  assert.equal(curl("--cacert", ca, bare.href).status, 401);
  assert.equal(curl(bare.href).status, 0, "not without the CA");
  assert.equal(curl(bare.href.replace("https:", "http:")).status, 0, "no plain HTTP");
  assert.doesNotMatch(output(), /in the clear/);
});

test("a TLS key that others may read is refused; without TLS, others are told the token goes in the clear",
     async (t) => {
  const { dir, device } = await simulated(t);
  const { cert, key } = certificates(dir);
  chmodSync(key, 0o644);
  const r = spawnSync(path.join(bin, "qm384"), ["serve", "-p", device, "--listen", "127.0.0.1:0",
                                                "--tls-cert", cert, "--tls-key", key],
                      { env: serveEnv(), encoding: "utf8", timeout: hangBoundMs });
  assert.equal(r.status, 2, r.stderr);
  assert.match(r.stderr, /may be read or written by others \(mode 0644\).*chmod 600/);

  const plain = await startServe(t, ["-p", device, "--listen", "0.0.0.0:0"]);
  await until(() => /the token travels in the clear/.test(plain.output()), "the warning");
});
