// tavelo-device's command line: which public key it trusts, bad options, its port, clean
// stopping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/base64.h"
#include "devicelink/failure_text.h"
#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/loopback.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// The device takes what `tavelo-key public` prints, whole or either half of it.
TEST(DeviceCli, ThePublicKeyThatTaveloKeyPrintsVerifiesTheStoredKeysSignatures) {
  TempProfile profile;
  ASSERT_EQ(runTool({"tavelo-key", "generate"}).exitCode, 0);
  // tavelo-key public > printed.txt
  const std::string printedFile = profile.root() + "/printed.txt";
  const pid_t pid = spawnTool({"tavelo-key", "public"}, printedFile, profile.root() + "/err");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitForExit(pid, kToolHangGuard), 0) << readWholeFile(profile.root() + "/err");
  const std::string printed = readWholeFile(printedFile);
  const auto eol = printed.find('\n');
  ASSERT_NE(eol, std::string::npos);
  const std::string line = printed.substr(0, eol + 1), pem = printed.substr(eol + 1);
  ASSERT_TRUE(pem.starts_with("-----BEGIN PUBLIC KEY-----")) << printed;

  const struct {
    const char* name;
    std::string content;  // empty: no --public-key
  } forms[] = {
      {"as printed", printed},
      {"base64 point", line},
      {"PEM", pem},
      {"both, in white space", "\n \t" + line + "\n\n" + pem + "\n  \n"},
      {"both, CRLF line ends", line.substr(0, eol) + "\r\n" + pem + "\r\n"},
      {"local key setting", ""},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    std::string file;
    if (!form.content.empty()) {
      file = profile.root() + "/phone-key.txt";
      writeWholeFile(file, form.content);
    }
    DeviceProcess device(file);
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

// Runs a tavelo-device that must not start. One that starts anyway (its first line says where
// it listens) is stopped at once, so the test fails without waiting out the hang guard.
ToolResult runRefusedDevice(const std::vector<std::string>& args, const std::string& dir) {
  ToolResult r;
  const std::string out = dir + "/refused.out", err = dir + "/refused.err";
  const pid_t pid = spawnTool(args, out, err);
  if (pid <= 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + kToolHangGuard;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (!readWholeFile(out).empty() || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGTERM);
      r.exitCode = waitForExit(pid, kToolHangGuard);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.out = readWholeFile(out);
  r.err = readWholeFile(err);
  return r;
}

TEST(DeviceCli, UnusableKeysAndOptionsStopItBeforeItListens) {
  TempProfile profile;
  const std::string dir = profile.root();
  auto one = crypto::P256PrivateKey::generate(), two = crypto::P256PrivateKey::generate();
  ASSERT_TRUE(one.ok() && two.ok());
  const std::string line = base64Encode(one->publicPoint()) + "\n";
  const std::string pem = crypto::publicKeyPem(one->publicPoint());
  crypto::PublicPoint offCurve{};
  offCurve[0] = 0x04;
  offCurve[64] = 0x01;
  const struct {
    const char* file;
    std::string content;
    std::string reason;
  } files[] = {
      {"empty.txt", " \n\t\n", "文件是空的"},
      {"off-curve.txt", base64Encode(offCurve), "base64 公钥不是 P-256 曲线上的点"},
      {"short.txt", base64Encode(std::string(64, '\x04')),
       "base64 公钥解码后应为 65 字节的 P-256 公钥点，当前 64 字节"},
      {"garbage.txt", "hello", "不是 base64 公钥"},
      {"two-lines.txt", line + line, "不是一行 base64 公钥"},
      {"bad.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
       "PEM 公钥块无法读取"},
      {"private.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
       "PEM 块不是 PUBLIC KEY 公钥块"},
      {"pair-of-two-keys.txt", base64Encode(two->publicPoint()) + "\n" + pem,
       "base64 公钥和 PEM 公钥块不是同一个密钥"},
      {"garbage-and-pem.txt", "hello\n" + pem, "PEM 块前面的一行：不是 base64 公钥"},
      {"pem-then-line.txt", pem + line, "PEM 公钥块后面还有其他内容"},
      {"two-pems.txt", pem + crypto::publicKeyPem(two->publicPoint()),
       "PEM 公钥块后面还有其他内容"},
      {"joined.txt", line.substr(0, line.size() - 1) + pem, "PEM 块的开始行前面有其他内容"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    writeWholeFile(dir + "/" + f.file, f.content);
    const auto r = runRefusedDevice(
        {"tavelo-device", "--listen", "127.0.0.1:0", "--public-key", dir + "/" + f.file}, dir);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("tavelo-device: 公钥文件 " + dir + "/" + f.file + " 不可用：" + f.reason),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tavelo-key public 打印的内容"), std::string::npos) << r.err;
  }

  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string inError;
  } cases[] = {
      {"no key set up", {}, 1, "tavelo-key generate"},
      {"missing key file",
       {"--public-key", dir + "/none.txt"},
       1,
       "找不到公钥文件 " + dir + "/none.txt"},
      {"unknown option", {"--verbose"}, 2, "未知选项：--verbose"},
      {"listen without port",
       {"--listen", "127.0.0.1"},
       2,
       "--listen 需要 HOST:PORT 形式的地址：127.0.0.1"},
      {"port out of range",
       {"--listen", "127.0.0.1:65536"},
       2,
       "--listen 的端口无效：65536（应为 0 到 65535 的整数）"},
      {"port not a number", {"--listen", "127.0.0.1:http"}, 2, "--listen 的端口无效：http"},
      {"negative delay", {"--random-delay-ms", "-1"}, 2, "--random-delay-ms 的毫秒数无效：-1"},
      {"option without value", {"--log"}, 2, "--log 后面需要一个值"},
      {"control off loopback", {"--control", "192.0.2.1:0"}, 2, "--control 只能用本机回环地址"},
      {"control on a mapped IPv4 address",
       {"--control", "[::ffff:127.0.0.1]:0"},
       2,
       "--control 只能用本机回环地址（127.x.x.x 或 ::1）：::ffff:127.0.0.1"},
      // A name is resolved by the system: it may name any host, and one that does not resolve
      // would have the switch listen on every interface.
      {"control on a name that starts like loopback",
       {"--control", "127.example.lan:0"},
       2,
       "--control 的地址无效：127.example.lan（应为数字 IP 地址，例如 127.0.0.1 或 ::1；"
       "不接受主机名）"},
      {"control on localhost", {"--control", "localhost:0"}, 2, "--control 的地址无效：localhost"},
      {"listen on a name",
       {"--listen", "localhost:0"},
       2,
       "--listen 的地址无效：localhost（应为数字 IP 地址，例如 127.0.0.1 或 ::1；不接受主机名）"},
      {"listen on a short IPv4 form", {"--listen", "127.1:0"}, 2, "--listen 的地址无效：127.1"},
      {"listen with a zone id",
       {"--listen", "[fe80::1%lo]:0"},
       2,
       "--listen 的地址无效：fe80::1%lo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"tavelo-device", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runRefusedDevice(args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(r.err.starts_with("tavelo-device: ")) << r.err;
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
    // A usage error shows the usage; a refused key does not bury its reason under it.
    EXPECT_EQ(r.err.find("\n用法：") != std::string::npos, c.exitCode == 2) << r.err;
  }
}

// Opens a connection to the port and waits until the device ends it: with close-before-read
// the device closes first, so the port keeps a TIME_WAIT connection of the device's own.
bool connectionClosedByDevice(int port) {
  const int fd = connectLoopback(port);
  bool closed = false;
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    closed = ::poll(&p, 1, static_cast<int>(kToolHangGuard.count() * 1000)) == 1 &&
             ::recv(fd, &byte, 1, 0) <= 0;
  }
  if (fd >= 0) ::close(fd);
  return closed;
}

// The port is the first device's alone, in every mode, also while it refuses connections or
// leaves them unanswered; once it has ended, the next device binds at once. A taken port of the
// fault switch stops a device before it announces either port.
TEST(DeviceCli, ASecondDeviceOnAPortInUseFailsBeforeItListens) {
  TempProfile profile;
  profile.installNewKey();
  DeviceProcess first("", DeviceProcess::kWithControl);
  ASSERT_TRUE(first.started());
  const std::string address = first.address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  for (const char* mode : {"none", "refuse", "unanswered", "hang", "close-before-read"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(first.setFault(mode));
    const auto second = runRefusedDevice({"tavelo-device", "--listen", address}, profile.root());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "tavelo-device: 无法在 " + address + " 上监听：端口已被占用\n");
  }
  const std::string control = first.controlAddress();
  const auto second = runRefusedDevice(
      {"tavelo-device", "--listen", "127.0.0.1:0", "--control", control}, profile.root());
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "tavelo-device: 无法在 " + control + " 上提供故障开关：端口已被占用\n");

  EXPECT_TRUE(connectionClosedByDevice(port));
  ASSERT_TRUE(first.setFault("none"));
  const Error err = postSigned(address, "POST", "/insert", {{"text", "still the first"}});
  EXPECT_FALSE(err.failed()) << err.message();
  EXPECT_EQ(first.text(), "still the first");
  ASSERT_EQ(first.stop(), 0);

  const auto next = runRefusedDevice({"tavelo-device", "--listen", address}, profile.root());
  EXPECT_EQ(next.out, "tavelo-device listening on http://" + address + "\n") << next.err;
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
