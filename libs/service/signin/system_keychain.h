#pragma once

#include "service/signin/key_backend.h"

namespace corvessa::service::signin {

// The desktop keyring over libsecret: an item of the "default" collection
// with the attributes "service", "username" and "target" ("default"). Items
// of other schemas with those attributes are found too, so entries that
// earlier clients wrote still load.
class SystemKeychain final : public KeyBackend {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                             const std::string& account) override;
  std::expected<void, std::string> set(const std::string& service, const std::string& account,
                                       const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service,
                                          const std::string& account) override;
};

}  // namespace corvessa::service::signin
