// One strip chart (uPlot) per converter, stacked on one time axis; pause and the window act on
// every chart alike.
"use strict";

const COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                 "#9467bd", "#8c564b", "#e377c2", "#17becf"];
const AXIS_SIZE = 60;
const AXIS_LABEL_SIZE = 30;
const AXIS_SPACE = AXIS_SIZE + AXIS_LABEL_SIZE; // what a y axis takes beside the plot
const SYNC_KEY = "qm384";

let paused = false;
let windowS = 60;
let held = null; // the view while paused: {min, max}, the same for every chart
let drawPending = false;
function view() {
  if (held) return held;
  const end = latestTime();
  return { min: end - windowS, max: end };
}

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
  const axes = [{ label: `time (${zoneName()})`, labelSize: AXIS_LABEL_SIZE }, ...units.map((unit, i) => ({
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
    tzDate: zoneDate,
    axes,
    legend: { live: true },
    cursor: { sync: { key: SYNC_KEY, setSeries: true, scales: ["x", null] } },
    hooks: {
      draw: [() => {
        if (shown.firstChartMs === null) shown.firstChartMs = performance.now();
      }],
      setSeries: [() => drawTable(c)],
      drawClear: [(u) => drawBands(c, u)],
    },
  }, [c.data.t, ...c.plotted], el);
  new ResizeObserver(() => c.chart.setSize({ width: Math.max(320, el.clientWidth), height: chartHeight() }))
    .observe(el);
}

// Times shown again in the zone picked.
onZoneChange(() => {
  for (const c of converters) {
    c.chart.axes[0].label = `time (${zoneName()})`;
    c.chart.redraw(false, true);
  }
});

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

// Pause and the window act on every chart alike.
function setView(v) {
  held = v;
  for (const c of converters) c.chart.setScale("x", { min: v.min, max: v.max });
}
