// The window's two views under Xvfb: the input page lives for the whole window while the
// pairing view opens over it and closes again; each view keeps its own pages and messages; the
// context menus offer editing and the pairing item, nothing that navigates.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/json_writer.h"
#include "keyboard_window.h"
#include "support/device_process.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"
#include "window_fixture.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

class WindowViewsTest : public WindowWithDevice {
 protected:
  // A stored key, and a device that trusts it at the saved address.
  void SetUp() override { startDevice(profile_.writePublicKeyFile(profile_.installNewKey())); }

  // F1, then Enter on the key step: open and closed.
  void openAndCloseThePairingView() {
    const auto opened = window_->viewEventCount("pairing", "loaded");
    const auto closed = window_->viewEventCount("input", "shown");
    window_->key("F1");
    ASSERT_TRUE(window_->waitForViewEvents("pairing", "loaded", opened + 1));
    pastTheEnterGuard(std::chrono::steady_clock::now());
    window_->key("Return");
    ASSERT_TRUE(window_->waitForViewEvents("input", "shown", closed + 1));
  }
};

// Before, the pairing view replaced the input page, and the next key mirrored an empty page:
// the phone's "你好 world!" became "x".
TEST_F(WindowViewsTest, TypedTextCaretAndMirrorOutlastThePairingView) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");  // realtime
  window_->type("你好 world!");
  ASSERT_TRUE(deviceTextBecomes("你好 world!"));
  const auto sent = device_->logEntries().size();

  ASSERT_NO_FATAL_FAILURE(openAndCloseThePairingView());
  window_->type("x");
  EXPECT_TRUE(deviceTextBecomes("你好 world!x"));
  // Opening and closing sent nothing: the key's change is all that came after the old text.
  const auto entries = device_->logEntries();
  ASSERT_EQ(entries.size(), sent + 1);
  EXPECT_EQ(entries.back()["path"], "/input");
  EXPECT_EQ(entries.back()["fields"]["delete"], 0);
  EXPECT_EQ(entries.back()["fields"]["insert"], "x");

  // The caret stays where it was, in the middle too; Enter in deferred mode sends the text
  // area's whole text.
  window_->key("alt Left");
  ASSERT_NO_FATAL_FAILURE(openAndCloseThePairingView());
  window_->type("y");
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(sent + 2, kHangGuard));
  EXPECT_EQ(device_->logEntries().back()["path"], "/insert");
  EXPECT_EQ(device_->logEntries().back()["fields"]["text"], "你好 world!yx");
  EXPECT_EQ(window_->viewEventCount("input", "loaded"), 1u);
  EXPECT_TRUE(window_->nothingReported());
}

// The page's realtime timer is held until the page loses the focus, which is when the pairing
// view opens over it: so it is surely pending then, and has to fire while the page is covered.
// Covered is not hidden: the page would report a change of its visibility through a message
// its channel drops (WebKit keeps timers of hidden pages running, but slows them down).
TEST_F(WindowViewsTest, ARealtimeTimerPendingWhenThePairingViewOpensStillSends) {
  const std::string holdTimers =
      "if (document.getElementById('message')) {\n"
      "  const watch = () => document.addEventListener('visibilitychange', () =>\n"
      "    window.webkit.messageHandlers.tavelo.postMessage(\n"
      "        {action: 'pairing.continue', visibility: document.visibilityState}));\n"
      "  // The window comes on screen after its page has loaded: visible from then on.\n"
      "  if (document.visibilityState === 'visible') watch();\n"
      "  else document.addEventListener('visibilitychange', watch, {once: true});\n"
      "  const start = window.setTimeout.bind(window), stop = window.clearTimeout.bind(window);\n"
      "  const held = new Map();\n"
      "  let next = 1e9, blurred = false;\n"
      "  window.setTimeout = (fn, ms) => {\n"
      "    if (ms !== 80 || blurred) return start(fn, ms);\n"
      "    held.set(next, fn);\n"
      "    return next++;\n"
      "  };\n"
      "  window.clearTimeout = (id) => held.delete(id) || stop(id);\n"
      "  window.addEventListener('blur', () => {\n"
      "    blurred = true;\n"
      "    for (const fn of held.values()) start(fn, 80);\n"
      "    held.clear();\n"
      "  }, {once: true});\n"
      "}\n";
  ASSERT_NO_FATAL_FAILURE(openWindow({{"TAVELO_TEST_INJECT_SCRIPT", holdTimers}}));
  window_->focusText();
  window_->key("alt");
  window_->type("abc");
  window_->key("F1");
  ASSERT_TRUE(window_->waitForViewEvents("pairing", "loaded", 1));
  const auto keyStepSeen = std::chrono::steady_clock::now();
  EXPECT_TRUE(deviceTextBecomes("abc"));
  EXPECT_EQ(window_->viewEventCount("input", "shown"), 0u) << "sent only once uncovered";

  pastTheEnterGuard(keyStepSeen);
  window_->key("Return");
  ASSERT_TRUE(window_->waitForViewEvents("input", "shown", 1));
  window_->type("d");
  EXPECT_TRUE(deviceTextBecomes("abcd"));
  EXPECT_EQ(window_->viewEventCount("input", "ignored"), 0u) << "the page was hidden";
  EXPECT_TRUE(window_->nothingReported());
}

