// Realtime mode: the whole text goes out 80 ms after the last input event, Backspace on an
// empty text area becomes realtimeDelete, and a pending send survives a change of mode.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openPage, sleep, summary, useBrowser } from "./harness.mjs";

const IP = "192.168.1.10";
const saveIP = { action: "saveIP", ip: IP, text: "" };
const realtime = (text) => ({ action: "realtime", ip: IP, text });
const DEBOUNCE_MS = 80;
// Timers never fire early; a loaded machine can make them late.
const LATE_MS = 120;

async function openRealtime(browser) {
  const view = await openPage(browser);
  await view.page.click('input[name="mode"][value="realtime"]'); // also focuses the text area
  assert.equal(await view.mode(), "realtime");
  assert.equal(await view.focused(), "message");
  return view;
}

// Runs a timing-sensitive scenario up to three times when the machine was too slow to type
// with the gaps the scenario needs; a real fault fails every attempt.
async function withTypingGaps(scenario) {
  for (let attempt = 1; ; attempt++) {
    const outcome = await scenario();
    if (outcome !== "too slow" || attempt === 3) {
      assert.notEqual(outcome, "too slow", "could not type fast enough for this test");
      return;
    }
  }
}

describe("realtime mode", () => {
  const shared = useBrowser();

  test("a burst of typing sends one saveIP and one realtime after the last key", async () => {
    await withTypingGaps(async () => {
      const view = await openRealtime(shared.browser);
      try {
        await view.page.keyboard.type("hello", { delay: 20 });
        const inputs = await view.inputTimes();
        const gaps = inputs.slice(1).map((t, i) => t - inputs[i]);
        if (gaps.some((gap) => gap >= DEBOUNCE_MS - 10)) return "too slow";

        await view.waitForCount(2);
        await sleep(DEBOUNCE_MS + 100);
        const posted = await view.posted();
        assert.deepEqual(summary(posted), [saveIP, realtime("hello")]);
        const delay = posted[1].at - inputs.at(-1);
        assert.ok(delay >= DEBOUNCE_MS - 1 && delay < DEBOUNCE_MS + LATE_MS, `sent after ${delay} ms`);
        assert.equal(await view.value("#message"), "hello");
      } finally {
        await view.close();
      }
    });
  });

  test("each pause sends the whole text; Enter still sends insert", async () => {
    const view = await openRealtime(shared.browser);
    try {
      await view.page.keyboard.type("ab");
      await view.waitForCount(2);
      await view.page.keyboard.type("c");
      await view.waitForCount(4);
      await view.page.keyboard.press("Backspace"); // a local delete is an edit like any other
      await view.waitForCount(6);
      await view.page.keyboard.press("Enter");
      await view.waitForCount(8);
      await sleep(DEBOUNCE_MS + 50);
      assert.deepEqual(summary(await view.posted()), [
        saveIP, realtime("ab"),
        saveIP, realtime("abc"),
        saveIP, realtime("ab"),
        saveIP, { action: "insert", ip: IP, text: "ab" },
      ]);
      assert.equal(await view.value("#message"), "ab");
    } finally {
      await view.close();
    }
  });

  test("Backspace on an empty text area sends realtimeDelete, again on every repeat", async () => {
    const view = await openRealtime(shared.browser);
    try {
      const { page } = view;
      await page.keyboard.down("Backspace");
      await page.keyboard.down("Backspace"); // an automatic repeat of the held key
      await page.keyboard.up("Backspace");
      await view.waitForCount(4);
      await sleep(DEBOUNCE_MS + 50);
      const realtimeDelete = { action: "realtimeDelete", ip: IP, text: "" };
      assert.deepEqual(summary(await view.posted()), [saveIP, realtimeDelete, saveIP, realtimeDelete]);
      assert.equal(await view.value("#message"), "");
      assert.equal(await view.focused(), "message");
    } finally {
      await view.close();
    }
  });

  test("switching to deferred within 80 ms still sends the pending text of its moment", async () => {
    await withTypingGaps(async () => {
      const view = await openRealtime(shared.browser);
      try {
        const { page } = view;
        await page.keyboard.type("ab");
        await page.keyboard.press("Alt");
        await page.keyboard.type("c"); // deferred now: no new timer, but the pending one reads it
        const inputs = await view.inputTimes();
        const [, lastRealtimeInput, lateInput] = inputs;
        if (lateInput - lastRealtimeInput >= DEBOUNCE_MS - 10) return "too slow";

        assert.equal(await view.mode(), "deferred");
        await view.waitForCount(2);
        await sleep(DEBOUNCE_MS + 100);
        const posted = await view.posted();
        assert.deepEqual(summary(posted), [saveIP, realtime("abc")]);
        const delay = posted[1].at - lastRealtimeInput;
        assert.ok(delay >= DEBOUNCE_MS - 1 && delay < DEBOUNCE_MS + LATE_MS, `sent after ${delay} ms`);
      } finally {
        await view.close();
      }
    });
  });
});
