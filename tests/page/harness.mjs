// Drives the rendered input page in headless Chromium: renders it with the real tavelo-page
// tool from a temporary config folder, loads it with a stand-in host channel that records every
// message, and offers small helpers for reading and waiting on what the page posted.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { pathToFileURL } from "node:url";
import { inflateSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const binDir = path.resolve(repoRoot, process.env.TAVELO_BIN_DIR ?? "build/bin");
// Screenshots (scripts/lib/page-tests.sh --screenshots) go next to the bin folder, i.e. into
// the build folder.
export const artifactDir = path.dirname(binDir);
const chromiumPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

// Waits end when their condition holds, however long a loaded machine takes. This bound is no
// timing: it only turns a page that never gets there into a failure instead of a hung run.
export const HANG_GUARD_MS = 120_000;

// The page's longest timer: the address field saves 300 ms after its last keystroke (realtime
// text goes 80 ms after a pause).
export const LONGEST_TIMER_MS = 300;

export const ACTIONS = ["saveIP", "insert", "realtime", "delete", "clear", "realtimeDelete"];

const tempDirs = [];
function tempDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

export function removeTempDirs() {
  for (const dir of tempDirs.splice(0)) rmSync(dir, { recursive: true, force: true });
}

// The page as the program renders it, with `address` (string or bytes) as the saved address;
// null means no address file at all.
export function renderPageHTML(address) {
  const config = tempDir("tavelo-page-config-");
  if (address !== null) {
    mkdirSync(path.join(config, "tavelokeyboard"), { recursive: true });
    writeFileSync(path.join(config, "tavelokeyboard", "last_ip.txt"), address);
  }
  return execFileSync(path.join(binDir, "tavelo-page"), {
    env: { ...process.env, XDG_CONFIG_HOME: config },
    encoding: "utf8",
  });
}

// The pairing page as the program renders it for a profile with `key` one of "none", "key"
// (made by the real tavelo-key) or "unreadable"; with the public key line for "key".
export function renderPairingHTML(key, env = {}) {
  const config = tempDir("tavelo-pairing-config-");
  const toolEnv = { ...process.env, ...env, XDG_CONFIG_HOME: config };
  let publicKey = null;
  if (key === "key") {
    execFileSync(path.join(binDir, "tavelo-key"), ["generate"], { env: toolEnv, stdio: "ignore" });
    const printed = execFileSync(path.join(binDir, "tavelo-key"), ["public"], {
      env: toolEnv,
      encoding: "utf8",
    });
    publicKey = printed.split("\n")[0];
  } else if (key === "unreadable") {
    mkdirSync(path.join(config, "tavelokeyboard"), { recursive: true });
    writeFileSync(path.join(config, "tavelokeyboard", "signing-key"), "not a key setting\n");
  }
  const html = execFileSync(path.join(binDir, "tavelo-page"), ["--pairing"], {
    env: toolEnv,
    encoding: "utf8",
  });
  return { html, publicKey, config };
}

export async function launchBrowser() {
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true, // puppeteer adds --headless itself
    userDataDir: tempDir("tavelo-chromium-"),
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--font-render-hinting=none",
    ],
  });
}

// Runs in the page before its own script. `channel` is one of:
//   "webview"  window.chrome.webview.postMessage (the WebView2 host)
//   "webkit"   window.webkit.messageHandlers.tavelo.postMessage (a WebKit host)
//   "both"     both of them at once
//   "none"     neither; also used with partial paths through `partial`
function installChannel(channel, partial) {
  window.__posted = [];
  window.__inputs = [];
  const record = (via) => (message) => {
    const entry = { at: performance.now(), via, message };
    window.__posted.push(entry);
    // Survives navigation when the test exposes a binding under this name.
    if (typeof window.__forward === "function") window.__forward(entry);
  };
  if (channel === "webview" || channel === "both") {
    window.chrome = window.chrome || {};
    window.chrome.webview = { postMessage: record("webview") };
  }
  if (channel === "webkit" || channel === "both") {
    window.webkit = { messageHandlers: { tavelo: { postMessage: record("webkit") } } };
  }
  if (partial === "webkit-without-handlers") window.webkit = {};
  if (partial === "webkit-without-tavelo") window.webkit = { messageHandlers: {} };
  if (partial === "chrome-without-webview") window.chrome = {};
  document.addEventListener("input", () => window.__inputs.push(performance.now()), true);
}

// One tab per browser, reused by every test: opening a tab costs far more than navigating one.
const tabs = new WeakMap();

// One browser for the enclosing describe block: started before its tests, closed after them
// together with the block's temporary folders. Tests read `shared.browser`.
export function useBrowser() {
  const shared = { browser: null };
  before(async () => {
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    removeTempDirs();
  });
  return shared;
}

