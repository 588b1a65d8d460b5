// node history_flood.mjs URL PID SECONDS: for SECONDS, 1000 clients that ask for the history and
// read none of it (each asking again after a 503), and beside them 100 history requests a second
// that read theirs; meanwhile /api/status from another address every 100 ms. Prints "status <ms>"
// a line, then "rss <KiB>": the most that qm384 serve (process PID) held.
import http from "node:http";

import { historyWithheld, rssKiB } from "../../tests/service_end_to_end/support.mjs";

const [url, pid, seconds] = process.argv.slice(2);
const u = new URL(url);
const agent = new http.Agent({ keepAlive: false });

function get(path, localAddress) {
  const start = process.hrtime.bigint();
  return new Promise((resolve, reject) => {
    http.get({ host: u.hostname, port: u.port, path, agent, localAddress, headers: { Host: u.host } }, (res) => {
      res.resume();
      res.on("end", () => resolve(Number(process.hrtime.bigint() - start) / 1e6));
    }).on("error", reject);
  });
}

let most = rssKiB(pid);
const sampler = setInterval(() => (most = Math.max(most, rssKiB(pid))), 50);
const flood = Array.from({ length: 1000 }, (_, k) => historyWithheld(u, `127.0.0.${2 + (k % 4)}`));
const readers = setInterval(() => get("/api/history", "127.0.0.7").catch(() => {}), 10);
const end = Date.now() + Number(seconds) * 1000;
while (Date.now() < end) {
  console.log(`status ${await get("/api/status", "127.0.0.9")}`);
  await new Promise((r) => setTimeout(r, 100));
}
clearInterval(readers);
clearInterval(sampler);
console.log(`rss ${most}`);
flood.forEach((c) => { c.stopped = true; c.socket?.destroy(); });
process.exit(0);
