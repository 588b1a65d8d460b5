// The zone the page shows times in: UTC unless the user picks the browser's own. One switch for
// the whole page; each part that shows a time formats it with zoneDate() and asks to be told
// of a change with onZoneChange().
"use strict";

const LOCAL_ZONE = Intl.DateTimeFormat().resolvedOptions().timeZone || "local time";
let zone = "UTC";
const zoneListeners = [];

function zoneName() {
  return zone === "UTC" ? "UTC" : LOCAL_ZONE;
}

// A Date whose fields read as the chosen zone's wall clock, for uPlot's tzDate (seconds in).
function zoneDate(seconds) {
  const date = new Date(Math.round(seconds * 1000));
  return zone === "UTC" ? uPlot.tzDate(date, "Etc/UTC") : date;
}

function onZoneChange(listener) {
  zoneListeners.push(listener);
}

// A <select> of UTC and the browser's zone, and a label that names the zone shown.
function wireZone(select, label) {
  select.options[1].textContent = `local (${LOCAL_ZONE})`;
  const show = () => (label.textContent = `times in ${zoneName()}`);
  select.addEventListener("change", () => {
    zone = select.value === "local" ? "local" : "UTC";
    show();
    for (const listener of zoneListeners) listener();
  });
  show();
}
