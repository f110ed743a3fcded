// Runs the built bridge script (its web domain filled in) in a bare JavaScript context with a
// small stand-in for the page's window, and checks the speech bridge and the launcher guard.
// Run: BRIDGE_JS=<build>/generated/scripts/bridge.js node --test scripts/bridge_test.js
"use strict";

const assert = require("node:assert");
const fs = require("node:fs");
const test = require("node:test");
const vm = require("node:vm");

const source = fs.readFileSync(process.env.BRIDGE_JS, "utf8");
const PANEL = "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3";

function memoryStorage() {
  const items = new Map();
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    items,
  };
}

function brokenStorage() {
  const fail = () => { throw new Error("SecurityError"); };
  return { getItem: fail, setItem: fail };
}

// A page's window: `origin` and `href` describe the document, `available` is the answer of
// tts_available (a function of the command gives any other behaviour).
function page(options = {}) {
  const calls = [];
  const replaced = [];
  const posted = [];
  const listeners = [];
  const clock = { now: options.now ?? 1_000_000 };
  const available = options.available ?? true;
  const invoke = options.invoke ?? ((cmd) => {
    if (cmd === "tts_available") return Promise.resolve(available);
    return Promise.resolve(null);
  });
  const window = {
    origin: options.origin ?? "https://app.velro.example",
    location: {
      href: options.href ?? "https://app.velro.example/app/orvik-hub",
      replace: (url) => replaced.push(url),
    },
    document: { referrer: options.referrer ?? "" },
    sessionStorage: options.storage ?? memoryStorage(),
    addEventListener: (type, listener) => listeners.push({ type, listener }),
    postMessage: (message, targetOrigin) => posted.push({ message, targetOrigin }),
    __VL_PANEL_URL: "panelUrl" in options ? options.panelUrl : PANEL,
    __WEBVIEW_APP__: {
      core: {
        invoke: (cmd, args) => {
          calls.push({ cmd, args });
          return invoke(cmd, args);
        },
      },
    },
  };
  window.self = window;
  window.top = options.childFrame ? {} : window;
  const context = vm.createContext({
    window,
    URL,
    Date: { now: () => clock.now },
  });
  const run = () => vm.runInContext(source, context);
  run();
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return {
    window, calls, replaced, posted, listeners, clock, run, settle,
    post: (data, origin = window.origin, source = null) => {
      for (const entry of listeners) {
        if (entry.type === "message") entry.listener({ data, origin, source });
      }
    },
  };
}

