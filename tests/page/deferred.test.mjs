// Deferred mode: typing sends nothing, a submit sends the whole text and keeps it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { summary, useBrowser, withPage } from "./harness.mjs";

const IP = "192.168.1.10";
const saveIP = { action: "saveIP", ip: IP, text: "" };
const insert = (text) => ({ action: "insert", ip: IP, text });

describe("deferred mode", () => {
  const shared = useBrowser();

  const cases = [
    {
      name: "Enter sends the whole text once typing is done",
      run: async ({ page }) => {
        await page.click("#message");
        await page.keyboard.type("hello 世界");
      },
      quietBefore: true,
      submit: ({ page }) => page.keyboard.press("Enter"),
      messages: [saveIP, insert("hello 世界")],
      text: "hello 世界",
      focus: "message",
    },
    {
      name: "Shift+Enter makes a new line and sends nothing",
      run: async ({ page }) => {
        await page.click("#message");
        await page.keyboard.type("one");
        await page.keyboard.down("Shift");
        await page.keyboard.press("Enter");
        await page.keyboard.up("Shift");
        await page.keyboard.type("two");
      },
      quietBefore: true,
      submit: ({ page }) => page.keyboard.press("Enter"),
      messages: [saveIP, insert("one\ntwo")],
      text: "one\ntwo",
      focus: "message",
    },
    {
      name: "Ctrl+Enter submits like Enter",
      run: async ({ page }) => {
        await page.click("#message");
        await page.keyboard.type("x");
      },
      submit: async ({ page }) => {
        await page.keyboard.down("Control");
        await page.keyboard.press("Enter");
        await page.keyboard.up("Control");
      },
      messages: [saveIP, insert("x")],
      text: "x",
      focus: "message",
    },
    {
      name: "Enter on an empty text area sends an empty insert",
      run: ({ page }) => page.click("#message"),
      submit: ({ page }) => page.keyboard.press("Enter"),
      messages: [saveIP, insert("")],
      text: "",
      focus: "message",
    },
    {
      name: "the send button submits",
      run: async ({ page }) => {
        await page.click("#message");
        await page.keyboard.type("abc");
      },
      submit: ({ page }) => page.click(".send-button"),
      messages: [saveIP, insert("abc")],
      text: "abc",
    },
    {
      name: "Enter in the address field submits and keeps the focus there",
      run: async (view) => {
        await view.setText("from the field");
        await view.page.focus("#ipAddress");
      },
      submit: ({ page }) => page.keyboard.press("Enter"),
      messages: [saveIP, insert("from the field")],
      text: "from the field",
      focus: "ipAddress",
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      await withPage(shared.browser, async (view) => {
        await c.run(view);
        if (c.quietBefore) {
          await view.settle(80); // past the realtime delay: deferred typing must stay quiet
          assert.deepEqual(await view.posted(), []);
        }
        await c.submit(view);
        await view.waitForCount(c.messages.length);
        assert.deepEqual(summary(await view.postedBeforeFollowUp()), c.messages);
        assert.equal(await view.value("#message"), c.text);
        if (c.focus) assert.equal(await view.focused(), c.focus);
      });
    });
  }

  test("Backspace on an empty text area sends nothing", async () => {
    await withPage(shared.browser, async (view) => {
      await view.page.click("#message");
      await view.page.keyboard.press("Backspace");
      await view.page.keyboard.type("ab");
      await view.page.keyboard.press("Backspace");
      assert.deepEqual(await view.postedBeforeFollowUp(), []);
      assert.equal(await view.value("#message"), "a");
    });
  });
});
