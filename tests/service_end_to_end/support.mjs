// What the serve tests share: the simulator and `qm384 serve` as child processes,
// each on a port of its own, and a plain HTTP client that sends exactly the
// headers it is given.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";

export const bin = process.env.QM384_BIN; // build/<preset>/bin
const simBin = process.env.QM384_SIM_BIN || bin; // the host's, for the Windows builds
export const values = [100, 200, 300, 400, 500, 600, 700, 800];

// Only to catch a hang.
export const hangBoundMs = 20000;

// What the recordings left in a record folder: its files less the history's store.
export const recordFiles = (folder) => readdirSync(folder).filter((f) => !f.startsWith("history.sqlite")).sort();

// A test's hooks run in the order they were added, so the folder's goes before the processes
// started in it have stopped: one still writing there (a serve's history) can leave it not
// empty. What is left then goes when this file's tests have all ended, with every process.
const leftOver = new Set();
process.on("exit", () => leftOver.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

export function tempDir(t) {
  const dir = mkdtempSync(path.join(tmpdir(), "qm384-serve-"));
  t.after(() => {
    try {
      rmSync(dir, { recursive: true, force: true });
    } catch {
      leftOver.add(dir);
    }
  });
  return dir;
}

// The first line of a child's stdout that matches, or a failure naming its stderr.
function firstLine(child, pattern, what) {
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what}: no start within ${hangBoundMs} ms; ${stderr}`)),
                             hangBoundMs);
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const m = line.match(pattern);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended (${code}) before it started: ${stderr}`));
    });
  });
}

function stopper(child) {
  return () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

// qm384-sim serving the device through the link `device`; it ends with the test.
export async function startSim(t, device, options = []) {
  const child = spawn(path.join(simBin, "qm384-sim"), ["--lifeline", "--link", device, ...options],
                      { stdio: ["pipe", "pipe", "pipe"] });
  const stop = stopper(child);
  t.after(stop);
  await firstLine(child, /^\/\S+$/, "qm384-sim"); // the path it serves: the link
  return { child, stop };
}

// Each serve's runtime folder of its own, so that serves of other tests do not refuse to start
// beside it, and none of them writes the machine's.
const runtimeRoot = mkdtempSync(path.join(tmpdir(), "qm384-serve-runtime-"));
process.on("exit", () => rmSync(runtimeRoot, { recursive: true, force: true }));

// The environment of `qm384 serve`: this one's, less a token it may hold, with a runtime folder
// of its own, with `env`.
export function serveEnv(env = {}) {
  const { QM384_TOKEN, RUNTIME_DIRECTORY, ...rest } = process.env;
  return { ...rest, XDG_RUNTIME_DIR: mkdtempSync(path.join(runtimeRoot, "xdg-")), ...env };
}

// `qm384 serve` on a free loopback port unless told otherwise; the URL it printed.
// `detached`: in a process group of its own, as a shell's job is.
export async function startServe(t, args, { command = [path.join(bin, "qm384")], cwd, env, detached } = {}) {
  const withListen = args.includes("--listen") ? args : [...args, "--listen", "127.0.0.1:0"];
  const child = spawn(command[0], [...command.slice(1), "serve", ...withListen],
                      { cwd, env: serveEnv(env), detached, stdio: ["ignore", "pipe", "pipe"] });
  let output = ""; // stdout and stderr, all of it
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const stop = stopper(child);
  t.after(stop);
  const [, url] = await firstLine(child, /on (https?:\/\/\S+)/, "qm384 serve");
  return { child, stop, url: new URL(url), output: () => output };
}

// One request with exactly these headers; the status, headers and body.
export function request(url, { method = "GET", headers = {} } = {}) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: u.hostname, port: u.port, path: u.pathname + u.search, method,
                               headers: { Host: u.host, ...headers }, timeout: hangBoundMs },
                             (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on("timeout", () => req.destroy(new Error(`no answer from ${url}`)));
    req.on("error", reject);
    req.end();
  });
}