// Loads the rendered page into the browser's tab, with a fresh recorder. Returns helpers bound
// to it; each call starts from a new document, so no state leaks from one test to the next.
export async function openPage(
  browser,
  {
    address = "192.168.1.10",
    html = null, // another rendered page (the pairing page) instead of the input page
    channel = "webview",
    partial = null,
    width = 1500,
    height = 980,
  } = {},
) {
  html ??= renderPageHTML(address);
  const file = path.join(tempDir("tavelo-page-html-"), "page.html");
  writeFileSync(file, html);

  let tab = tabs.get(browser);
  if (!tab) {
    tab = { page: await browser.newPage(), script: null };
    tabs.set(browser, tab);
  }
  const { page } = tab;
  page.removeAllListeners("dialog");
  page.removeAllListeners("pageerror");
  if (tab.script) await page.removeScriptToEvaluateOnNewDocument(tab.script);
  tab.script = (await page.evaluateOnNewDocument(installChannel, channel, partial)).identifier;
  await page.setViewport({ width, height });
  await page.mouse.move(0, 0);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(pathToFileURL(file).href, { waitUntil: "load" });

  const view = {
    page,
    errors,
    // Every message so far, decoded and checked against the message format.
    async posted() {
      const entries = await page.evaluate(() => window.__posted);
      return entries.map((entry) => ({ ...decode(entry), at: entry.at, via: entry.via }));
    },
    async actions() {
      return (await view.posted()).map((m) => m.action);
    },
    async waitForCount(count) {
      await page.waitForFunction((n) => window.__posted.length >= n, { timeout: HANG_GUARD_MS }, count);
      return view.posted();
    },
    // Resolves once a page timer of `ms`, started now, has fired. The page runs its timers in
    // the order they fall due, so every timer of its own that was due by then has fired too,
    // however late a loaded machine runs them: what has not been posted by then never will be.
    settle: (ms) => page.evaluate((delay) => new Promise((resolve) => setTimeout(resolve, delay)), ms),
    // Past the page's longest timer, has the page post one message more through its own path
    // (the address field's change handler saves the address); returns how many came before it.
    // The page posts in order, so whatever it sent before is ahead of this follow-up: a check
    // that nothing (more) was sent waits for it and requires that it comes next.
    async followUp() {
      await view.settle(LONGEST_TIMER_MS);
      return page.evaluate(() => {
        const before = window.__posted.length;
        document.getElementById("ipAddress").dispatchEvent(new Event("change"));
        return before;
      });
    },
    // Every message posted before the follow-up (see followUp), which must come next and alone.
    async postedBeforeFollowUp() {
      const before = await view.followUp();
      const posted = await view.waitForCount(before + 1);
      const followUp = { action: "saveIP", ip: await view.value("#ipAddress"), text: "" };
      assert.deepEqual(summary(posted.slice(before)), [followUp], "the follow-up comes next, alone");
      return posted.slice(0, before);
    },
    // Waits until the style changes of the last input have been applied and every CSS
    // transition they started has finished.
    async transitionsDone() {
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await page.waitForFunction(() => document.getAnimations().length === 0, { timeout: HANG_GUARD_MS });
    },
    async inputTimes() {
      return page.evaluate(() => window.__inputs);
    },
    value: (selector) => page.$eval(selector, (el) => el.value),
    focused: () => page.evaluate(() => document.activeElement && document.activeElement.id),
    mode: () => page.$eval('input[name="mode"]:checked', (el) => el.value),
    setText: (text) =>
      page.$eval("#message", (el, value) => {
        el.value = value;
      }, text),
    // The tab stays open for the next test; listeners a test added go with the next openPage.
    close: async () => {},
  };
  return view;
}

// Opens the page (see openPage), runs `body` with it and closes it whatever happens.
// withPage(browser, body) takes the default options.
export async function withPage(browser, options, body) {
  if (typeof options === "function") [options, body] = [{}, options];
  const view = await openPage(browser, options);
  try {
    return await body(view);
  } finally {
    await view.close();
  }
}

// Polls `condition` (sync or async) until it holds; see HANG_GUARD_MS.
export async function waitUntil(condition, what = "the condition") {
  const start = Date.now();
  while (!(await condition())) {
    if (Date.now() - start > HANG_GUARD_MS) throw new Error(`${what} never held`);
    await sleep(10);
  }
}

// Runs a scenario that needs keys typed closer together than one of the page's delays, again
// until the machine managed it; the scenario returns "too slow" when it did not. A loaded
// machine only makes this take more attempts; a real fault fails the first attempt that
// typed fast enough. HANG_GUARD_MS bounds the whole.
export async function untilTypedFastEnough(scenario) {
  const start = Date.now();
  for (;;) {
    if ((await scenario()) !== "too slow") return;
    if (Date.now() - start > HANG_GUARD_MS) assert.fail("the keys never came close enough together");
  }
}

// The largest gap between successive input events, in ms.
export function largestGap(times) {
  return Math.max(0, ...times.slice(1).map((t, i) => t - times[i]));
}

// Checks one recorded message against the page-to-host format and returns {action, ip, text}.
// WebView2 gets compact JSON text with the members in order; WebKit gets the object itself.
export function decode({ via, message }) {
  let object;
  if (via === "webview") {
    assert.equal(typeof message, "string", "WebView2 messages are JSON text");
    object = JSON.parse(message);
    assert.equal(message, JSON.stringify(object), "compact JSON");
  } else {
    assert.equal(typeof message, "object", "WebKit messages are objects");
    object = message;
  }
  assert.deepEqual(Object.keys(object), ["action", "ip", "text"]);
  for (const key of ["action", "ip", "text"]) assert.equal(typeof object[key], "string", key);
  assert.ok(ACTIONS.includes(object.action), `unexpected action ${object.action}`);
  return object;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Only the parts that a test states, so the tables stay short.
export function summary(messages) {
  return messages.map(({ action, ip, text }) => ({ action, ip, text }));
}

// A PNG as puppeteer writes it (8-bit RGB or RGBA, not interlaced): its size and pixel(x, y)
// as [r, g, b].
export function decodePNG(buffer) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < buffer.length; ) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits per channel");
      assert.equal(body[12], 0, "not interlaced");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = left + up - upLeft;
      const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
      const paeth = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    pixel: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)],
  };
}
