// The pairing page in headless Chromium: its QR code read back from a screenshot, the keyboard
// path through it, the guard against a double Enter, recreating an unreadable key, focus rings,
// small windows, the copy button, and the channels its messages take.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, test } from "node:test";
import {
  HANG_GUARD_MS,
  artifactDir,
  decodePNG,
  openPage,
  renderPairingHTML,
  untilTypedFastEnough,
  useBrowser,
  waitUntil,
} from "./harness.mjs";

// Every message so far as {action} objects, with the channel and the raw form checked: JSON
// text over WebView2, the object itself over WebKit.
async function pairingMessages(page) {
  const entries = await page.evaluate(() => window.__posted);
  return entries.map(({ via, message }) => {
    const object = via === "webview" ? JSON.parse(message) : message;
    if (via === "webview") assert.equal(message, JSON.stringify(object), "compact JSON text");
    assert.deepEqual(Object.keys(object), ["action"]);
    return { via, action: object.action };
  });
}

async function waitForMessages(page, count) {
  await page.waitForFunction((n) => window.__posted.length >= n, { timeout: HANG_GUARD_MS }, count);
  // A page-side pause: a second message from the same key would be queued by now.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  return pairingMessages(page);
}

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

// Records when each Enter reaches the page, ahead of the page's own handlers.
const recordEnters = (page) =>
  page.evaluate(() => {
    window.__enters = [];
    window.addEventListener("keydown", (e) => e.key === "Enter" && window.__enters.push(performance.now()), true);
  });

// The page's controls as a person sees them: visible buttons and text fields, by id.
const visibleControls = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("button, textarea")].filter((el) => el.getClientRects().length > 0).map((el) => el.id),
  );

// Tab from the focus as it is until a stop comes round again; the ids in the order reached, ""
// for a stop where no control of the page has the focus (it left the page). After each Tab
// onto a control, visit(id) runs with that control focused from the keyboard.
async function tabThrough(page, visit = async () => {}) {
  const stops = [];
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press("Tab");
    const id = await focusedId(page);
    if (stops.includes(id)) break;
    stops.push(id);
    if (id) await visit(id);
  }
  return stops;
}