test("the bridge marks the page and installs one listener per document", () => {
  const p = page();
  p.run();
  assert.strictEqual(p.window.__VELRO_DESKTOP__, true);
  assert.strictEqual(p.window.__VELRO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.strictEqual(p.window.__VL_SCOPE_GUARD__, true);
  assert.strictEqual(typeof p.window.__vlScopeTarget, "function");
  assert.strictEqual(p.listeners.length, 1);
});

test("isTrustedOrigin: which senders may ask for speech", async (t) => {
  const cases = [
    { own: "https://app.velro.example", origin: "https://app.velro.example", trusted: true },
    { own: "https://other.example", origin: "https://other.example", trusted: true },
    { own: "https://app.velro.example", origin: "https://velro.example", trusted: true },
    { own: "https://app.velro.example", origin: "http://a.b.velro.example:8080", trusted: true },
    { own: "https://app.velro.example", origin: "https://VELRO.example", trusted: true },
    { own: "https://app.velro.example", origin: "http://localhost:3000", trusted: true },
    { own: "https://app.velro.example", origin: "https://localhost", trusted: true },
    { own: "https://app.velro.example", origin: "http://127.0.0.1:9", trusted: true },
    { own: "https://app.velro.example", origin: "https://.velro.example", trusted: true },
    { own: "https://app.velro.example", origin: "https://evilvelro.example", trusted: false },
    { own: "https://app.velro.example", origin: "https://xvelro.example", trusted: false },
    { own: "https://app.velro.example", origin: "https://velro.example.", trusted: false },
    { own: "https://app.velro.example", origin: "https://velro.example.other.example", trusted: false },
    { own: "https://app.velro.example", origin: "https://other.example", trusted: false },
    { own: "https://app.velro.example", origin: "https://127.0.0.2", trusted: false },
    { own: "https://app.velro.example", origin: "null", trusted: false },
    { own: "null", origin: "null", trusted: true },
    { own: "https://app.velro.example", origin: "not an address", trusted: false },
    { own: "https://app.velro.example", origin: "", trusted: false },
  ];
  for (const c of cases) {
    await t.test(`${c.origin} in ${c.own}`, async () => {
      const p = page({ origin: c.own });
      p.post({ type: "velro.tts.ping" }, c.origin);
      await p.settle();
      assert.strictEqual(p.calls.some((call) => call.cmd === "tts_available"), c.trusted);
      assert.strictEqual(p.posted.length, c.trusted ? 1 : 0);
    });
  }
});

test("messages that are not the speech protocol are ignored without a probe", async () => {
  const p = page();
  for (const data of ["velro.tts.speak", null, 0, {}, { type: 7 }, { type: "other.speak", text: "x" },
    { type: "velro.tts.unknown" }])
    p.post(data);
  await p.settle();
  assert.deepStrictEqual(p.calls, []);
});

test("speak: text cut to 400 UTF-16 units then trimmed, language and rate defaults", async (t) => {
  const long = " " + "\u{1F4E1}".repeat(10) + "x".repeat(490);
  const cases = [
    { data: { text: "  salaam  " }, expected: { text: "salaam", lang: "fa-IR", rate: 1 } },
    { data: { text: long }, expected: { text: long.slice(0, 400).trim(), lang: "fa-IR", rate: 1 } },
    { data: { text: "a", lang: "" }, expected: { text: "a", lang: "", rate: 1 } },
    { data: { text: "a", lang: "en-US", rate: 2 }, expected: { text: "a", lang: "en-US", rate: 2 } },
    { data: { text: "a", rate: 0.5 }, expected: { text: "a", lang: "fa-IR", rate: 0.5 } },
    { data: { text: "a", lang: 5 }, expected: { text: "a", lang: "fa-IR", rate: 1 } },
    ...[0, -1, 3, "1.5", NaN, null, {}].map((rate) => (
      { data: { text: "a", rate }, expected: { text: "a", lang: "fa-IR", rate: 1 } })),
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.data).slice(0, 60), async () => {
      const p = page();
      p.post({ type: "velro.tts.speak", ...c.data });
      await p.settle();
      assert.deepStrictEqual(p.calls.map((call) => call.cmd), ["tts_available", "tts_speak"]);
      assert.deepStrictEqual({ ...p.calls[1].args }, c.expected);
    });
  }
  assert.strictEqual(long.slice(0, 400).length, 400);
});

test("speak with nothing to say starts no probe", async () => {
  const p = page();
  for (const text of ["", "   \n\t", 42, undefined])
    p.post({ type: "velro.tts.speak", text });
  p.post({ type: "velro.tts.speak", text: " ".repeat(400) + "late words" });
  await p.settle();
  assert.deepStrictEqual(p.calls, []);
});

test("the probe runs once per document; messages during it see the value known so far", async () => {
  let answer;
  const p = page({
    invoke: (cmd) => (cmd === "tts_available" ? new Promise((resolve) => { answer = resolve; })
      : Promise.resolve(null)),
  });
  p.post({ type: "velro.tts.speak", text: "first" });
  p.post({ type: "velro.tts.speak", text: "second" });
  p.post({ type: "velro.tts.stop" });
  await p.settle();
  answer(true);
  await p.settle();
  assert.deepStrictEqual(p.calls.map((call) => call.cmd), ["tts_available", "tts_speak"]);
  assert.strictEqual(p.calls[1].args.text, "first");
  p.post({ type: "velro.tts.speak", text: "third" });
  p.post({ type: "velro.tts.stop" });
  await p.settle();
  assert.deepStrictEqual(p.calls.map((call) => call.cmd),
    ["tts_available", "tts_speak", "tts_stop", "tts_speak"]);
});

