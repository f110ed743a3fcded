// Injected at the start of every document of the shell's windows, child frames included, before
// any script of the page. Two independent parts: the speech bridge and the launcher guard.
// The build replaces the platform's web domain below; this file is embedded unchanged otherwise.

// Speech bridge: answers the page's "velro.tts.*" window messages through the shell's speech
// commands and marks the page as running in the desktop shell.
(function ttsBridge() {
  "use strict";

  var PLATFORM_WEB_DOMAIN = "@PLATFORM_WEB_DOMAIN@";
  var MAX_TEXT = 400;
  var TYPE_PREFIX = "velro.tts.";
  var DEFAULT_LANG = "fa-IR";

  if (window.__VELRO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__VELRO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__VELRO_DESKTOP__ = true;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function ownOrigin() {
    try {
      return typeof window.origin === "string" ? window.origin : String(window.location.origin);
    } catch (e) {
      return "";
    }
  }

  // Scheme and port do not matter: any page of the platform's domain, or of this machine, may ask.
  function isTrustedOrigin(origin) {
    if (origin === ownOrigin()) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    var suffix = "." + PLATFORM_WEB_DOMAIN;
    return host === PLATFORM_WEB_DOMAIN ||
      (host.length >= suffix.length && host.slice(-suffix.length) === suffix) ||
      host === "localhost" || host === "127.0.0.1";
  }

  // The framework's promise, or null when its page API is missing or the call throws at once.
  function invoke(cmd, args) {
    try {
      var api = window.__WEBVIEW_APP__;
      if (!api || !api.core || typeof api.core.invoke !== "function") return null;
      return api.core.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  function isThenable(value) {
    return !!value && typeof value.then === "function";
  }

  // A refused or failing command must not surface in the page as an unhandled rejection.
  function invokeQuietly(cmd, args) {
    var pending = invoke(cmd, args);
    if (isThenable(pending)) {
      try {
        pending.then(null, function () {});
      } catch (e) {}
    }
  }

  // Probes once per document; while the first probe is still under way, later callers get the
  // value known so far.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var pending = invoke("tts_available", {});
    if (!isThenable(pending)) {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return Promise.resolve(pending).then(function (value) {
      nativeTtsAvailable = !!value;
      return nativeTtsAvailable;
    }, function () {
      nativeTtsAvailable = false;
      return false;
    });
  }

  function speak(data) {
    var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
    probeNativeTts().then(function (available) {
      if (available) invokeQuietly("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function stop() {
    if (nativeTtsAvailable) invokeQuietly("tts_stop", {});
  }

  function ping(event) {
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        var target = event.source || window;
        target.postMessage({ type: "velro.tts.pong" }, event.origin === "null" ? "*" : event.origin);
      } catch (e) {}
    });
  }

  window.addEventListener("message", function (event) {
    var data = event.data;
    if (!data || typeof data.type !== "string" || data.type.indexOf(TYPE_PREFIX) !== 0) return;
    if (!isTrustedOrigin(event.origin)) return;
    if (data.type === "velro.tts.speak") speak(data);
    else if (data.type === "velro.tts.stop") stop();
    else if (data.type === "velro.tts.ping") ping(event);
  });
})();

// Launcher guard: a top-level document that lands on the platform launcher's entry page on the
// panel's own origin goes back to the panel address, at most a few times in a row.
(function launcherGuard() {
  "use strict";

  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "velro_sso", "signin", "login", "ticket"];
  var LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var PANEL_PATH = /^\/app\/[^\/]+/;
  var UNGUARDED_PANEL_PATH = "/app/browser";
  var BOUNCE_KEY = "velro.scope.bounce";
  var BOUNCE_LIMIT = 3;
  var BOUNCE_WINDOW_MS = 15000;
  var FALLBACK_KEY = "vlb";
  var FALLBACK_LIMIT = 2;

  if (window.__VL_SCOPE_GUARD__) return;
  window.__VL_SCOPE_GUARD__ = true;

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
  }

  // Opaque origins all serialise as "null" but are never the same origin as anything.
  function sameOrigin(a, b) {
    return a.origin !== "null" && a.origin === b.origin;
  }

  // The address to send the document back to, or "" to leave it alone. No side effects.
  function scopeTarget(start, here, referrer) {
    var startUrl, hereUrl;
    try {
      startUrl = new URL(start);
      hereUrl = new URL(here);
    } catch (e) {
      return "";
    }
    if (!sameOrigin(hereUrl, startUrl)) return "";
    var panel = PANEL_PATH.exec(startUrl.pathname);
    if (!panel) return "";
    var ownPanelPath = panel[0];
    if (ownPanelPath === UNGUARDED_PANEL_PATH) return "";
    var path = hereUrl.pathname;
    if (path === ownPanelPath || path.indexOf(ownPanelPath + "/") === 0) return "";
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (hereUrl.searchParams.has(KEEP_PARAMS[i])) return "";
    }
    if (isLauncherEntry(path)) return startUrl.href;
    if (referrer) {
      var referrerUrl = null;
      try {
        referrerUrl = new URL(referrer);
      } catch (e) {}
      if (referrerUrl && sameOrigin(referrerUrl, startUrl) && isLauncherEntry(referrerUrl.pathname))
        return startUrl.href;
    }
    return "";
  }

  window.__vlScopeTarget = scopeTarget;

  // The count of recent bounces kept in sessionStorage; throws when that storage cannot be used.
  function bounceThroughStorage(target) {
    var count = 0;
    var stored = window.sessionStorage.getItem(BOUNCE_KEY);
    if (stored !== null) {
      var last = JSON.parse(stored);
      var now = Date.now();
      if (last && typeof last === "object" && typeof last.t === "number" &&
          now - last.t < BOUNCE_WINDOW_MS && typeof last.n === "number")
        count = last.n | 0;
    }
    if (count >= BOUNCE_LIMIT) return;
    window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: Date.now() }));
    window.location.replace(target);
  }

  // Without storage the count travels in the address itself.
  function bounceThroughAddress(here, target) {
    var carried = /[?&]vlb=(\d*)/.exec(here);
    var count = carried && carried[1] ? parseInt(carried[1], 10) : 0;
    if (count >= FALLBACK_LIMIT) return;
    var next = new URL(target);
    next.searchParams.set(FALLBACK_KEY, String(count + 1));
    window.location.replace(next.href);
  }

  try {
    if (window.top !== window.self) return;
    var start = window.__VL_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(window.document.referrer || "");
    } catch (e) {}
    var target = scopeTarget(start, here, referrer);
    if (!target) return;
    try {
      bounceThroughStorage(target);
    } catch (e) {
      bounceThroughAddress(here, target);
    }
  } catch (e) {}
})();
