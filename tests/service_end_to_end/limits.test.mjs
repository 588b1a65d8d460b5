// qm384 serve against requests made to exhaust it: each is refused with its status
// after the server has read about its limit, and the server's memory stays near
// what it holds idle.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { flood, recordFiles, request, rssKiB, startServe, startSim, statusOf, tempDir, values } from "./support.mjs";

const MiB = 1 << 20;
const rssSlackKiB = 16 * 1024;
const change = "X-QM384-Request: 1\r\n";

// Each: the head sent, then `bytes` of `filler`, over `connections` at once.
const cases = [
  { what: "a request line of 200 MB", head: () => "GET /", filler: "a", bytes: 200 * MiB, status: 414 },
  { what: "64 MB of 8000-byte header lines, on four connections",
    head: (h) => `GET / HTTP/1.1\r\nHost: ${h}\r\n`, filler: `X-Filler: ${"b".repeat(7988)}\r\n`,
    bytes: 64 * MiB, connections: 4, status: 431 },
  { what: "a chunked body of 64 MB",
    head: (h) => `POST /api/record/stop HTTP/1.1\r\nHost: ${h}\r\n${change}Transfer-Encoding: chunked\r\n\r\n`,
    filler: `1000\r\n${"c".repeat(4096)}\r\n`, bytes: 64 * MiB, status: 413 },
  { what: "a body of 64 MB, by its length",
    head: (h) => `POST /api/record/stop HTTP/1.1\r\nHost: ${h}\r\n${change}Content-Length: ${64 * MiB}\r\n\r\n`,
    filler: "d", bytes: 64 * MiB, status: 413 },
  { what: "a request line just over 8 KiB",
    head: (h) => `GET /?pad=${"e".repeat(8200)} HTTP/1.1\r\nHost: ${h}\r\n\r\n`, status: 414 },
  { what: "headers just over 16 KiB",
    head: (h) => `GET / HTTP/1.1\r\nHost: ${h}\r\n${`X-Pad: ${"f".repeat(1000)}\r\n`.repeat(17)}\r\n`,
    status: 431 },
  { what: "a body of 4 KiB and one byte",
    head: (h) => `POST /api/record/stop HTTP/1.1\r\nHost: ${h}\r\n${change}Content-Length: 4097\r\n\r\n${"g".repeat(4097)}`,
    status: 413 },
  { what: "a body of 4 KiB, the most there may be",
    head: (h) => `POST /api/record/stop HTTP/1.1\r\nHost: ${h}\r\n${change}Connection: close\r\nContent-Length: 4096\r\n\r\n${"g".repeat(4096)}`,
    status: 200 },
  { what: "a POST that says no length",
    head: (h) => `POST /api/record/start?name=gone.csv HTTP/1.1\r\nHost: ${h}\r\n${change}\r\n`, status: 411 },
];

test("oversized requests are refused with their status, and the memory stays put", async (t) => {
  const dir = tempDir(t);
  mkdirSync(path.join(dir, "records"));
  const device = path.join(dir, "device");
  await startSim(t, device, ["--instant", "--values", values.join(",")]);
  const { child, url } = await startServe(t, ["-p", device, "--interval", "20ms", "--record-dir", "records"],
                                          { cwd: dir });
  for (const p of ["", "api/history", "metrics", "api/status"]) await request(new URL(p, url));
  const idle = rssKiB(child.pid);
  for (const c of cases) {
    const answers = await Promise.all(Array.from({ length: c.connections || 1 },
                                                 () => flood(url, c.head(url.host), c.filler || " ", c.bytes || 0)));
    for (const a of answers) assert.equal(statusOf(a), c.status, `${c.what}: ${a.slice(0, 80)}`);
    const rss = rssKiB(child.pid);
    assert.ok(rss < idle + rssSlackKiB, `${c.what}: ${rss} KiB after, ${idle} KiB idle`);
  }
  const [status] = JSON.parse((await request(new URL("api/status", url))).body).converters;
  assert.equal(status.recording, null, "nothing recorded for a POST without its length");
  assert.deepEqual(recordFiles(path.join(dir, "records")), []);
});
