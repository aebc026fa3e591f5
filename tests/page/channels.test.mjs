// Which host channel the page posts through, and what happens when there is none.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { summary, useBrowser, waitUntil, withPage } from "./harness.mjs";

const IP = "192.168.1.10";
const submitted = [
  { action: "saveIP", ip: IP, text: "" },
  { action: "insert", ip: IP, text: "hi \"there\" 😀" },
];

async function typeAndSubmit(page) {
  await page.click("#message");
  await page.keyboard.type("hi \"there\" 😀");
  await page.keyboard.press("Enter");
}

describe("message channel", () => {
  const shared = useBrowser();

  // `via` is the channel that must carry every message; the recorder checks the format (JSON
  // text for WebView2, the object itself for WebKit).
  const hosts = [
    { name: "WebView2", channel: "webview", via: "webview" },
    { name: "WebKit", channel: "webkit", via: "webkit" },
    { name: "both: WebKit first", channel: "both", via: "webkit" },
    { name: "window.webkit without handlers", channel: "webview", partial: "webkit-without-handlers", via: "webview" },
    { name: "no tavelo handler", channel: "webview", partial: "webkit-without-tavelo", via: "webview" },
  ];
  for (const { name, channel, partial, via } of hosts) {
    test(`posts through ${name}`, async () => {
      await withPage(shared.browser, { channel, partial }, async (view) => {
        await typeAndSubmit(view.page);
        await view.waitForCount(2);
        const posted = await view.postedBeforeFollowUp(); // nothing more came
        assert.deepEqual(summary(posted), submitted);
        assert.deepEqual(posted.map((m) => m.via), [via, via]);
        assert.deepEqual(view.errors, []);
      });
    });
  }

  const noHosts = [
    { name: "an ordinary browser", channel: "none" },
    { name: "window.chrome without webview", channel: "none", partial: "chrome-without-webview" },
    { name: "window.webkit without tavelo", channel: "none", partial: "webkit-without-tavelo" },
  ];
  for (const { name, channel, partial } of noHosts) {
    test(`every message raises an alert in ${name}`, async () => {
      await withPage(shared.browser, { channel, partial }, async (view) => {
        const alerts = [];
        view.page.on("dialog", async (dialog) => {
          alerts.push([dialog.type(), dialog.message()]);
          await dialog.accept();
        });
        await typeAndSubmit(view.page);
        await view.page.keyboard.press("Enter"); // the page carries on after the alerts
        await waitUntil(() => alerts.length >= 4, "four alerts");
        // Nothing more came: the follow-up's own alert is the next one.
        await view.followUp();
        await waitUntil(() => alerts.length >= 5, "the follow-up's alert");
        const alert = ["alert", "当前平台不支持原生消息通道"];
        assert.deepEqual(alerts, [alert, alert, alert, alert, alert]);
        assert.equal(await view.value("#message"), "hi \"there\" 😀");
        assert.deepEqual(view.errors, []);
      });
    });
  }
});
