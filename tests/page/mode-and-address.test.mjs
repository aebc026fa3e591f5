// Switching the input mode (Alt and the radios) and saving the address field.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openPage, sleep, summary, useBrowser } from "./harness.mjs";

const SAVE_DELAY_MS = 300;
const LATE_MS = 150;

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
      const view = await openPage(shared.browser);
      try {
        if (focus) await view.page.focus(focus);
        await view.page.keyboard.press("Alt");
        assert.equal(await view.mode(), "realtime");
        await view.page.keyboard.press("Alt");
        assert.equal(await view.mode(), "deferred");
        assert.equal((await view.focused()) || null, expected);
        assert.deepEqual(await view.posted(), []);
      } finally {
        await view.close();
      }
    });
  }

  test("a held Alt toggles once, and so does an Alt that begins a combination", async () => {
    const view = await openPage(shared.browser);
    try {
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
    } finally {
      await view.close();
    }
  });

  test("the mode that Alt selects is the one typing uses", async () => {
    const view = await openPage(shared.browser);
    try {
      await view.page.focus("#message");
      await view.page.keyboard.press("Alt");
      await view.page.keyboard.type("x");
      await view.waitForCount(2);
      assert.deepEqual(await view.actions(), ["saveIP", "realtime"]);
    } finally {
      await view.close();
    }
  });

  test("choosing a mode radio switches to it and focuses the text area", async () => {
    const view = await openPage(shared.browser);
    try {
      const { page } = view;
      await page.focus("#ipAddress");
      await page.click(".mode-option:nth-of-type(2)"); // the option's text, not the radio
      assert.equal(await view.mode(), "realtime");
      assert.equal(await view.focused(), "message");

      await page.focus("#ipAddress");
      await page.click('input[name="mode"][value="deferred"]');
      assert.equal(await view.mode(), "deferred");
      assert.equal(await view.focused(), "message");
      await sleep(100);
      assert.deepEqual(await view.posted(), []);
    } finally {
      await view.close();
    }
  });
});

describe("address field", () => {
  const shared = useBrowser();

  test("typing saves once, 300 ms after the last keystroke", async () => {
    const view = await openPage(shared.browser, { address: null });
    try {
      await view.page.click("#ipAddress");
      await view.page.keyboard.type("10.0.0.7:5050", { delay: 30 });
      const inputs = await view.inputTimes();
      await view.waitForCount(1);
      await sleep(SAVE_DELAY_MS + 100);
      const posted = await view.posted();
      assert.deepEqual(summary(posted), [{ action: "saveIP", ip: "10.0.0.7:5050", text: "" }]);
      const delay = posted[0].at - inputs.at(-1);
      assert.ok(delay >= SAVE_DELAY_MS - 1 && delay < SAVE_DELAY_MS + LATE_MS, `saved after ${delay} ms`);
    } finally {
      await view.close();
    }
  });

  test("leaving the field after a change saves at once, and the timed save still follows", async () => {
    const view = await openPage(shared.browser, { address: "10.0.0.1" });
    try {
      const { page } = view;
      await page.click("#ipAddress", { clickCount: 3 });
      await page.keyboard.type(" 10.0.0.2 "); // sent as typed, spaces included
      await page.keyboard.press("Tab");
      const typedAt = (await view.inputTimes()).at(-1);
      await view.waitForCount(2);
      await sleep(100);
      const posted = await view.posted();
      const saved = { action: "saveIP", ip: " 10.0.0.2 ", text: "" };
      assert.deepEqual(summary(posted), [saved, saved]);
      assert.ok(posted[0].at - typedAt < SAVE_DELAY_MS, "the change is saved at once");
      assert.ok(posted[1].at - typedAt >= SAVE_DELAY_MS - 1, "then the timed save");
    } finally {
      await view.close();
    }
  });

  test("the address is saved when the page unloads", async () => {
    const view = await openPage(shared.browser, { address: "10.0.0.9" });
    try {
      const forwarded = [];
      await view.page.exposeFunction("__forward", (entry) => forwarded.push(entry));
      await view.page.goto("about:blank");
      for (let i = 0; i < 50 && forwarded.length === 0; i++) await sleep(20);
      assert.deepEqual(
        forwarded.map((entry) => JSON.parse(entry.message)),
        [{ action: "saveIP", ip: "10.0.0.9", text: "" }],
      );
    } finally {
      await view.page.removeExposedFunction("__forward");
      await view.close();
    }
  });
});
