// Switching the input mode (Alt and the radios) and saving the address field.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { largestGap, summary, untilTypedFastEnough, useBrowser, waitUntil, withPage } from "./harness.mjs";

const SAVE_DELAY_MS = 300;

describe("input mode", () => {
  const shared = useBrowser();

  // Alt works whatever has the focus, and leaves the focus where it was.
  const focusTargets = [
    { name: "nothing focused", focus: null, expected: null },
    { name: "address field", focus: "#ipAddress", expected: "ipAddress" },
    { name: "text area", focus: "#message", expected: "message" },
    { name: "delete button", focus: "#deleteButton", expected: "deleteButton" },
  ];
  for (const { name, focus, expected } of focusTargets) {
    test(`Alt toggles the mode: ${name}`, async () => {
      await withPage(shared.browser, async (view) => {
        if (focus) await view.page.focus(focus);
        // The page starts with the keyboard in the text: a click on its background takes it away.
        else await view.page.evaluate(() => document.activeElement.blur());
        await view.page.keyboard.press("Alt");
        assert.equal(await view.mode(), "realtime");
        await view.page.keyboard.press("Alt");
        assert.equal(await view.mode(), "deferred");
        assert.equal((await view.focused()) || null, expected);
        assert.deepEqual(await view.posted(), []);
      });
    });
  }

  test("a held Alt toggles once, and so does an Alt that begins a combination", async () => {
    await withPage(shared.browser, async (view) => {
      const { page } = view;
      await page.focus("#message");
      await page.keyboard.down("Alt");
      for (let repeat = 0; repeat < 3; repeat++) {
        await page.keyboard.down("Alt"); // an automatic repeat of the held key
        assert.equal(await view.mode(), "realtime");
      }
      await page.keyboard.up("Alt");
      assert.equal(await view.mode(), "realtime");

      await page.keyboard.down("Alt");
      await page.keyboard.press("KeyX");
      await page.keyboard.up("Alt");
      assert.equal(await view.mode(), "deferred");
    });
  });

  test("the mode that Alt selects is the one typing uses", async () => {
    await withPage(shared.browser, async (view) => {
      await view.page.focus("#message");
      await view.page.keyboard.press("Alt");
      await view.page.keyboard.type("x");
      await view.waitForCount(2);
      assert.deepEqual(await view.actions(), ["saveIP", "realtime"]);
    });
  });

  test("choosing a mode radio switches to it and focuses the text area", async () => {
    await withPage(shared.browser, async (view) => {
      const { page } = view;
      await page.focus("#ipAddress");
      await page.click(".mode-option:nth-of-type(2)"); // the option's text, not the radio
      assert.equal(await view.mode(), "realtime");
      assert.equal(await view.focused(), "message");

      await page.focus("#ipAddress");
      await page.click('input[name="mode"][value="deferred"]');
      assert.equal(await view.mode(), "deferred");
      assert.equal(await view.focused(), "message");
      assert.deepEqual(await view.postedBeforeFollowUp(), []);
    });
  });
});

describe("address field", () => {
  const shared = useBrowser();

  test("typing saves once, 300 ms after the last keystroke", async () => {
    await untilTypedFastEnough(() =>
      withPage(shared.browser, { address: null }, async (view) => {
        await view.page.click("#ipAddress");
        await view.page.keyboard.type("10.0.0.7:5050", { delay: 30 });
        const inputs = await view.inputTimes();
        if (largestGap(inputs) >= SAVE_DELAY_MS - 10) return "too slow";
        await view.waitForCount(1);
        const posted = await view.postedBeforeFollowUp();
        assert.deepEqual(summary(posted), [{ action: "saveIP", ip: "10.0.0.7:5050", text: "" }]);
        const delay = posted[0].at - inputs.at(-1);
        assert.ok(delay >= SAVE_DELAY_MS - 1, `saved after ${delay} ms`);
      }),
    );
  });

  test("leaving the field after a change saves at once, and the timed save still follows", async () => {
    await withPage(shared.browser, { address: "10.0.0.1" }, async (view) => {
      const { page } = view;
      // How many messages were posted just before and just after the change event's listeners.
      await page.evaluate(() => {
        window.__aroundChange = [];
        addEventListener("change", () => window.__aroundChange.push(window.__posted.length), true);
        addEventListener("change", () => window.__aroundChange.push(window.__posted.length));
      });
      await page.click("#ipAddress", { clickCount: 3 });
      await page.keyboard.type(" 10.0.0.2 "); // sent as typed, spaces included
      await page.keyboard.press("Tab");
      const typedAt = (await view.inputTimes()).at(-1);
      await view.waitForCount(2);
      const posted = await view.postedBeforeFollowUp();
      const saved = { action: "saveIP", ip: " 10.0.0.2 ", text: "" };
      assert.deepEqual(summary(posted), [saved, saved]);
      const [before, after] = await page.evaluate(() => window.__aroundChange);
      assert.equal(after - before, 1, "the change itself saves");
      assert.ok(posted.at(-1).at - typedAt >= SAVE_DELAY_MS - 1, "and so does the timer, later");
    });
  });

  test("the address is saved when the page unloads", async () => {
    await withPage(shared.browser, { address: "10.0.0.9" }, async (view) => {
      const forwarded = [];
      await view.page.exposeFunction("__forward", (entry) => forwarded.push(entry));
      try {
        await view.page.goto("about:blank");
        await waitUntil(() => forwarded.length > 0, "a message from the unloading page");
        assert.deepEqual(
          forwarded.map((entry) => JSON.parse(entry.message)),
          [{ action: "saveIP", ip: "10.0.0.9", text: "" }],
        );
      } finally {
        await view.page.removeExposedFunction("__forward");
      }
    });
  });
});
