#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvessa::http {

// Why a page of the archive's site must be opened without the automatic
// sign-in.
struct HandoffFallback {
  enum class Kind {
    kExcludedAccount,
    kTwoFactorRequired,
    kDisabled,
    kNotAvailable,
    kTimedOut,
    kNetworkError,
    kNotSignedIn,
    kPageNotAllowed,
    kBadResponse,
    kForeignUrl,
    kHttpError,
  };

  Kind kind;
  // The server's reason code (kDisabled only).
  std::optional<std::string> reason;
  // The answer's status (kHttpError only).
  std::optional<std::uint16_t> status;

  // The Italian text the caller writes to the log.
  std::string log_text() const;

  friend bool operator==(const HandoffFallback&, const HandoffFallback&) = default;
};

}  // namespace corvessa::http
