// Headless Chromium behind the stand-in WebView2 runtime: the Windows program under Wine hands
// its pages to the stand-in, which passes them here over loopback; each web view of the
// program is a Chromium tab of its own. The page's postMessage calls, navigations and new
// windows go back to the stand-in, which raises the runtime's events in the program and answers
// with what the program decided. A test drives the pages with real keys and clicks through
// line-based JSON steps.
//
//   node tests/windows/chromium_bridge.mjs
//
// stdout: first {"listening":"127.0.0.1:PORT","profile":DIR} (the stand-in's TAVELO_STANDIN_BRIDGE
// and Chromium's user data folder, which its command line names), then one
// answer per step read from stdin: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Steps, one JSON object per line; "view" names the program's web view (1, 2, ... in the order
// the program made them; default 1), keys go to the view that has the keyboard unless one is
// named:
//   {"do":"waitLoaded","count":N,"view":V}   until N of the view's pages have loaded
//   {"do":"click","selector":S,"view":V}     a real mouse click on the element; the view gets
//                                            the keyboard, as a click gives it
//   {"do":"type","text":T,"view":V}          real key presses (characters without a key are
//                                            inserted as an input method would)
//   {"do":"press","key":K,"times":N,"view":V} a key, N times (default 1)
//   {"do":"eval","js":E,"view":V}            the page's script runs E; value is its result
//   {"do":"waitMessage","action":A,"text":T,"view":V}
//                                            until the view's page has posted that command
//   {"do":"waitAnswers","navigations":N,"newWindows":M}
//                                            until the program has answered that many and
//                                            the bridge has carried out the answers
//   {"do":"waitFocus","view":V}              until the program has given the view the keyboard
//   {"do":"systemMenu","item":TEXT}          the user chooses the item of the window's menu
//   {"do":"views"}                           which view the user sees and which has the
//                                            keyboard, as the stand-in tells it
//   {"do":"state"}                           what the bridge saw (see state() below)
//   {"do":"closeHost"}                       the user closes the program's window
//   {"do":"quit"}                            closes Chromium and ends; so does the end of stdin
// The program's scripts (ExecuteScript) run in the view's page as they come, once its pages
// handed before them have loaded; state() lists each with its result.
// Logs go to stderr. Chromium is started here and never outlives this process.
import { mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import puppeteer from "puppeteer-core";

// Waits end when their condition holds; this bound only turns a hang into a failure.
const HANG_GUARD_MS = 120_000;
// The program's pages are served under this origin, which no network can reach.
const PAGE_ORIGIN = "http://tavelo-page.invalid";
const BINDING = "__taveloBridgePost";

const log = (...parts) => console.error("bridge:", ...parts);
const answer = (object) => process.stdout.write(JSON.stringify(object) + "\n");

// ---- the line format shared with the stand-in: tab-separated fields, backslash escapes --------

const escapeField = (text) =>
  String(text).replace(/[\\\t\r\n]/g, (c) => ({ "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n" })[c]);

function splitFields(line) {
  return line
    .split("\t")
    .map((f) => f.replace(/\\(.)/g, (_, c) => ({ t: "\t", r: "\r", n: "\n" })[c] ?? c));
}

// ---- state -----------------------------------------------------------------------------------

// The program's web views that have tabs here; more would be a program that makes a web view
// per page, which the tests are there to catch.
const VIEWS = [1, 2];

let browser = null;
let profile = null; // Chromium's user data folder, named on its command line
let host = null; // the stand-in's connection
const tabs = new Map(); // view -> {page, pagesLoaded, loading}
const ownPages = new Map(); // URL -> the program's page text
let focused = 0; // the view that has the keyboard, 0 for none
const posted = []; // {view, kind, text} in the order the pages posted them
const scripts = []; // {view, value} or {view, error} of each script the program ran
const navigations = []; // {view, uri, answer, done}
const newWindows = []; // {view, uri, answer, target, done}
const asks = new Map(); // "navigation 3" -> resolve(answer)
let nextAsk = 1;

function sendHost(...fields) {
  if (!host) return false;
  host.write(fields.map(escapeField).join("\t") + "\n");
  return true;
}

// Asks the program through the stand-in; a program that is gone allows nothing.
function askHost(kind, ...fields) {
  const seq = nextAsk++;
  return new Promise((resolve) => {
    asks.set(`${kind} ${seq}`, resolve);
    const sent = kind === "views" ? sendHost(kind, seq) : sendHost(kind, fields[0], seq, fields[1]);
    if (!sent) {
      asks.delete(`${kind} ${seq}`);
      resolve(kind === "navigation" ? "cancel" : kind === "views" ? null : "handled");
    }
  });
}

function forgetHost() {
  host = null;
  for (const [key, resolve] of asks) {
    resolve(key.startsWith("navigation") ? "cancel" : key.startsWith("views") ? null : "handled");
  }
  asks.clear();
}

function tabOf(view) {
  const tab = tabs.get(Number(view ?? 1));
  if (!tab) throw new Error(`no tab for view ${view}`);
  return tab;
}

function hostLine(line) {
  const [verb, ...rest] = splitFields(line);
  if (verb === "page" && rest.length === 3) {
    const [view, number, html] = rest;
    const tab = tabs.get(Number(view));
    if (!tab) {
      log(`a page for view ${view}, which has no tab`);
      return;
    }
    const url = `${PAGE_ORIGIN}/view${view}/page/${number}`;
    ownPages.set(url, html);
    // One load after the other, as the program handed them to the view.
    tab.loading = tab.loading.then(async () => {
      try {
        await tab.page.goto(url, { waitUntil: "load", timeout: HANG_GUARD_MS });
        tab.pagesLoaded += 1;
        sendHost("loaded", view, number);
      } catch (error) {
        log(`view ${view} page ${number} did not load: ${error.message}`);
      }
    });
  } else if (verb === "script" && rest.length === 3) {
    // The program's script, run in the view's page once the pages handed before it have loaded,
    // as the runtime runs ExecuteScript in the current document.
    const [view, seq, js] = rest;
    const tab = tabs.get(Number(view));
    if (!tab) {
      sendHost("scriptDone", seq, "error", `no tab for view ${view}`);
      return;
    }
    tab.loading = tab.loading.then(async () => {
      try {
        const value = await tab.page.evaluate(js);
        scripts.push({ view: Number(view), value });
        sendHost("scriptDone", seq, "ok", JSON.stringify(value ?? null));
      } catch (error) {
        scripts.push({ view: Number(view), error: error.message });
        sendHost("scriptDone", seq, "error", error.message);
      }
    });
  } else if ((verb === "navigation" || verb === "newWindow" || verb === "views") && rest.length === 2) {
    const resolve = asks.get(`${verb} ${rest[0]}`);
    asks.delete(`${verb} ${rest[0]}`);
    resolve?.(rest[1]);
  } else if (verb === "focus" && rest.length === 1) {
    focused = Number(rest[0]);
  } else {
    log(`unexpected line from the stand-in: ${line}`);
  }
}

// ---- the browser ---------------------------------------------------------------------------

// Runs in every document of a tab before the page's own script: the runtime's channel.
function installWebview(binding) {
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) {
      const kind = typeof message === "string" ? "string" : "json";
      const text = kind === "string" ? message : (JSON.stringify(message) ?? "null");
      window[binding](JSON.stringify({ kind, text }));
    },
  };
}

