// Who may use qm384 serve, end to end: Host names against a server on every
// address, and the token decided by the address the socket got, not by its name.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { privateHosts, request, startServe, startSim, tempDir, values } from "./support.mjs";

async function simulated(t) {
  const dir = tempDir(t);
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  return { dir, device };
}

test("on every address, a Host is an IP address or a name given, however hex it looks", async (t) => {
  const { device } = await simulated(t);
  const { url } = await startServe(t, ["-p", device, "--listen", "0.0.0.0:0", "--host-name", "lab.example"]);
  const token = url.searchParams.get("token");
  const port = url.port;
  const cases = [
    { host: `127.0.0.1:${port}`, status: 200 },
    { host: `lab.example:${port}`, status: 200 },
    { host: `LAB.example:${port}`, status: 200 },
    { host: `cafe.be:${port}`, status: 403 },
    { host: `deadbeef.cafe:${port}`, status: 403 },
    { host: `abc:${port}`, status: 403 },
    { host: `127.1:${port}`, status: 403 },
    { host: `[cafe.be]:${port}`, status: 403 },
    { host: `localhost:${port}`, status: 403 },
  ];
  const metrics = new URL(`metrics?token=${token}`, url);
  const change = new URL(`api/record/stop?token=${token}`, url);
  for (const { host, status } of cases) {
    const get = await request(metrics, { headers: { Host: host } });
    assert.equal(get.status, status, `Host: ${host}`);
    const post = await request(change, { method: "POST",
                                         headers: { Origin: `http://${host}`, "X-QM384-Request": "1" } });
    assert.equal(post.status, status, `Origin: http://${host}`);
  }
});

test("a name that reads like loopback but binds every address needs the token", async (t) => {
  const { dir, device } = await simulated(t);
  const hosts = privateHosts(dir, "0.0.0.0 127.lab\n");
  if (hosts.skip) return t.skip(hosts.skip);
  const { url } = await startServe(t, ["-p", device, "--listen", "127.lab:0"], { command: hosts.command });
  const token = url.searchParams.get("token");
  assert.match(token ?? "", /^[0-9a-f]{32}$/, `the address printed: ${url}`);
  const bare = `http://127.0.0.1:${url.port}/metrics`;
  for (const host of [`127.lab:${url.port}`, `127.0.0.1:${url.port}`]) {
    assert.equal((await request(bare, { headers: { Host: host } })).status, 401, `Host: ${host}`);
    assert.equal((await request(bare, { headers: { Host: host, Authorization: `Bearer ${token}` } })).status,
                 200, `Host: ${host}, with the token`);
  }
});
