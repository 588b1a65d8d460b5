// node attacks.mjs URL PID: the resident memory of qm384 serve (process PID) idle, and
// after each attack that once made it grow: "<what> <KiB>" lines.
import { flood, rssKiB } from "../../tests/service_end_to_end/support.mjs";

const [url, pid] = process.argv.slice(2);
const u = new URL(url);
const MiB = 1 << 20;
const attacks = [
  { what: "request-line", head: "GET /", filler: "a", bytes: 200 * MiB, connections: 1 },
  { what: "header-lines", head: `GET / HTTP/1.1\r\nHost: ${u.host}\r\n`,
    filler: `X-Filler: ${"b".repeat(7988)}\r\n`, bytes: 64 * MiB, connections: 4 },
  { what: "chunked-body",
    head: `POST /api/record/stop HTTP/1.1\r\nHost: ${u.host}\r\nX-QM384-Request: 1\r\nTransfer-Encoding: chunked\r\n\r\n`,
    filler: `1000\r\n${"c".repeat(4096)}\r\n`, bytes: 64 * MiB, connections: 1 },
];
console.log(`idle ${rssKiB(pid)}`);
for (const a of attacks) {
  await Promise.all(Array.from({ length: a.connections }, () => flood(url, a.head, a.filler, a.bytes)));
  console.log(`${a.what} ${rssKiB(pid)}`);
}
process.exit(0);
