/*
 * Follows a request body from its canonical text and hash to a signature that verifies, and checks
 * how the key text is masked and what a missing key reports. The first tests compare plain
 * functions with literal results. The SignedBodyTest cases share a fixture that installs a key in
 * a temporary profile, signs with the private half read back from the settings, and verifies with
 * the public half.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/text/base64.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "settings/masked_key_text.h"
#include "settings/signing_key_store.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::TempProfile;

// sig never enters the text, so a body with nothing else gives "". Byte order puts "Zed" before
// "delete", as 'Z' is 0x5a and 'd' is 0x64. Base64 also keeps a value such as "a=b&c" from looking
// like further fields.
TEST(CanonicalBody, EncodesEachValueAndSortsNamesByByte) {
  struct Case {
    Payload body;
    std::string canonical;
  } cases[] = {
      {{{"text", std::string("abc")},
        {"keyId", std::string("desktop-v1")},
        {"nonce", std::string("n")},
        {"ts", std::string("1")},
        {"sig", std::string("ignored")}},
       "keyId=ZGVza3RvcC12MQ==&nonce=bg==&text=YWJj&ts=MQ=="},
      {{{"count", std::int64_t{200}}, {"keyId", std::string("k")}}, "count=MjAw&keyId=aw=="},
      {{{"delete", std::int64_t{0}}, {"insert", std::string("")}, {"Zed", std::int64_t{-12}}},
       "Zed=LTEy&delete=MA==&insert="},
      {{{"text", std::string("a=b&c")}}, "text=YT1iJmM="},
      {{{"sig", std::string("only")}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalBody(c.body), c.canonical);
}

TEST(PayloadHash, IsLowerHexSha256OfTheCanonicalText) {
  const Payload body = {{"text", std::string("abc")}};
  // The canonical text is spelled out here, so the hash is not checked against canonicalBody's own
  // output.
  const auto digest = crypto::sha256("text=YWJj");
  EXPECT_EQ(payloadHash(body), hexLower(digest));
  EXPECT_EQ(payloadHash(body).size(), 64u);
  EXPECT_EQ(hexLower(crypto::sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// 44 characters make four chunks of 11. The same masked text as one piece, or cut into 5, 30 and
// 9, must unmask alike, so the result may depend only on the joined text and not on where a chunk
// begins.
TEST(SigningKey, MaskedChunksUnmaskTheSameWhateverTheCut) {
  const std::string keyText = "MHcCAQEEIBsq4Vv1mF4nP3GjC0b4Yt1X0K6n0s8aKxQ=";
  ASSERT_EQ(keyText.size(), 44u);
  const auto chunks = maskKeyText(keyText);
  ASSERT_EQ(chunks.size(), 4u);
  for (const auto& c : chunks) EXPECT_EQ(c.size(), 11u);
  // Without this check a maskKeyText that only cut the text and masked nothing would pass the
  // round trips.
  EXPECT_NE(chunks[0], keyText.substr(0, 11));
  EXPECT_EQ(unmaskKeyChunks(chunks), keyText);
  const std::string whole = chunks[0] + chunks[1] + chunks[2] + chunks[3];
  EXPECT_EQ(unmaskKeyChunks({whole}), keyText);
  EXPECT_EQ(unmaskKeyChunks({whole.substr(0, 5), whole.substr(5, 30), whole.substr(35)}), keyText);
  EXPECT_EQ(kKeyMask.size(), 21u);
}

TEST(SigningKey, MissingSettingNamesTheKeyTool) {
  TempProfile profile;
  const auto key = desktopPrivateKey();
  ASSERT_FALSE(key.ok());
  EXPECT_NE(key.error().message().find("tavelo-key generate"), std::string::npos);
}

// Signs with a key that went through the settings store. q_ is the public half returned at
// installation and key_ the private half loaded afterwards, so a signature verifies only if both
// belong together.
class SignedBodyTest : public ::testing::Test {
 protected:
  // The key has to be installed before it is loaded, as a new profile has none. If loading fails,
  // the ASSERT keeps the test body from running, so the tests may dereference key_ unchecked.
  void SetUp() override {
    q_ = profile_.installNewKey();
    auto key = desktopPrivateKey();
    ASSERT_TRUE(key.ok()) << key.error().message();
    key_.emplace(std::move(*key));
  }
  // The environment belongs to the whole process; a key id set by one test would otherwise reach
  // the next.
  void TearDown() override { ::unsetenv("TAVELO_KEY_ID"); }

  // Rebuilds the signed input from the fields in the body, always with the method POST, so it
  // suits only bodies signed for POST. The body may still contain sig, because the hash skips it.
  // An undecodable signature or a failed check counts as false.
  bool verifies(const Payload& body, std::string_view path) {
    const auto get = [&](const char* name) { return std::get<std::string>(body.at(name)); };
    const auto digest = crypto::sha256(
        signingInput(get("keyId"), "POST", path, get("ts"), get("nonce"), payloadHash(body)));
    auto der = base64Decode(get("sig"));
    if (!der.ok()) return false;
    auto ok = crypto::verifyDigest(q_, digest, *der);
    return ok.ok() && *ok;
  }

  TempProfile profile_;
  crypto::PublicPoint q_{};
  std::optional<SigningKey> key_;
};

TEST_F(SignedBodyTest, AddsTheFourFieldsAndASignatureThatVerifies) {
  const Payload payload = {{"text", std::string("你好")}};
  auto body = signedBody(*key_, "POST", "/insert", payload);
  ASSERT_TRUE(body.ok()) << body.error().message();
  EXPECT_EQ(payload.size(), 1u);  // the caller's payload is untouched
  EXPECT_EQ(std::get<std::string>(body->at("keyId")), "desktop-v1");
  const auto& nonce = std::get<std::string>(body->at("nonce"));
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto& ts = std::get<std::string>(body->at("ts"));
  // Two seconds of slack let the clock move on between signing and this line.
  EXPECT_NEAR(std::stoll(ts), std::time(nullptr), 2);
  EXPECT_TRUE(verifies(*body, "/insert"));

  // Any change to a field, the path or the time breaks the signature.
  EXPECT_FALSE(verifies(*body, "/key/return"));
  // text is covered through the body hash alone; ts, nonce and keyId count twice, in the hash and
  // on their own lines. An added "0" turns "desktop-v1" into "desktop-v10", for example.
  for (const char* field : {"text", "ts", "nonce", "keyId"}) {
    Payload changed = *body;
    changed[field] = std::get<std::string>(changed[field]) + "0";
    EXPECT_FALSE(verifies(changed, "/insert")) << field;
  }
}

TEST_F(SignedBodyTest, KeyIdComesTrimmedFromTheEnvironment) {
  // An unset variable, an empty one and one of only white space all lead to the default id.
  // Trimming follows Unicode, so U+3000 goes as well.
  struct Case {
    const char* env;
    std::string keyId;
  } cases[] = {{nullptr, "desktop-v1"},
               {"", "desktop-v1"},
               {" \t ", "desktop-v1"},
               {"  laptop-7 ", "laptop-7"},
               {"\u3000k\u3000", "k"}};
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("TAVELO_KEY_ID", c.env, 1);
    } else {
      ::unsetenv("TAVELO_KEY_ID");
    }
    auto body = signedBody(*key_, "POST", "/delete", {{"count", std::int64_t{1}}});
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(std::get<std::string>(body->at("keyId")), c.keyId);
    EXPECT_TRUE(verifies(*body, "/delete"));  // line 3 of the signed input is the same id
  }
}

TEST_F(SignedBodyTest, TwoBodiesOfOnePayloadDifferInNonceAndSignature) {
  const Payload payload = {{"count", std::int64_t{200}}};
  auto a = signedBody(*key_, "POST", "/delete", payload);
  auto b = signedBody(*key_, "POST", "/delete", payload);
  ASSERT_TRUE(a.ok() && b.ok());
  // Both bodies may carry the same second in ts, so only the nonce is sure to differ. It is part
  // of the hashed text, which makes the hashes differ too.
  EXPECT_NE(a->at("nonce"), b->at("nonce"));
  EXPECT_NE(a->at("sig"), b->at("sig"));
  EXPECT_NE(payloadHash(*a), payloadHash(*b));
}

}  // namespace
}  // namespace tavelo
