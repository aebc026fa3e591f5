// A throw-away user profile: a temporary folder that XDG_CONFIG_HOME, XDG_CACHE_HOME and HOME
// point at for the lifetime of the object, so tests never touch real settings.
#pragma once

#include <string>

#include "platform/crypto.h"

namespace tavelo::testing {

class TempProfile {
 public:
  TempProfile();
  ~TempProfile();
  TempProfile(const TempProfile&) = delete;
  TempProfile& operator=(const TempProfile&) = delete;

  const std::string& root() const { return root_; }
  std::string configDir() const { return root_ + "/config"; }
  std::string appDir() const { return root_ + "/config/tavelokeyboard"; }
  // Generates a key, stores it as the signing key setting and returns its public point.
  crypto::PublicPoint installNewKey() const;
  // Writes the public point to a file in the base64 form tavelo-device accepts.
  std::string writePublicKeyFile(const crypto::PublicPoint& q) const;

 private:
  std::string root_;
  std::string saved_[3];
  bool had_[3] = {false, false, false};
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& content);

}  // namespace tavelo::testing
