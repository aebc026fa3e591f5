// The key errors the user reads: each names the stored signing key, where it lives and how to
// replace it; the missing-key message stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "devicelink/failure_text.h"
#include "devicelink/post_signed.h"
#include "devicelink/signing_key.h"
#include "devicelink/signing_key_cache.h"
#include "settings/signing_key_store.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

std::string keyPath(const TempProfile& profile) {
  return profile.appDir() + "/signing-key";
}

std::string replaceHint(const TempProfile& profile) {
  return "。签名密钥设置位于 " + keyPath(profile) +
         "；要替换它，请运行 tavelo-key generate --force（或运行 tavelo-key remove "
         "后在配对界面创建新密钥），并把新公钥交给手机端。";
}

TEST(SigningKeyErrors, EveryUnusableKeyTextNamesTheSettingAndHowToReplaceIt) {
  TempProfile profile;
  const std::string hint = replaceHint(profile);
  const std::string lengthMsg = "签名密钥应该是 P-256 raw private key，解码后需要 32 字节，当前 ";
  const struct {
    const char* name;
    std::string keyText;
    std::string head;    // the message before the hint
    bool decoderReason;  // the decoder's own text stands between head and hint
  } cases[] = {
      {"31 bytes", base64Encode(std::string(31, '\x01')), lengthMsg + "31 字节", false},
      {"33 bytes", base64Encode(std::string(33, '\x01')), lengthMsg + "33 字节", false},
      {"empty", "", lengthMsg + "0 字节", false},
      {"zero scalar", base64Encode(std::string(32, '\0')), "签名密钥不是有效的 P-256 私钥", false},
      {"scalar above n", base64Encode(std::string(32, '\xff')), "签名密钥不是有效的 P-256 私钥",
       false},
      {"scalar n", "/////wAAAAD//////////7zm+q2nF56E87nKwvxjJVE=", "签名密钥不是有效的 P-256 私钥",
       false},
      {"outside the alphabet",
       "AAAA*AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "签名密钥无法解析: ", true},
      {"missing padding", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       "签名密钥无法解析: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parsePrivateKeyText(c.keyText);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind(), ErrorKind::KeyUnreadable);
    const std::string& message = parsed.error().message();
    if (c.decoderReason) {
      EXPECT_TRUE(message.starts_with(c.head)) << message;
      EXPECT_TRUE(message.ends_with(hint)) << message;
      EXPECT_GT(message.size(), c.head.size() + hint.size()) << "no decoder reason: " << message;
    } else {
      EXPECT_EQ(message, c.head + hint);
    }
    EXPECT_EQ(message.find("内置"), std::string::npos) << message;

    // The same text when the bad key is the stored setting, read as for a command (an empty
    // setting is a damaged one, reported by the store).
    if (c.keyText.empty()) continue;
    ASSERT_FALSE(storeKeyText(c.keyText).failed());
    const auto loaded = desktopPrivateKey();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().message(), message);
    EXPECT_EQ(loaded.error().kind(), ErrorKind::KeyUnreadable);
    const auto kept = KeptSigningKey().current();
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().kind(), ErrorKind::KeyUnreadable);
  }
  // n - 1 is the largest valid scalar.
  EXPECT_TRUE(parsePrivateKeyText("/////wAAAAD//////////7zm+q2nF56E87nKwvxjJVA=").ok());
}

TEST(SigningKeyErrors, MissingKeyMessageIsUnchanged) {
  TempProfile profile;
  const auto key = desktopPrivateKey();
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message(),
            "未找到签名密钥设置（" + keyPath(profile) +
                "）。请先运行 tavelo-key generate 生成签名密钥，并把它打印的公钥交给手机端。");
  EXPECT_EQ(key.error().kind(), ErrorKind::KeyMissing);
  const auto kept = KeptSigningKey().current();
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().message(), key.error().message());
  EXPECT_EQ(kept.error().kind(), ErrorKind::KeyMissing);
}

// A setting that cannot be read at all (here a folder where the file belongs) is no missing
// key: a window must not offer to create one over it.
TEST(SigningKeyErrors, AnUnreadableSettingIsNotAMissingOne) {
  TempProfile profile;
  std::filesystem::create_directories(keyPath(profile));
  const auto key = desktopPrivateKey();
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().kind(), ErrorKind::KeyUnreadable) << key.error().message();
  const auto kept = KeptSigningKey().current();
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().kind(), ErrorKind::KeyUnreadable) << kept.error().message();
}

// A window that creates the key itself says so for a missing key, and only for a missing one:
// the decision reads the failure's kind, not its words.
TEST(SigningKeyErrors, AWindowsOwnStepReplacesOnlyTheMissingKeysText) {
  const std::string step = "还没有签名密钥。按 F1。";
  useFailureSteps({.noKey = step});
  const auto send = [] {
    return postSignedReport("127.0.0.1", "POST", "/insert", {{"text", "x"}});
  };
  {
    TempProfile profile;
    const DeliveryResult missing = send();
    EXPECT_EQ(missing.error.parts(), std::vector<std::string>{step});
    EXPECT_EQ(missing.error.kind(), ErrorKind::KeyMissing);
    EXPECT_EQ(missing.reason, EndReason::NotSent);

    std::filesystem::create_directories(keyPath(profile));
    const DeliveryResult unreadable = send();
    EXPECT_EQ(unreadable.error.message(), desktopPrivateKey().error().message());
    EXPECT_EQ(unreadable.error.kind(), ErrorKind::KeyUnreadable);
  }
  useFailureSteps({});
  TempProfile profile;
  EXPECT_EQ(send().error.message(), desktopPrivateKey().error().message())
      << "without a step the missing key keeps its own advice";
}

}  // namespace
}  // namespace tavelo::testing
