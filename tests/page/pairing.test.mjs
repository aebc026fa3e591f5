// The pairing page in headless Chromium: its QR code read back from a screenshot, the keyboard
// path through it, the copy button, and the channels its messages take.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, test } from "node:test";
import { HANG_GUARD_MS, artifactDir, openPage, renderPairingHTML, useBrowser, waitUntil } from "./harness.mjs";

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

  test("the key id shown is TAVELO_KEY_ID, trimmed, as text", async () => {
    const { html } = renderPairingHTML("key", { TAVELO_KEY_ID: "  <i>office</i>  " });
    const view = await openPage(shared.browser, { html });
    assert.equal(await view.page.$eval("#keyId", (el) => el.textContent), "<i>office</i>");
    assert.equal(await view.page.$$eval("#keyId i", (els) => els.length), 0);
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
