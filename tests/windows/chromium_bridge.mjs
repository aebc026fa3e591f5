// Headless Chromium behind the stand-in WebView2 runtime: the Windows program under Wine hands
// its pages to the stand-in, which passes them here over loopback; the page's postMessage calls,
// navigations and new windows go back to the stand-in, which raises the runtime's events in the
// program and answers with what the program decided. A test drives the page with real keys and
// clicks through line-based JSON steps.
//
//   node tests/windows/chromium_bridge.mjs
//
// stdout: first {"listening":"127.0.0.1:PORT","profile":DIR} (the stand-in's TAVELO_STANDIN_BRIDGE
// and Chromium's user data folder, which its command line names), then one
// answer per step read from stdin: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Steps, one JSON object per line:
//   {"do":"waitLoaded","count":N}            until N of the program's pages have loaded
//   {"do":"click","selector":S}              a real mouse click on the element
//   {"do":"type","text":T}                   real key presses (characters without a key are
//                                            inserted as an input method would)
//   {"do":"press","key":K,"times":N}         a key, N times (default 1)
//   {"do":"eval","js":E}                     the page's script runs E; value is its result
//   {"do":"waitMessage","action":A,"text":T} until the page has posted that command
//   {"do":"waitAnswers","navigations":N,"newWindows":M}
//                                            until the program has answered that many and
//                                            the bridge has carried out the answers
//   {"do":"state"}                           what the bridge saw (see state() below)
//   {"do":"closeHost"}                       the user closes the program's window
//   {"do":"quit"}                            closes Chromium and ends; so does the end of stdin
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

let browser = null;
let page = null;
let profile = null; // Chromium's user data folder, named on its command line
let host = null; // the stand-in's connection
const ownPages = new Map(); // URL -> the program's page text
let pagesLoaded = 0;
const posted = []; // {kind, text} in the order the page posted them
const navigations = []; // {uri, answer, done}
const newWindows = []; // {uri, answer, target, done}
const asks = new Map(); // "navigation 3" -> resolve(answer)
let nextAsk = 1;
let loading = Promise.resolve();

function sendHost(...fields) {
  if (!host) return false;
  host.write(fields.map(escapeField).join("\t") + "\n");
  return true;
}

// Asks the program through the stand-in; a program that is gone allows nothing.
function askHost(kind, uri) {
  const seq = nextAsk++;
  return new Promise((resolve) => {
    asks.set(`${kind} ${seq}`, resolve);
    if (!sendHost(kind, seq, uri)) {
      asks.delete(`${kind} ${seq}`);
      resolve(kind === "navigation" ? "cancel" : "handled");
    }
  });
}

function forgetHost() {
  host = null;
  for (const [key, resolve] of asks) resolve(key.startsWith("navigation") ? "cancel" : "handled");
  asks.clear();
}

function hostLine(line) {
  const [verb, ...rest] = splitFields(line);
  if (verb === "page" && rest.length === 2) {
    const [number, html] = rest;
    const url = `${PAGE_ORIGIN}/page/${number}`;
    ownPages.set(url, html);
    // One load after the other, as the program handed them.
    loading = loading.then(async () => {
      try {
        await page.goto(url, { waitUntil: "load", timeout: HANG_GUARD_MS });
        pagesLoaded += 1;
        sendHost("loaded", number);
      } catch (error) {
        log(`page ${number} did not load: ${error.message}`);
      }
    });
  } else if ((verb === "navigation" || verb === "newWindow") && rest.length === 2) {
    const resolve = asks.get(`${verb} ${rest[0]}`);
    asks.delete(`${verb} ${rest[0]}`);
    resolve?.(rest[1]);
  } else {
    log(`unexpected line from the stand-in: ${line}`);
  }
}

// ---- the browser ---------------------------------------------------------------------------

// Runs in every document of the tab before the page's own script: the runtime's channel.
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
    entry = { uri: null, answer: null, target: null, done: false };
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
  [page] = await browser.pages();
  page ??= await browser.newPage();
  page.setDefaultTimeout(HANG_GUARD_MS);
  await page.setViewport({ width: 1500, height: 980 });

  const cdp = await page.createCDPSession();
  await cdp.send("Runtime.enable");
  await cdp.send("Page.enable");
  await cdp.send("Runtime.addBinding", { name: BINDING });
  cdp.on("Runtime.bindingCalled", ({ name, payload }) => {
    if (name !== BINDING) return;
    const { kind, text } = JSON.parse(payload);
    posted.push({ kind, text });
    sendHost("message", kind, text);
  });
  await page.evaluateOnNewDocument(installWebview, BINDING);

  // A new window: the program decides through NewWindowRequested.
  cdp.on("Page.windowOpen", ({ url }) => {
    const entry = newWindowEntry("uri");
    entry.uri = url;
    askHost("newWindow", url).then((decision) => {
      entry.answer = decision;
      return settlePopup(entry);
    });
  });
  browser.on("targetcreated", (target) => {
    if (target.type() !== "page" || target === page.target()) return;
    const entry = newWindowEntry("target");
    entry.target = target;
    settlePopup(entry);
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
      const entry = { uri: url, answer: null, done: false };
      navigations.push(entry);
      entry.answer = await askHost("navigation", url);
      await (entry.answer === "allow" ? request.continue() : request.abort("aborted")).catch(() => {});
      entry.done = true;
      return;
    }
    if (url.startsWith(PAGE_ORIGIN)) return request.respond({ status: 404, body: "" });
    return request.continue();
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

function postedCommand(action, text) {
  return posted.some(({ kind, text: raw }) => {
    if (kind !== "string") return false;
    try {
      const m = JSON.parse(raw);
      return m.action === action && m.text === text;
    } catch {
      return false;
    }
  });
}

async function state() {
  const others = (await browser.pages()).filter((p) => p !== page);
  return {
    url: page.url(),
    pagesLoaded,
    hostConnected: host !== null,
    posted,
    navigations: navigations.map(({ uri, answer: a }) => ({ uri, answer: a })),
    newWindows: newWindows.map(({ uri, answer: a }) => ({ uri, answer: a })),
    otherTabs: others.map((p) => p.url()),
    profile,
  };
}

async function step(s) {
  switch (s.do) {
    case "waitLoaded":
      return waitFor(() => pagesLoaded >= s.count, `page load ${s.count}`);
    case "click":
      return page.click(s.selector);
    case "type":
      return page.keyboard.type(s.text);
    case "press":
      for (let i = 0; i < (s.times ?? 1); i += 1) await page.keyboard.press(s.key);
      return undefined;
    case "eval":
      return page.evaluate(s.js);
    case "waitMessage":
      return waitFor(() => postedCommand(s.action, s.text), `a posted ${s.action} ${JSON.stringify(s.text)}`);
    case "waitAnswers":
      return waitFor(
        () =>
          navigations.filter((e) => e.done).length >= (s.navigations ?? 0) &&
          newWindows.filter((e) => e.done).length >= (s.newWindows ?? 0),
        "the program's answers",
      );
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
