// tavelo-device's command line: which public key it trusts, bad options, clean stopping.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/base64.h"
#include "devicelink/failure_text.h"
#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

TEST(DeviceCli, ThePublicKeyThatTaveloKeyPrintsVerifiesTheStoredKeysSignatures) {
  TempProfile profile;
  ASSERT_EQ(runTool({"tavelo-key", "generate"}).exitCode, 0);
  const auto shown = runTool({"tavelo-key", "public"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  const auto eol = shown.out.find('\n');
  ASSERT_NE(eol, std::string::npos);
  const std::string base64File = profile.root() + "/phone-key.txt";
  const std::string pemFile = profile.root() + "/phone-key.pem";
  writeWholeFile(base64File, shown.out.substr(0, eol + 1));
  writeWholeFile(pemFile, shown.out.substr(eol + 1));

  const struct {
    const char* name;
    std::string file;
  } forms[] = {{"base64 point", base64File}, {"PEM", pemFile}, {"local key setting", ""}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    DeviceProcess device(form.file);
    ASSERT_TRUE(device.started());
    const Error err = postSigned(device.address(), "POST", "/insert", {{"text", "hi"}});
    EXPECT_FALSE(err.failed()) << err.message();
    EXPECT_EQ(device.text(), "hi");
  }
}

TEST(DeviceCli, ADeviceHoldingAnotherPublicKeyRefusesWithAReason) {
  TempProfile profile;
  auto other = crypto::P256PrivateKey::generate();
  ASSERT_TRUE(other.ok());
  profile.installNewKey();
  DeviceProcess device(profile.writePublicKeyFile(other->publicPoint()));
  ASSERT_TRUE(device.started());
  const Error err = postSigned(device.address(), "POST", "/insert", {{"text", "hi"}});
  EXPECT_EQ(err.message(), std::string(kSignatureRefusedLine) +
                               "\nPOST /insert failed: 401 Unauthorized bad signature");
  EXPECT_EQ(device.text(), "");
}

TEST(DeviceCli, UnusableKeysAndOptionsStopItBeforeItListens) {
  TempProfile profile;
  const std::string dir = profile.root();
  crypto::PublicPoint offCurve{};
  offCurve[0] = 0x04;
  offCurve[64] = 0x01;
  writeWholeFile(dir + "/off-curve.txt", base64Encode(offCurve));
  writeWholeFile(dir + "/short.txt", base64Encode(std::string(64, '\x04')));
  writeWholeFile(dir + "/garbage.txt", "hello");
  writeWholeFile(dir + "/bad.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");

  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string inError;
  } cases[] = {
      {"no key set up", {}, 1, "tavelo-key generate"},
      {"missing key file", {"--public-key", dir + "/none.txt"}, 1, "none.txt"},
      {"point off the curve", {"--public-key", dir + "/off-curve.txt"}, 1, "off-curve.txt"},
      {"64 bytes", {"--public-key", dir + "/short.txt"}, 1, "short.txt"},
      {"not a key", {"--public-key", dir + "/garbage.txt"}, 1, "garbage.txt"},
      {"broken PEM", {"--public-key", dir + "/bad.pem"}, 1, "bad.pem"},
      {"unknown option", {"--verbose"}, 2, "usage:"},
      {"listen without port", {"--listen", "127.0.0.1"}, 2, "usage:"},
      {"port out of range", {"--listen", "127.0.0.1:65536"}, 2, "usage:"},
      {"port not a number", {"--listen", "127.0.0.1:http"}, 2, "usage:"},
      {"negative delay", {"--random-delay-ms", "-1"}, 2, "usage:"},
      {"option without value", {"--log"}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"tavelo-device", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
  }
}

TEST(DeviceCli, StopsCleanlyOnInterruptAndTerminate) {
  TempProfile profile;
  const std::string keyFile = profile.writePublicKeyFile(profile.installNewKey());
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string out = profile.root() + "/out", err = profile.root() + "/err";
    const pid_t pid =
        spawnTool({"tavelo-device", "--listen", "127.0.0.1:0", "--public-key", keyFile}, out, err);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + kToolHangGuard;
    while (readWholeFile(out).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(readWholeFile(out).starts_with("tavelo-device listening on http://127.0.0.1:"))
        << readWholeFile(out) << readWholeFile(err);
    ::kill(pid, sig);
    EXPECT_EQ(waitForExit(pid, kToolHangGuard), 0) << readWholeFile(err);
  }
}

}  // namespace
}  // namespace tavelo::testing
