// qm384.exe as a Windows service under Wine: installed and removed by qm384 service,
// started and stopped by Wine's service control manager (services.exe, which runs the
// service in the same prefix, so the simulator's dosdevices link is its COM port too),
// its page fetched from Linux.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { hangBoundMs, request, startSim, until, values } from "./support.mjs";
import { freeComNumber } from "./wine.mjs";

const wineRun = process.env.QM384_WINE_RUN;
const prefix = process.env.QM384_WINE_PREFIX;
const exe = path.join(process.env.QM384_BIN, "qm384.exe");
const log = path.join(prefix, "drive_c", "ProgramData", "qm384", "qm384-serve.log");
const scratch = mkdtempSync(path.join(tmpdir(), "qm384-service-"));

// A Windows program in the prefix, to its end: its exit status and all it said. Its output
// goes into a file of its own, as a Wine helper that it starts (services.exe) keeps its
// standard handles open long after.
let programs = 0;
function wine(args, boundMs = hangBoundMs) {
  const said = path.join(scratch, `said-${++programs}`);
  const fd = openSync(said, "w");
  try {
    const r = spawnSync(wineRun, [prefix, ...args], { stdio: ["ignore", fd, fd], timeout: boundMs });
    assert.equal(r.error, undefined, `${args.join(" ")}: ${r.error}; ${readFileSync(said, "utf8")}`);
    return { status: r.status, out: readFileSync(said, "utf8") };
  } finally {
    closeSync(fd);
  }
}
const qm384 = (...args) => wine([exe, ...args]);

// What sc query says of the service: its state and exit codes, or null when it has none.
function query(name) {
  const { out } = wine(["sc", "query", name]);
  const field = (key) => out.match(new RegExp(`${key}\\s+:\\s+(\\d+)\\s+(\\S*)`));
  const state = field("STATE");
  return state && { state: state[2], win32: Number(field("WIN32_EXIT_CODE")[1]),
                    specific: Number(field("SERVICE_EXIT_CODE")[1]) };
}

// The service's status once `done` says so of it.
const once = (name, done, what) => until(() => {
  const q = query(name);
  return q && done(q) && q;
}, `the service ${name} ${what}`);
const inState = (name, state) => once(name, (q) => q.state === state, state);

// Wine's services.exe waits only so long for a service's process to come up and then says
// the start failed, though the service goes on starting: the state tells.
function start(name) {
  const started = wine(["sc", "start", name]);
  return inState(name, "RUNNING").catch((e) => {
    throw new Error(`${e.message}; sc start said (${started.status}): ${started.out}`);
  });
}

// The address the service's last start wrote into its log.
function servedUrl() {
  const runs = readFileSync(log, "utf8").split(/^.* the service \S+ starts$/m);
  return new URL(runs[runs.length - 1].match(/ on (http:\/\/\S+)/)[1]);
}

async function assertServes(com) {
  const url = servedUrl();
  const page = await request(url);
  assert.equal(page.status, 200);
  assert.match(page.body, /uPlot\.iife\.min\.js/);
  const metrics = await until(async () => {
    const body = (await request(new URL("metrics", url))).body;
    return body.includes("qm384_channel_volts{") && body;
  }, "a reading in /metrics");
  for (const [k, v] of values.entries())
    assert.match(metrics, new RegExp(`^qm384_channel_volts\\{converter="com${com}",port="COM${com}",channel="${k + 1}"\\} ` +
                                     `${(v / 1000).toFixed(3).replace(".", "\\.")}$`, "m"));
  // The converter, read by a worker process of the service's own.
  const listed = JSON.parse((await request(new URL("api/converters", url))).body).converters;
  assert.deepEqual(listed.map((c) => [c.name, c.port, c.connected]), [[`com${com}`, String(com), true]]);
  assert.ok(listed[0].pid > 0);
}

// The port is free again: a reading of its own gets through.
function assertPortFree(com) {
  const read = qm384("read", "-p", String(com));
  assert.equal(read.status, 0, read.out);
  assert.equal(read.out.trim(), values.map((v, k) => `ch${k + 1}=${v}`).join(" "));
}

