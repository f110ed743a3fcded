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

  // Everything this script calls once the page runs is taken now, before any page script: a page
  // may replace globals and built-in methods (fetch, JSON.parse, Promise.prototype.then, Map
  // methods, getters on Object.prototype), and whatever it replaces must neither see the
  // invocation key nor an event. A method taken here is called through `uncurry`, which calls it
  // with no lookup on the object at call time.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (prototype, name) => uncurry(Object.getOwnPropertyDescriptor(prototype, name).get);
  const fetchNative = Function.prototype.bind.call(window.fetch, window);
  const promiseThen = uncurry(Promise.prototype.then);
  const promiseReject = Function.prototype.bind.call(Promise.reject, Promise);
  const responseJson = uncurry(Response.prototype.json);
  const responseOk = getter(Response.prototype, "ok");
  const responseStatus = getter(Response.prototype, "status");
  const encodeUtf8 = uncurry(TextEncoder.prototype.encode);
  const isView = ArrayBuffer.isView;
  const ArrayBufferType = ArrayBuffer;
  const jsonStringify = JSON.stringify;
  const jsonParse = JSON.parse;
  const encodeComponent = encodeURIComponent;
  const toText = String;
  const MapType = Map;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapHas = uncurry(Map.prototype.has);
  const mapDelete = uncurry(Map.prototype.delete);
  const mapForEach = uncurry(Map.prototype.forEach);
  const logError = Function.prototype.bind.call(console.error, console);
  // The origin of this document, fixed for its life; the framework names the origin an event is
  // meant for, and a document of another origin drops it.
  const OWN_ORIGIN = location.origin;

  // Replaced by the framework with this process's key before injection.
  const INVOKE_KEY = "@INVOKE_KEY@";
  const IPC_BASE = "ipc://localhost/";
  // Built once instead of on every call; fetch only reads them. A JSON call goes as UTF-8 bytes
  // with no Content-Type (the framework reads such a body as JSON): a string body would make the
  // engine add one, and every header costs the engine work on both sides of each call, about as
  // much as the page API's own work. Only raw bytes are marked, as application/octet-stream.
  // Objects that hold the key, or reach it, have no prototype: fetch reads their members and
  // looks for an iterator on them, and on an ordinary object either lookup would reach getters a
  // page put on Object.prototype.
  const JSON_HEADERS = Object.freeze({ __proto__: null, "X-Webview-Invoke-Key": INVOKE_KEY });
  const BYTES_HEADERS = Object.freeze({
    __proto__: null,
    "Content-Type": "application/octet-stream",
    "X-Webview-Invoke-Key": INVOKE_KEY,
  });
  const UTF8 = new TextEncoder();

  function isBytes(value) {
    return value instanceof ArrayBufferType || isView(value);
  }

  // The two ends of an answer whose body is JSON: a 2xx status resolves with the value, any other
  // rejects with it (the framework's error text, as a JSON string).
  function answerValue(value) {
    return value;
  }
  function answerRefusal(value) {
    throw value;
  }
  function requestFailed(error) {
    throw "ipc request failed: " + toText(error);
  }

  // The address of the command called last: a page calls the same few commands over and over.
  // Only a string name is remembered, so that a name of another type is converted on each call
  // as it always was.
  let lastCommand;
  let lastAddress;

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
      if (typeof cmd === "string" && cmd === lastCommand) {
        address = lastAddress;
      } else {
        address = IPC_BASE + encodeComponent(toText(cmd));
        if (typeof cmd === "string") {
          lastCommand = cmd;
          lastAddress = address;
        }
      }
      body = raw ? args : encodeUtf8(UTF8, jsonStringify(args));
    } catch (error) {
      return promiseReject(toText(error));
    }
    const request = { __proto__: null, method: "POST", body: body, headers: raw ? BYTES_HEADERS : JSON_HEADERS };
    return promiseThen(
      fetchNative(address, request),
      function (response) {
        // Both answers are JSON: the value, or the error text as a JSON string.
        return promiseThen(responseJson(response), responseOk(response) ? answerValue : answerRefusal, function () {
          throw "the answer of command " + cmd + " is not JSON (status " + responseStatus(response) + ")";
        });
      },
      requestFailed
    );
  }

  // Event listeners of this page: event name -> Map(id -> handler).
  const listeners = new MapType();
  let nextListenerId = 1;

  function unlisten(event, id) {
    const handlers = mapGet(listeners, event);
    if (handlers) {
      mapDelete(handlers, id);
    }
  }

  // Resolves with a function that removes the listener once the framework accepted it.
  function listen(event, handler) {
    const name = toText(event);
    const id = nextListenerId++;
    if (!mapHas(listeners, name)) {
      mapSet(listeners, name, new MapType());
    }
    mapSet(mapGet(listeners, name), id, handler);
    return promiseThen(
      invoke("plugin:event|listen", { event: name }),
      function () {
        return function () {
          unlisten(name, id);
          return promiseThen(invoke("plugin:event|unlisten", { event: name }), undefined, function () {});
        };
      },
      function (error) {
        unlisten(name, id);
        throw error;
      }
    );
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: toText(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", {
      target: toText(target),
      event: toText(event),
      payload: payload === undefined ? null : payload,
    });
  }

  // Called by the framework for every event sent to this page, with the origin it is meant for
  // and the JSON text of {event, payload}.
  function dispatch(origin, text) {
    if (origin !== OWN_ORIGIN) {
      return;
    }
    const message = jsonParse(text);
    const handlers = mapGet(listeners, message.event);
    if (!handlers) {
      return;
    }
    // A copy, so that a handler may listen or unlisten while the event goes round.
    const current = new MapType();
    mapForEach(handlers, function (handler, id) {
      mapSet(current, id, handler);
    });
    mapForEach(current, function (handler, id) {
      try {
        handler({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        logError(error);
      }
    });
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
