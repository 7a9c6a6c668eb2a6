#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Reading and answering one browser connection on the loopback listener.
namespace corvessa::service::signin {

inline constexpr std::chrono::seconds kHeadWindow{5};
inline constexpr std::chrono::seconds kWriteTimeout{5};
inline constexpr std::size_t kHeadLimit = 16384;

// Makes `fd` blocking with the write time-out. The request head up to its
// blank line, or as far as it came before a read failed or the peer stopped;
// absent when no time of `kHeadWindow` is left before a read or the head
// grew past `kHeadLimit` without its blank line.
std::optional<std::string> read_request_head(int fd);

// One write; a closed tab neither raises SIGPIPE nor counts as a failure.
void send_response(int fd, std::string_view response);

}  // namespace corvessa::service::signin
