// Realtime mode: the whole text goes out 80 ms after the last input event, Backspace on an
// empty text area becomes realtimeDelete, a pending send survives a change of mode, and a
// submit sends a pending text at once, ahead of its insert.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { largestGap, summary, untilTypedFastEnough, useBrowser, withPage } from "./harness.mjs";

const IP = "192.168.1.10";
const saveIP = { action: "saveIP", ip: IP, text: "" };
const realtime = (text) => ({ action: "realtime", ip: IP, text });
const insert = (text) => ({ action: "insert", ip: IP, text });
const DEBOUNCE_MS = 80;
// Timers never fire early; a loaded machine only makes them late, so no upper bound is checked.
// Keys typed this close together are surely inside one pause.
const BURST_GAP_MS = DEBOUNCE_MS - 10;

async function openRealtime(view) {
  await view.page.click('input[name="mode"][value="realtime"]'); // also focuses the text area
  assert.equal(await view.mode(), "realtime");
  assert.equal(await view.focused(), "message");
}

describe("realtime mode", () => {
  const shared = useBrowser();

  test("a burst of typing sends one saveIP and one realtime after the last key", async () => {
    await untilTypedFastEnough(() =>
      withPage(shared.browser, async (view) => {
        await openRealtime(view);
        await view.page.keyboard.type("hello");
        const inputs = (await view.inputTimes()).slice(1); // after the radio's own input event
        if (largestGap(inputs) >= BURST_GAP_MS) return "too slow";

        await view.waitForCount(2);
        await view.settle(DEBOUNCE_MS);
        const posted = await view.posted();
        assert.deepEqual(summary(posted), [saveIP, realtime("hello")]);
        const delay = posted[1].at - inputs.at(-1);
        assert.ok(delay >= DEBOUNCE_MS - 1, `sent after ${delay} ms`);
        assert.equal(await view.value("#message"), "hello");
      }),
    );
  });

  test("each pause sends the whole text; Enter still sends insert", async () => {
    await withPage(shared.browser, async (view) => {
      await openRealtime(view);
      // One key per pause, each waited for: however slowly the keys come, every one ends a pause.
      await view.page.keyboard.type("a");
      await view.waitForCount(2);
      await view.page.keyboard.type("b");
      await view.waitForCount(4);
      await view.page.keyboard.press("Backspace"); // a local delete is an edit like any other
      await view.waitForCount(6);
      await view.page.keyboard.press("Enter");
      await view.waitForCount(8);
      await view.settle(DEBOUNCE_MS);
      assert.deepEqual(summary(await view.posted()), [
        saveIP, realtime("a"),
        saveIP, realtime("ab"),
        saveIP, realtime("a"),
        saveIP, { action: "insert", ip: IP, text: "a" },
      ]);
      assert.equal(await view.value("#message"), "a");
    });
  });

  test("Backspace on an empty text area sends realtimeDelete, again on every repeat", async () => {
    await withPage(shared.browser, async (view) => {
      await openRealtime(view);
      const { page } = view;
      await page.keyboard.down("Backspace");
      await page.keyboard.down("Backspace"); // an automatic repeat of the held key
      await page.keyboard.up("Backspace");
      await view.waitForCount(4);
      await view.settle(DEBOUNCE_MS);
      const realtimeDelete = { action: "realtimeDelete", ip: IP, text: "" };
      assert.deepEqual(summary(await view.posted()), [saveIP, realtimeDelete, saveIP, realtimeDelete]);
      assert.equal(await view.value("#message"), "");
      assert.equal(await view.focused(), "message");
    });
  });

  test("switching to deferred within 80 ms still sends the pending text of its moment", async () => {
    await untilTypedFastEnough(() =>
      withPage(shared.browser, async (view) => {
        await openRealtime(view);
        const { page } = view;
        await page.keyboard.type("ab");
        await page.keyboard.press("Alt");
        await page.keyboard.type("c"); // deferred now: no new timer, but the pending one reads it
        const inputs = (await view.inputTimes()).slice(1); // after the radio's own input event
        if (largestGap(inputs) >= BURST_GAP_MS) return "too slow";
        const lastRealtimeInput = inputs[1];

        assert.equal(await view.mode(), "deferred");
        await view.waitForCount(2);
        await view.settle(DEBOUNCE_MS);
        const posted = await view.posted();
        assert.deepEqual(summary(posted), [saveIP, realtime("abc")]);
        const delay = posted[1].at - lastRealtimeInput;
        assert.ok(delay >= DEBOUNCE_MS - 1, `sent after ${delay} ms`);
      }),
    );
  });

  // The phone commits its composing text on insert: the pending text must reach it first, and
  // the timer must not send it again after the insert.
  const enterWithinThePause = [
    { name: "Enter", keys: async (page) => page.keyboard.type("xyz"), mode: "realtime" },
    {
      name: "Alt, then Enter",
      keys: async (page) => {
        await page.keyboard.type("xyz");
        await page.keyboard.press("Alt");
      },
      mode: "deferred",
    },
    {
      name: "Alt, a key (read, not scheduled), then Enter",
      keys: async (page) => {
        await page.keyboard.type("xy");
        await page.keyboard.press("Alt");
        await page.keyboard.type("z");
      },
      mode: "deferred",
    },
  ];
  for (const c of enterWithinThePause) {
    test(`${c.name} within the pause sends the pending realtime text, then insert, then nothing`, async () => {
      await untilTypedFastEnough(() =>
        withPage(shared.browser, async (view) => {
          await openRealtime(view);
          const { page } = view;
          // How many messages the page had posted when Enter reached it: none means the
          // realtime send was still pending.
          await page.evaluate(() => {
            window.addEventListener(
              "keydown",
              (e) => {
                if (e.key === "Enter") window.__postedAtEnter ??= window.__posted.length;
              },
              true,
            );
          });
          await c.keys(page);
          await page.keyboard.press("Enter");
          if ((await page.evaluate(() => window.__postedAtEnter)) !== 0) return "too slow";

          assert.equal(await view.mode(), c.mode);
          assert.deepEqual(summary(await view.postedBeforeFollowUp()), [
            saveIP, realtime("xyz"),
            saveIP, insert("xyz"),
          ]);
          assert.equal(await view.value("#message"), "xyz");
        }),
      );
    });
  }
});