// Each view allows only the host's own loads into it and has a channel of its own: the input
// page's messages go to the phone, the pairing page's only to the pairing handler; what either
// page posts for the other is dropped.
TEST_F(WindowViewsTest, EachViewKeepsItsOwnPagesAndMessages) {
  const std::string url = jsonStringLiteral(device_->url("/elsewhere"));
  const std::string ip = jsonStringLiteral(device_->address());
  // Runs in every page the host loads. Had a navigation replaced the page, its timer would have
  // died with it (and the device would have seen a GET).
  const std::string script =
      "window.open(" + url + ");\nlocation.href = " + url +
      ";\nconst h = window.webkit.messageHandlers.tavelo;\n"
      "if (document.getElementById('message')) {\n"
      "  h.postMessage({action: 'pairing.create'});\n"
      "  setTimeout(() => h.postMessage({action: 'insert', ip: " +
      ip +
      ", text: 'input'}), 500);\n"
      "} else {\n"
      "  h.postMessage({action: 'insert', ip: " +
      ip +
      ", text: 'pairing'});\n"
      "  setTimeout(() => h.postMessage({action: 'pairing.continue'}), 500);\n"
      "}\n";
  ASSERT_NO_FATAL_FAILURE(openWindow({{"TAVELO_TEST_INJECT_SCRIPT", script}}));
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  window_->focusWindow();
  window_->key("F1");
  // The pairing page's own timer closes the view.
  ASSERT_TRUE(window_->waitForViewEvents("input", "shown", 1));
  // Typed after everything the pages posted: a message that went the wrong way came first.
  window_->focusText();
  window_->type("z");
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(2, kHangGuard));

  std::vector<std::string> seen;
  for (const auto& entry : device_->logEntries()) {
    seen.push_back(entry.value("path", "") + " " + entry["fields"].value("text", ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/insert input", "/insert z"}));
  std::vector<std::string> dropped;
  for (const auto& e : window_->viewEvents()) {
    if (e.value("event", "") != "ignored") continue;
    const auto message = nlohmann::json::parse(e.value("detail", ""), nullptr, false);
    dropped.push_back(e.value("view", "") + " " + message.value("action", ""));
  }
  EXPECT_EQ(dropped, (std::vector<std::string>{"input pairing.create", "pairing insert"}));
  EXPECT_EQ(window_->viewEventCount("input", "loaded"), 1u);
  EXPECT_EQ(window_->viewEventCount("pairing", "loaded"), 1u);
  EXPECT_TRUE(window_->nothingReported());
  const auto visible =
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(window_->pid())});
  EXPECT_EQ(std::count(visible.out.begin(), visible.out.end(), '\n'), 1) << visible.out;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// WebKit's own menu on a page's background is Back, Forward, Stop and Reload; in a text field
// it is the editing items. Only these and the pairing item may stay.
TEST_F(WindowViewsTest, ContextMenusOfferEditingAndThePairingItemButNoNavigation) {
  // The item's action, and the label the failure lines name.
  const std::string kPairingItem = "show-pairing=显示配对二维码…";
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusWindow();
  const struct {
    const char* view;
    int x, y;  // in the 1500x980 window
    bool editing;
  } cases[] = {
      {"input", 20, 20, false},  // the page's margin
      {"input", KeyboardWindow::kTextX, KeyboardWindow::kTextY, true},
      {"pairing", 20, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    if (std::string(c.view) == "pairing" && window_->viewEventCount("pairing", "shown") == 0) {
      window_->key("F1");
      ASSERT_TRUE(window_->waitForViewEvents("pairing", "loaded", 1));
    }
    const auto menus = window_->viewEventCount(c.view, "menu");
    ASSERT_TRUE(window_->openContextMenu(c.x, c.y));
    ASSERT_TRUE(window_->waitForViewEvents(c.view, "menu", menus + 1));
    std::string items;
    for (const auto& e : window_->viewEvents()) {
      if (e.value("event", "") == "menu") items = e.value("detail", "");
    }
    const auto offered = words(items);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), kPairingItem) << items;
    for (const char* navigation : {"go-back", "go-forward", "stop", "reload"}) {
      EXPECT_EQ(std::count(offered.begin(), offered.end(), navigation), 0) << items;
    }
    if (c.editing) {
      for (const char* editing : {"cut", "copy", "paste", "select-all"}) {
        EXPECT_EQ(std::count(offered.begin(), offered.end(), editing), 1) << items;
      }
    } else {
      EXPECT_EQ(offered, std::vector<std::string>{kPairingItem});
    }
    window_->key("Escape");  // closes the menu
    ASSERT_TRUE(waitUntil([&] {
      const auto visible = runCommand(
          {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(window_->pid())});
      return std::count(visible.out.begin(), visible.out.end(), '\n') == 1;
    }));
  }
}

}  // namespace
}  // namespace tavelo::testing
