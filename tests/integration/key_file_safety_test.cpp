// The signing key setting is read only when it is the user's own private regular file, as
// OpenSSH treats its keys; every refusal names the file and how to put it right.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "devicelink/signing_key.h"
#include "settings/signing_key_store.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::TempProfile;
namespace fs = std::filesystem;

TEST(KeyFileSafety, RefusesAKeyFileOthersCouldReadOrReplace) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file, const std::string& folder)> spoil;
    const char* expected;  // a part of the error; empty: the key still loads
  } cases[] = {
      {"as stored", [](auto&, auto&) {}, ""},
      {"readable by the group", [](auto& f, auto&) { ::chmod(f.c_str(), 0640); }, "chmod 600"},
      {"writable by others", [](auto& f, auto&) { ::chmod(f.c_str(), 0602); }, "chmod 600"},
      {"folder open to others", [](auto&, auto& d) { ::chmod(d.c_str(), 0755); }, "chmod 700"},
      // The chown that gives it back keeps the pairing; a new key comes last.
      {"owned by another user", [](auto& f, auto&) { ASSERT_EQ(::chown(f.c_str(), 4242, -1), 0); },
       "属于另一个用户（uid 4242），拒绝使用。如果它是你的（例如曾用 sudo 运行过 "
       "tavelo-key），请运行 "
       "sudo chown root "},
      {"folder owned by another user",
       [](auto&, auto& d) { ASSERT_EQ(::chown(d.c_str(), 4242, -1), 0); }, "sudo chown root "},
      {"a symbolic link to the real key",
       [](auto& f, auto& d) {
         fs::rename(f, d + "/elsewhere");
         fs::create_symlink(d + "/elsewhere", f);
       },
       "符号链接"},
      {"a FIFO, which must not hold the program",
       [](auto& f, auto&) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       },
       "不是普通文件"},
      {"a folder",
       [](auto& f, auto&) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "不是普通文件"},
      {"larger than 4 KiB",
       [](auto& f, auto&) { testing::writeWholeFile(f, std::string(4097, 'x')); }, "4096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProfile profile;
    profile.installNewKey();
    const std::string file = profile.appDir() + "/signing-key";
    c.spoil(file, profile.appDir());
    const auto key = desktopPrivateKey();
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(key.ok()) << key.error().message();
      continue;
    }
    ASSERT_FALSE(key.ok());
    EXPECT_NE(key.error().message().find(c.expected), std::string::npos) << key.error().message();
    EXPECT_NE(key.error().message().find(profile.appDir()), std::string::npos)
        << key.error().message();
    // Asking whether a key exists is refused the same way, so nothing replaces it unasked.
    EXPECT_FALSE(signingKeyExists().ok());
  }
}

// A key its own user may not read (mode 000, or a folder shut to them): the advice is the chmod
// that keeps the key and its pairing, not a new key. Run as an unprivileged user, since root
// reads everything.
TEST(KeyFileSafety, AKeyItsUserMayNotReadGetsTheChmodThatKeepsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  constexpr uid_t kUser = 65534;
  const std::string asUser = "--reuid=" + std::to_string(kUser);
  const std::string asGroup = "--regid=" + std::to_string(kUser);
  struct Case {
    const char* name;
    const char* file;  // what to chmod, relative to the key's folder ("" the folder)
    mode_t mode;
    std::string advice;  // relative to the key's folder
  } cases[] = {
      {"the key file", "signing-key", 0000, "。请运行 chmod 600 {dir}/signing-key。"},
      {"its folder", "", 0600, "。请运行 chmod 700 {dir}。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProfile profile;
    profile.installNewKey();
    for (const auto& entry : fs::recursive_directory_iterator(profile.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0) << entry.path();
    }
    ASSERT_EQ(::chown(profile.root().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(profile.root().c_str(), 0755), 0);  // its own temporary folder is root's
    // A copy the user can reach wherever the build tree is.
    const std::string tool = profile.root() + "/tavelo-key";
    fs::copy_file(std::string(TAVELO_TOOLS_DIR) + "/tavelo-key", tool);
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    const std::string dir = profile.appDir();
    const std::string target = std::string(c.file).empty() ? dir : dir + "/" + c.file;
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    const auto r =
        testing::runTool({"/usr/bin/setpriv", asUser, asGroup, "--clear-groups", tool, "public"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string advice = c.advice;
    advice.replace(advice.find("{dir}"), 5, dir);
    EXPECT_NE(r.err.find(advice), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("只有仍然不行时，才创建新密钥"), std::string::npos) << r.err;
    // The chmod it names mends it for that user.
    ASSERT_EQ(::chmod(target.c_str(), std::string(c.file).empty() ? 0700 : 0600), 0);
    const auto mended =
        testing::runTool({"/usr/bin/setpriv", asUser, asGroup, "--clear-groups", tool, "public"});
    EXPECT_EQ(mended.exitCode, 0) << mended.err;
  }
}

}  // namespace
}  // namespace tavelo
