// The pairing view in the real window under Xvfb: the key created from the keyboard, its QR code
// read back from a screenshot with zbarimg, and that code's key trusted by a real tavelo-device;
// a double Enter after create keeps the QR code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_writer.h"
#include "keyboard_window.h"
#include "settings/signing_key_store.h"
#include "support/device_process.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

// The text of the one QR code zbarimg finds in the image; empty when it finds none.
std::string decodeQR(const std::string& png) {
  const auto result = runCommand({"zbarimg", "--quiet", "--raw", png});
  if (result.exitCode != 0) return "";
  return result.out.substr(0, result.out.find('\n'));
}

std::string publicKeyLine() {
  const auto result = runTool({"tavelo-key", "public"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out.substr(0, result.out.find('\n'));
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class PairingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { shots_ = makeTempDir("tavelo-pairing-shots"); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(shots_, ec);
  }

  // Screenshots the window until its QR code reads back, as the page may still be drawing.
  std::string qrOnScreen() {
    std::string text;
    const std::string png = shots_ + "/window.png";
    waitUntil([&] {
      text = window_->screenshot(png) ? decodeQR(png) : "";
      return !text.empty();
    });
    return text;
  }

  std::string keyFile() const {
    auto path = signingKeyPath();
    EXPECT_TRUE(path.ok());
    return path.ok() ? *path : "";
  }

  TempProfile profile_;
  std::string shots_;
  std::unique_ptr<DeviceProcess> device_;
  std::unique_ptr<KeyboardWindow> window_;
};

TEST_F(PairingWindowTest, FirstRunCreatesTheKeyAndTheDeviceTrustsTheKeyItsQRCodeShows) {
  window_ = std::make_unique<KeyboardWindow>();
  ASSERT_TRUE(window_->started());
  ASSERT_FALSE(std::filesystem::exists(keyFile()));
  // The input page is loaded once, behind the pairing view, which opened at once; the window
  // was ready when the pairing page was.
  EXPECT_EQ(window_->viewEventCount("pairing", "shown"), 1u);
  EXPECT_EQ(window_->viewEventCount("pairing", "loaded"), 1u);
  window_->focusWindow();

  window_->key("Return");  // "创建签名密钥" has the focus
  ASSERT_TRUE(window_->waitForViewEvents("pairing", "loaded", 2));
  const auto keyStepSeen = std::chrono::steady_clock::now();
  const std::string key = keyFile();
  ASSERT_TRUE(std::filesystem::exists(key));
  EXPECT_EQ(modeOf(key), 0600u);
  EXPECT_EQ(modeOf(std::filesystem::path(key).parent_path()), 0700u);
  const std::string onScreen = qrOnScreen();
  ASSERT_EQ(onScreen, publicKeyLine());

  // The device trusts exactly the key the screen showed.
  const std::string scanned = shots_ + "/scanned-public-key.txt";
  writeWholeFile(scanned, onScreen + "\n");
  device_ = std::make_unique<DeviceProcess>(scanned);
  ASSERT_TRUE(device_->started());

  pastTheEnterGuard(keyStepSeen);
  window_->key("Return");  // "开始输入" has the focus now
  ASSERT_TRUE(window_->waitForViewEvents("input", "shown", 1));
  // The input page has been there since the start, before the device: it opens ready for its
  // address to be typed.
  window_->focusWindow();
  window_->type(device_->address());
  window_->key("Tab Tab");
  window_->type("配对好了");
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  const auto entry = device_->logEntries()[0];
  EXPECT_EQ(entry["path"], "/insert");
  EXPECT_EQ(entry["verdict"], "accepted");
  EXPECT_EQ(device_->text(), "配对好了");
  EXPECT_EQ(window_->viewEventCount("input", "loaded"), 1u);
  EXPECT_TRUE(window_->nothingReported());
}

TEST_F(PairingWindowTest, F1AndTheContextMenuShowTheStoredKeyAndNeverReplaceIt) {
  profile_.installNewKey();
  const std::string stored = readWholeFile(keyFile());
  const std::string publicKey = publicKeyLine();
  window_ = std::make_unique<KeyboardWindow>();
  ASSERT_TRUE(window_->started());
  window_->focusWindow();

  window_->key("F1");
  ASSERT_TRUE(window_->waitForViewEvents("pairing", "loaded", 1));
  const auto keyStepSeen = std::chrono::steady_clock::now();
  EXPECT_EQ(qrOnScreen(), publicKey);
  pastTheEnterGuard(keyStepSeen);
  window_->key("Return");  // back to the input page
  ASSERT_TRUE(window_->waitForViewEvents("input", "shown", 1));

  // The context menu's last item is "显示配对二维码…".
  ASSERT_TRUE(window_->openContextMenu());
  window_->key("Up Return");
  ASSERT_TRUE(window_->waitForViewEvents("pairing", "loaded", 2));
  EXPECT_EQ(qrOnScreen(), publicKey);
  EXPECT_EQ(readWholeFile(keyFile()), stored);
  EXPECT_EQ(window_->viewEventCount("input", "loaded"), 1u);
  EXPECT_TRUE(window_->nothingReported());
}

// A double press on "创建签名密钥": the Enters that reach the key step within 0.5 s of it
// appearing leave the QR code on screen; one after that goes on. The pairing page reports each
// Enter it gets (time since its start) through its channel, which drops it; a machine too slow
// to bring the Enters inside the 0.5 s tries again with a new window.
TEST_F(PairingWindowTest, EntersRightAfterCreateKeepTheQRCode) {
  const std::string report =
      "if (document.body.dataset.state === 'key') window.addEventListener('keydown', (e) => {\n"
      "  if (e.key === 'Enter') window.webkit.messageHandlers.tavelo.postMessage(\n"
      "      {enterAt: performance.now()});\n"
      "}, true);\n";
  const auto enters = [&] {
    std::vector<double> at;
    for (const auto& e : window_->viewEvents()) {
      if (e.value("event", "") != "ignored") continue;
      const auto message = nlohmann::json::parse(e.value("detail", ""), nullptr, false);
      if (message.contains("enterAt")) at.push_back(message["enterAt"].get<double>());
    }
    return at;
  };
  std::chrono::steady_clock::time_point keyStepSeen;
  const bool fastEnough = waitUntil([&] {
    std::filesystem::remove(keyFile());
    window_ = std::make_unique<KeyboardWindow>(
        std::vector<std::pair<std::string, std::string>>{{"TAVELO_TEST_INJECT_SCRIPT", report}});
    if (!window_->started()) return true;  // failed already
    window_->focusWindow();
    window_->key("Return");
    if (!window_->waitForViewEvents("pairing", "loaded", 2)) return true;
    keyStepSeen = std::chrono::steady_clock::now();
    window_->key("Return Return");
    waitUntil([&] { return enters().size() >= 2 || window_->viewEventCount("input", "shown"); });
    // Each page's clock starts before the page appears: under 500 ms on it is within 0.5 s.
    // An Enter that went on counts only if it came within them.
    const auto at = enters();
    return at.empty() || at[std::min<std::size_t>(at.size(), 2) - 1] < 500;
  });
  ASSERT_TRUE(fastEnough) << "the Enters never came within 0.5 s of the key step";
  ASSERT_TRUE(window_->started());
  EXPECT_EQ(qrOnScreen(), publicKeyLine());

  pastTheEnterGuard(keyStepSeen);
  window_->key("Return");
  ASSERT_TRUE(window_->waitForViewEvents("input", "shown", 1));
  // The view closed only after the third Enter.
  std::vector<std::string> order;
  for (const auto& e : window_->viewEvents()) {
    if (e.value("event", "") == "ignored") order.push_back("enter");
    if (e.value("event", "") == "shown" && e.value("view", "") == "input")
      order.push_back("closed");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"enter", "enter", "enter", "closed"}));
}

}  // namespace
}  // namespace tavelo::testing
