// Helpers of the framework's test pages.
const api = window.__WEBVIEW_APP__;

// {ok: value} or {err: text}: what a call settled with.
async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (error) {
    return { err: error };
  }
}

function invoke(cmd, args) {
  return settle(api.core.invoke(cmd, args));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// JSON text with object keys sorted, for comparing answers whatever their key order.
function canonical(value) {
  return JSON.stringify(value, (key, v) =>
    v && typeof v === "object" && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : v);
}

// Polls the query until it answers the wanted value (or 5 s pass); answers the last value.
async function until(cmd, args, wanted) {
  let last;
  for (let i = 0; i < 250; i++) {
    last = await invoke(cmd, args);
    if (canonical(last.ok) === canonical(wanted)) {
      return last.ok;
    }
    await sleep(20);
  }
  return last;
}

// A raw call to the ipc scheme, the way a page script without the page API would make it.
async function rawCall(cmd, headers, body) {
  try {
    const response = await fetch("ipc://localhost/" + cmd, { method: "POST", headers: headers, body: body });
    return { status: response.status, body: await response.text() };
  } catch (error) {
    return { failed: String(error) };
  }
}

function report(results) {
  return api.core.invoke("report", results);
}

function note(value) {
  return api.core.invoke("note", value);
}

window.addEventListener("error", (event) => {
  if (api) {
    report({ page_error: String(event.message) });
  }
});
