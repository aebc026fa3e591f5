#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "settings/saved_address.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::readWholeFile;
using testing::TempProfile;
using testing::writeWholeFile;

std::string filePath(const TempProfile& p) { return p.appDir() + "/last_ip.txt"; }

TEST(SavedAddress, ReadsTheStoredAddressTrimmed) {
  struct Case {
    const char* content;  // nullptr: no file
    std::string address;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"  10.0.0.2\r\n", "10.0.0.2"},
      {"\ufeff10.0.0.2", "\ufeff10.0.0.2"},
      {"\u3000a\nb\u3000", "a\nb"},
  };
  for (const auto& c : cases) {
    TempProfile profile;
    if (c.content) writeWholeFile(filePath(profile), c.content);
    const auto got = savedIP();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.address);
  }
}

TEST(SavedAddress, SaveWritesTheTrimmedAddressOwnerOnly) {
  TempProfile profile;
  ASSERT_EQ(ipConfigPath().value(), filePath(profile));
  ASSERT_FALSE(saveIP(" 10.0.0.2 ").failed());
  EXPECT_EQ(readWholeFile(filePath(profile)), "10.0.0.2");
  struct stat st {};
  ASSERT_EQ(::stat(filePath(profile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(profile.appDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_FALSE(saveIP("").failed());
  EXPECT_EQ(readWholeFile(filePath(profile)), "");
  EXPECT_EQ(savedIP().value(), "");
}

TEST(SavedAddress, ConcurrentSavesLeaveOneWholeAddress) {
  TempProfile profile;
  std::vector<std::string> addresses;
  for (int i = 0; i < 8; ++i) addresses.push_back(std::string(4000 + i * 100, static_cast<char>('a' + i)));
  std::vector<std::thread> threads;
  for (const auto& a : addresses) {
    threads.emplace_back([&a] {
      for (int k = 0; k < 50; ++k) EXPECT_FALSE(saveIP(a).failed());
    });
  }
  for (auto& t : threads) t.join();
  const std::string content = readWholeFile(filePath(profile));
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), content), addresses.end())
      << "mixed content of " << content.size() << " bytes";
}

TEST(SavedAddress, ErrorsOfTheFolderLookupAndTheFileSystemComeBack) {
  TempProfile profile;
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_TRUE(savedIP().error().failed());
  EXPECT_TRUE(saveIP("10.0.0.2").failed());

  ::setenv("XDG_CONFIG_HOME", profile.configDir().c_str(), 1);
  writeWholeFile(profile.configDir() + "/tavelokeyboard", "a file where the folder should be");
  EXPECT_TRUE(saveIP("10.0.0.2").failed());
  EXPECT_EQ(savedIP().value(), "");  // a folder on the path missing reads as nothing saved
}

}  // namespace
}  // namespace tavelo
