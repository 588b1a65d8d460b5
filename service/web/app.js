// The page of qm384 serve: the converters from /api/converters, each one's last hour
// from /api/history, then every reading from the one /api/events stream. One strip chart
// (uPlot) per converter, stacked on one time axis, and a table of the window's figures.
"use strict";

const CHANNELS = 8;
const KEEP_S = 3600; // the server keeps an hour; so does the page
const COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                 "#9467bd", "#8c564b", "#e377c2", "#17becf"];
const AXIS_SIZE = 60;
const AXIS_LABEL_SIZE = 30;
const AXIS_SPACE = AXIS_SIZE + AXIS_LABEL_SIZE; // what a y axis takes beside the plot
const SYNC_KEY = "qm384";

const converters = []; // in the order of /api/converters
const byName = new Map();
let paused = false;
let windowS = 60;
let held = null; // the view while paused: {min, max}, the same for every chart
let drawPending = false;
let tableDrawn = 0;
const shown = { firstChartMs: null, recordErrors: new Map() };

const $ = (id) => document.getElementById(id);

// How a channel is shown: a named one in its unit with its decimals (the value the
// service scaled), any other as the raw value in mV.
function channelsOf(info) {
  const named = new Map((info.channels || []).map((c) => [c.channel, c]));
  return Array.from({ length: CHANNELS }, (_, k) => {
    const n = named.get(k + 1);
    if (!n) return { label: "ch" + (k + 1), key: null, unit: "mV", decimals: null };
    return { label: n.name, key: n.name, unit: n.unit || "", decimals: n.decimals ?? 2 };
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

function view() {
  if (held) return held;
  const end = latestTime();
  return { min: end - windowS, max: end };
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

// The y scales of a converter: one per unit, mV first; the first on the left, the others right.
function unitsOf(c) {
  const units = [];
  for (const ch of c.channels) if (!units.includes(ch.unit)) units.push(ch.unit);
  return units.sort((a, b) => (b === "mV") - (a === "mV"));
}

function axisLabel(c, unit) {
  if (unit === "mV" && c.channels.some((ch) => !ch.key)) return "mV";
  const names = c.channels.filter((ch) => ch.unit === unit).map((ch) => ch.label).join(", ");
  return unit ? `${names} (${unit})` : names;
}

const chartHeight = () => (converters.length > 1 ? 280 : 420);

// Every chart leaves room for as many right-hand axes as the one with the most,
// so that their plots, and so their time axes, line up.
function makeChart(c, rightAxes) {
  const el = c.el.querySelector(".chart");
  const units = unitsOf(c);
  const scaleOf = (unit) => "y:" + unit;
  const series = [{}];
  c.channels.forEach((ch, k) => {
    series.push({ label: ch.label, stroke: COLOURS[k], width: 1.5, spanGaps: false,
                  scale: scaleOf(ch.unit), value: (u, v) => withUnit(ch, v) });
  });
  const axes = [{}, ...units.map((unit, i) => ({
    scale: scaleOf(unit), label: axisLabel(c, unit), size: AXIS_SIZE, labelSize: AXIS_LABEL_SIZE, side: i === 0 ? 3 : 1,
    grid: { show: i === 0 },
  }))];
  const spare = rightAxes - (units.length - 1);
  c.chart = new uPlot({
    width: Math.max(320, el.clientWidth),
    height: chartHeight(),
    padding: [null, spare > 0 ? spare * AXIS_SPACE : rightAxes ? 0 : 16, null, null],
    series,
    scales: { x: { time: true } },
    axes,
    legend: { live: true },
    cursor: { sync: { key: SYNC_KEY, setSeries: true, scales: ["x", null] } },
    hooks: {
      draw: [() => {
        if (shown.firstChartMs === null) shown.firstChartMs = performance.now();
      }],
      setSeries: [() => drawTable(c)],
    },
  }, [c.data.t, ...c.plotted], el);
  new ResizeObserver(() => c.chart.setSize({ width: Math.max(320, el.clientWidth), height: chartHeight() }))
    .observe(el);
}

function drawCharts() {
  drawPending = false;
  const { min, max } = view();
  for (const c of converters) {
    if (!paused) {
      c.chart.batch(() => {
        c.chart.setData([c.data.t, ...c.plotted], false);
        c.chart.setScale("x", { min, max });
      });
    }
  }
  drawTables(false);
}

function scheduleDraw() {
  if (!drawPending) {
    drawPending = true;
    requestAnimationFrame(drawCharts);
  }
}

function drawTables(force) {
  const now = performance.now();
  if (!force && now - tableDrawn < 200) return;
  tableDrawn = now;
  for (const c of converters) drawTable(c);
}

// Latest value, and min, max and mean over the window, for each channel.
function drawTable(c) {
  const body = c.el.querySelector(".figures").tBodies[0];
  const from = firstFrom(c.data.t, latestTime() - windowS);
  c.channels.forEach((ch, k) => {
    const column = c.plotted[k];
    let min = null, max = null, sum = 0, count = 0;
    for (let i = from; i < column.length; i++) {
      const v = column[i];
      if (v == null) continue;
      if (min === null || v < min) min = v;
      if (max === null || v > max) max = v;
      sum += v;
      count++;
    }
    const latest = column.length ? column[column.length - 1] : null;
    const row = body.rows[k];
    row.className = c.chart && !c.chart.series[k + 1].show ? "off" : "";
    row.cells[1].textContent = formatValue(ch, latest);
    row.cells[2].textContent = formatValue(ch, min);
    row.cells[3].textContent = formatValue(ch, max);
    row.cells[4].textContent = count ? formatValue(ch, sum / count) : "-";
  });
}

// A converter's part of the page: a title with its status line, the chart, the table.
function makeSection(c) {
  const section = $("converter").content.firstElementChild.cloneNode(true);
  section.dataset.converter = c.name;
  section.querySelector(".name").textContent = c.name;
  const body = section.querySelector("tbody");
  c.channels.forEach((ch, k) => {
    const row = body.insertRow();
    const name = row.insertCell();
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = COLOURS[k];
    name.append(swatch, ch.key ? (ch.unit ? `${ch.label} [${ch.unit}]` : ch.label) : ch.label);
    for (let i = 0; i < 4; i++) row.insertCell().textContent = "-";
  });
  $("converters").append(section);
  c.el = section;
}

// Reached from another machine over plain HTTP: whoever sees the traffic sees the token.
const inTheClear = location.protocol === "http:" &&
                   !["127.0.0.1", "localhost", "[::1]"].includes(location.hostname);
const clearWarning = inTheClear ? " · no TLS: the token travels in the clear" : "";

function statusText(c, s) {
  const state = { connected: "connected", waiting: "waiting for the device",
                  failing: `failing (${s.consecutive_failures} in a row)` }[s.state];
  const device = s.device && s.device !== s.port ? ` (${s.device})` : "";
  const restarts = s.restarts ?? c.info.restarts ?? 0;
  let text = `${s.port}${device} · ${s.rate.toFixed(1)} readings/s · ${s.failures} failures · ${state}`;
  if (restarts > 0) text += ` · ${restarts} restart${restarts === 1 ? "" : "s"}`;
  if (converters.length > 1 && s.recording) text += " · recording to " + s.recording;
  return text;
}

// With one converter its status is the page's; with several each has its own line
// and the page's counts them.
function showStatus(c, s) {
  c.status = s;
  const line = converters.length > 1 ? c.el.querySelector(".status") : $("status");
  line.textContent = statusText(c, s) + (converters.length > 1 ? "" : clearWarning);
  line.classList.toggle("waiting", s.state !== "connected");
  if (converters.length > 1) {
    const known = converters.filter((k) => k.status);
    const up = known.filter((k) => k.status.state === "connected").length;
    $("status").textContent = `${converters.length} converters · ${up} connected` + clearWarning;
    $("status").classList.toggle("waiting", up < converters.length);
  }
  showRecording(c, s);
}

function recordingFiles() {
  return converters.filter((c) => c.status && c.status.recording).map((c) => c.status.recording);
}

function showRecording(c, s) {
  const files = recordingFiles();
  $("record").textContent = files.length ? "Stop recording" : "Record";
  $("record-name").disabled = files.length > 0;
  // A failure is shown once, when it is new, and stays while the other converters record;
  // later messages of the page stay too.
  const fresh = s.record_error && s.record_error !== shown.recordErrors.get(c.name);
  shown.recordErrors.set(c.name, s.record_error);
  if (fresh) setRecordState(s.record_error, true);
  else if (files.length && !$("record-state").classList.contains("error")) {
    setRecordState("recording to " + files.join(", "), false);
  }
}

function setRecordState(text, failed) {
  const el = $("record-state");
  el.textContent = text;
  el.classList.toggle("error", failed);
}

// A status of the service: one converter's (it names it), or all of them.
function showStatuses(body) {
  for (const s of body.converters || [body]) {
    const c = byName.get(s.converter);
    if (c) showStatus(c, s);
  }
}

function connect() {
  const events = new EventSource("api/events?after=" + converters.map((c) => c.lastSeq).join(","));
  events.addEventListener("reading", (m) => {
    const r = JSON.parse(m.data);
    const c = byName.get(r.converter);
    if (!c || r.seq <= c.lastSeq) return;
    c.lastSeq = r.seq;
    append(c, r.t, r.e, r.u, r.v, r.n, r.error);
    trim(c);
    scheduleDraw();
  });
  events.addEventListener("status", (m) => showStatuses(JSON.parse(m.data)));
  events.onerror = () => {
    $("status").textContent = "lost the connection to qm384 serve; trying again";
    $("status").classList.add("waiting");
    // A refusal (503: as many pages as the server serves) ends an EventSource for good.
    if (events.readyState === EventSource.CLOSED) setTimeout(connect, 5000);
  };
}

async function post(path) {
  const res = await fetch(path, { method: "POST", headers: { "X-QM384-Request": "1" } });
  const body = await res.json();
  if (!res.ok) throw new Error(body.error || res.statusText);
  return body;
}

// One button for all converters: the service records each into a file of its own.
async function toggleRecord() {
  try {
    const files = recordingFiles();
    if (files.length) {
      showStatuses(await post("api/record/stop"));
      setRecordState("saved " + files.join(", "), false);
    } else {
      const name = $("record-name").value.trim();
      setRecordState("", false);
      showStatuses(await post("api/record/start?name=" + encodeURIComponent(name)));
    }
  } catch (e) {
    setRecordState(e.message, true);
  }
}

// A converter's readings in view as CSV, in the columns of `qm384 log`.
function windowCsv(c) {
  const { min: from, max: to } = view();
  const d = c.data;
  const named = c.channels.filter((ch) => ch.key);
  const header = ["time", "elapsed_s", "uncertainty_ms", ...d.v.map((_, k) => "ch" + (k + 1)),
                  ...named.map((ch) => (ch.unit ? `${ch.label} [${ch.unit}]` : ch.label)), "error"];
  const lines = [header.join(",")];
  const cell = (v) => (v == null ? "" : v);
  for (let i = firstFrom(d.t, from); i < d.t.length && d.t[i] <= to; i++) {
    const values = [...d.v.map((column) => cell(column[i])),
                    ...named.map((ch) => (d.n[ch.key][i] == null ? "" : formatValue(ch, d.n[ch.key][i])))];
    lines.push(new Date(Math.round(d.t[i] * 1000)).toISOString() + "," + d.e[i].toFixed(6) + "," +
               (d.u[i] == null ? "" : d.u[i].toFixed(3)) + "," + values.join(",") + "," + (d.error[i] || ""));
  }
  return lines.join("\n") + "\n";
}

function download() {
  const stamp = new Date().toISOString().replace(/[:.]/g, "-");
  for (const c of converters) {
    const url = URL.createObjectURL(new Blob([windowCsv(c)], { type: "text/csv" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = converters.length > 1 ? `qm384-${c.name}-${stamp}.csv` : `qm384-${stamp}.csv`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
}

// Pause and the window act on every chart alike.
function setView(v) {
  held = v;
  for (const c of converters) c.chart.setScale("x", { min: v.min, max: v.max });
}

function wireControls() {
  $("window").addEventListener("change", (e) => {
    windowS = Number(e.target.value);
    if (paused) setView({ min: held.max - windowS, max: held.max });
    scheduleDraw();
    drawTables(true);
  });
  $("pause").addEventListener("click", () => {
    paused = !paused;
    if (paused) {
      const x = converters[0].chart.scales.x;
      held = { min: x.min, max: x.max };
    } else {
      held = null;
    }
    $("pause").textContent = paused ? "Resume" : "Pause";
    scheduleDraw();
  });
  $("record").addEventListener("click", toggleRecord);
  $("download").addEventListener("click", download);
}

async function getJson(path) {
  const res = await fetch(path);
  if (!res.ok) throw new Error(`${path}: ${res.status} ${res.statusText}`);
  return res.json();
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

// The broker's connection, when the service publishes to MQTT: asked for now and then, as it
// changes seldom and no reading carries it.
const MQTT_POLL_MS = 2000;

function showMqtt(mqtt) {
  const line = $("mqtt");
  line.hidden = false;
  line.textContent = mqtt.connected
    ? `MQTT connected · ${mqtt.dropped} dropped`
    : `MQTT: the broker is away · ${mqtt.dropped} dropped`;
  line.classList.toggle("waiting", !mqtt.connected);
}

function followMqtt() {
  setInterval(async () => {
    try {
      const { mqtt } = await getJson("api/converters");
      if (mqtt) showMqtt(mqtt);
    } catch {
      // The service is away: the status line says so already.
    }
  }, MQTT_POLL_MS);
}

async function start() {
  wireControls();
  const listed = await getJson("api/converters");
  const list = listed.converters;
  if (listed.mqtt) {
    showMqtt(listed.mqtt);
    followMqtt();
  }
  for (const info of list) {
    const c = makeConverter(info);
    converters.push(c);
    byName.set(c.name, c);
  }
  document.body.classList.toggle("several", converters.length > 1);
  for (const c of converters) makeSection(c);
  const histories = await Promise.all(
    converters.map((c) => getJson("api/history?converter=" + encodeURIComponent(c.name))));
  converters.forEach((c, k) => takeHistory(c, histories[k]));
  const rightAxes = Math.max(...converters.map((c) => unitsOf(c).length - 1));
  for (const c of converters) makeChart(c, rightAxes);
  drawCharts();
  drawTables(true);
  connect();
}

// For the tests and the benchmarks: what the page holds and shows; `data` and `chart`
// are the first converter's.
window.qm384 = {
  converters, shown,
  get data() { return converters.length ? converters[0].data : { t: [] }; },
  get chart() { return converters.length ? converters[0].chart : null; },
  get paused() { return paused; },
};
start().catch((e) => {
  $("status").textContent = "qm384 serve did not answer as expected: " + e.message;
  $("status").classList.add("waiting");
});