function boxOf(page, id) {
  return page.$eval(`#${id}`, (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
}

function decodeScreenshot(file) {
  return execFileSync("zbarimg", ["--quiet", "--raw", file], { encoding: "utf8" }).trim();
}

describe("pairing page", () => {
  const shared = useBrowser();

  for (const [width, height] of [
    [1500, 980],
    [800, 900],
  ]) {
    test(`the QR code in a ${width}x${height} screenshot holds the public key line`, async () => {
      const { html, publicKey } = renderPairingHTML("key");
      const view = await openPage(shared.browser, { html, width, height });
      const file = path.join(artifactDir, `pairing-${width}x${height}.png`);
      await view.page.screenshot({ path: file });
      assert.equal(decodeScreenshot(file), publicKey);
      assert.equal(await view.value("#publicKey"), publicKey);
      assert.equal(await view.page.$eval("#keyId", (el) => el.textContent), "desktop-v1");
      const qrBox = await view.page.$eval("#qrCode", (el) => {
        const r = el.getBoundingClientRect();
        return { bottom: r.bottom, right: r.right, width: r.width };
      });
      assert.ok(qrBox.bottom <= height && qrBox.right <= width, "QR code fully in view");
      assert.ok(qrBox.width >= 250, `QR code large enough to scan: ${qrBox.width}px`);
      assert.deepEqual(view.errors, []);
    });
  }

  test("the key id shown is TAVELO_KEY_ID, trimmed, as text, under a label of its own", async () => {
    const { html } = renderPairingHTML("key", { TAVELO_KEY_ID: "  <i>office</i>  " });
    const view = await openPage(shared.browser, { html });
    assert.equal(await view.page.$eval("#keyId", (el) => el.textContent), "<i>office</i>");
    assert.equal(await view.page.$$eval("#keyId i", (els) => els.length), 0);
    // The variable's name is for the README, not for the person pairing a phone.
    assert.equal(await view.page.$eval("#keyId", (el) => el.parentElement.textContent), "密钥标识：<i>office</i>");
  });

  // A double press on "创建签名密钥": its second Enter reaches the key step just after it
  // appeared, and must not skip the QR code; an Enter after 0.5 s goes on.
  test("the key step ignores Enter on 开始输入 for 0.5 s after it appears", async () => {
    const rendered = renderPairingHTML("key").html;
    // A mark just before the page's script: the step cannot have appeared any earlier.
    const at = rendered.lastIndexOf("<script>");
    const html = `${rendered.slice(0, at)}<script>window.__before = performance.now();</script>${rendered.slice(at)}`;
    await untilTypedFastEnough(async () => {
      const view = await openPage(shared.browser, { html });
      await recordEnters(view.page);
      await view.page.keyboard.press("Enter");
      await view.page.keyboard.press("Enter");
      const [before, second] = await view.page.evaluate(() => [window.__before, window.__enters[1]]);
      if (second - before >= 500) return "too slow";
      await view.settle(500); // past the guard, however late the machine runs the page
      assert.equal(await focusedId(view.page), "continueButton");
      await view.page.keyboard.press("Enter");
      await view.page.waitForFunction(() => window.__posted.length >= 1, { timeout: HANG_GUARD_MS });
      const { enters, posted } = await view.page.evaluate(() => ({ enters: window.__enters, posted: window.__posted }));
      assert.deepEqual(posted.map((m) => JSON.parse(m.message).action), ["pairing.continue"]);
      // Sent by the third Enter: the first two sent nothing.
      assert.ok(posted[0].at >= enters[2], JSON.stringify({ enters, posted }));
    });
  });

  test("without a key: Enter creates, once; Tab reaches later", async () => {
    const { html } = renderPairingHTML("none");
    const view = await openPage(shared.browser, { html });
    assert.equal(await focusedId(view.page), "createButton");
    await view.page.keyboard.press("Enter");
    await view.page.keyboard.press("Enter"); // the host has not answered yet
    assert.deepEqual(await waitForMessages(view.page, 1), [
      { via: "webview", action: "pairing.create" },
    ]);

    const again = await openPage(shared.browser, { html: renderPairingHTML("none").html });
    await again.page.keyboard.press("Tab");
    assert.equal(await focusedId(again.page), "laterButton");
    await again.page.keyboard.down("Shift");
    await again.page.keyboard.press("Tab");
    await again.page.keyboard.up("Shift");
    assert.equal(await focusedId(again.page), "createButton");
    await again.page.keyboard.press("Tab");
    await again.page.keyboard.press("Enter");
    assert.deepEqual(await waitForMessages(again.page, 1), [
      { via: "webview", action: "pairing.later" },
    ]);
  });

  test("with the key shown: Enter goes on; Tab runs key text, copy, go on", async () => {
    const { html } = renderPairingHTML("key");
    const view = await openPage(shared.browser, { html });
    assert.equal(await focusedId(view.page), "continueButton");
    // Backwards from the default button: copy, then the key text; forwards again to go on.
    const order = [];
    await view.page.keyboard.down("Shift");
    for (let i = 0; i < 2; i++) {
      await view.page.keyboard.press("Tab");
      order.push(await focusedId(view.page));
    }
    await view.page.keyboard.up("Shift");
    for (let i = 0; i < 2; i++) {
      await view.page.keyboard.press("Tab");
      order.push(await focusedId(view.page));
    }
    assert.deepEqual(order, ["copyButton", "publicKey", "copyButton", "continueButton"]);
    await view.settle(500); // past the guard against a double press
    await view.page.keyboard.press("Enter");
    assert.deepEqual(await waitForMessages(view.page, 1), [
      { via: "webview", action: "pairing.continue" },
    ]);
  });

  test("an unreadable key shows its error and Enter goes on", async () => {
    const { html, config } = renderPairingHTML("unreadable");
    const view = await openPage(shared.browser, { html });
    assert.equal(await focusedId(view.page), "skipButton");
    const error = await view.page.$eval("#keyError", (el) => el.textContent);
    assert.ok(error.includes(path.join(config, "tavelokeyboard", "signing-key")), error);
    const advice = await view.page.$eval("#unreadableState", (el) => el.innerText);
    assert.ok(advice.includes("tavelo-key generate --force"), advice);
    await view.page.keyboard.press("Enter");
    assert.deepEqual(await waitForMessages(view.page, 1), [
      { via: "webview", action: "pairing.continue" },
    ]);
  });

  test("an unreadable key is recreated only after the page's own confirmation", async () => {
    const view = await openPage(shared.browser, { html: renderPairingHTML("unreadable").html });
    const { page } = view;
    const dialogs = [];
    page.on("dialog", async (dialog) => {
      dialogs.push(dialog.message());
      await dialog.dismiss();
    });
    await page.keyboard.press("Tab");
    assert.equal(await focusedId(page), "recreateButton");
    await page.keyboard.press("Enter");
    // Asked in the page; Cancel has the focus, so the second Enter of a double press cancels.
    assert.deepEqual(await visibleControls(page), ["confirmRecreateButton", "cancelRecreateButton"]);
    assert.equal(await focusedId(page), "cancelRecreateButton");
    const question = await page.$eval("#recreateConfirm", (el) => el.innerText);
    assert.ok(question.includes("新密钥需要在手机上重新配对"), question);
    await page.keyboard.press("Enter");
    assert.deepEqual(await visibleControls(page), ["skipButton", "recreateButton"]);
    assert.equal(await focusedId(page), "recreateButton");

    await page.keyboard.press("Enter");
    await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    await page.keyboard.up("Shift");
    assert.equal(await focusedId(page), "confirmRecreateButton");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter"); // the host has not answered yet
    assert.deepEqual(await waitForMessages(page, 1), [{ via: "webview", action: "pairing.recreate" }]);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(view.errors, []);
  });

  // A ring that stands out from the page around the control: pixels outside its box that the
  // keyboard focus changes clearly, at least once round its edge.
  const pages = [
    ["create", () => renderPairingHTML("none").html, null],
    ["key", () => renderPairingHTML("key").html, null],
    ["unreadable", () => renderPairingHTML("unreadable").html, null],
    ["unreadable, confirming", () => renderPairingHTML("unreadable").html, "#recreateButton"],
  ];
  for (const [name, html, click] of pages) {
    test(`every Tab stop shows a focus ring: ${name}`, async () => {
      const view = await openPage(shared.browser, { html: html() });
      const { page } = view;
      if (click) await page.click(click);
      const weak = [];
      const stops = await tabThrough(page, async (id) => {
        const box = await boxOf(page, id);
        const margin = 8;
        const clip = {
          x: Math.floor(box.left) - margin,
          y: Math.floor(box.top) - margin,
          width: Math.ceil(box.right - box.left) + 2 * margin,
          height: Math.ceil(box.bottom - box.top) + 2 * margin,
        };
        await view.transitionsDone();
        const focused = decodePNG(await page.screenshot({ clip }));
        await page.evaluate(() => document.activeElement.blur());
        await view.transitionsDone();
        const plain = decodePNG(await page.screenshot({ clip }));
        await page.$eval(`#${id}`, (el) => el.focus()); // the next Tab goes on from here
        let ring = 0;
        for (let y = 0; y < clip.height; y++) {
          for (let x = 0; x < clip.width; x++) {
            const inside = x >= margin && x < clip.width - margin && y >= margin && y < clip.height - margin;
            if (inside) continue;
            const a = focused.pixel(x, y);
            const b = plain.pixel(x, y);
            if (Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) > 90) ring++;
          }
        }
        const edge = 2 * (clip.width + clip.height - 4 * margin);
        if (ring < edge) weak.push(`${id}: ${ring} of ${edge} pixels`);
      });
      assert.deepEqual([...stops].sort(), (await visibleControls(page)).sort(), "the Tab stops are the controls");
      assert.deepEqual(weak, []);
    });
  }

  test("a short window keeps the QR code and 开始输入 in view", async () => {
    // 1500x980 scaled to a 1024x768 screen: the GTK window's size there.
    const [width, height] = [1024, 669];
    const view = await openPage(shared.browser, { html: renderPairingHTML("key").html, width, height });
    for (const id of ["qrCode", "continueButton"]) {
      const box = await boxOf(view.page, id);
      assert.ok(box.top >= 0 && box.left >= 0 && box.bottom <= height && box.right <= width, `${id} ${JSON.stringify(box)}`);
    }
    const qr = await boxOf(view.page, "qrCode");
    assert.ok(qr.right - qr.left >= 200, `QR code ${qr.right - qr.left}px`);
  });

  // Smaller than anything the page was laid out for: it scrolls, and nothing is cut off at the
  // side where no scrolling reaches.
  for (const state of ["none", "key", "unreadable"]) {
    test(`a tiny window scrolls to every control and the whole QR code: ${state}`, async () => {
      const [width, height] = [320, 300];
      const view = await openPage(shared.browser, { html: renderPairingHTML(state).html, width, height });
      const { page } = view;
      const outside = [];
      const check = async (id) => {
        const box = await boxOf(page, id);
        // Layout in fractions of a pixel: half a pixel over is still in view.
        const over = Math.max(-box.top, -box.left, box.bottom - height, box.right - width);
        if (over >= 1) outside.push(`${id} ${JSON.stringify(box)}`);
      };
      await tabThrough(page, check); // the focus scrolls each control into view
      if (state === "key") {
        await page.$eval("#qrCode", (el) => el.scrollIntoView());
        await check("qrCode");
      }
      assert.deepEqual(outside, []);
      assert.ok(await page.evaluate(() => document.body.scrollHeight > document.body.clientHeight), "it scrolls");
    });
  }

  test("copy puts the key on the clipboard, or selects it for Ctrl+C", async () => {
    const { html, publicKey } = renderPairingHTML("key");
    const view = await openPage(shared.browser, { html });
    await view.page.evaluate(() => {
      Object.defineProperty(navigator, "clipboard", {
        configurable: true,
        value: { writeText: async (text) => void (window.__copied = text) },
      });
    });
    await view.page.focus("#copyButton");
    await view.page.keyboard.press("Enter");
    await view.page.waitForFunction(() => document.getElementById("copyStatus").textContent !== "");
    assert.equal(await view.page.evaluate(() => window.__copied), publicKey);
    assert.equal(await view.page.$eval("#copyStatus", (el) => el.textContent), "已复制公钥");

    // No clipboard API (an older WebView): the text is selected and copied by command.
    const older = await openPage(shared.browser, { html });
    await older.page.evaluate(() => {
      Object.defineProperty(navigator, "clipboard", { configurable: true, value: undefined });
      document.execCommand = (command) => {
        const el = document.activeElement;
        window.__command = [command, el.id, el.value.slice(el.selectionStart, el.selectionEnd)];
        return true;
      };
    });
    await older.page.click("#copyButton");
    await older.page.waitForFunction(() => document.getElementById("copyStatus").textContent !== "");
    assert.deepEqual(await older.page.evaluate(() => window.__command), ["copy", "publicKey", publicKey]);
    assert.equal(await older.page.$eval("#copyStatus", (el) => el.textContent), "已复制公钥");
    assert.equal(await older.page.evaluate(() => window.__posted.length), 0);
  });

  const hosts = [
    { name: "WebView2", channel: "webview", via: "webview" },
    { name: "WebKit", channel: "webkit", via: "webkit" },
    { name: "both: WebKit first", channel: "both", via: "webkit" },
    { name: "window.webkit without handlers", channel: "webview", partial: "webkit-without-handlers", via: "webview" },
  ];
  for (const { name, channel, partial, via } of hosts) {
    test(`posts through ${name}`, async () => {
      const view = await openPage(shared.browser, { html: renderPairingHTML("none").html, channel, partial });
      await view.page.keyboard.press("Enter");
      assert.deepEqual(await waitForMessages(view.page, 1), [{ via, action: "pairing.create" }]);
      assert.deepEqual(view.errors, []);
    });
  }

  test("outside both hosts the message raises the alert", async () => {
    const view = await openPage(shared.browser, { html: renderPairingHTML("none").html, channel: "none" });
    const alerts = [];
    view.page.on("dialog", async (dialog) => {
      alerts.push(dialog.message());
      await dialog.accept();
    });
    await view.page.keyboard.press("Enter");
    await waitUntil(() => alerts.length >= 1, "the alert");
    assert.deepEqual(alerts, ["当前平台不支持原生消息通道"]);
  });
});
