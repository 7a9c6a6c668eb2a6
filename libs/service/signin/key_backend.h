#pragma once

#include <expected>
#include <optional>
#include <string>

namespace corvessa::service::signin {

// One keyring secret, found by service and account name. Every call blocks
// until the keyring answers; failures come back as the keyring's own text.
class KeyBackend {
 public:
  virtual ~KeyBackend() = default;

  // The secret, or absent when the entry does not exist.
  virtual std::expected<std::optional<std::string>, std::string> get(
      const std::string& service, const std::string& account) = 0;
  // Creates the entry when needed.
  virtual std::expected<void, std::string> set(const std::string& service,
                                               const std::string& account,
                                               const std::string& secret) = 0;
  // A missing entry counts as removed.
  virtual std::expected<void, std::string> remove(const std::string& service,
                                                  const std::string& account) = 0;
};

}  // namespace corvessa::service::signin
