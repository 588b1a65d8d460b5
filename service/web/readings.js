// What the page holds: each converter's readings of the last hour, as uPlot's columns, and
// how a channel's value is written.
"use strict";

const CHANNELS = 8;
const KEEP_S = 3600; // the server keeps an hour; so does the page
const converters = []; // in the order of /api/converters
const byName = new Map();
const shown = { firstChartMs: null, recordErrors: new Map() };

const $ = (id) => document.getElementById(id);

// How a channel is shown: a named one in its unit with its decimals (the value the
// service scaled), any other as the raw value in mV.
function channelsOf(info) {
  const named = new Map((info.channels || []).map((c) => [c.channel, c]));
  return Array.from({ length: CHANNELS }, (_, k) => {
    const n = named.get(k + 1);
    if (!n) return { label: "ch" + (k + 1), key: null, unit: "mV", decimals: null };
    return { label: n.name, key: n.name, unit: n.unit || "", decimals: n.decimals };
  });
}

// Columns as uPlot takes them: seconds since the epoch, then one column per channel,
// null where a reading has no values (a failure, or the device gone): a gap.
function makeConverter(info) {
  const channels = channelsOf(info);
  const data = { t: [], e: [], u: [], v: channels.map(() => []), n: {}, error: [] };
  for (const ch of channels) if (ch.key) data.n[ch.key] = [];
  // What is charted: the named values in place of the raw ones. The columns are
  // changed in place, so these stay the page's arrays.
  const plotted = channels.map((ch, k) => (ch.key ? data.n[ch.key] : data.v[k]));
  return { name: info.name, info, channels, data, plotted, lastSeq: 0, chart: null,
           status: null, el: null };
}

function append(c, t, e, u, values, named, error) {
  const d = c.data;
  d.t.push(t / 1000);
  d.e.push(e);
  d.u.push(u ?? null);
  for (let k = 0; k < CHANNELS; k++) d.v[k].push(values ? values[k] : null);
  for (const key in d.n) d.n[key].push(values && named && named[key] != null ? named[key] : null);
  d.error.push(error || null);
}

// Older than the hour: dropped in batches, so that a reading costs no copy.
function trim(c) {
  const d = c.data;
  const n = d.t.length;
  if (n === 0 || d.t[0] >= d.t[n - 1] - KEEP_S - 60) return;
  let cut = 0;
  while (cut < n && d.t[cut] < d.t[n - 1] - KEEP_S) cut++;
  for (const column of [d.t, d.e, d.u, d.error, ...d.v, ...Object.values(d.n)]) column.splice(0, cut);
}

// The latest reading of any converter: the right end of the shared time axis.
function latestTime() {
  let latest = null;
  for (const c of converters) {
    const t = c.data.t;
    if (t.length && (latest === null || t[t.length - 1] > latest)) latest = t[t.length - 1];
  }
  return latest ?? Date.now() / 1000;
}

// The samples of a converter from `from` on: first index.
function firstFrom(t, from) {
  let lo = 0, hi = t.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (t[mid] < from) lo = mid + 1; else hi = mid;
  }
  return lo;
}

function formatValue(ch, v) {
  if (v == null) return "-";
  return ch.decimals === null ? String(Math.round(v * 10) / 10) : v.toFixed(ch.decimals);
}

const withUnit = (ch, v) => (v == null ? "-" : formatValue(ch, v) + (ch.unit ? " " + ch.unit : ""));

// A service busy with others' histories says when to ask again.
async function getJson(path) {
  for (;;) {
    const res = await fetch(path);
    const again = res.status === 503 && Number(res.headers.get("Retry-After"));
    if (again) {
      await new Promise((resolve) => setTimeout(resolve, again * 1000));
      continue;
    }
    if (!res.ok) throw new Error(`${path}: ${res.status} ${res.statusText}`);
    return res.json();
  }
}

function takeHistory(c, h) {
  const named = Object.keys(c.data.n);
  for (let i = 0; i < h.t.length; i++) {
    const values = h.v[0][i] === null ? null : h.v.map((column) => column[i]);
    const n = {};
    for (const key of named) n[key] = h.n && h.n[key] ? h.n[key][i] : null;
    append(c, h.t[i], h.e[i], h.u ? h.u[i] : null, values, n, h.error[i]);
  }
  c.lastSeq = h.last;
  trim(c);
}
