// The page API of the web-view application framework, injected at the start of every document
// (child frames included) before the page's own scripts. It defines window.__WEBVIEW_APP__.
//
// Calls travel as POST requests to the ipc scheme, one request a call: the command name is the
// path, the body the JSON arguments (or raw bytes), and the per-process invocation key rides in a
// header. The engine adds the calling frame's Origin itself, which page script cannot forge.
(function () {
  "use strict";
  if (window.__WEBVIEW_APP__) {
    return;
  }

  // Replaced by the framework with this process's key before injection.
  const INVOKE_KEY = "@INVOKE_KEY@";
  const IPC_BASE = "ipc://localhost/";
  // Built once instead of on every call; fetch only reads them. A JSON call goes as UTF-8 bytes
  // with no Content-Type (the framework reads such a body as JSON): a string body would make the
  // engine add one, and every header costs the engine work on both sides of each call, about as
  // much as the page API's own work. Only raw bytes are marked, as application/octet-stream.
  const JSON_HEADERS = Object.freeze({ "X-Webview-Invoke-Key": INVOKE_KEY });
  const BYTES_HEADERS = Object.freeze({ "Content-Type": "application/octet-stream", "X-Webview-Invoke-Key": INVOKE_KEY });
  const UTF8 = new TextEncoder();

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  // Resolves with the command's JSON answer, or rejects with its error text.
  function invoke(cmd, args) {
    if (args === undefined) {
      args = {};
    }
    const raw = isBytes(args);
    // Every failure, a name that cannot be encoded (a lone surrogate) included, rejects the
    // promise rather than throwing at the caller.
    let address;
    let body;
    try {
      address = IPC_BASE + encodeURIComponent(String(cmd));
      body = raw ? args : UTF8.encode(JSON.stringify(args));
    } catch (error) {
      return Promise.reject(String(error));
    }
    return fetch(address, {
      method: "POST",
      body: body,
      headers: raw ? BYTES_HEADERS : JSON_HEADERS,
    }).then(
      function (response) {
        // Both answers are JSON: the value, or the error text as a JSON string.
        return response.json().then(
          function (value) {
            if (response.ok) {
              return value;
            }
            throw value;
          },
          function () {
            throw "the answer of command " + cmd + " is not JSON (status " + response.status + ")";
          }
        );
      },
      function (error) {
        throw "ipc request failed: " + String(error);
      }
    );
  }

  // Event listeners of this page: event name -> Map(id -> handler).
  const listeners = new Map();
  let nextListenerId = 1;

  function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (handlers) {
      handlers.delete(id);
    }
  }

  // Resolves with a function that removes the listener once the framework accepted it.
  function listen(event, handler) {
    const name = String(event);
    const id = nextListenerId++;
    if (!listeners.has(name)) {
      listeners.set(name, new Map());
    }
    listeners.get(name).set(id, handler);
    return invoke("plugin:event|listen", { event: name }).then(
      function () {
        return function () {
          unlisten(name, id);
          return invoke("plugin:event|unlisten", { event: name }).catch(function () {});
        };
      },
      function (error) {
        unlisten(name, id);
        throw error;
      }
    );
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", {
      target: String(target),
      event: String(event),
      payload: payload === undefined ? null : payload,
    });
  }

  // Called by the framework with {event, payload} for every event sent to this page.
  function dispatch(message) {
    const handlers = listeners.get(message.event);
    if (!handlers) {
      return;
    }
    for (const [id, handler] of Array.from(handlers)) {
      try {
        handler({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const api = {
    core: { invoke: invoke },
    event: { listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo },
  };
  Object.defineProperty(api, "__dispatch", { value: dispatch });
  Object.freeze(api.core);
  Object.freeze(api.event);
  Object.defineProperty(window, "__WEBVIEW_APP__", { value: Object.freeze(api), enumerable: false });
})();