// Page.windowOpen, which names the URL, and the new target come in either order: they pair up
// in turn. `missing` is the half that has come.
function newWindowEntry(missing) {
  let entry = newWindows.find((e) => e[missing] === null);
  if (!entry) {
    entry = { view: null, uri: null, answer: null, target: null, done: false };
    newWindows.push(entry);
  }
  return entry;
}

// Once both the program's answer and the window are there: a window the program handled goes.
async function settlePopup(entry) {
  if (!entry.target || entry.answer === null) return;
  if (entry.answer === "handled") {
    const popup = await entry.target.page().catch(() => null);
    await popup?.close().catch(() => {});
  }
  entry.done = true;
}

// The view's tab: its channel to the program, and its navigations and new windows asked of the
// program's handlers for that view.
async function setUpTab(view, page) {
  page.setDefaultTimeout(HANG_GUARD_MS);
  await page.setViewport({ width: 1500, height: 980 });
  const tab = { page, pagesLoaded: 0, loading: Promise.resolve() };
  tabs.set(view, tab);

  const cdp = await page.createCDPSession();
  await cdp.send("Runtime.enable");
  await cdp.send("Page.enable");
  await cdp.send("Runtime.addBinding", { name: BINDING });
  cdp.on("Runtime.bindingCalled", ({ name, payload }) => {
    if (name !== BINDING) return;
    const { kind, text } = JSON.parse(payload);
    posted.push({ view, kind, text });
    sendHost("message", view, kind, text);
  });
  await page.evaluateOnNewDocument(installWebview, BINDING);

  // A new window: the program decides through NewWindowRequested.
  cdp.on("Page.windowOpen", ({ url }) => {
    const entry = newWindowEntry("uri");
    entry.uri = url;
    entry.view = view;
    askHost("newWindow", view, url).then((decision) => {
      entry.answer = decision;
      return settlePopup(entry);
    });
  });

  // The main frame's navigations: the program's own pages are served here, any other one goes
  // on only when the program's NavigationStarting handler did not cancel it.
  await page.setRequestInterception(true);
  page.on("request", async (request) => {
    const url = request.url();
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) {
      if (ownPages.has(url)) {
        const body = ownPages.get(url);
        return request.respond({ status: 200, contentType: "text/html; charset=utf-8", body });
      }
      const entry = { view, uri: url, answer: null, done: false };
      navigations.push(entry);
      entry.answer = await askHost("navigation", view, url);
      await (entry.answer === "allow" ? request.continue() : request.abort("aborted")).catch(() => {});
      entry.done = true;
      return;
    }
    if (url.startsWith(PAGE_ORIGIN)) return request.respond({ status: 404, body: "" });
    return request.continue();
  });
}

