// node flood.mjs URL SLOW IDLE REPS: keeps SLOW connections sending their headers a byte
// a second and IDLE ones sending nothing (each opened again when the server closes it),
// and meanwhile times REPS page loads and /metrics scrapes, each on a connection of its
// own: "page <ms>" and "metrics <ms>" lines. The flood comes from eight loopback addresses, as
// from several hosts (the server limits connections per address), the timed requests from
// another.
import http from "node:http";
import net from "node:net";

const [url, slow, idle, reps] = process.argv.slice(2);
const u = new URL(url);
const held = [];

const floodAddress = (k) => `127.0.0.${2 + (k % 8)}`;
const timedAddress = "127.0.0.20";

function hold(first, localAddress) {
  const socket = net.connect({ host: u.hostname, port: Number(u.port), localAddress }, () => first && socket.write(first));
  socket.on("error", () => {});
  socket.on("close", () => {
    const k = held.indexOf(socket);
    if (k >= 0) held[k] = hold(first, localAddress);
  });
  return socket;
}

for (let k = 0; k < Number(slow); ++k) held.push(hold(`GET / HTTP/1.1\r\nHost: ${u.host}\r\nX-Slow: `, floodAddress(k)));
for (let k = 0; k < Number(idle); ++k) held.push(hold("", floodAddress(k)));
const trickle = setInterval(() => held.slice(0, Number(slow)).forEach((s) => s.writable && s.write("s")), 1000);

const agent = new http.Agent({ keepAlive: false });
function timed(path) {
  const start = process.hrtime.bigint();
  return new Promise((resolve, reject) => {
    http.get({ host: u.hostname, port: u.port, path, agent, localAddress: timedAddress, headers: { Host: u.host } }, (res) => {
      res.resume();
      res.on("end", () => resolve(Number(process.hrtime.bigint() - start) / 1e6));
    }).on("error", reject);
  });
}

await new Promise((r) => setTimeout(r, 2000));
for (let k = 0; k < Number(reps); ++k) {
  console.log(`page ${await timed("/")}`);
  console.log(`metrics ${await timed("/metrics")}`);
  await new Promise((r) => setTimeout(r, 20));
}
clearInterval(trickle);
held.splice(0).forEach((s) => s.destroy());
process.exit(0);
