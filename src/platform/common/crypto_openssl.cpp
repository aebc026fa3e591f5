// OpenSSL 3 (EVP / OSSL_PARAM) backend of the crypto interface; no deprecated EC_KEY calls.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <cstring>
#include <mutex>

#include "platform/crypto.h"
#include "platform/random.h"

namespace tavelo::crypto {
namespace {

// P-256 group order n, big-endian.
constexpr Scalar kOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                           0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
// OpenSSL's name for P-256. Keys are built with it, and publicPointFromPem compares a loaded key's
// group against it.
constexpr char kGroupName[] = "prime256v1";

// Reports the oldest queued error and clears the rest, so that a later failure does not pick up a
// stale cause. An empty queue gives the bare "failed" text.
Error opensslError(const char* what) {
  char buf[256] = {0};
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fail(std::string(what) + " failed");
  ERR_error_string_n(code, buf, sizeof buf);
  return fail(std::string(what) + " failed: " + buf);
}

// The static is initialised once, even with several threads, and lives until the process ends. A
// failed creation leaves it null for good, so callers check it.
const EC_GROUP* p256() {
  // The curve's constants never change; building the group once is not caching a key.
  static const EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  return group;
}

// The free function is a template argument, so the deleter has no state and the smart pointers
// stay as small as raw ones. BIGNUMs use BN_clear_free, which zeroes the number before releasing
// it.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using BldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Builds an EVP_PKEY from the group name, the public point and (optionally) the scalar.
Result<PkeyPtr> pkeyFromData(const PublicPoint& q, const BIGNUM* d) {
  // The builder keeps only pointers to the pushed values until OSSL_PARAM_BLD_to_param copies
  // them, so q and d must stay alive up to that call.
  BldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size()) ||
      (d && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d))) {
    return opensslError("building key parameters");
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  // Filled in by EVP_PKEY_fromdata; the PkeyPtr returned below takes ownership.
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) <= 0) {
    return opensslError("loading the P-256 key");
  }
  return PkeyPtr(raw);
}

}  // namespace

// Held through a unique_ptr, so moving a key moves only the pointer: the scalar is not copied, and
// the mutex, which cannot be moved, stays where it is.
struct P256PrivateKey::Impl {
  PkeyPtr pkey;
  PublicPoint q{};
  Scalar d{};
  // A signing context made ready once: preparing one costs about as much as a third of the
  // signature itself. A context serves one signature at a time.
  std::mutex signMu;
  PkeyCtxPtr signCtx;
  std::size_t maxSignatureSize = 0;
  ~Impl() { OPENSSL_cleanse(d.data(), d.size()); }
};

// OPENSSL_cleanse is used because a plain memset of memory that is not read again may be optimised
// away.
void wipe(void* data, std::size_t size) {
  if (size != 0) OPENSSL_cleanse(data, size);
}

Digest sha256(std::string_view data) {
  Digest out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

// Accepts 1 to n - 1. Both arrays are big-endian and equally long, so memcmp orders them as
// numbers: n itself, ending in 0x51, is refused, and the same bytes ending in 0x50 pass.
bool isValidP256Scalar(const Scalar& d) {
  bool zero = true;
  for (auto b : d) zero = zero && b == 0;
  return !zero && std::memcmp(d.data(), kOrder.data(), d.size()) < 0;
}

P256PrivateKey::P256PrivateKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The defaulted members are defined here because destroying the unique_ptr needs the complete
// Impl.
P256PrivateKey::P256PrivateKey(P256PrivateKey&&) noexcept = default;
P256PrivateKey& P256PrivateKey::operator=(P256PrivateKey&&) noexcept = default;
P256PrivateKey::~P256PrivateKey() = default;

// Derives the public point from the scalar, then loads both into an EVP_PKEY. The scalar is
// checked again here, so every caller is held to the valid range.
Result<P256PrivateKey> P256PrivateKey::fromScalar(const Scalar& d) {
  if (!isValidP256Scalar(d)) return fail("scalar out of range for P-256");
  const EC_GROUP* group = p256();
  if (!group) return opensslError("loading the P-256 curve");
  BnPtr bn(BN_secure_new());
  PointPtr point(EC_POINT_new(group));
  if (!bn || !point || !BN_bin2bn(d.data(), static_cast<int>(d.size()), bn.get())) {
    return opensslError("reading the private scalar");
  }
  auto impl = std::make_unique<Impl>();
  // From here on Impl's destructor wipes this copy, on the error returns as well.
  impl->d = d;
  // The third argument multiplies the curve's generator, and the nulls leave out a second term.
  // The uncompressed form is 65 bytes: 0x04, then X and Y of 32 bytes each. Another length counts
  // as a failure.
  if (!EC_POINT_mul(group, point.get(), bn.get(), nullptr, nullptr, nullptr) ||
      EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, impl->q.data(),
                         impl->q.size(), nullptr) != impl->q.size()) {
    return opensslError("deriving the public point");
  }
  auto pkey = pkeyFromData(impl->q, bn.get());
  if (!pkey.ok()) return pkey.error();
  impl->pkey = std::move(*pkey);
  return P256PrivateKey(std::move(impl));
}

