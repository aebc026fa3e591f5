// The page's look: computed styles against the size table at a wide and a narrow window, the
// hover, pressed and focus states, and the layout filling the window.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { useBrowser, withPage } from "./harness.mjs";

const PAGE = "rgb(244, 247, 253)";
const TEXT = "rgb(39, 49, 63)";
const MUTED = "rgb(150, 157, 170)";
const BLUE = "rgb(22, 119, 255)";
const BORDER = "rgb(216, 224, 236)";
const WHITE = "rgb(255, 255, 255)";
const TRANSPARENT = "rgba(0, 0, 0, 0)";
const PAGE_FONTS =
  '-apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Hiragino Sans GB", "Microsoft YaHei", sans-serif';
// Chromium drops the quotes around a family name that is a plain identifier.
const MONO_FONTS = 'SFMono-Regular, Consolas, "Liberation Mono", monospace';
const EASE_150 = "0.15s";
const BUTTON_TRANSITIONS = "background-color, border-color, color, transform";

// selector (every match is checked), property, value in a 1500px window, value in an 800px one.
const STYLES = [
  ["html", "overflow-y", "hidden", "hidden"],
  ["html", "color-scheme", "light", "light"],
  ["body", "margin-top", "0px", "0px"],
  ["body", "margin-left", "0px", "0px"],
  ["body", "overflow-y", "hidden", "hidden"],
  ["body", "background-color", PAGE, PAGE],
  ["body", "color", TEXT, TEXT],
  ["body", "font-family", PAGE_FONTS, PAGE_FONTS],
  ["*", "box-sizing", "border-box", "border-box"],

  [".app", "display", "flex", "flex"],
  [".app", "flex-direction", "column", "column"],
  [".app", "overflow-y", "hidden", "hidden"],
  [".app", "padding-top", "28px", "30px"],
  [".app", "padding-left", "54px", "20px"],
  [".app", "padding-right", "54px", "20px"],
  [".app", "padding-bottom", "30px", "30px"],

  [".title", "font-size", "36px", "28px"],
  [".title", "font-weight", "700", "700"],
  [".title", "line-height", "43.2px", "33.6px"],
  [".title", "text-align", "center", "center"],
  [".title", "margin-top", "0px", "0px"],
  [".title", "margin-bottom", "24px", "22px"],
  [".title", "color", TEXT, TEXT],

  [".topbar", "display", "flex", "flex"],
  [".topbar", "flex-wrap", "wrap", "wrap"],
  [".topbar", "align-items", "center", "center"],
  [".topbar", "column-gap", "24px", "18px"],
  [".topbar", "margin-bottom", "28px", "28px"],
  [".topbar", "font-size", "24px", "22px"],
  [".topbar", "font-weight", "600", "600"],
  [".topbar", "line-height", "28.8px", "26.4px"],

  // Inline rows inside a flex row compute as "flex": flex items are always blockified.
  [".field", "display", "flex", "flex"],
  [".field", "align-items", "center", "center"],
  [".field", "column-gap", "16px", "16px"],

  [".ip-input", "width", "230px", "220px"],
  [".ip-input", "height", "42px", "44px"],
  [".ip-input", "padding-top", "6px", "6px"],
  [".ip-input", "padding-left", "14px", "14px"],
  [".ip-input", "border-top-width", "2px", "2px"],
  [".ip-input", "border-top-style", "solid", "solid"],
  [".ip-input", "border-top-color", BORDER, BORDER],
  [".ip-input", "border-top-left-radius", "8px", "8px"],
  [".ip-input", "outline-style", "none", "none"],
  [".ip-input", "background-color", WHITE, WHITE],
  [".ip-input", "color", TEXT, TEXT],
  [".ip-input", "font-family", PAGE_FONTS, PAGE_FONTS],
  [".ip-input", "font-size", "22px", "20px"],
  [".ip-input", "font-weight", "500", "500"],
  [".ip-input", "transition-property", "border-color, box-shadow", "border-color, box-shadow"],
  [".ip-input", "transition-duration", `${EASE_150}, ${EASE_150}`, `${EASE_150}, ${EASE_150}`],
  [".ip-input", "transition-timing-function", "ease, ease", "ease, ease"],

  [".mode-group", "display", "flex", "flex"],
  [".mode-group", "column-gap", "18px", "14px"],
  [".mode-label", "margin-right", "2px", "2px"],
  [".mode-option", "display", "flex", "flex"],
  [".mode-option", "column-gap", "12px", "8px"],
  [".mode-option", "cursor", "pointer", "pointer"],
  [".mode-option", "user-select", "none", "none"],
  ['input[name="mode"]', "width", "30px", "30px"],
  ['input[name="mode"]', "height", "30px", "30px"],
  ['input[name="mode"]', "margin-top", "0px", "0px"],
  ['input[name="mode"]', "margin-left", "0px", "0px"],
  ['input[name="mode"]', "accent-color", BLUE, BLUE],
  ['input[name="mode"]', "cursor", "pointer", "pointer"],

  [".message", "display", "block", "block"],
  [".message", "padding-top", "22px", "20px"],
  [".message", "padding-left", "28px", "20px"],
  [".message", "font-family", MONO_FONTS, MONO_FONTS],
  [".message", "font-size", "22px", "18px"],
  [".message", "line-height", "35.2px", "28.8px"],
  [".message", "border-top-style", "none", "none"],
  [".message", "outline-style", "none", "none"],
  [".message", "resize", "none", "none"],
  [".message", "background-color", WHITE, WHITE],
  [".message", "color", TEXT, TEXT],

  [".actions", "display", "flex", "flex"],
  [".actions", "flex-wrap", "wrap", "wrap"],
  [".actions", "justify-content", "center", "center"],
  [".actions", "column-gap", "18px", "18px"],
  [".actions", "margin-top", "22px", "22px"],

  [".action-button", "min-width", "132px", "120px"],
  [".action-button", "height", "58px", "54px"],
  [".action-button", "border-top-width", "2px", "2px"],
  [".action-button", "border-top-style", "solid", "solid"],
  [".action-button", "border-top-left-radius", "12px", "12px"],
  [".action-button", "font-family", PAGE_FONTS, PAGE_FONTS],
  [".action-button", "font-size", "24px", "22px"],
  [".action-button", "font-weight", "600", "600"],
  [".action-button", "cursor", "pointer", "pointer"],
  [".action-button", "transition-property", BUTTON_TRANSITIONS, BUTTON_TRANSITIONS],
  [".action-button", "transition-duration", "0.15s, 0.15s, 0.15s, 0.15s", "0.15s, 0.15s, 0.15s, 0.15s"],
  [".action-button", "transition-timing-function", "ease, ease, ease, ease", "ease, ease, ease, ease"],

  [".delete-button", "background-color", WHITE, WHITE],
  [".delete-button", "border-top-color", BORDER, BORDER],
  [".delete-button", "color", TEXT, TEXT],
  [".send-button", "background-color", BLUE, BLUE],
  [".send-button", "border-top-color", TRANSPARENT, TRANSPARENT],
  [".send-button", "color", WHITE, WHITE],
  [".send-button", "box-shadow", "rgba(22, 119, 255, 0.18) 0px 6px 14px 0px", "rgba(22, 119, 255, 0.18) 0px 6px 14px 0px"],
  [".clear-button", "background-color", "rgb(255, 241, 240)", "rgb(255, 241, 240)"],
  [".clear-button", "border-top-color", "rgb(255, 204, 199)", "rgb(255, 204, 199)"],
  [".clear-button", "color", "rgb(207, 19, 34)", "rgb(207, 19, 34)"],
];