// Polls until check() gives something truthy; that value.
export async function until(check, what, boundMs = hangBoundMs) {
  const end = Date.now() + boundMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`waited ${boundMs} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The server-sent events of a stream, as they arrive, until `enough` says so.
export function readEvents(url, enough) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const events = [];
    const req = http.get({ host: u.hostname, port: u.port, path: u.pathname + u.search,
                           headers: { Host: u.host } }, (res) => {
      let buffer = "";
      res.setEncoding("utf8");
      res.on("data", (d) => {
        buffer += d;
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const e = {};
          for (const line of block.split("\n")) {
            const colon = line.indexOf(":");
            if (colon > 0) e[line.slice(0, colon)] = line.slice(colon + 1).trimStart();
          }
          if (e.data) events.push(e);
        }
        if (enough(events)) {
          req.destroy();
          resolve(events);
        }
      });
    });
    req.setTimeout(hangBoundMs, () => req.destroy(new Error("the event stream stalled")));
    req.on("error", (e) => (e.code === "ECONNRESET" ? resolve(events) : reject(e)));
  });
}

// The resident memory of a process, in KiB, as the kernel counts it.
export function rssKiB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB$/m);
  return Number(m[1]);
}

// A raw TCP connection to the server of `url` (from the loopback address `from`, when given);
// what it received, and whether it has closed.
export function connect(url, from) {
  const u = new URL(url);
  const socket = net.connect({ host: u.hostname, port: Number(u.port), localAddress: from });
  const c = { socket, received: "", closed: false };
  socket.setEncoding("latin1");
  socket.on("data", (d) => (c.received += d));
  socket.on("error", () => {});
  c.done = new Promise((resolve) => socket.on("close", () => { c.closed = true; resolve(c.received); }));
  c.opened = new Promise((resolve, reject) => { socket.on("connect", resolve); socket.on("error", reject); });
  return c;
}

// Asks for the whole history from `address` until it is given (a 503 says to try again), then
// reads no more of it. { head: the first piece once given, stopped: set to ask no more, socket }.
export function historyWithheld(url, address) {
  const c = { stopped: false };
  const ask = () => {
    if (c.stopped) return;
    const socket = net.connect({ host: url.hostname, port: Number(url.port), localAddress: address });
    c.socket = socket;
    socket.on("error", () => {});
    socket.on("connect", () => socket.write(`GET /api/history HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`));
    socket.once("data", (d) => {
      if (/^HTTP\/1\.1 503 /.test(d.toString("latin1"))) return socket.destroy();
      socket.pause();
      c.head = d.toString("latin1");
    });
    socket.on("close", () => !c.head && setTimeout(ask, 500 + Math.random() * 500));
  };
  ask();
  return c;
}

// Sends `head` and then `bytes` more of `filler`, as fast as the server takes them, stopping
// when it closes; then what it answered.
export async function flood(url, head, filler, bytes) {
  const c = connect(url);
  await c.opened;
  c.socket.write(head);
  const piece = Buffer.alloc(Math.floor((1 << 20) / filler.length) * filler.length, filler);
  for (let sent = 0; sent < bytes && !c.closed && !c.socket.destroyed; sent += piece.length) {
    if (!c.socket.write(piece))
      await Promise.race([new Promise((r) => c.socket.once("drain", r)), c.done]);
  }
  c.socket.end();
  return c.done;
}

// The status code of the first answer in a raw exchange; 0 for none.
export const statusOf = (text) => Number((text.match(/^HTTP\/1\.[01] (\d{3})/) || [0, 0])[1]);

// `program` with an /etc/hosts of its own: a mount namespace for it alone. { skip } where the
// machine gives none.
export function privateHosts(dir, text, program = path.join(bin, "qm384")) {
  const hosts = path.join(dir, `hosts-${Math.random()}`);
  writeFileSync(hosts, text);
  const probe = spawnSync("unshare", ["-m", "sh", "-c", 'mount --bind "$0" /etc/hosts', hosts]);
  if (probe.status !== 0)
    return { skip: `no private mount namespace here (unshare -m, mount --bind): ${probe.stderr || probe.error}` };
  return { command: ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"', hosts, program] };
}
