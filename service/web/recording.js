// The record button: one for all converters; the service records each into a file of its own.
"use strict";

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
