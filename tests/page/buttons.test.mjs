// The delete and clear buttons change the text area, post the new text and hand the focus to
// the text area.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { summary, useBrowser, withPage } from "./harness.mjs";

const IP = "192.168.1.10";
const saveIP = { action: "saveIP", ip: IP, text: "" };
const REALTIME_DELAY_MS = 80;

describe("delete and clear buttons", () => {
  const shared = useBrowser();

  // One code point goes per click: a surrogate pair as a whole, a combining mark or an emoji
  // modifier on its own.
  const deletions = [
    { name: "empty text", before: "", after: "" },
    { name: "ASCII", before: "abc", after: "ab" },
    { name: "CJK", before: "中文", after: "中" },
    { name: "trailing line break", before: "a\n", after: "a" },
    { name: "emoji outside the BMP", before: "a😀", after: "a" },
    { name: "two emoji", before: "😀😀", after: "😀" },
    { name: "emoji with skin-tone modifier", before: "👍🏽", after: "👍" },
    { name: "combining mark", before: "e\u0301", after: "e" },
  ];

  for (const { name, before: text, after: expected } of deletions) {
    test(`删除: ${name}`, async () => {
      await withPage(shared.browser, async (view) => {
        await view.setText(text);
        await view.page.focus("#ipAddress");
        await view.page.click("#deleteButton");
        await view.waitForCount(2);
        assert.equal(await view.value("#message"), expected);
        assert.deepEqual(summary(await view.posted()), [
          saveIP,
          { action: "delete", ip: IP, text: expected },
        ]);
        assert.equal(await view.focused(), "message");
      });
    });
  }

  test("清空 empties the text area and posts clear", async () => {
    await withPage(shared.browser, async (view) => {
      await view.setText("some text\nover two lines");
      await view.page.click("#clearButton");
      await view.waitForCount(2);
      assert.equal(await view.value("#message"), "");
      assert.deepEqual(summary(await view.posted()), [saveIP, { action: "clear", ip: IP, text: "" }]);
      assert.equal(await view.focused(), "message");
    });
  });

  test("a button leaves a pending realtime send running", async () => {
    await withPage(shared.browser, async (view) => {
      const { page } = view;
      await page.click('input[name="mode"][value="realtime"]');
      // An edit and a click in one task of the page, so the click surely comes while the
      // edit's send is pending, however slow the machine.
      await page.evaluate(() => {
        const message = document.getElementById("message");
        message.value = "ab";
        message.dispatchEvent(new Event("input", { bubbles: true }));
        document.getElementById("clearButton").click();
      });
      await view.waitForCount(4);
      await view.settle(REALTIME_DELAY_MS);
      assert.deepEqual(summary(await view.posted()), [
        saveIP,
        { action: "clear", ip: IP, text: "" },
        saveIP,
        { action: "realtime", ip: IP, text: "" },
      ]);
    });
  });
});
