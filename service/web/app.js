// The page of qm384 serve: the converters from /api/converters, each one's last hour
// from /api/history, then every reading from the one /api/events stream. One strip chart
// (uPlot) per converter, stacked on one time axis, and a table of the window's figures. The
// parts are scripts of their own, loaded in order: readings, chart, table, status, recording,
// alarms.
"use strict";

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
  events.addEventListener("alarm", (m) => showAlarm(JSON.parse(m.data)));
  events.onerror = () => {
    $("status").textContent = "lost the connection to qm384 serve; trying again";
    $("status").classList.add("waiting");
    // A refusal (503: as many pages as the server serves) ends an EventSource for good.
    if (events.readyState === EventSource.CLOSED) setTimeout(connect, 5000);
  };
}

function wireControls() {
  $("window").addEventListener("change", (e) => {
    if (e.target.value === "custom" || Number(e.target.value) > KEEP_S) {
      chooseRange(e.target.value);
      return;
    }
    if (historyView) showLive();
    $("custom-range").hidden = true;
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
  $("custom-show").addEventListener("click", showCustomRange);
  wireZone($("zone"), $("zone-shown"));
  $("record").addEventListener("click", toggleRecord);
  $("download").addEventListener("click", download);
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
  followHistoryState();
}

// For the tests and the benchmarks: what the page holds and shows; `data` and `chart`
// are the first converter's.
window.qm384 = {
  converters, shown,
  get data() { return converters.length ? converters[0].data : { t: [] }; },
  get chart() { return converters.length ? converters[0].chart : null; },
  get paused() { return paused; },
  showHistory,
  get zone() { return zoneName(); },
  alarms, bands,
};
start().catch((e) => {
  $("status").textContent = "qm384 serve did not answer as expected: " + e.message;
  $("status").classList.add("waiting");
});
