// node latency.mjs URL SECONDS: one event stream of qm384 serve for SECONDS. Prints "ready" once
// it is open, then, for each reading that came after the history sent at the start, the time
// from the reading's "t" to its arrival here in ms, one a line. "t" is whole ms (rounded down), so
// each figure is up to 1 ms over.
import http from "node:http";

const [url, seconds] = process.argv.slice(2);
const u = new URL(url);
const settle = 1000; // ms: what the stream sends first is the history, not news
const now = () => performance.timeOrigin + performance.now();
const delays = [];
let opened = 0;
const req = http.get({ host: u.hostname, port: u.port, path: "/api/events",
                       headers: { Host: u.host } }, (res) => {
  if (res.statusCode !== 200) {
    console.error(`stream: ${res.statusCode}`);
    process.exit(1);
  }
  opened = now();
  console.log("ready");
  let buffer = "";
  let reading = false;
  res.setEncoding("utf8");
  res.on("data", (d) => {
    const at = now();
    buffer += d;
    for (let end; (end = buffer.indexOf("\n")) >= 0; buffer = buffer.slice(end + 1)) {
      const line = buffer.slice(0, end);
      if (line.startsWith("event: ")) reading = line === "event: reading";
      else if (reading && line.startsWith("data: ") && at - opened > settle)
        delays.push(at - JSON.parse(line.slice(6)).t);
    }
  });
});
req.on("error", (e) => {
  console.error(`stream: ${e.message}`);
  process.exit(1);
});
setTimeout(() => {
  // Out whole before the end: more than a pipe holds.
  process.stdout.write(delays.map((d) => d.toFixed(3) + "\n").join(""), () => process.exit(0));
}, Number(seconds) * 1000);
