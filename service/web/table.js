// The table under each chart: the window's latest, min, max and mean per channel, and the
// window as CSV.
"use strict";

let tableDrawn = 0;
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