async function startBrowser() {
  profile = mkdtempSync(path.join(tmpdir(), "tavelo-bridge-chromium-"));
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    userDataDir: profile,
    // This process ends Chromium itself (puppeteer kills it on exit too).
    handleSIGINT: false,
    handleSIGTERM: false,
    handleSIGHUP: false,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  // After puppeteer's own exit handler, which kills Chromium.
  process.on("exit", () => {
    try {
      rmSync(profile, { recursive: true, force: true });
    } catch (error) {
      log(`profile left at ${profile}: ${error.message}`);
    }
  });
  // Every view's tab exists before any page can open a window, so a new target is a popup.
  // Each is a window of its own: a tab behind another would be hidden, with its painting and
  // animation frames stopped, while the program's web views all stay on screen.
  const [first] = await browser.pages();
  for (const view of VIEWS) {
    await setUpTab(view, view === 1 && first ? first : await browser.newPage({ type: "window" }));
  }
  const viewTargets = new Set([...tabs.values()].map((t) => t.page.target()));
  browser.on("targetcreated", (target) => {
    if (target.type() !== "page" || viewTargets.has(target)) return;
    const entry = newWindowEntry("target");
    entry.target = target;
    settlePopup(entry);
  });
}

// ---- steps -----------------------------------------------------------------------------------

