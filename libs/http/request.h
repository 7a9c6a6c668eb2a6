#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvessa::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// JSON answers and error bodies are read up to this size.
inline constexpr std::size_t kJsonBodyLimit = 64 * 1024 * 1024;

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order, after the agent's own.
  Headers headers;
  std::optional<std::string> body;
  // A longer body is not read (see `Response::body_error`).
  std::size_t max_body = kJsonBodyLimit;
};

struct Response {
  std::uint16_t status = 0;
  // Of the final answer, in the order received.
  Headers headers;
  std::string body;
  // Set when the body could not be read whole: too long, or the connection
  // failed after the headers. `body` then holds what came before.
  std::optional<std::string> body_error;

  // The first header of that name, any case.
  const std::string* header(std::string_view name) const;
};

// Header names compare without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

}  // namespace corvessa::http
