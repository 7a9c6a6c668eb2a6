#pragma once

#include <optional>
#include <string>
#include <variant>

namespace corvessa::http {

// The largest logo image accepted.
inline constexpr std::size_t kLogoLimit = 2 * 1024 * 1024;

struct LogoNotModified {
  friend bool operator==(const LogoNotModified&, const LogoNotModified&) = default;
};
struct LogoMissing {
  friend bool operator==(const LogoMissing&, const LogoMissing&) = default;
};
struct LogoImage {
  std::string bytes;
  // Empty when the server named none.
  std::string content_type;
  // The revision inside the answer's entity tag.
  std::optional<std::string> etag;

  friend bool operator==(const LogoImage&, const LogoImage&) = default;
};

using LogoAnswer = std::variant<LogoNotModified, LogoMissing, LogoImage>;

}  // namespace corvessa::http
