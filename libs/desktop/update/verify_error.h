#pragma once

#include <string_view>

namespace corvessa::desktop::update {

// Why a key or a signature was not accepted.
enum class UpdateVerifyError {
  kKeyNotConfigured,
  kInvalidKey,
  kMissingSignature,
  kInvalidSignature,
  kWrongKey,
};

// The Italian text of the log lines.
std::string_view text(UpdateVerifyError error);

}  // namespace corvessa::desktop::update
