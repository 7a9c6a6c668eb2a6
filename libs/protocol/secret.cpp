/*
 * Reads a secret from a JSON string and passes on the reader's error for other values.
 */
#include "protocol/secret.h"

namespace corvessa::protocol {

std::expected<Secret, base::json::Error> Secret::from_json(const base::json::Value& v) {
  auto text = base::json::read<std::string>(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return Secret(std::move(*text));
}

}  // namespace corvessa::protocol