test("a refused or missing speech service: no speech, no stop, no pong", async (t) => {
  const variants = {
    refused: { invoke: (cmd) => (cmd === "tts_available" ? Promise.reject("not allowed") : null) },
    unavailable: { available: false },
    "throws at once": { invoke: () => { throw new Error("gone"); } },
    "not a promise": { invoke: () => true },
  };
  for (const [name, options] of Object.entries(variants)) {
    await t.test(name, async () => {
      const p = page(options);
      p.post({ type: "velro.tts.ping" });
      p.post({ type: "velro.tts.speak", text: "x" });
      await p.settle();
      p.post({ type: "velro.tts.stop" });
      await p.settle();
      assert.deepStrictEqual(p.calls.map((call) => call.cmd), ["tts_available"]);
      assert.deepStrictEqual(p.posted, []);
    });
  }
  await t.test("no page API at all", async () => {
    const p = page();
    delete p.window.__WEBVIEW_APP__;
    p.post({ type: "velro.tts.ping" });
    await p.settle();
    assert.deepStrictEqual(p.posted, []);
  });
});

test("pong goes to the sender with its origin, or to any origin for an opaque one", async () => {
  const p = page({ origin: "null" });
  const frame = { posted: [], postMessage(message, targetOrigin) { this.posted.push({ message, targetOrigin }); } };
  p.post({ type: "velro.tts.ping" }, "null", frame);
  await p.settle();
  assert.deepStrictEqual(JSON.parse(JSON.stringify(frame.posted)),
    [{ message: { type: "velro.tts.pong" }, targetOrigin: "*" }]);

  const q = page();
  q.post({ type: "velro.tts.ping" }, "http://localhost:5173");
  await q.settle();
  assert.strictEqual(q.posted.length, 1);
  assert.strictEqual(q.posted[0].targetOrigin, "http://localhost:5173");
  assert.strictEqual(q.posted[0].message.type, "velro.tts.pong");
});

test("scopeTarget: where a document is sent back to", async (t) => {
  const origin = "https://app.velro.example";
  const cases = [
    { here: `${origin}/`, expected: PANEL },
    { here: origin, expected: PANEL },
    { here: `${origin}/home`, expected: PANEL },
    { here: `${origin}/index.html#top`, expected: PANEL },
    { here: `${origin}/index.htm?x=1`, expected: PANEL },
    { here: `${origin}/?next=`, expected: "" },
    { here: `${origin}/home?ticket=abc`, expected: "" },
    { here: `${origin}/?velro_sso=1&x=2`, expected: "" },
    { here: `${origin}/?Next=1`, expected: PANEL },
    { here: `${origin}/app/orvik-hub`, expected: "" },
    { here: `${origin}/app/orvik-hub/settings`, expected: "" },
    { here: `${origin}/app/orvik-hubx`, expected: "" },
    { here: `${origin}/app/orvik-hubx`, referrer: `${origin}/`, expected: PANEL },
    { here: `${origin}/app/other`, referrer: `${origin}/home?a=1`, expected: PANEL },
    { here: `${origin}/app/other`, referrer: `${origin}/app/orvik-hub`, expected: "" },
    { here: `${origin}/app/other`, referrer: "https://www.velro.example/", expected: "" },
    { here: `${origin}/app/other`, referrer: "garbage", expected: "" },
    { here: `${origin}/homepage`, expected: "" },
    { here: "https://www.velro.example/", expected: "" },
    { here: "http://app.velro.example/", expected: "" },
    { here: "https://app.velro.example:8443/", expected: "" },
    { start: "https://app.velro.example:8443/app/x", here: "https://app.velro.example:8443/", expected: "https://app.velro.example:8443/app/x" },
    { start: `${origin}/app/browser`, here: `${origin}/`, expected: "" },
    { start: `${origin}/app/browser/tab`, here: `${origin}/`, expected: "" },
    { start: `${origin}/app/`, here: `${origin}/`, expected: "" },
    { start: `${origin}/apps/x`, here: `${origin}/`, expected: "" },
    { start: "HTTPS://APP.velro.example/app/orvik-hub", here: `${origin}/`, expected: `${origin}/app/orvik-hub` },
    { start: "not a url", here: `${origin}/`, expected: "" },
    { here: "not a url", expected: "" },
    { start: "foo:/app/x", here: "bar:/", expected: "" },
    { here: "about:blank", expected: "" },
  ];
  const p = page();
  for (const c of cases) {
    await t.test(`${c.start ?? "panel"} at ${c.here} from ${c.referrer ?? "-"}`, () => {
      assert.strictEqual(p.window.__vlScopeTarget(c.start ?? PANEL, c.here, c.referrer ?? ""), c.expected);
    });
  }
});

