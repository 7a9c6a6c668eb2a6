#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvessa::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// JSON answers and error bodies are read up to this size.
inline constexpr std::size_t kJsonBodyLimit = 64 * 1024 * 1024;

// A download of the bytes from `start` up to, not including, `end`. A 2xx
// answer other than 206 is taken as the content from its first byte: its
// leading `start` bytes are dropped as they arrive, so no more than the
// range is ever held. Reading stops once the range is complete; bytes the
// server sends beyond it are left unread.
struct RangeRead {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// A range read's buffer is never reserved larger than this before the bytes
// arrive.
inline constexpr std::size_t kRangeReserveLimit = 64 * 1024 * 1024;

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order, after the agent's own.
  Headers headers;
  std::optional<std::string> body;
  // Sent in place of `body` without a copy; the bytes outlive the call.
  std::optional<std::string_view> borrowed_body;
  // A longer body is not read (see `Response::body_error`).
  std::size_t max_body = kJsonBodyLimit;
  // A successful answer fills `Response::data` instead of `body`.
  std::optional<RangeRead> range;
  // A 2xx answer's body goes here piece by piece as it arrives, instead of
  // into `body`; still at most `max_body` bytes. A false return ends the
  // transfer with `Response::body_error`.
  std::function<bool(std::string_view)> body_sink;
  // For the whole exchange, in place of the client's.
  std::optional<std::chrono::milliseconds> timeout;
  // Once stopped, the exchange is not started, or ends within about a
  // second.
  std::stop_token stop;
};

struct Response {
  std::uint16_t status = 0;
  // Of the final answer, in the order received.
  Headers headers;
  std::string body;
  // Set when the body could not be read whole: too long, or the connection
  // failed after the headers. `body` then holds what came before.
  std::optional<std::string> body_error;
  // The body was longer than `Request::max_body`.
  bool body_overflow = false;
  // A range read's kept bytes, and the leading bytes it dropped.
  std::vector<std::uint8_t> data;
  std::uint64_t skipped = 0;

  // The first header of that name, any case.
  const std::string* header(std::string_view name) const;
};

// Header names compare without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

// The first header whose value holds a CR, LF or NUL, or null. Such a value
// would end its line early, and what follows would go out as headers of its
// own, so it is never sent.
const std::pair<std::string, std::string>* line_breaking_header(const Headers& headers);

}  // namespace corvessa::http
