// The pairing page in the real window under Xvfb: created from the keyboard, its QR code read
// back from a screenshot with zbarimg, and that code's key trusted by a real tavelo-device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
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

  void saveDeviceAddress() {
    std::filesystem::create_directories(profile_.appDir());
    writeWholeFile(profile_.appDir() + "/last_ip.txt", device_->address());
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
  window_->focusWindow();

  window_->key("Return");  // "创建签名密钥" has the focus
  ASSERT_TRUE(window_->waitForPagesLoaded(2));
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
  saveDeviceAddress();

  window_->key("Return");  // "开始输入" has the focus now
  ASSERT_TRUE(window_->waitForPagesLoaded(3));
  window_->focusText();
  window_->type("配对好了");
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  const auto entry = device_->logEntries()[0];
  EXPECT_EQ(entry["path"], "/insert");
  EXPECT_EQ(entry["verdict"], "accepted");
  EXPECT_EQ(device_->text(), "配对好了");
  EXPECT_TRUE(window_->dialogs().empty());
}

TEST_F(PairingWindowTest, F1AndTheContextMenuShowTheStoredKeyAndNeverReplaceIt) {
  profile_.installNewKey();
  const std::string stored = readWholeFile(keyFile());
  const std::string publicKey = publicKeyLine();
  window_ = std::make_unique<KeyboardWindow>();
  ASSERT_TRUE(window_->started());
  window_->focusWindow();

  window_->key("F1");
  ASSERT_TRUE(window_->waitForPagesLoaded(2));
  EXPECT_EQ(qrOnScreen(), publicKey);
  window_->key("Return");  // on to the input page
  ASSERT_TRUE(window_->waitForPagesLoaded(3));

  // The context menu's last item is "显示配对二维码…".
  ASSERT_TRUE(window_->openContextMenu());
  window_->key("Up Return");
  ASSERT_TRUE(window_->waitForPagesLoaded(4));
  EXPECT_EQ(qrOnScreen(), publicKey);
  EXPECT_EQ(readWholeFile(keyFile()), stored);
  EXPECT_TRUE(window_->dialogs().empty());
}

// Each page the host loads may be loaded once; what the page itself starts is refused.
TEST_F(PairingWindowTest, PagesCannotNavigateAwayAfterTheHostsOwnLoads) {
  const std::string keyFileOfDevice = profile_.writePublicKeyFile(profile_.installNewKey());
  device_ = std::make_unique<DeviceProcess>(keyFileOfDevice);
  ASSERT_TRUE(device_->started());
  saveDeviceAddress();
  const std::string url = jsonStringLiteral(device_->url("/elsewhere"));
  // Runs in every page the host loads; had the page been replaced, its timer would have died
  // with it and the device would have seen a GET.
  const std::string script =
      "window.open(" + url + ");\nlocation.href = " + url +
      ";\nsetTimeout(() => window.webkit.messageHandlers.tavelo.postMessage({action: 'insert', "
      "ip: " +
      jsonStringLiteral(device_->address()) +
      ", text: document.getElementById('continueButton') ? 'pairing' : 'input'}), 500);\n";
  window_ = std::make_unique<KeyboardWindow>(
      std::vector<std::pair<std::string, std::string>>{{"TAVELO_TEST_INJECT_SCRIPT", script}});
  ASSERT_TRUE(window_->started());
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  window_->focusWindow();
  window_->key("F1");
  ASSERT_TRUE(device_->waitForLogEntries(2, kHangGuard));
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(3, kHangGuard));

  std::vector<std::string> seen;
  for (const auto& entry : device_->logEntries()) {
    seen.push_back(entry.value("path", "") + " " + entry["fields"].value("text", ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/insert input", "/insert pairing", "/insert input"}));
  EXPECT_EQ(window_->pagesLoaded(), 3u);
  EXPECT_TRUE(window_->dialogs().empty());
  const auto visible =
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(window_->pid())});
  EXPECT_EQ(std::count(visible.out.begin(), visible.out.end(), '\n'), 1) << visible.out;
}

}  // namespace
}  // namespace tavelo::testing
