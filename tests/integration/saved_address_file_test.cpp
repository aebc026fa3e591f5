// The programs with something else than the saved address in its file's place: tavelo-send
// and tavelo-page finish promptly, nothing reaches the phone, and the next save mends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/device_process.h"
#include "support/file_stand_ins.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

class SavedAddressFile : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_.installNewKey();
    device_.emplace("");
    ASSERT_TRUE(device_->started());
  }

  // Sends text without the saved address and checks that it is the only command that arrived
  // since the last check.
  void expectOnlyArrival(const std::string& text, bool withSavedAddress) {
    const auto r = withSavedAddress
                       ? runTool({"tavelo-send", "insert", text})
                       : runTool({"tavelo-send", "--ip", device_->address(), "insert", text});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(device_->waitForLogEntries(arrived_ + 1));
    const auto entries = device_->logEntries();
    ASSERT_EQ(entries.size(), arrived_ + 1) << "a command arrived that should not have";
    EXPECT_EQ(entries.back()["fields"]["text"], text);
    arrived_ = entries.size();
  }

  void expectRefusedThenMended(const FileStandIn& standIn) {
    SCOPED_TRACE(standIn.name);
    const std::string path = profile_.appDir() + "/last_ip.txt";
    std::filesystem::remove_all(path + ".target");
    std::filesystem::remove_all(path);
    // A reader that follows the link or ignores the size finds the device's address.
    standIn.put(path, device_->address());

    const auto sent = runTool({"tavelo-send", "insert", "x"});
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(sent.err.starts_with("tavelo-send: 保存的地址文件 " + path + " ")) << sent.err;
    EXPECT_NE(sent.err.find(standIn.refusal), std::string::npos) << sent.err;
    expectOnlyArrival(std::string("after ") + standIn.name, false);

    const auto page = runTool({"tavelo-page"});
    EXPECT_EQ(page.exitCode, 0) << page.err;
    EXPECT_NE(page.out.find(R"(const initialIP = "";)"), std::string::npos)
        << "the page does not start with an empty address";

    const auto save = runTool({"tavelo-send", "saveIP", device_->address()});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    expectOnlyArrival("saved again", true);
  }

  TempProfile profile_;
  std::optional<DeviceProcess> device_;
  std::size_t arrived_ = 0;
};

TEST_F(SavedAddressFile, ProgramsRefuseWhatStandsInItsPlaceAndTheNextSaveMendsIt) {
  std::filesystem::create_directories(profile_.appDir());
  for (const auto& standIn : fileStandIns()) expectRefusedThenMended(standIn);
}

}  // namespace
}  // namespace tavelo::testing
