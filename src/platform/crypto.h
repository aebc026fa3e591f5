// SHA-256 and ECDSA over P-256. The core sees only these byte-level types; the one
// implementation uses OpenSSL 3 libcrypto on every platform.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavelo::crypto {

using Digest = std::array<std::uint8_t, 32>;
using Scalar = std::array<std::uint8_t, 32>;       // big-endian private scalar d
using PublicPoint = std::array<std::uint8_t, 65>;  // 0x04 || x || y

Digest sha256(std::string_view data);

// Overwrites key bytes in a way the compiler may not drop, even when the buffer is freed next.
void wipe(void* data, std::size_t size);
template <class Container>
void wipe(Container& bytes) {
  wipe(bytes.data(), bytes.size() * sizeof(*bytes.data()));
}

// True when 1 <= d <= n-1 for the P-256 group order n.
bool isValidP256Scalar(const Scalar& d);

class P256PrivateKey {
 public:
  // d must satisfy isValidP256Scalar. Derives Q = d*G.
  static Result<P256PrivateKey> fromScalar(const Scalar& d);
  // A new random key from the system's random source.
  static Result<P256PrivateKey> generate();

  P256PrivateKey(P256PrivateKey&&) noexcept;
  P256PrivateKey& operator=(P256PrivateKey&&) noexcept;
  ~P256PrivateKey();

  const PublicPoint& publicPoint() const;
  Scalar scalar() const;
  // ECDSA signature over a 32-byte hash (no second hashing), ASN.1 DER (r, s).
  Result<std::vector<std::uint8_t>> signDigest(const Digest& digest) const;

 private:
  struct Impl;
  explicit P256PrivateKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A verifying key, loaded once and then shared read-only by any number of threads.
class P256PublicKey {
 public:
  static Result<P256PublicKey> fromPoint(const PublicPoint& q);

  P256PublicKey(P256PublicKey&&) noexcept;
  P256PublicKey& operator=(P256PublicKey&&) noexcept;
  ~P256PublicKey();

  const PublicPoint& point() const;
  Result<bool> verifyDigest(const Digest& digest,
                            const std::vector<std::uint8_t>& derSignature) const;

 private:
  struct Impl;
  explicit P256PublicKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Verifies a DER signature over a 32-byte hash against an uncompressed public point.
Result<bool> verifyDigest(const PublicPoint& q, const Digest& digest,
                          const std::vector<std::uint8_t>& derSignature);
// Checks that the point lies on P-256.
bool isValidP256Point(const PublicPoint& q);
std::string publicKeyPem(const PublicPoint& q);
// Accepts a PEM "PUBLIC KEY" block.
Result<PublicPoint> publicPointFromPem(std::string_view pem);

}  // namespace tavelo::crypto
