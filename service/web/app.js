// The page of qm384 serve: the last hour from /api/history, then each reading from
// /api/events, in a strip chart (uPlot) and a table of the window's figures.
"use strict";

const CHANNELS = 8;
const KEEP_S = 3600; // the server keeps an hour; so does the page
const COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                 "#9467bd", "#8c564b", "#e377c2", "#17becf"];

// Columns as uPlot takes them: seconds since the epoch, then one column per channel,
// null where a reading has no values (a failure, or the device gone): a gap.
const data = { t: [], e: [], v: Array.from({ length: CHANNELS }, () => []), error: [] };
let lastSeq = 0;
let converter = null; // the one this page shows: the first served, as the history says
let paused = false;
let windowS = 60;
let chart = null;
let drawPending = false;
let tableDrawn = 0;
const shown = { firstChartMs: null, status: null, recordError: null };

const $ = (id) => document.getElementById(id);

function append(t, e, values, error) {
  data.t.push(t / 1000);
  data.e.push(e);
  for (let k = 0; k < CHANNELS; k++) data.v[k].push(values ? values[k] : null);
  data.error.push(error || null);
}

// Older than the hour: dropped in batches, so that a reading costs no copy.
function trim() {
  const n = data.t.length;
  if (n === 0 || data.t[0] >= data.t[n - 1] - KEEP_S - 60) return;
  let cut = 0;
  while (cut < n && data.t[cut] < data.t[n - 1] - KEEP_S) cut++;
  data.t.splice(0, cut);
  data.e.splice(0, cut);
  data.error.splice(0, cut);
  for (const column of data.v) column.splice(0, cut);
}

function latestTime() {
  return data.t.length ? data.t[data.t.length - 1] : Date.now() / 1000;
}

// The samples in the window that ends with the latest one: first index.
function windowStart() {
  const from = latestTime() - windowS;
  let lo = 0, hi = data.t.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (data.t[mid] < from) lo = mid + 1; else hi = mid;
  }
  return lo;
}

function makeChart() {
  const el = $("chart");
  const series = [{}];
  for (let k = 0; k < CHANNELS; k++) {
    series.push({ label: "ch" + (k + 1), stroke: COLOURS[k], width: 1.5, spanGaps: false,
                  value: (u, v) => (v == null ? "-" : v + " mV") });
  }
  chart = new uPlot({
    width: Math.max(320, el.clientWidth),
    height: 420,
    series,
    scales: { x: { time: true } },
    axes: [{}, { label: "mV", size: 60 }],
    legend: { live: true },
    hooks: {
      draw: [() => {
        if (shown.firstChartMs === null) shown.firstChartMs = performance.now();
      }],
      setSeries: [() => drawTable(true)],
    },
  }, [data.t, ...data.v], el);
  new ResizeObserver(() => chart.setSize({ width: Math.max(320, el.clientWidth), height: 420 }))
    .observe(el);
}

function drawChart() {
  drawPending = false;
  if (!paused) {
    const end = latestTime();
    chart.batch(() => {
      chart.setData([data.t, ...data.v], false);
      chart.setScale("x", { min: end - windowS, max: end });
    });
  }
  drawTable(false);
}

function scheduleDraw() {
  if (!drawPending) {
    drawPending = true;
    requestAnimationFrame(drawChart);
  }
}

function format(v) {
  return v == null ? "-" : String(Math.round(v * 10) / 10);
}

// Latest value, and min, max and mean over the window, for each channel.
function drawTable(force) {
  const now = performance.now();
  if (!force && now - tableDrawn < 200) return;
  tableDrawn = now;
  const body = $("table").tBodies[0];
  const from = windowStart();
  for (let k = 0; k < CHANNELS; k++) {
    const column = data.v[k];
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
    row.className = chart && !chart.series[k + 1].show ? "off" : "";
    row.cells[1].textContent = format(latest);
    row.cells[2].textContent = format(min);
    row.cells[3].textContent = format(max);
    row.cells[4].textContent = count ? format(sum / count) : "-";
  }
}

function makeTable() {
  const body = $("table").tBodies[0];
  for (let k = 0; k < CHANNELS; k++) {
    const row = body.insertRow();
    const name = row.insertCell();
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = COLOURS[k];
    name.append(swatch, "ch" + (k + 1));
    for (let c = 0; c < 4; c++) row.insertCell().textContent = "-";
  }
}

