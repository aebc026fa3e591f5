// The delete and clear buttons change the text area, post the new text and hand the focus to
// the text area.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openPage, sleep, summary, useBrowser } from "./harness.mjs";

const IP = "192.168.1.10";
const saveIP = { action: "saveIP", ip: IP, text: "" };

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
      const view = await openPage(shared.browser);
      try {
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
      } finally {
        await view.close();
      }
    });
  }

  test("清空 empties the text area and posts clear", async () => {
    const view = await openPage(shared.browser);
    try {
      await view.setText("some text\nover two lines");
      await view.page.click("#clearButton");
      await view.waitForCount(2);
      assert.equal(await view.value("#message"), "");
      assert.deepEqual(summary(await view.posted()), [saveIP, { action: "clear", ip: IP, text: "" }]);
      assert.equal(await view.focused(), "message");
    } finally {
      await view.close();
    }
  });

  test("a button leaves a pending realtime send running", async () => {
    for (let attempt = 1; attempt <= 3; attempt++) {
      const view = await openPage(shared.browser);
      try {
        const { page } = view;
        await page.click('input[name="mode"][value="realtime"]');
        await page.keyboard.type("ab");
        await page.click("#clearButton");
        await view.waitForCount(4);
        await sleep(150);
        const posted = await view.posted();
        const typedAt = (await view.inputTimes()).at(-1);
        // The clear must land inside the 80 ms window for this test to mean anything.
        if (posted[0].at - typedAt >= 70 && attempt < 3) continue;
        assert.deepEqual(summary(posted), [
          saveIP,
          { action: "clear", ip: IP, text: "" },
          saveIP,
          { action: "realtime", ip: IP, text: "" },
        ]);
        return;
      } finally {
        await view.close();
      }
    }
  });
});
