// Several simulated converters behind one `qm384 serve`, named and with named channels
// as a configuration file gives them: what the page tests and the screenshot share.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startServe, startSim } from "./support.mjs";

// A named channel of the configuration: value = gain * raw.
export const supply = { channel: 2, name: "supply", unit: "V", gain: 0.01, decimals: 2 };

const tomlString = (text) => JSON.stringify(text); // the basic strings of TOML are JSON's

function configText(converters, devices) {
  const lines = ["[serve]", 'record_dir = "records"', ""];
  converters.forEach((c, k) => {
    lines.push("[[converter]]", `name = ${tomlString(c.name)}`, `port = ${tomlString(devices[k])}`);
    if (c.interval) lines.push(`interval = ${tomlString(c.interval)}`);
    lines.push("");
    for (const ch of c.channels || []) {
      lines.push(`[converter.channels.${ch.channel}]`, `name = ${tomlString(ch.name)}`,
                 `unit = ${tomlString(ch.unit)}`, `scale = { gain = ${ch.gain}, offset = 0.0 }`);
      if (ch.decimals !== undefined) lines.push(`decimals = ${ch.decimals}`);
      lines.push("");
    }
  });
  return lines.join("\n");
}

// converters: [{name, sim: [qm384-sim options], interval, channels: [named channels]}], in order.
// `t` is a test context, or anything with after(fn) that runs fn at the end.
export async function serveConverters(t, dir, converters, serveOptions = []) {
  mkdirSync(path.join(dir, "records"));
  const devices = converters.map((c) => path.join(dir, c.name));
  await Promise.all(converters.map((c, k) => startSim(t, devices[k], c.sim || [])));
  const config = path.join(dir, "qm384.toml");
  writeFileSync(config, configText(converters, devices));
  const serve = await startServe(t, ["--config", config, ...serveOptions], { cwd: dir });
  return { devices, records: path.join(dir, "records"), ...serve };
}
