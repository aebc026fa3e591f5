#include "shell/windows/early_keys.h"

#include <string_view>

#include "core/json/json_writer.h"
#include "core/text/utf8.h"

namespace tavelo::shell {
namespace {

// Types the steps into the element that has the page's focus, as the browser does for a key:
// a text field gets the text at its caret (replacing a selection) with the beforeinput and
// input events a typed key fires, so the page's own handlers (the realtime pause among them)
// run as for typing; a key is dispatched as keydown and keyup to the focused element, and
// unless a handler cancels it, Backspace removes the character before the caret, Enter breaks
// the line in a text area and submits the form of a single-line field.
constexpr std::string_view kTypingFunction = R"JS(((steps) => {
  "use strict";
  const field = (el) =>
    !!el && typeof el.setRangeText === "function" && el.selectionStart !== null;
  const edit = (el, text, start, end, inputType) => {
    const init = { inputType, data: inputType === "insertText" ? text : null,
                   bubbles: true, composed: true };
    if (!el.dispatchEvent(new InputEvent("beforeinput", { ...init, cancelable: true }))) return;
    el.setRangeText(text, start, end, "end");
    el.dispatchEvent(new InputEvent("input", init));
  };
  const insert = (el, text, inputType) => {
    if (field(el)) edit(el, text, el.selectionStart, el.selectionEnd, inputType);
    else if (el && el.isContentEditable) document.execCommand("insertText", false, text);
  };
  const removeBefore = (el) => {
    if (!field(el)) {
      if (el && el.isContentEditable) document.execCommand("delete");
      return;
    }
    let start = el.selectionStart;
    const end = el.selectionEnd;
    if (start === end) {
      if (start === 0) return;
      const v = el.value;
      const pair = start >= 2 && /[\uDC00-\uDFFF]/.test(v[start - 1]) &&
                   /[\uD800-\uDBFF]/.test(v[start - 2]);
      start -= pair ? 2 : 1;
    }
    edit(el, "", start, end, "deleteContentBackward");
  };
  let typed = 0;
  for (const step of steps) {
    const el = document.activeElement;
    try {
      if (typeof step === "string") {
        insert(el, step, "insertText");
      } else {
        const target = el || document.body;
        const alt = step.key === "Alt";
        const init = { key: step.key, code: alt ? "AltLeft" : step.key, shiftKey: step.shift,
                       altKey: alt, bubbles: true, cancelable: true, composed: true };
        if (target.dispatchEvent(new KeyboardEvent("keydown", init))) {
          if (step.key === "Backspace") {
            removeBefore(el);
          } else if (step.key === "Enter") {
            if (el && el.tagName === "TEXTAREA") insert(el, "\n", "insertLineBreak");
            else if (field(el) && el.form) el.form.requestSubmit();
          }
        }
        target.dispatchEvent(new KeyboardEvent("keyup", { ...init, altKey: false }));
      }
      typed += 1;
    } catch (error) {
      // A step the page refused (a handler that threw) is skipped; the rest still go in.
    }
  }
  return typed;
}))JS";

}  // namespace

bool EarlyKeys::keepCharacter(wchar_t unit, bool shift) {
  switch (unit) {
    case L'\r':  // Enter
      return keepKey(shift ? Step::Kind::shiftEnter : Step::Kind::enter);
    case L'\n':  // Ctrl+Enter, which the page takes for Enter
      return keepKey(Step::Kind::enter);
    case L'\b':
      return keepKey(Step::Kind::backspace);
    default:
      break;
  }
  if (!keeping_ || unit < 0x20 || unit == 0x7F || units_ >= kMostUnits) return false;
  if (steps_.empty() || steps_.back().kind != Step::Kind::text) {
    steps_.push_back({Step::Kind::text, {}});
  }
  steps_.back().text.push_back(static_cast<char16_t>(unit));
  ++units_;
  return true;
}

bool EarlyKeys::keepModeKey() {
  return keepKey(Step::Kind::alt);
}

bool EarlyKeys::keepKey(Step::Kind kind) {
  if (!keeping_ || units_ >= kMostUnits) return false;
  steps_.push_back({kind, {}});
  ++units_;
  return true;
}

std::string EarlyKeys::takeScript() {
  std::string steps = "[";
  for (const Step& step : steps_) {
    if (steps.size() > 1) steps += ",";
    switch (step.kind) {
      case Step::Kind::text:
        // A surrogate whose other half never came becomes U+FFFD.
        appendJsonString(steps, utf16ToUtf8(step.text));
        break;
      case Step::Kind::enter:
        steps += R"({"key":"Enter","shift":false})";
        break;
      case Step::Kind::shiftEnter:
        steps += R"({"key":"Enter","shift":true})";
        break;
      case Step::Kind::backspace:
        steps += R"({"key":"Backspace","shift":false})";
        break;
      case Step::Kind::alt:
        steps += R"({"key":"Alt","shift":false})";
        break;
    }
  }
  steps += "]";
  steps_.clear();
  return typingScript(steps);
}

void EarlyKeys::stop() {
  keeping_ = false;
  steps_.clear();
}

std::string typingScript(const std::string& stepsJson) {
  std::string script(kTypingFunction);
  script += "(" + stepsJson + ")";
  return script;
}

}  // namespace tavelo::shell
