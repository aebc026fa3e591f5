// Known answers for the signature format, written out by hand and checked with tools outside
// this code base (shell base64/sha256sum, and a signature made by the openssl command line over
// the literal signing input). The signer, the test verifier and tavelo-device all share
// signingInput, so only literal expectations can catch a change of the format itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/text/base64.h"
#include "devicelink/signing.h"
#include "platform/crypto.h"

namespace tavelo {
namespace {

// The P-256 key of RFC 6979, appendix A.2.5: a published scalar with a published public point.
constexpr std::string_view kScalarHex =
    "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// The uncompressed form: the byte 04, then 32 bytes each for x and y, so 65 bytes or 130 hex
// digits.
constexpr std::string_view kPointHex =
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

constexpr std::string_view kTs = "1700000000";
constexpr std::string_view kNonce = "000102030405060708090a0b0c0d0e0f";
// Names in byte order, each value in base64. The number 0 goes in as the text "0", hence MA==, and
// the nonce as its 32 hex characters, not as the 16 bytes they spell.
constexpr std::string_view kCanonical =
    "delete=MA==&insert=5L2g5aW9&keyId=ZGVza3RvcC12MQ==&"
    "nonce=MDAwMTAyMDMwNDA1MDYwNzA4MDkwYTBiMGMwZDBlMGY=&ts=MTcwMDAwMDAwMA==";
// SHA-256 of kCanonical, in lower-case hex.
constexpr std::string_view kBodyHash =
    "4a6eaa0392cba9774969f19039aa2323eb4c3baa141b903b0551467db542e19e";
// Eight lines with no newline after the last. The body enters only through its hash, while key id,
// time and nonce also have lines of their own.
constexpr std::string_view kSigningInput =
    "tavelo-desktop-sign-v1\n"
    "com.tavelo.keyboard\n"
    "desktop-v1\n"
    "POST\n"
    "/input\n"
    "1700000000\n"
    "000102030405060708090a0b0c0d0e0f\n"
    "4a6eaa0392cba9774969f19039aa2323eb4c3baa141b903b0551467db542e19e";
// `openssl dgst -sha256 -sign key.pem` over kSigningInput.
constexpr std::string_view kOpensslSignatureHex =
    "30450220370592a21f3ac690c7ac626bcf06d103ec84f1f47a7a0e83aa13e96b47e0aa60022100c028d218cae1"
    "93e3508f6b2a7f1c51494eb9ea71cc46c901f64e3720a94000f8";

// Takes two digits at a time, so "4a6e" gives 0x4a and 0x6e. A single digit left at the end is not
// read.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The text must not hold more than N bytes, since the copy doesn't check the room in out; with
// fewer, the rest stays zero. The callers use 65 for the point and 32 for the scalar.
template <std::size_t N>
std::array<std::uint8_t, N> fixedFromHex(std::string_view hex) {
  const auto bytes = fromHex(hex);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// The fields behind kCanonical, without a sig. delete is an integer on purpose, so that the text
// form of numbers is pinned too.
const Payload kBody = {{"delete", std::int64_t{0}},
                       {"insert", std::string("你好")},
                       {"keyId", std::string("desktop-v1")},
                       {"nonce", std::string(kNonce)},
                       {"ts", std::string(kTs)}};

// Each step is compared with its own literal, and signingInput gets the literal hash instead of a
// computed one, so a failure points at the step that changed.
TEST(SignatureFormat, CanonicalBodyHashAndSigningInputMatchTheLiteralForm) {
  EXPECT_EQ(canonicalBody(kBody), kCanonical);
  EXPECT_EQ(payloadHash(kBody), kBodyHash);
  EXPECT_EQ(signingInput("desktop-v1", "POST", "/input", kTs, kNonce, kBodyHash), kSigningInput);
}

TEST(SignatureFormat, AnOutsideSignatureOverTheLiteralInputVerifies) {
  const auto point = fixedFromHex<65>(kPointHex);
  const auto digest = crypto::sha256(kSigningInput);
  const auto verified = crypto::verifyDigest(point, digest, fromHex(kOpensslSignatureHex));
  ASSERT_TRUE(verified.ok()) << verified.error().message();
  EXPECT_TRUE(*verified);

  // The input ends in 'e', so this changes the last digit of the body hash. A signature that
  // doesn't match has to come back as a successful check with the answer false, not as an error.
  auto tampered = std::string(kSigningInput);
  tampered.back() = 'f';
  const auto wrong =
      crypto::verifyDigest(point, crypto::sha256(tampered), fromHex(kOpensslSignatureHex));
  ASSERT_TRUE(wrong.ok()) << wrong.error().message();
  EXPECT_FALSE(*wrong);
}

TEST(SignatureFormat, SignedBodySignsTheLiteralFormWithItsOwnStampAndNonce) {
  auto key = crypto::P256PrivateKey::fromScalar(fixedFromHex<32>(kScalarHex));
  ASSERT_TRUE(key.ok()) << key.error().message();
  const auto point = fixedFromHex<65>(kPointHex);
  // Ties the two literals together: the point derived from the scalar must be the published one.
  EXPECT_EQ(key->publicPoint(), point);

  ::unsetenv("TAVELO_KEY_ID");
  // signedBody picks time and nonce itself, so no fixed result can be expected. The test reads
  // both back and writes out the canonical text and the signing input around them, without calling
  // canonicalBody or signingInput.
  const auto body = signedBody(*key, "POST", "/delete", {{"count", std::int64_t{3}}});
  ASSERT_TRUE(body.ok()) << body.error().message();
  const auto field = [&](const char* name) { return std::get<std::string>(body->at(name)); };
  const std::string ts = field("ts"), nonce = field("nonce");
  // count, keyId, nonce, ts is already byte order. sig is left out because it is made from this
  // text.
  const std::string canonical = "count=" + base64Encode("3") +
                                "&keyId=" + base64Encode("desktop-v1") +
                                "&nonce=" + base64Encode(nonce) + "&ts=" + base64Encode(ts);
  const std::string input =
      "tavelo-desktop-sign-v1\ncom.tavelo.keyboard\ndesktop-v1\nPOST\n"
      "/delete\n" +
      ts + "\n" + nonce + "\n" + hexLower(crypto::sha256(canonical));
  auto sig = base64Decode(field("sig"));
  ASSERT_TRUE(sig.ok()) << sig.error().message();
  const auto verified = crypto::verifyDigest(point, crypto::sha256(input),
                                             std::vector<std::uint8_t>(sig->begin(), sig->end()));
  ASSERT_TRUE(verified.ok()) << verified.error().message();
  EXPECT_TRUE(*verified);
}

}  // namespace
}  // namespace tavelo