async function waitFor(condition, what) {
  const start = Date.now();
  while (!condition()) {
    if (Date.now() - start > HANG_GUARD_MS) throw new Error(`${what} never happened`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

function postedCommand(view, action, text) {
  return posted.some(({ view: from, kind, text: raw }) => {
    if (kind !== "string" || from !== view) return false;
    try {
      const m = JSON.parse(raw);
      return m.action === action && m.text === text;
    } catch {
      return false;
    }
  });
}

// The tab that takes keys: the named view's, else the one the keyboard is in.
function keyTab(s) {
  const view = s.view ?? focused;
  if (!view) throw new Error("no view has the keyboard");
  return tabOf(view);
}

async function state() {
  const viewPages = new Set([...tabs.values()].map((t) => t.page));
  const others = (await browser.pages()).filter((p) => !viewPages.has(p));
  const views = {};
  for (const [view, tab] of tabs) views[view] = { url: tab.page.url(), pagesLoaded: tab.pagesLoaded };
  return {
    views,
    focused,
    hostConnected: host !== null,
    posted,
    scripts,
    navigations: navigations.map(({ view, uri, answer: a }) => ({ view, uri, answer: a })),
    newWindows: newWindows.map(({ view, uri, answer: a }) => ({ view, uri, answer: a })),
    otherTabs: others.map((p) => p.url()),
    profile,
  };
}

async function step(s) {
  switch (s.do) {
    case "waitLoaded": {
      const tab = tabOf(s.view);
      return waitFor(() => tab.pagesLoaded >= s.count, `view ${s.view ?? 1} page load ${s.count}`);
    }
    case "click": {
      // The view has the keyboard from the press on, before the page reacts to the click
      // (and perhaps makes the program move the keyboard elsewhere).
      const view = s.view ?? 1;
      const { page } = tabOf(view);
      focused = view;
      sendHost("clicked", view);
      return page.click(s.selector);
    }
    case "type":
      return keyTab(s).page.keyboard.type(s.text);
    case "press": {
      const { page } = keyTab(s);
      for (let i = 0; i < (s.times ?? 1); i += 1) await page.keyboard.press(s.key);
      return undefined;
    }
    case "eval":
      return tabOf(s.view).page.evaluate(s.js);
    case "waitMessage":
      return waitFor(
        () => postedCommand(s.view ?? 1, s.action, s.text),
        `view ${s.view ?? 1} posting ${s.action} ${JSON.stringify(s.text)}`,
      );
    case "waitAnswers":
      return waitFor(
        () =>
          navigations.filter((e) => e.done).length >= (s.navigations ?? 0) &&
          newWindows.filter((e) => e.done).length >= (s.newWindows ?? 0),
        "the program's answers",
      );
    case "waitFocus":
      return waitFor(() => focused === s.view, `the keyboard in view ${s.view}`);
    case "systemMenu":
      if (!sendHost("sysCommand", s.item)) throw new Error("the stand-in is not connected");
      return undefined;
    case "views": {
      const text = await askHost("views");
      if (text === null) throw new Error("the stand-in is not connected");
      return Object.fromEntries(text.split("\t").map((kv) => kv.split("=")));
    }
    case "state":
      return state();
    case "closeHost":
      if (!sendHost("close")) throw new Error("the stand-in is not connected");
      return undefined;
    default:
      throw new Error(`unknown step ${JSON.stringify(s)}`);
  }
}

let ending = false;
async function end(code) {
  if (ending) return;
  ending = true;
  host?.destroy();
  await browser?.close().catch(() => {});
  process.exit(code);
}

process.on("SIGTERM", () => end(1));
process.on("SIGINT", () => end(1));

async function main() {
  await startBrowser();
  const server = net.createServer((socket) => {
    log("stand-in connected");
    host?.destroy();
    host = socket;
    socket.setNoDelay(true);
    socket.setEncoding("utf8");
    let pending = "";
    socket.on("data", (chunk) => {
      pending += chunk;
      for (let at = pending.indexOf("\n"); at >= 0; at = pending.indexOf("\n")) {
        hostLine(pending.slice(0, at));
        pending = pending.slice(at + 1);
      }
    });
    socket.on("close", () => {
      log("stand-in disconnected");
      if (host === socket) forgetHost();
    });
    socket.on("error", (error) => log(`stand-in connection: ${error.message}`));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  answer({ listening: `127.0.0.1:${server.address().port}`, profile });

  // Steps run one at a time, in order.
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    let s;
    try {
      s = JSON.parse(line);
    } catch (error) {
      answer({ ok: false, error: `not JSON: ${error.message}` });
      continue;
    }
    if (s.do === "quit") break;
    try {
      answer({ ok: true, value: (await step(s)) ?? null });
    } catch (error) {
      answer({ ok: false, error: error.message });
    }
  }
  server.close();
  await end(0);
}

main().catch((error) => {
  log(error.stack ?? error.message);
  end(1);
});
