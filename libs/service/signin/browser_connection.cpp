#include "service/signin/browser_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>

namespace corvessa::service::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadPiece = 1024;

timeval as_timeval(std::chrono::microseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {.tv_sec = static_cast<time_t>(seconds.count()),
          .tv_usec = static_cast<suseconds_t>((span - seconds).count())};
}

void set_timeout(int fd, int option, std::chrono::microseconds span) {
  const timeval tv = as_timeval(span);
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

std::optional<std::string> read_request_head(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  set_timeout(fd, SO_SNDTIMEO, kWriteTimeout);
  const Clock::time_point deadline = Clock::now() + kHeadWindow;

  std::string head;
  std::array<char, kReadPiece> piece{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // A zero time-out would mean no time-out at all.
    if (left.count() <= 0) return std::nullopt;
    set_timeout(fd, SO_RCVTIMEO, left);
    const ssize_t n = recv(fd, piece.data(), piece.size(), 0);
    // A failed or timed-out read, or the end: what came is judged.
    if (n <= 0) return head;
    head.append(piece.data(), static_cast<std::size_t>(n));
    if (head.find("\r\n\r\n") != std::string::npos) return head;
    if (head.size() > kHeadLimit) return std::nullopt;
  }
}

void send_response(int fd, std::string_view response) {
  // Errors are ignored: the page is a courtesy, the sign-in goes on either way.
  (void)send(fd, response.data(), response.size(), MSG_NOSIGNAL);
}

}  // namespace corvessa::service::signin