test("qm384 service under Wine", async (t) => {
  // A prefix of this test's own, made afresh: no service is left from an earlier run.
  spawnSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } });
  rmSync(prefix, { recursive: true, force: true });
  rmSync(`${prefix}.ready`, { force: true });
  assert.equal(wine(["cmd", "/c", "exit", "0"], 6 * hangBoundMs).status, 0);
  t.after(() => {
    spawnSync("wineserver", ["-k"], { env: { ...process.env, WINEPREFIX: prefix } });
    rmSync(scratch, { recursive: true, force: true });
  });
  // Wine ends the services once no other program runs in the prefix: a cmd waiting on its
  // input keeps it up.
  const keeper = spawn(wineRun, [prefix, "cmd"], { stdio: ["pipe", "ignore", "ignore"] });
  t.after(() => keeper.stdin.end());
  const com = freeComNumber();
  await startSim(t, path.join(prefix, "dosdevices", `com${com}`), ["--values", values.join(",")]);
  const name = "qm384-test";

  await t.test("serve --service outside the service manager says how it is meant", () => {
    const r = qm384("serve", "--service", name, "-p", String(com));
    assert.equal(r.status, 2);
    assert.match(r.out, /--service is for the service control manager.*qm384 service install/);
  });

  await t.test("install refuses what serve would refuse, and installs nothing", () => {
    const refusals = [
      [["-p", String(com), "--interval", "fast"], /serve would not start with these options: .*not a duration/],
      [["--listen", "127.0.0.1:0"], /serve would not start with these options: .*serve needs -p PORT/],
      [["-p", String(com), "--service", "other"], /--service is not one of the options to give/],
      [["-p", String(com), "--token", "s3cret-t0ken"], /--token would stand in the service's command line.*--token-file/],
    ];
    for (const [args, message] of refusals) {
      const r = qm384("service", "install", "--name", name, ...args);
      assert.equal(r.status, 2, r.out);
      assert.match(r.out, message);
      assert.equal(query(name), null);
    }
    const badName = qm384("service", "install", "--name", "two words", "-p", String(com));
    assert.equal(badName.status, 2);
    assert.match(badName.out, /--name: expected 1 to 80 letters, digits/);
  });

  await t.test("installed and started, it serves; sc stop hands the port back", async () => {
    const installed = qm384("service", "install", "--name", name, "-p", String(com),
                            "--listen", "127.0.0.1:0", "--interval", "50ms");
    assert.equal(installed.status, 0, installed.out);
    assert.match(installed.out, /installed the service qm384-test.*NT AUTHORITY\\LocalService/);
    assert.match(installed.out, new RegExp(`"Z:.*qm384\\.exe" serve --service ${name} -p ${com} ` +
                                           "--listen 127.0.0.1:0 --interval 50ms"));
    const again = qm384("service", "install", "--name", name, "-p", String(com));
    assert.equal(again.status, 1);
    assert.match(again.out, /a service named qm384-test is already installed/);

    await start(name);
    await assertServes(com);
    wine(["sc", "stop", name]);
    assert.deepEqual(await inState(name, "STOPPED"), { state: "STOPPED", win32: 0, specific: 0 });
    assertPortFree(com);
    assert.match(readFileSync(log, "utf8"), /the service qm384-test stops, exit status 0\n$/);
  });

  await t.test("remove stops a running service first; then it is gone", async () => {
    await start(name);
    await assertServes(com);
    const removed = qm384("service", "remove", "--name", name);
    assert.equal(removed.status, 0, removed.out);
    assert.match(removed.out, /stopping the service qm384-test\s+qm384: removed the service qm384-test/);
    assertPortFree(com);
    assert.equal(query(name), null);
    const again = qm384("service", "remove", "--name", name);
    assert.equal(again.status, 1);
    assert.match(again.out, /no service named qm384-test is installed/);
  });

  await t.test("the options reach the service as they were given", async () => {
    const args = "qm384-args";
    // Serve says which record folder it cannot find, before it listens: what it was given.
    for (const folder of ["C:\\no such\\folder", "C:\\quote\"inside", "C:\\ends in\\",
                          "C:\\two\\\\\"then a quote", ""]) {
      const installed = qm384("service", "install", "--name", args, "-p", String(com),
                              "--record-dir", folder);
      assert.equal(installed.status, 0, installed.out);
      wine(["sc", "start", args]);
      await once(args, (q) => q.state === "STOPPED" && q.win32 !== 0, "failed");
      const run = readFileSync(log, "utf8").split(/^.* the service \S+ starts$/m).pop();
      assert.ok(run.includes(`the record folder ${folder} is not there`), `${folder}: ${run}`);
      // Installed again at once: remove has waited until the manager let it go.
      assert.equal(qm384("service", "remove", "--name", args).status, 0);
    }
  });

  await t.test("a serve that cannot start stops with its exit status, service-specific", async (st) => {
    const broken = "qm384-broken";
    // An address of no machine's: serve cannot listen there.
    assert.equal(qm384("service", "install", "--name", broken, "-p", String(com),
                       "--listen", "192.0.2.1:8384").status, 0);
    st.after(() => qm384("service", "remove", "--name", broken));
    wine(["sc", "start", broken]);
    const ERROR_SERVICE_SPECIFIC_ERROR = 1066;
    assert.deepEqual(await once(broken, (q) => q.state === "STOPPED" && q.win32 !== 0, "failed"),
                     { state: "STOPPED", win32: ERROR_SERVICE_SPECIFIC_ERROR, specific: 1 });
    assert.match(readFileSync(log, "utf8"), /cannot listen on 192\.0\.2\.1:8384.*\n.*the service qm384-broken stops, exit status 1\n$/);
    assertPortFree(com);
  });
});
