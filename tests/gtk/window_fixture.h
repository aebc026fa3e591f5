// A test of the window with a device: a throw-away profile, tavelo-device at the saved address
// (so the window opens with it in the address field), and the window itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keyboard_window.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace tavelo::testing {

class WindowWithDevice : public ::testing::Test {
 protected:
  void startDevice(const std::string& publicKeyFile,
                   const std::vector<std::string>& extraArgs = {}) {
    device_ = std::make_unique<DeviceProcess>(publicKeyFile, extraArgs);
    ASSERT_TRUE(device_->started());
    std::filesystem::create_directories(profile_.appDir());
    writeWholeFile(profile_.appDir() + "/last_ip.txt", device_->address());
  }

  void openWindow(std::vector<std::pair<std::string, std::string>> env = {}) {
    window_ = std::make_unique<KeyboardWindow>(std::move(env));
    ASSERT_TRUE(window_->started());
  }

  ::testing::AssertionResult deviceTextBecomes(const std::string& expected) {
    if (waitUntil([&] { return device_->text() == expected; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "device text is \"" << device_->text() << "\", expected \"" << expected << "\"";
  }

  TempProfile profile_;
  std::unique_ptr<DeviceProcess> device_;
  std::unique_ptr<KeyboardWindow> window_;
};

}  // namespace tavelo::testing