function computed(page, selector, property, pseudo = null) {
  return page.$$eval(
    selector,
    (elements, prop, pseudoElement) =>
      elements.map((el) => getComputedStyle(el, pseudoElement).getPropertyValue(prop)),
    property,
    pseudo,
  );
}

function rect(page, selector) {
  return page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
  });
}

describe("look", () => {
  const shared = useBrowser();

  for (const [width, column] of [[1500, 2], [800, 3]]) {
    test(`computed styles in a ${width}px window`, async () => {
      await withPage(shared.browser, { width, height: 900 }, async (view) => {
        const rows = STYLES.map((row) => [row[0], row[1], row[column]]);
        const mismatches = await view.page.evaluate((table) => {
          const found = [];
          for (const [selector, property, expected] of table) {
            const elements = document.querySelectorAll(selector);
            if (elements.length === 0) found.push(`${selector} matches nothing`);
            for (const el of elements) {
              const value = getComputedStyle(el).getPropertyValue(property);
              if (value !== expected) found.push(`${selector} ${property}: ${value}, want ${expected}`);
            }
          }
          return [...new Set(found)];
        }, rows);
        assert.deepEqual(mismatches, []);
        assert.deepEqual(await computed(view.page, ".message", "color", "::placeholder"), [MUTED]);
      });
    });
  }

  // State, element, property, value once the 150 ms transition has run.
  const states = [
    ["hover", ".delete-button", "border-top-color", BLUE],
    ["hover", ".delete-button", "color", BLUE],
    ["hover", ".send-button", "background-color", "rgb(15, 107, 232)"],
    ["hover", ".clear-button", "background-color", "rgb(255, 247, 246)"],
    ["hover", ".clear-button", "border-top-color", "rgb(255, 120, 117)"],
    ["pressed", ".send-button", "transform", "matrix(1, 0, 0, 1, 0, 1)"],
    ["pressed", ".clear-button", "transform", "matrix(1, 0, 0, 1, 0, 1)"],
    ["focus", ".ip-input", "border-top-color", BLUE],
    ["focus", ".ip-input", "box-shadow", "rgba(22, 119, 255, 0.14) 0px 0px 0px 4px"],
  ];
  test("hover, pressed and focus states", async () => {
    await withPage(shared.browser, { address: null }, async (view) => {
      const { page } = view;
      page.on("dialog", (dialog) => dialog.accept());
      for (const [state, selector, property, expected] of states) {
        await page.mouse.move(0, 0);
        if (state === "hover") await page.hover(selector);
        if (state === "focus") await page.focus(selector);
        if (state === "pressed") {
          await page.hover(selector);
          await page.mouse.down();
        }
        await view.transitionsDone();
        assert.deepEqual(await computed(page, selector, property), [expected], `${state} ${selector} ${property}`);
        if (state === "pressed") await page.mouse.up();
        if (state === "focus") await page.$eval(selector, (el) => el.blur());
      }
    });
  });

  test("the text area fills the window between the top bar and the buttons", async () => {
    for (const [width, height] of [[1500, 980], [800, 900], [480, 700]]) {
      await withPage(shared.browser, { width, height }, async (view) => {
        const topbar = await rect(view.page, ".topbar");
        const message = await rect(view.page, ".message");
        const actions = await rect(view.page, ".actions");
        const app = await rect(view.page, ".app");
        const where = `${width}x${height}`;
        assert.equal(message.top, topbar.bottom + 28, where);
        assert.equal(actions.top, message.bottom + 22, where);
        assert.equal(actions.bottom, height - 30, where);
        assert.equal(message.width, app.width - 2 * (width > 900 ? 54 : 20), where);
        assert.equal(
          await view.page.evaluate(() => document.scrollingElement.scrollHeight === innerHeight),
          true,
          `${where} does not scroll`,
        );
      });
    }
  });

  test("the app is at most 2048px wide and centred; a tiny window clips without scrolling", async () => {
    await withPage(shared.browser, { width: 2400, height: 980 }, async (view) => {
      assert.deepEqual(await rect(view.page, ".app").then(({ left, width }) => ({ left, width })), {
        left: 176,
        width: 2048,
      });
    });

    await withPage(shared.browser, { width: 400, height: 200 }, async (view) => {
      const message = await rect(view.page, ".message");
      assert.equal(message.height, 40, "the text area shrinks to its padding");
      const scroll = await view.page.evaluate(() => [
        document.scrollingElement.scrollHeight === innerHeight,
        document.scrollingElement.scrollWidth === innerWidth,
      ]);
      assert.deepEqual(scroll, [true, true]);
    });
  });
});
