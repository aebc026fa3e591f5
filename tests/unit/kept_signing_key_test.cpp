// The long-lived programs keep the decoded key between commands. The key file is still read
// for every command, so each change to it is noticed by the next one, with the same error a
// fresh read gives, and the original key works again once it is back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/text/base64.h"
#include "devicelink/signing_key.h"
#include "devicelink/signing_key_cache.h"
#include "settings/signing_key_store.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

TEST(KeptSigningKey, EachChangeOfTheKeyFileIsNoticedByTheNextCommand) {
  TempProfile profile;
  const crypto::PublicPoint original = profile.installNewKey();
  const std::string path = profile.appDir() + "/signing-key";
  const std::string stored = readWholeFile(path);
  KeptSigningKey kept;

  auto first = kept.current();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ((*first)->publicPoint(), original);

  const auto otherKey = crypto::P256PrivateKey::generate();
  ASSERT_TRUE(otherKey.ok());
  const struct {
    const char* name;
    std::function<void()> change;
    bool keyChanges;  // false: the next command is refused
  } cases[] = {
      {"removed", [&] { std::filesystem::remove(path); }, false},
      {"replaced by another key",
       [&] {
         // The same text as `tavelo-key import` takes: base64 of the scalar.
         ASSERT_FALSE(storeKeyText(base64Encode(otherKey->scalar())).failed());
       },
       true},
      {"opened to others", [&] { ::chmod(path.c_str(), 0644); }, false},
      {"damaged", [&] { writeWholeFile(path, "tavelo-signing-key v1\nzz\n"); }, false},
      {"a symbolic link to a copy",
       [&] {
         writeWholeFile(path + ".copy", stored);
         ::chmod((path + ".copy").c_str(), 0600);
         std::filesystem::remove(path);
         std::filesystem::create_symlink(path + ".copy", path);
       },
       false},
      {"a folder",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const auto fresh = desktopPrivateKey();
    const auto next = kept.current();
    ASSERT_EQ(next.ok(), c.keyChanges) << (next.ok() ? "" : next.error().message());
    if (c.keyChanges) {
      ASSERT_TRUE(fresh.ok());
      EXPECT_EQ((*next)->publicPoint(), fresh->publicPoint());
      EXPECT_NE((*next)->publicPoint(), original);
    } else {
      ASSERT_FALSE(fresh.ok());
      EXPECT_EQ(next.error().message(), fresh.error().message());
    }

    // The original key, stored again, is the key of the command after.
    std::filesystem::remove_all(path);
    std::filesystem::remove(path + ".copy");
    writeWholeFile(path, stored);
    ::chmod(path.c_str(), 0600);
    const auto back = kept.current();
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ((*back)->publicPoint(), original);
  }

  // Unchanged bytes: the same decoded key serves the next command.
  const auto again = kept.current();
  const auto once_more = kept.current();
  ASSERT_TRUE(again.ok() && once_more.ok());
  EXPECT_EQ(again->get(), once_more->get());
}

}  // namespace
}  // namespace tavelo::testing
