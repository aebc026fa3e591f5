// tavelo-key as a user runs it: a real process on a temporary profile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/pairing.h"
#include "core/text/base64.h"
#include "devicelink/signing_key.h"
#include "platform/crypto.h"
#include "settings/signing_key_store.h"
#include "support/device_process.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// Drives the key tool through runTool or spawnTool as a separate process and judges it by exit
// code, stdout and stderr, then loads the stored key inside the test process to see what the run
// really left behind. Both sides meet in the temporary profile, so a test constructs its
// TempProfile before running the tool or reading a key. The printed public key is decoded and
// compared with the stored one, while the private key's text is searched for in the output and
// must be absent. Exit code 0 means done, 1 a refusal or failure, and 2 a wrong command line.
// Later tests run the same checks over several ways of storing a key, including the pairing
// request, which runs in the test process itself.
struct PrintedKey {
  std::string base64Line;
  std::string pem;
};

// Cuts at the first newline only, so the PEM block keeps its own line breaks. Output without a
// newline yields an empty pem, which then fails the BEGIN and END checks in
// expectConsistentPublicKey.
PrintedKey splitPrinted(const std::string& out) {
  const auto eol = out.find('\n');
  if (eol == std::string::npos) return {out, ""};
  return {out.substr(0, eol), out.substr(eol + 1)};
}

// Checks that both printed forms name one valid point and returns it.
crypto::PublicPoint expectConsistentPublicKey(const std::string& out) {
  const auto printed = splitPrinted(out);
  crypto::PublicPoint q{};
  auto bytes = base64Decode(printed.base64Line);
  EXPECT_TRUE(bytes.ok()) << "first line is not base64: " << printed.base64Line;
  // EXPECT_TRUE records a failure but carries on, so this return is what keeps a failed decode
  // from being dereferenced below.
  if (!bytes.ok()) return q;
  EXPECT_EQ(bytes->size(), q.size());
  // The copy below writes into a point of fixed size, so a longer decoded value must not reach it.
  if (bytes->size() != q.size()) return q;
  std::copy(bytes->begin(), bytes->end(), q.begin());
  // In the standard encoding of a curve point, a leading 0x04 says that both full coordinates
  // follow.
  EXPECT_EQ(q[0], 0x04) << "not the uncompressed form";
  EXPECT_TRUE(crypto::isValidP256Point(q));
  EXPECT_TRUE(printed.pem.starts_with("-----BEGIN PUBLIC KEY-----\n")) << printed.pem;
  EXPECT_TRUE(printed.pem.ends_with("-----END PUBLIC KEY-----\n")) << printed.pem;
  auto fromPem = crypto::publicPointFromPem(printed.pem);
  EXPECT_TRUE(fromPem.ok()) << fromPem.error().message();
  if (fromPem.ok()) {
    EXPECT_EQ(*fromPem, q) << "the PEM block names another key";
  }
  return q;
}

// Loads the key through desktopPrivateKey, so a stored file that cannot be read back fails here.
// The message after EXPECT_TRUE is evaluated only on failure, so error() is not called on a good
// result. On failure the caller gets a value-initialised point and the test goes on.
crypto::PublicPoint storedPublicPoint() {
  auto key = desktopPrivateKey();
  EXPECT_TRUE(key.ok()) << key.error().message();
  return key.ok() ? key->publicPoint() : crypto::PublicPoint{};
}

// Gives an empty string when no key loads and records no failure itself. The invalid-import test
// relies on that to compare "nothing stored" before and after a run.
std::string storedKeyText() {
  auto key = desktopPrivateKey();
  return key.ok() ? base64Encode(key->scalar()) : std::string();
}

void expectSecretNotShown(const ToolResult& r, const std::string& keyText) {
  // An empty text would be found at position 0 of any output and be reported as a leak, so a
  // missing key is caught here first. The ASSERT leaves only this helper; the calling test
  // continues.
  ASSERT_FALSE(keyText.empty());
  EXPECT_EQ(r.out.find(keyText), std::string::npos) << "key text on stdout";
  EXPECT_EQ(r.err.find(keyText), std::string::npos) << "key text on stderr";
}