// Draws 32 random bytes until they form a valid scalar. Drawing again, rather than reducing modulo
// n, keeps all valid scalars equally likely; about one draw in 2^32 is rejected.
Result<P256PrivateKey> P256PrivateKey::generate() {
  Scalar d{};
  do {
    if (auto err = platform::randomBytes(d.data(), d.size())) return err;
  } while (!isValidP256Scalar(d));
  auto key = fromScalar(d);
  OPENSSL_cleanse(d.data(), d.size());
  return key;
}

const PublicPoint& P256PrivateKey::publicPoint() const {
  return impl_->q;
}
// Returns a copy that Impl's destructor cannot reach, so the caller has to wipe it.
Scalar P256PrivateKey::scalar() const {
  return impl_->d;
}

// Returns a DER signature. The lock covers the whole call, because threads sharing the key also
// share its context; the first call prepares that context and later ones reuse it.
Result<std::vector<std::uint8_t>> P256PrivateKey::signDigest(const Digest& digest) const {
  std::lock_guard lock(impl_->signMu);
  if (!impl_->signCtx) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, impl_->pkey.get(), nullptr));
    // With a null output buffer EVP_PKEY_sign signs nothing and only reports the largest size, 72
    // bytes of DER for P-256.
    std::size_t len = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &len, digest.data(), digest.size()) <= 0) {
      return opensslError("ECDSA signing");
    }
    // Stored only once both steps have worked, so a half-prepared context is not reused.
    impl_->signCtx = std::move(ctx);
    impl_->maxSignatureSize = len;
  }
  std::vector<std::uint8_t> sig(impl_->maxSignatureSize);
  // Goes in as the buffer's capacity and comes back as the length written. DER integers vary in
  // length, so the vector is cut to fit afterwards.
  std::size_t len = sig.size();
  if (EVP_PKEY_sign(impl_->signCtx.get(), sig.data(), &len, digest.data(), digest.size()) <= 0) {
    impl_->signCtx.reset();  // made afresh for the next signature
    return opensslError("ECDSA signing");
  }
  sig.resize(len);
  return sig;
}

bool isValidP256Point(const PublicPoint& q) {
  const EC_GROUP* group = p256();
  PointPtr point(group ? EC_POINT_new(group) : nullptr);
  // EC_POINT_oct2point also checks that the point lies on the curve. A bad point is an ordinary
  // answer here, so its queued errors are cleared.
  const bool ok = point && EC_POINT_oct2point(group, point.get(), q.data(), q.size(), nullptr) == 1;
  ERR_clear_error();
  return ok;
}

struct P256PublicKey::Impl {
  PkeyPtr pkey;
  PublicPoint q{};
};

P256PublicKey::P256PublicKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
P256PublicKey::P256PublicKey(P256PublicKey&&) noexcept = default;
P256PublicKey& P256PublicKey::operator=(P256PublicKey&&) noexcept = default;
P256PublicKey::~P256PublicKey() = default;

Result<P256PublicKey> P256PublicKey::fromPoint(const PublicPoint& q) {
  // Checked first, so a bad point gets this plain message and not a key loading error.
  if (!isValidP256Point(q)) return fail("public key is not a P-256 point");
  auto pkey = pkeyFromData(q, nullptr);
  if (!pkey.ok()) return pkey.error();
  auto impl = std::make_unique<Impl>();
  impl->pkey = std::move(*pkey);
  impl->q = q;
  return P256PublicKey(std::move(impl));
}

const PublicPoint& P256PublicKey::point() const {
  return impl_->q;
}

Result<bool> P256PublicKey::verifyDigest(const Digest& digest,
                                         const std::vector<std::uint8_t>& derSignature) const {
  // A new context for each call, so verification needs no lock, unlike signing.
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, impl_->pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return opensslError("ECDSA verification");
  const int r = EVP_PKEY_verify(ctx.get(), derSignature.data(), derSignature.size(), digest.data(),
                                digest.size());
  // A mismatch and a malformed signature both give false; an error result means only that the
  // context could not be set up.
  ERR_clear_error();
  return r == 1;
}

// Loads the key on each call; for several signatures from one key, keeping a P256PublicKey avoids
// that.
Result<bool> verifyDigest(const PublicPoint& q, const Digest& digest,
                          const std::vector<std::uint8_t>& derSignature) {
  auto key = P256PublicKey::fromPoint(q);
  if (!key.ok()) return key.error();
  return key->verifyDigest(digest, derSignature);
}

// Any failure gives an empty string, so callers test for that.
std::string publicKeyPem(const PublicPoint& q) {
  auto pkey = pkeyFromData(q, nullptr);
  if (!pkey.ok()) return {};
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), pkey->get()) != 1) return {};
  // Points into the BIO's own memory, so the text is copied out before the BIO is freed.
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

Result<PublicPoint> publicPointFromPem(std::string_view pem) {
  // The BIO reads the caller's bytes in place, without a copy.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PkeyPtr pkey(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!pkey) return opensslError("reading the PEM public key");
  char group[64] = {0};
  // A key without a group name, such as RSA, fails the query, and one on another curve fails the
  // comparison; both get the same message.
  if (EVP_PKEY_get_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                     nullptr) != 1 ||
      std::string_view(group) != kGroupName) {
    ERR_clear_error();
    return fail("the public key is not a P-256 key");
  }
  PublicPoint q{};
  std::size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, q.data(),
                                      q.size(), &len) != 1 ||
      len != q.size()) {
    return opensslError("reading the public point");
  }
  return q;
}

}  // namespace tavelo::crypto
