// The status lines: each converter's state, the page's counts, and the broker's connection.
"use strict";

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

// A status of the service: one converter's (it names it), or all of them.
function showStatuses(body) {
  for (const s of body.converters || [body]) {
    const c = byName.get(s.converter);
    if (c) showStatus(c, s);
  }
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