test("the guard sends a launcher page back, at most three times within 15 seconds each", () => {
  const storage = memoryStorage();
  const clock = { now: 1_000_000 };
  const bounce = () => {
    const p = page({ href: "https://app.velro.example/", storage, now: clock.now });
    return p.replaced;
  };
  assert.deepStrictEqual(bounce(), [PANEL]);
  assert.strictEqual(storage.items.get("velro.scope.bounce"), '{"n":1,"t":1000000}');
  clock.now += 14_999;
  assert.deepStrictEqual(bounce(), [PANEL]);
  clock.now += 14_999;
  assert.deepStrictEqual(bounce(), [PANEL]);
  clock.now += 1000;
  assert.deepStrictEqual(bounce(), []);
  assert.strictEqual(JSON.parse(storage.items.get("velro.scope.bounce")).n, 3);
  clock.now += 15_000;
  assert.deepStrictEqual(bounce(), [PANEL]);
  assert.strictEqual(JSON.parse(storage.items.get("velro.scope.bounce")).n, 1);
});

test("the guard leaves child frames, panel pages and pages without a panel address alone", () => {
  const launcher = "https://app.velro.example/";
  for (const options of [
    { href: launcher, childFrame: true },
    { href: launcher, panelUrl: undefined },
    { href: launcher, panelUrl: "" },
    { href: launcher, panelUrl: 42 },
    { href: "https://app.velro.example/app/orvik-hub?x=1" },
  ])
    assert.deepStrictEqual(page(options).replaced, []);
});

test("without usable sessionStorage the bounce count travels as vlb in the address", async (t) => {
  const cases = [
    { storage: brokenStorage(), here: "https://app.velro.example/", expected: [PANEL + "&vlb=1"] },
    { storage: brokenStorage(), here: "https://app.velro.example/?vlb=1", expected: [PANEL + "&vlb=2"] },
    { storage: brokenStorage(), here: "https://app.velro.example/?a=1&vlb=2", expected: [] },
    { storage: brokenStorage(), here: "https://app.velro.example/?xvlb=5", expected: [PANEL + "&vlb=1"] },
    { storage: brokenStorage(), here: "https://app.velro.example/?vlb=", expected: [PANEL + "&vlb=1"] },
    {
      storage: (() => { const s = memoryStorage(); s.setItem("velro.scope.bounce", "{not json"); return s; })(),
      here: "https://app.velro.example/?vlb=1", expected: [PANEL + "&vlb=2"],
    },
  ];
  for (const c of cases) {
    await t.test(c.here, () => {
      assert.deepStrictEqual(page({ href: c.here, storage: c.storage }).replaced, c.expected);
    });
  }
  await t.test("an existing vlb in the panel address is replaced", () => {
    const p = page({ href: "https://app.velro.example/", storage: brokenStorage(),
      panelUrl: "https://app.velro.example/app/orvik-hub?vlb=9&a=1" });
    assert.deepStrictEqual(p.replaced, ["https://app.velro.example/app/orvik-hub?vlb=1&a=1"]);
  });
});
