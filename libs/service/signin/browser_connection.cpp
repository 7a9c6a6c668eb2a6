/*
 * Collects a request head from a non-blocking socket piece by piece, then gives the socket back in
 * blocking mode for a single write of the answer. The caller polls, calls read_available() when
 * the socket reports something, and takes the stream once the head has arrived.
 */
#include "service/signin/browser_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>

namespace corvessa::service::signin {
namespace {

constexpr std::size_t kReadPiece = 1024;

void set_blocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

}  // namespace

IncomingRequest::IncomingRequest(platform::UniqueFd stream, Clock::time_point now)
    : stream_(std::move(stream)), deadline_(now + kHeadWindow) {
  set_blocking(stream_.get(), false);
}

IncomingRequest::Progress IncomingRequest::read_available() {
  std::array<char, kReadPiece> piece{};
  for (;;) {
    const ssize_t n = recv(stream_.get(), piece.data(), piece.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::kReading;
    // A failed read, or the end: what came is judged.
    if (n <= 0) return Progress::kArrived;
    head_.append(piece.data(), static_cast<std::size_t>(n));
    // Looked for before the size is checked, so a head completed by the piece that passes
    // `kHeadLimit` still counts: after 16384 bytes, one more piece may bring it to 17408.
    if (head_.find("\r\n\r\n") != std::string::npos) return Progress::kArrived;
    if (head_.size() > kHeadLimit) return Progress::kDropped;
  }
}

platform::UniqueFd IncomingRequest::take_for_answer() {
  // send_response() writes once, and without blocking that write could stop short at a full
  // buffer.
  set_blocking(stream_.get(), true);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kWriteTimeout);
  const timeval tv{.tv_sec = static_cast<time_t>(seconds.count()), .tv_usec = 0};
  setsockopt(stream_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return std::move(stream_);
}

void send_response(int fd, std::string_view response) {
  // Errors are ignored: the page is a courtesy, the sign-in goes on either way.
  (void)send(fd, response.data(), response.size(), MSG_NOSIGNAL);
}

}  // namespace corvessa::service::signin
