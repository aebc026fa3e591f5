// The signing key setting is read only when it is the user's own private regular file, as
// OpenSSH treats its keys; every refusal names the file and how to put it right.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "devicelink/signing_key.h"
#include "settings/signing_key_store.h"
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
      {"owned by another user", [](auto& f, auto&) { ASSERT_EQ(::chown(f.c_str(), 4242, -1), 0); },
       "属于另一个用户"},
      {"folder owned by another user",
       [](auto&, auto& d) { ASSERT_EQ(::chown(d.c_str(), 4242, -1), 0); }, "属于另一个用户"},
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

}  // namespace
}  // namespace tavelo
