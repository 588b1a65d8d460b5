// The history from the service's store: a range of 24 h, 7 d, 30 d or custom in place of the
// live window, each converter's chart drawn from /api/history at about one point per pixel
// (buckets with their min-max band where the range is long), drag to zoom into a finer tier;
// and the store's state, asked for now and then.
"use strict";

const HISTORY_POLL_MS = 3000;
const BAND_ALPHA = "33"; // of the channel's colour, for its min-max band

// Set while the page shows history: {from, to} in seconds, and each converter's chart.
let historyView = null;

// The row's columns as uPlot takes them: time, then per channel its line (the raw value or the
// mean) and, for buckets, its min and max.
function historyColumns(c, reply) {
  const keys = c.channels.map((ch, k) => ch.key || "ch" + (k + 1));
  const t = reply.rows.map((r) => Date.parse(r.time) / 1000);
  const bucket = reply.tier !== "raw";
  const line = keys.map((key) => reply.rows.map((r) => (bucket ? r.mean[key] : r[key]) ?? null));
  const low = bucket ? keys.map((key) => reply.rows.map((r) => r.min[key])) : [];
  const high = bucket ? keys.map((key) => reply.rows.map((r) => r.max[key])) : [];
  return { t, line, low, high, bucket };
}

function historyChart(c, columns, from, to) {
  const el = c.el.querySelector(".chart");
  c.historyChart?.destroy();
  const units = unitsOf(c);
  const series = [{}];
  const bands = [];
  c.channels.forEach((ch, k) => {
    series.push({ label: ch.label, stroke: COLOURS[k], width: 1.5, scale: "y:" + ch.unit,
                  value: (u, v) => withUnit(ch, v) });
  });
  if (columns.bucket) {
    c.channels.forEach((ch, k) => {
      series.push({ label: ch.label + " min", stroke: COLOURS[k] + BAND_ALPHA, width: 0, scale: "y:" + ch.unit });
      series.push({ label: ch.label + " max", stroke: COLOURS[k] + BAND_ALPHA, width: 0, scale: "y:" + ch.unit });
      const min = CHANNELS + 1 + 2 * k;
      bands.push({ series: [min + 1, min], fill: COLOURS[k] + BAND_ALPHA });
    });
  }
  const axes = [{ label: `time (${zoneName()})`, labelSize: AXIS_LABEL_SIZE }, ...units.map((unit, i) => ({
    scale: "y:" + unit, label: axisLabel(c, unit), size: AXIS_SIZE, labelSize: AXIS_LABEL_SIZE, side: i === 0 ? 3 : 1,
    grid: { show: i === 0 },
  }))];
  const data = [columns.t, ...columns.line];
  columns.low.forEach((low, k) => data.push(low, columns.high[k]));
  c.historyChart = new uPlot({
    width: Math.max(320, el.clientWidth), height: chartHeight(), series, bands, axes,
    scales: { x: { time: true, min: from, max: to } },
    tzDate: zoneDate,
    legend: { live: true },
    cursor: { sync: { key: SYNC_KEY + "-history" }, drag: { x: true, y: false } },
    hooks: { setSelect: [(u) => zoomTo(u)] },
  }, data, el);
  // The legend names each channel once: its band's bounds are left out of it.
  c.historyChart.root.classList.add("history");
}

// A dragged span of one chart: every converter's history over that span, finer.
function zoomTo(u) {
  if (u.select.width < 4) return;
  const from = u.posToVal(u.select.left, "x");
  const to = u.posToVal(u.select.left + u.select.width, "x");
  u.setSelect({ width: 0, height: 0 }, false);
  showHistory(from, to);
}

async function showHistory(from, to) {
  historyView = { from, to };
  const iso = (s) => new Date(s * 1000).toISOString();
  const points = Math.max(100, Math.round(converters[0].el.querySelector(".chart").clientWidth || 1000));
  const replies = await Promise.all(converters.map((c) => getJson(
    `api/history?converter=${encodeURIComponent(c.name)}&from=${iso(from)}&to=${iso(to)}&points=${points}`)));
  if (historyView.from !== from || historyView.to !== to) return; // a later choice won
  converters.forEach((c, k) => {
    c.chart.root.style.display = "none";
    const columns = historyColumns(c, replies[k]);
    historyChart(c, columns, from, to);
  });
  shown.history = { from, to, tiers: replies.map((r) => r.tier), rows: replies.map((r) => r.rows.length) };
}

function showLive() {
  historyView = null;
  shown.history = null;
  for (const c of converters) {
    c.historyChart?.destroy();
    c.historyChart = null;
    c.chart.root.style.display = "";
  }
  scheduleDraw();
}

// The range select: a number of seconds is live or history (above an hour); "custom" reads the
// two fields, in the zone the page shows.
function chooseRange(value) {
  const custom = value === "custom";
  $("custom-range").hidden = !custom;
  if (custom) return;
  const seconds = Number(value);
  if (seconds <= KEEP_S) {
    showLive();
    return false;
  }
  const to = Date.now() / 1000;
  showHistory(to - seconds, to);
  return true;
}

function showCustomRange() {
  const read = (field) => Date.parse(zoneName() === "UTC" ? field.value + "Z" : field.value) / 1000;
  const from = read($("custom-from"));
  const to = read($("custom-to"));
  if (from < to) showHistory(from, to);
}

// Times shown again in the zone picked: the same span, drawn anew.
onZoneChange(() => {
  if (historyView) showHistory(historyView.from, historyView.to);
});

// The store's state: a line of its own while it does not write.
function followHistoryState() {
  const poll = async () => {
    try {
      const { history } = await getJson("api/status");
      const line = $("history-state");
      const stopped = history && history.state === "stopped";
      line.hidden = !stopped;
      line.textContent = stopped ? "History stopped: " + history.problem : "";
    } catch {
      // The service is away: the status line says so already.
    }
  };
  poll();
  setInterval(poll, HISTORY_POLL_MS);
}
