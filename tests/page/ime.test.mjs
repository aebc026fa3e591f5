// Input methods: the Enter that confirms a composition (Chinese typed through an IME) belongs
// to the input method and never submits the page, and realtime mode mirrors only what the
// composition ends with.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sleep, summary, useBrowser, withPage } from "./harness.mjs";

const IP = "192.168.1.10";

describe("input method composition", () => {
  const shared = useBrowser();

  const composingKeys = [
    { name: "isComposing", init: { key: "Enter", isComposing: true } },
    { name: "keyCode 229", init: { key: "Enter", keyCode: 229 } },
    { name: "Process key with keyCode 229", init: { key: "Process", keyCode: 229 } },
    { name: "Backspace while composing in realtime mode", init: { key: "Backspace", isComposing: true }, realtime: true },
  ];

  for (const c of composingKeys) {
    test(`${c.name} sends nothing; a plain Enter afterwards still sends`, async () => {
      await withPage(shared.browser, async (view) => {
        const { page } = view;
        if (c.realtime) await page.click('input[name="mode"][value="realtime"]');
        await page.click("#message");
        await view.setText(c.realtime ? "" : "你好");
        // Dispatched synchronously: any message the key caused is recorded when this returns.
        const prevented = await page.$eval(
          "#message",
          (el, init) => {
            el.dispatchEvent(new CompositionEvent("compositionstart", { data: "" }));
            const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
            el.dispatchEvent(event);
            el.dispatchEvent(new CompositionEvent("compositionend", { data: "你好" }));
            return event.defaultPrevented;
          },
          c.init,
        );
        assert.equal(prevented, false, "the input method keeps its key");
        assert.deepEqual(await view.posted(), []);

        if (c.realtime) return;
        await page.keyboard.press("Enter");
        await view.waitForCount(2);
        assert.deepEqual(summary(await view.posted()), [
          { action: "saveIP", ip: IP, text: "" },
          { action: "insert", ip: IP, text: "你好" },
        ]);
      });
    });
  }

  test("realtime mode mirrors no half-composed text, only what the composition ends with", async () => {
    await withPage(shared.browser, async (view) => {
      const { page } = view;
      await page.click('input[name="mode"][value="realtime"]');
      await page.click("#message");
      // The browser's own input-method path: real composition and input events.
      const ime = await page.createCDPSession();
      for (const text of ["n", "ni", "nih", "niha", "nihao"]) {
        await ime.send("Input.imeSetComposition", {
          text,
          selectionStart: text.length,
          selectionEnd: text.length,
        });
        await sleep(100); // longer than a pause in typing: each step would be sent if unguarded
      }
      assert.equal(await view.value("#message"), "nihao");
      await ime.send("Input.insertText", { text: "你好" }); // the user picks 你好
      await view.waitForCount(2);
      await view.settle(200);
      assert.equal(await view.value("#message"), "你好");
      assert.deepEqual(summary(await view.posted()), [
        { action: "saveIP", ip: IP, text: "" },
        { action: "realtime", ip: IP, text: "你好" },
      ]);
    });
  });
  // The timer a key started may fall due after a composition has begun: it must check again
  // and send nothing then, or the phone gets the half-typed pinyin.
  test("a composition that starts before a key's timer is due holds that timer's send", async () => {
    await withPage(shared.browser, async (view) => {
      const { page } = view;
      await page.click('input[name="mode"][value="realtime"]');
      await page.click("#message");
      // One turn of the page's event loop: the key's input schedules the send, the
      // composition starts before the timer can fire.
      await page.$eval("#message", (el) => {
        el.value = "a";
        el.dispatchEvent(new InputEvent("input", { data: "a", inputType: "insertText", bubbles: true }));
        el.dispatchEvent(new CompositionEvent("compositionstart", { data: "" }));
        el.value = "an";
        el.dispatchEvent(
          new InputEvent("input", { data: "n", inputType: "insertCompositionText", isComposing: true, bubbles: true }),
        );
      });
      await view.settle(200); // past the key's timer, which the page fires first
      await page.$eval("#message", (el) => {
        el.value = "a你";
        el.dispatchEvent(new CompositionEvent("compositionend", { data: "你" }));
      });
      const posted = await view.postedBeforeFollowUp();
      assert.deepEqual(summary(posted), [
        { action: "saveIP", ip: IP, text: "" },
        { action: "realtime", ip: IP, text: "a你" },
      ]);
    });
  });
});
