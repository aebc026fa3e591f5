// The saved address reaches the address field unchanged, whatever characters it holds, and the
// page starts quietly and ready to type: nothing posted, deferred mode, the keyboard in the text
// area, or in the address field while no address is saved.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { useBrowser, withPage } from "./harness.mjs";

describe("rendered page", () => {
  const shared = useBrowser();

  const cases = [
    { name: "no address file", file: null, field: "" },
    { name: "empty file", file: "", field: "" },
    { name: "plain address, trimmed", file: "  192.168.1.10:5050\r\n", field: "192.168.1.10:5050" },
    { name: "IPv6 with brackets", file: "[fe80::1]:5050", field: "[fe80::1]:5050" },
    { name: "double quote and backslash", file: 'a"b\\c', field: 'a"b\\c' },
    { name: "script end tag", file: "</script><script>alert(1)</script>", field: "</script><script>alert(1)</script>" },
    { name: "markup characters", file: "<b>&amp;</b>", field: "<b>&amp;</b>" },
    { name: "line and paragraph separators", file: "a\u2028b\u2029c", field: "a\u2028b\u2029c" },
    { name: "placeholder text itself", file: "{{.InitialIP}}", field: "{{.InitialIP}}" },
    { name: "CJK and emoji", file: "手机😀", field: "手机😀" },
    {
      name: "ill-formed UTF-8 becomes U+FFFD",
      file: Buffer.from([0x31, 0xff, 0x2e, 0xc3, 0x28, 0x32]),
      field: "1\ufffd.\ufffd(2",
    },
  ];

  for (const { name, file, field } of cases) {
    test(name, async () => {
      await withPage(shared.browser, { address: file }, async (view) => {
        assert.equal(await view.value("#ipAddress"), field);
        assert.deepEqual(view.errors, [], "the page script runs without errors");
      });
    });
  }

  const focusCases = [
    { name: "no address saved", address: null, focused: "ipAddress" },
    { name: "only white space saved", address: " \t", focused: "ipAddress" },
    { name: "an address saved", address: "192.168.1.10", focused: "message" },
  ];
  for (const { name, address, focused } of focusCases) {
    test(`at start nothing is posted, the mode is deferred and the keyboard is ready: ${name}`, async () => {
      await withPage(shared.browser, { address }, async (view) => {
        assert.deepEqual(await view.postedBeforeFollowUp(), []);
        assert.equal(await view.focused(), focused);
        assert.equal(await view.mode(), "deferred");
        assert.equal(await view.value("#message"), "");
        // Keys typed at once, without a click, land there.
        await view.page.keyboard.type("abc");
        assert.equal(await view.value(`#${focused}`), "abc");
      });
    });
  }
  test("document structure", async () => {
    await withPage(shared.browser, async (view) => {
      const head = await view.page.evaluate(() => ({
        doctype: document.doctype && document.doctype.name,
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: document.querySelector('meta[name="viewport"]').content,
        title: document.title,
        styleSheets: document.styleSheets.length,
        body: [...document.body.children].map((el) => el.tagName.toLowerCase()),
      }));
      assert.deepEqual(head, {
        doctype: "html",
        lang: "zh-CN",
        charset: "UTF-8",
        viewport: "width=device-width, initial-scale=1",
        title: "Tavelo键盘",
        styleSheets: 1,
        body: ["main", "script"],
      });

      const outline = await view.page.evaluate(() => {
        const names = ["id", "name", "class", "type", "value", "checked", "for", "role", "aria-label",
          "inputmode", "autocomplete", "placeholder"];
        const walk = (el) => {
          const node = { tag: el.tagName.toLowerCase() };
          for (const name of names) if (el.hasAttribute(name)) node[name] = el.getAttribute(name);
          const text = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
            .map((n) => n.textContent.trim()).join("");
          if (text) node.text = text;
          if (el.children.length) node.children = [...el.children].map(walk);
          return node;
        };
        return walk(document.querySelector("main"));
      });
      const radio = (value, text, checked) => ({
        tag: "label", class: "mode-option", text,
        children: [{ tag: "input", type: "radio", name: "mode", value, ...(checked ? { checked: "" } : {}) }],
      });
      const button = (extra, text) => ({ tag: "button", ...extra, text });
      assert.deepEqual(outline, {
        tag: "main", class: "app",
        children: [
          { tag: "h1", class: "title", text: "Tavelo键盘" },
          { tag: "form", id: "inputForm", children: [
            { tag: "div", class: "topbar", "aria-label": "输入设置", children: [
              { tag: "label", class: "field", for: "ipAddress", text: "IP地址:", children: [
                { tag: "input", id: "ipAddress", name: "ipAddress", class: "ip-input", type: "text",
                  inputmode: "decimal", autocomplete: "off", placeholder: "192.168.1.10" },
              ] },
              { tag: "div", class: "mode-group", role: "radiogroup", "aria-label": "输入模式", children: [
                { tag: "span", class: "mode-label", text: "输入模式:" },
                radio("deferred", "非实时输入", true),
                radio("realtime", "实时输入", false),
              ] },
            ] },
            { tag: "textarea", id: "message", name: "message", class: "message",
              placeholder: "文字非实时发送到手机端； 按Shift+Enter换行； 按Enter发送； 按Alt/Option切换输入模式" },
            { tag: "div", class: "actions", children: [
              button({ id: "deleteButton", class: "action-button delete-button", type: "button" }, "删除"),
              button({ class: "action-button send-button", type: "submit" }, "发送"),
              button({ id: "clearButton", class: "action-button clear-button", type: "button" }, "清空"),
            ] },
          ] },
        ],
      });
    });
  });
});
