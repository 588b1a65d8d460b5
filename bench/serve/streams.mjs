// node streams.mjs URL COUNT SECONDS: COUNT event streams of qm384 serve for SECONDS.
// Prints "ready <ns>" once all are open, then for each reading that every stream
// got, "<seq> <ns when the last one got it>", on the monotonic clock of the suite.
import http from "node:http";

const [url, count, seconds] = process.argv.slice(2);
const u = new URL(url);
const total = Number(count);
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
const got = new Map(); // seq -> [streams that got it, ns of the last]
let open = 0;
for (let k = 0; k < total; ++k) {
  const req = http.get({ host: u.hostname, port: u.port, path: "/api/events", agent,
                         headers: { Host: u.host } }, (res) => {
    if (res.statusCode !== 200) {
      console.error(`stream ${k}: ${res.statusCode}`);
      process.exit(1);
    }
    if (++open === total) console.log(`ready ${process.hrtime.bigint()}`);
    let buffer = "";
    res.setEncoding("utf8");
    res.on("data", (d) => {
      const now = process.hrtime.bigint();
      buffer += d;
      for (let end; (end = buffer.indexOf("\n")) >= 0; buffer = buffer.slice(end + 1)) {
        if (!buffer.startsWith("id: ")) continue;
        const seq = Number(buffer.slice(4, end));
        const seen = got.get(seq) || [0, 0n];
        got.set(seq, [seen[0] + 1, now]);
      }
    });
  });
  req.on("error", (e) => {
    console.error(`stream ${k}: ${e.message}`);
    process.exit(1);
  });
}
setTimeout(() => {
  for (const [seq, [n, at]] of got) if (n === total) console.log(`${seq} ${at}`);
  process.exit(0);
}, Number(seconds) * 1000);