// The mask keeps the nine permission bits and drops the file type that st_mode also carries. If
// stat fails, the zeroed struct makes the result 0 after the failure is recorded.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Makes a key in the base64 form that import reads, without storing it, so a test knows the
// private text before the tool sees it.
std::string newKeyText() {
  auto key = crypto::P256PrivateKey::generate();
  EXPECT_TRUE(key.ok()) << key.error().message();
  return key.ok() ? base64Encode(key->scalar()) : std::string();
}

TEST(KeyTool, GeneratePrintsMatchingPublicKeyAndStoresItMasked) {
  TempProfile profile;
  const auto r = runTool({"tavelo-key", "generate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(r.err.empty()) << "a hint to hand the key to the phone belongs on stderr";
  // Comparing with the key loaded from the profile shows that the user is handed the public half
  // of the key later commands will sign with, not merely a valid one.
  EXPECT_EQ(expectConsistentPublicKey(r.out), storedPublicPoint());

  const std::string keyText = storedKeyText();
  expectSecretNotShown(r, keyText);
  const std::string path = profile.appDir() + "/signing-key";
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(profile.appDir()), 0700u);
  const std::string stored = readWholeFile(path);
  EXPECT_EQ(stored.find(keyText), std::string::npos) << "key text stored in the clear";
  // Looks for the bytes of the base64 text written as hex digits: a key text starting with "A"
  // would show up as "41". Searching for the plain text alone would miss that form.
  EXPECT_EQ(stored.find(hexLower(
                std::span(reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()))),
            std::string::npos)
      << "key text stored unmasked in hexadecimal";
}

// A replaced key would break an existing pairing, so a second generate must leave the first key in
// place and print nothing on stdout that could be taken for a new public key. With --force the
// stored point must change, and the printed one must match the new point.
TEST(KeyTool, GenerateKeepsAnExistingKeyUnlessForced) {
  TempProfile profile;
  ASSERT_EQ(runTool({"tavelo-key", "generate"}).exitCode, 0);
  const auto first = storedPublicPoint();

  const auto refused = runTool({"tavelo-key", "generate"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_TRUE(refused.out.empty());
  EXPECT_EQ(storedPublicPoint(), first);

  const auto forced = runTool({"tavelo-key", "generate", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  const auto second = storedPublicPoint();
  EXPECT_NE(second, first);
  EXPECT_EQ(expectConsistentPublicKey(forced.out), second);
}

TEST(KeyTool, ImportReadsTheKeyFromStandardInput) {
  TempProfile profile;
  const std::string keyText = newKeyText();
  // Leading spaces and a CRLF ending stand for pasted or piped text. They must be trimmed before
  // decoding, since the stored key is compared with the bare text below.
  const auto imported = runTool({"tavelo-key", "import"}, "  " + keyText + "\r\n");
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  expectSecretNotShown(imported, keyText);
  EXPECT_EQ(storedKeyText(), keyText);
  const auto q = expectConsistentPublicKey(imported.out);

  const auto shown = runTool({"tavelo-key", "public"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, imported.out);
  EXPECT_EQ(expectConsistentPublicKey(shown.out), q);
  expectSecretNotShown(shown, keyText);

  // The second key differs from the first, so an overwrite during the refused import would show in
  // storedKeyText. The same value then goes in with --force.
  const std::string other = newKeyText();
  const auto refused = runTool({"tavelo-key", "import"}, other);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(storedKeyText(), keyText);
  expectSecretNotShown(refused, other);

  const auto forced = runTool({"tavelo-key", "import", "--force"}, other);
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(storedKeyText(), other);
}

// Input that is no key is the input's fault, with or without a key stored: the message says
// in the tool's words what is wrong with it (where base64 stops, counted in characters of the
// input as given) and nothing of the stored key, and nothing is stored.
TEST(KeyTool, ImportSaysWhatIsWrongWithInputThatIsNoKey) {
  const std::string head = "tavelo-key: 输入的不是签名密钥：";
  const std::string wanted =
      "。签名密钥是 32 字节私钥的 base64，共 44 个字符；已经配对的电脑可以用 tavelo-key export "
      "FILE 把它导出。\n";
  const std::string notAKey = "这 32 字节不是有效的 P-256 私钥。\n";
  const std::string publicKey =
      "这是公钥（tavelo-key public 打印的那种），import 需要的是私钥。请在已经配对的电脑上运行 "
      "tavelo-key export FILE，把 FILE 复制到这台电脑，再运行 tavelo-key import < FILE。\n";
  // 32 bytes encode to 44 characters. In the "a second line" case two spaces come first, so the
  // inner newline is character 2 + 44 + 1 = 47, counted before any trimming.
  const std::string aKey = base64Encode(std::string(32, '\x11'));
  const auto point = crypto::P256PrivateKey::generate();
  ASSERT_TRUE(point.ok());
  // In the case with a wide space, the space is character 1, the four letters are 2 to 5 and the
  // bad character is 6; counting UTF-8 bytes would put it at 3 + 4 + 1 = 8. Inputs of 31, 32 and
  // 33 bytes all encode to 44 characters, so only the decoded length tells them apart. A P-256
  // private key must lie between 1 and the group order minus 1, which rules out both all zeros and
  // all 0xFF.
  const struct {
    const char* name;
    std::string input;
    std::string reason;  // what follows head
  } cases[] = {
      {"words", "not base64\n", "不是 base64：第 4 个字符（空格）" + wanted},
      {"character outside the alphabet",
       "AAAA*AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "不是 base64：第 5 个字符（“*”）" + wanted},
      {"characters counted, not bytes", "\u3000AAAA中AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
       "不是 base64：第 6 个字符（“中”）" + wanted},
      {"a second line", "  " + aKey + "\nmore", "不是 base64：第 47 个字符（换行）" + wanted},
      {"missing padding", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAE",
       "不是 base64：第 43 个字符之后缺少字符或结尾的 =" + wanted},
      {"the public key as tavelo-key public prints it",
       base64Encode(point->publicPoint()) + "\n" + crypto::publicKeyPem(point->publicPoint()),
       publicKey},
      {"the public key's PEM block", crypto::publicKeyPem(point->publicPoint()), publicKey},
      {"31 bytes", base64Encode(std::string(31, '\x11')),
       "解码后是 31 字节，应该是 32 字节" + wanted},
      {"33 bytes", base64Encode(std::string(33, '\x11')),
       "解码后是 33 字节，应该是 32 字节" + wanted},
      {"empty input", "", "输入是空的" + wanted},
      {"only white space", " \r\n\t\n", "输入是空的" + wanted},
      {"32 zero bytes", base64Encode(std::string(32, '\0')), notAKey},
      {"32 bytes of 0xFF", base64Encode(std::string(32, '\xFF')), notAKey},
  };
  // The expected message is the same whether or not a key is stored, so input has to be judged
  // before the tool reports an existing key.
  for (const bool keyStored : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (keyStored ? ", a key stored" : ""));
      TempProfile profile;
      if (keyStored) profile.installNewKey();
      const std::string stored = keyStored ? storedKeyText() : "";
      for (const char* force : {"", "--force"}) {
        // An empty force string starts with the terminating zero, which selects the command
        // without the option; passing it along would add an empty argument. Forced runs must
        // reject the input too, or --force could destroy a good key.
        const auto r = runTool(*force ? std::vector<std::string>{"tavelo-key", "import", force}
                                      : std::vector<std::string>{"tavelo-key", "import"},
                               c.input + "\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Compares the whole of stderr, so an added remark about the stored key would fail the
        // test.
        EXPECT_EQ(r.err, head + c.reason);
        EXPECT_EQ(r.err.find("illegal"), std::string::npos) << "the decoder's words: " << r.err;
        EXPECT_EQ(storedKeyText(), stored) << "the stored key changed";
      }
      // An empty storedKeyText could also mean a key file that fails to load, so the absence of
      // the setting is checked separately.
      if (!keyStored) {
        auto exists = signingKeyExists();
        ASSERT_TRUE(exists.ok());
        EXPECT_FALSE(*exists) << "an invalid key was stored";
      }
    }
  }
}

// Removal can be repeated: the second run also exits with 0 and differs only in its message. The
// public command afterwards confirms that the key is gone and must point to generate.
TEST(KeyTool, RemoveDeletesTheSettingAndSaysWhenThereWasNone) {
  TempProfile profile;
  ASSERT_EQ(runTool({"tavelo-key", "generate"}).exitCode, 0);
  const auto removed = runTool({"tavelo-key", "remove"});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(removed.err, "签名密钥设置已删除。\n");
  const auto again = runTool({"tavelo-key", "remove"});
  EXPECT_EQ(again.exitCode, 0) << "removing nothing is no error: " << again.err;
  EXPECT_EQ(again.err, "没有签名密钥，不需要删除。\n");

  const auto r = runTool({"tavelo-key", "public"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("tavelo-key generate"), std::string::npos) << r.err;
}

TEST(KeyTool, UsageErrorsExitWithTwoAndChangeNothing) {
  TempProfile profile;
  const std::string keyText = newKeyText();
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } calls[] = {
      {{"tavelo-key"}, "缺少命令"},
      {{"tavelo-key", "rotate"}, "未知命令：rotate"},
      {{"tavelo-key", "generate", "--forse"}, "未知选项：--forse"},
      {{"tavelo-key", "public", "--force"}, "未知选项：--force"},
      {{"tavelo-key", "remove", "--force"}, "未知选项：--force"},
      // A key on the command line would leak into histories.
      {{"tavelo-key", "import", keyText}, "多余的参数：私钥只从标准输入读取"},
      {{"tavelo-key", "export"}, "export 后面要写文件名 FILE"},
      {{"tavelo-key", "export", "a.txt", "b.txt"}, "多余的参数"},
      {{"tavelo-key", "export", "--force"}, "未知选项：--force"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.problem);
    // The calls share one profile, so the single existence check after the loop covers them all,
    // including the misspelled option to generate.
    const auto r = runTool(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.starts_with("tavelo-key: " + c.problem + "\n用法：")) << r.err;
    // The import row is the one that passes keyText, and its error must not echo the surplus
    // argument. For the other rows the check holds trivially.
    if (c.args.size() > 2) expectSecretNotShown(r, keyText);
  }
  auto exists = signingKeyExists();
  ASSERT_TRUE(exists.ok());
  EXPECT_FALSE(*exists);
}

// Without --force, two runs at the same moment leave one key: one run stores its key and prints
// it, the other finds a key there and says so, and the phone gets the key that is kept.
TEST(KeyTool, TwoRunsAtOnceKeepOneKey) {
  for (const char* command : {"generate", "import"}) {
    SCOPED_TRACE(command);
    // Whether the two runs overlap at the critical moment depends on scheduling, so the race is
    // tried 20 times per command, each time on a fresh profile.
    for (int pair = 0; pair < 20; ++pair) {
      SCOPED_TRACE("pair " + std::to_string(pair));
      TempProfile profile;
      pid_t pids[2] = {-1, -1};
      std::string out[2], err[2];
      // Both processes are started before either is waited for; waiting inside this loop would run
      // them one after the other. Each gets its own key text, so two imports compete with
      // different keys.
      for (int i = 0; i < 2; ++i) {
        const std::string base = profile.root() + "/run" + std::to_string(i);
        writeWholeFile(base + ".in", newKeyText() + "\n");  // import's key text
        pids[i] = spawnTool({"tavelo-key", command}, base + ".out", base + ".err", base + ".in");
      }
      int exit[2];
      for (int i = 0; i < 2; ++i) {
        const std::string base = profile.root() + "/run" + std::to_string(i);
        exit[i] = pids[i] > 0 ? waitForExit(pids[i], kToolHangGuard) : -1;
        // The output files are read after the wait, when the process has finished writing them.
        out[i] = readWholeFile(base + ".out");
        err[i] = readWholeFile(base + ".err");
      }
      // If both runs succeed, run 0 is taken as winner and run 1 fails the loser's check for exit
      // code 1. If both fail, run 1 is taken as winner and fails the check for 0. A run that could
      // not be started counts as -1 and satisfies neither.
      const int winner = exit[0] == 0 ? 0 : 1, loser = 1 - winner;
      ASSERT_EQ(exit[winner], 0) << err[winner];
      ASSERT_EQ(exit[loser], 1) << "both runs stored a key";
      EXPECT_NE(
          err[loser].find("签名密钥设置已存在（" + profile.appDir() + "/signing-key），未做修改。"),
          std::string::npos)
          << err[loser];
      EXPECT_TRUE(out[loser].empty()) << out[loser];
      EXPECT_EQ(expectConsistentPublicKey(out[winner]), storedPublicPoint());
    }
  }
}

// The three ways a key gets stored, each with whether it did and what it said.
struct StoreWay {
  const char* name;
  std::function<std::pair<bool, std::string>()> store;
};

// Each entry acts on the profile in force when store is called, so callers set up the TempProfile
// and its folder first. The tool's message is its stderr, while the pairing request supplies the
// message of its view and counts as stored when that view shows a key.
const StoreWay kStoreWays[] = {
    {"tavelo-key generate",
     [] {
       const auto r = runTool({"tavelo-key", "generate"});
       return std::pair(r.exitCode == 0, r.err);
     }},
    {"tavelo-key import",
     [] {
       const auto r = runTool({"tavelo-key", "import"}, newKeyText());
       return std::pair(r.exitCode == 0, r.err);
     }},
    {"the pairing view",
     [] {
       const auto step = handlePairingRequest(PairingRequest::Create);
       return std::pair(step.view.state == PairingView::State::KeyShown, step.view.message);
     }},
};

// A folder left open to others would make every later read refuse the key just stored.
TEST(KeyTool, StoringAKeyClosesItsFolderToOthers) {
  for (const auto& way : kStoreWays) {
    SCOPED_TRACE(way.name);
    TempProfile profile;
    std::filesystem::create_directories(profile.appDir());
    // The mode is set explicitly because the one create_directories gives depends on the umask.
    ASSERT_EQ(::chmod(profile.appDir().c_str(), 0755), 0);
    const auto [stored, message] = way.store();
    ASSERT_TRUE(stored) << message;
    EXPECT_EQ(modeOf(profile.appDir()), 0700u);

    DeviceProcess device("");  // trusts the public half of the key as stored
    ASSERT_TRUE(device.started());
    // Sending a command makes another process load the key, which would be refused if the folder
    // were still open. The device's verdict then shows that the signature matches the stored
    // public half.
    const auto sent = runTool({"tavelo-send", "--ip", device.address(), "insert", "签名"});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    // The log entry may arrive after the sender exits, so it is awaited before element 0 is read.
    ASSERT_TRUE(device.waitForLogEntries(1));
    EXPECT_EQ(device.logEntries()[0]["verdict"], "accepted");
    EXPECT_EQ(device.text(), "签名");
  }
}

TEST(KeyTool, AFolderOfAnotherUserIsRefusedWithAdvice) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  for (const auto& way : kStoreWays) {
    SCOPED_TRACE(way.name);
    TempProfile profile;
    std::filesystem::create_directories(profile.appDir());
    // With the mode already at 0700, ownership is the only thing wrong with the folder. Root could
    // write there regardless, so the refusal has to come from an ownership check rather than from
    // a failed write.
    ASSERT_EQ(::chmod(profile.appDir().c_str(), 0700), 0);
    // A group of -1 tells chown to leave the group as it is.
    ASSERT_EQ(::chown(profile.appDir().c_str(), 65534, static_cast<gid_t>(-1)), 0);
    const auto [stored, message] = way.store();
    EXPECT_FALSE(stored);
    EXPECT_NE(message.find("文件夹 " + profile.appDir() + " 属于另一个用户（uid 65534）"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("chown"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(profile.appDir() + "/signing-key")) << "stored there";
  }
}

// A folder the key cannot be stored in: the user reads what to check first, and the system's
// own words come below it.
TEST(KeyTool, AFailedStoreSaysWhatToCheckAboveTheSystemsWords) {
  for (const auto& way : kStoreWays) {
    SCOPED_TRACE(way.name);
    TempProfile profile;
    std::filesystem::create_directories(profile.configDir());
    // A regular file at the folder's path makes storing fail even for root, whom permission bits
    // would not stop.
    writeWholeFile(profile.appDir(), "a file where the settings folder belongs");
    const auto [stored, message] = way.store();
    EXPECT_FALSE(stored);
    // Without a newline, find gives npos and substr returns the whole message, so the separate
    // newline check below is what proves that a second part exists.
    const std::string first = message.substr(0, message.find('\n'));
    EXPECT_NE(first.find("无法保存签名密钥到 " + profile.appDir() +
                         "/signing-key。请确认它所在的文件夹存在、属于你并且可以写入"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find('\n'), std::string::npos) << "the system's words are missing";
  }
}

// A second computer shares the phone's pairing: export writes the key, in the form import
// reads, to a new file only the user can read, and nowhere else.
TEST(KeyTool, ExportWritesTheKeyForAnotherComputerToImport) {
  // The exported file lives outside the profiles because it must outlast the first one. Each
  // TempProfile below has its own block, so one computer's profile is gone before the next begins.
  const std::string dir = makeTempDir("tavelo-key-export");
  const std::string file = dir + "/signing-key.txt";
  std::string keyText, publicKey;
  {
    TempProfile first;
    const auto generated = runTool({"tavelo-key", "generate"});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    publicKey = generated.out;
    keyText = storedKeyText();

    const auto exported = runTool({"tavelo-key", "export", file});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "");
    expectSecretNotShown(exported, keyText);
    EXPECT_NE(exported.err.find("tavelo-key import < FILE"), std::string::npos) << exported.err;
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(readWholeFile(file), keyText + "\n");

    // Nothing that stands at the path is replaced or written through.
    ASSERT_EQ(::symlink((dir + "/target").c_str(), (dir + "/link").c_str()), 0);
    // Covers an existing file, a symbolic link whose target is missing, and a folder. An ordinary
    // creating open would follow the link and make the target, so the test also checks that the
    // target still does not exist.
    for (const std::string& taken : {file, dir + "/link", dir}) {
      SCOPED_TRACE(taken);
      const auto refused = runTool({"tavelo-key", "export", taken});
      EXPECT_EQ(refused.exitCode, 1);
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(refused.err,
                "tavelo-key: " + taken +
                    " 已经存在，未做修改。导出只写入新文件：请换一个文件名，或先删除它。\n");
    }
    EXPECT_EQ(readWholeFile(file), keyText + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/target"));
  }
  {
    TempProfile second;
    // The file goes in with the newline export wrote, so this also shows that import accepts
    // export's exact output. Equal printed output means the phone needs no new public key.
    const auto imported = runTool({"tavelo-key", "import"}, readWholeFile(file));
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, publicKey);
    EXPECT_EQ(storedKeyText(), keyText);
  }
  {
    TempProfile none;  // no key to export: the way to make one, and no file
    const auto r = runTool({"tavelo-key", "export", dir + "/none.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("tavelo-key generate"), std::string::npos) << r.err;
    // A failed export must not leave an empty file behind, since that name would then count as
    // taken on the next try.
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.txt"));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavelo::testing
