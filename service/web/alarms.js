// The alarms: a list with each one's state, since when, value and an Acknowledge button, kept
// up by the stream's "alarm" events; and on each converter's chart a shaded band over the time
// one of its alarms was active.
"use strict";

const alarms = new Map(); // name -> the alarm as /api/alarms gives it
const bands = new Map();  // converter -> [{ alarm, from, to }] in seconds, to null while active

function showAlarm(a) {
  const before = alarms.get(a.name);
  alarms.set(a.name, a);
  const list = bands.get(a.converter) || [];
  bands.set(a.converter, list);
  const open = list.find((b) => b.alarm === a.name && b.to === null);
  const since = a.since ? Date.parse(a.since) / 1000 : Date.now() / 1000;
  if (a.state === "active" && !open) list.push({ alarm: a.name, from: since, to: null });
  if (a.state !== "active" && open) open.to = before && before.state === "active" ? since : Date.now() / 1000;
  drawAlarmList();
  const c = byName.get(a.converter);
  if (c && c.chart) c.chart.redraw(false, false);
}

function drawAlarmList() {
  const section = $("alarms");
  section.hidden = alarms.size === 0;
  const body = section.querySelector("tbody");
  body.replaceChildren();
  for (const a of alarms.values()) {
    const row = body.insertRow();
    row.className = "alarm " + a.state + (a.acked ? " acked" : "");
    row.dataset.alarm = a.name;
    const where = a.converter + (a.channel ? " " + a.channel : "");
    const value = a.value === null ? "-" : `${a.value} ${a.unit}`.trim();
    const state = a.state + (a.acked ? ", acknowledged" : "");
    for (const text of [a.name, where, a.severity, state, a.since ? new Date(a.since).toLocaleString() : "-",
                        value, a.failure])
      row.insertCell().textContent = text;
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Acknowledge";
    button.disabled = !((a.state === "active" && !a.acked) || a.state === "latched");
    button.addEventListener("click", () => acknowledge(a.name));
    row.insertCell().append(button);
  }
}

async function acknowledge(name) {
  try {
    const listed = await post("api/alarms/" + encodeURIComponent(name) + "/ack");
    for (const a of listed.alarms) showAlarm(a);
  } catch (e) {
    $("status").textContent = "could not acknowledge " + name + ": " + e.message;
  }
}

// A uPlot hook: the bands of the converter's alarms under its series.
function drawBands(c, u) {
  const list = bands.get(c.name);
  if (!list || !list.length) return;
  const ctx = u.ctx;
  const { left, top, width, height } = u.bbox;
  ctx.save();
  ctx.fillStyle = "rgba(214, 39, 40, 0.15)";
  for (const b of list) {
    const x0 = Math.max(left, u.valToPos(b.from, "x", true));
    const x1 = Math.min(left + width, u.valToPos(b.to === null ? latestTime() : b.to, "x", true));
    if (x1 > x0) ctx.fillRect(x0, top, x1 - x0, height);
  }
  ctx.restore();
}
