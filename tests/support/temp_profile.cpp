/*
 * Redirects the environment of the whole test process to a temporary folder and puts it back
 * afterwards. The constructor saves the old values before it sets new ones, and the destructor
 * restores them and then deletes the folder. Nested profiles must therefore end in reverse order,
 * and no other thread should use the environment while it changes.
 */
#include "support/temp_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text/base64.h"
#include "devicelink/signing_key.h"
#include "settings/signing_key_store.h"

namespace tavelo::testing {
namespace {
// The position of a name here is also its index in had_ and saved_.
constexpr const char* kVars[3] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"};
}

TempProfile::TempProfile() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavelo-test-XXXXXX").string();
  root_ = ::mkdtemp(tmpl.data());
  for (int i = 0; i < 3; ++i) {
    if (const char* v = std::getenv(kVars[i])) {
      // had_ tells an unset variable from one set to an empty value, so the destructor can unset
      // the former again.
      had_[i] = true;
      saved_[i] = v;
    }
  }
  ::setenv("XDG_CONFIG_HOME", configDir().c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
  ::setenv("HOME", root_.c_str(), 1);
}

TempProfile::~TempProfile() {
  for (int i = 0; i < 3; ++i) {
    if (had_[i]) {
      ::setenv(kVars[i], saved_[i].c_str(), 1);
    } else {
      ::unsetenv(kVars[i]);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

crypto::PublicPoint TempProfile::installNewKey() const {
  auto key = crypto::P256PrivateKey::generate();
  if (!key.ok()) {
    ADD_FAILURE() << key.error().message();
    return {};
  }
  // The public point is returned even if storing fails; the expectation marks the test as failed
  // without ending it.
  const Error stored = storeKeyText(base64Encode(key->scalar()));
  EXPECT_FALSE(stored.failed()) << stored.message();
  return key->publicPoint();
}

std::string TempProfile::writePublicKeyFile(const crypto::PublicPoint& q) const {
  const std::string path = root_ + "/device-public-key.txt";
  writeWholeFile(path, base64Encode(q) + "\n");
  return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeWholeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace tavelo::testing