// Reached from another machine over plain HTTP: whoever sees the traffic sees the token.
const inTheClear = location.protocol === "http:" &&
                   !["127.0.0.1", "localhost", "[::1]"].includes(location.hostname);

function showStatus(s) {
  shown.status = s;
  const el = $("status");
  const state = { connected: "connected", waiting: "waiting for the device",
                  failing: `failing (${s.consecutive_failures} in a row)` }[s.state];
  const device = s.device && s.device !== s.port ? ` (${s.device})` : "";
  el.textContent = `${s.port}${device} · ${s.rate.toFixed(1)} readings/s · ` +
                   `${s.failures} failures · ${state}`;
  if (inTheClear) el.textContent += " · no TLS: the token travels in the clear";
  el.classList.toggle("waiting", s.state !== "connected");
  $("record").textContent = s.recording ? "Stop recording" : "Record";
  $("record-name").disabled = !!s.recording;
  if (s.recording) setRecordState("recording to " + s.recording, false);
  // A failure is shown once, when it is new: later messages of the page stay.
  else if (s.record_error && s.record_error !== shown.recordError) setRecordState(s.record_error, true);
  shown.recordError = s.record_error;
}

function setRecordState(text, failed) {
  const el = $("record-state");
  el.textContent = text;
  el.classList.toggle("error", failed);
}

function connect() {
  const events = new EventSource("api/events?after=" + lastSeq);
  events.addEventListener("reading", (m) => {
    const r = JSON.parse(m.data);
    if (r.converter !== converter || r.seq <= lastSeq) return;
    lastSeq = r.seq;
    append(r.t, r.e, r.v, r.error);
    trim();
    scheduleDraw();
  });
  events.addEventListener("status", (m) => {
    const s = JSON.parse(m.data);
    if (s.converter === converter) showStatus(s);
  });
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

async function toggleRecord() {
  try {
    if (shown.status && shown.status.recording) {
      const name = shown.status.recording;
      showStatus((await post("api/record/stop")).converters[0]);
      setRecordState("saved " + name, false);
    } else {
      const name = $("record-name").value.trim();
      showStatus((await post("api/record/start?name=" + encodeURIComponent(name))).converters[0]);
    }
  } catch (e) {
    setRecordState(e.message, true);
  }
}

// The readings in view as CSV, in the columns of `qm384 log`.
function windowCsv() {
  const [from, to] = paused && chart
    ? [chart.scales.x.min, chart.scales.x.max]
    : [latestTime() - windowS, latestTime()];
  const lines = ["time,elapsed_s," + data.v.map((_, k) => "ch" + (k + 1)).join(",") + ",error"];
  for (let i = 0; i < data.t.length; i++) {
    if (data.t[i] < from || data.t[i] > to) continue;
    const values = data.v.map((column) => (column[i] == null ? "" : column[i]));
    lines.push(new Date(Math.round(data.t[i] * 1000)).toISOString() + "," + data.e[i].toFixed(6) +
               "," + values.join(",") + "," + (data.error[i] || ""));
  }
  return lines.join("\n") + "\n";
}

function download() {
  const url = URL.createObjectURL(new Blob([windowCsv()], { type: "text/csv" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = "qm384-" + new Date().toISOString().replace(/[:.]/g, "-") + ".csv";
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function wireControls() {
  $("window").addEventListener("change", (e) => {
    windowS = Number(e.target.value);
    if (paused) chart.setScale("x", { min: chart.scales.x.max - windowS, max: chart.scales.x.max });
    scheduleDraw();
    drawTable(true);
  });
  $("pause").addEventListener("click", () => {
    paused = !paused;
    $("pause").textContent = paused ? "Resume" : "Pause";
    scheduleDraw();
  });
  $("record").addEventListener("click", toggleRecord);
  $("download").addEventListener("click", download);
}

async function start() {
  makeTable();
  wireControls();
  const res = await fetch("api/history");
  const h = await res.json();
  for (let i = 0; i < h.t.length; i++) {
    append(h.t[i], h.e[i], h.v[0][i] === null ? null : h.v.map((column) => column[i]),
           h.error[i]);
  }
  lastSeq = h.last;
  converter = h.converter;
  trim();
  makeChart();
  drawChart();
  connect();
}

// For the tests and the benchmarks: what the page holds and shows.
window.qm384 = { data, shown, get chart() { return chart; }, get paused() { return paused; } };
start();
