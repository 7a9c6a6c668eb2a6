#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "http/testing/token_gate.h"
#include "protocol/sync_api.h"

namespace corvessa::http::testing {

// Serves an archive model (any `SyncApi`, such as the engine's in-memory
// archive) as the archive's HTTP API behind a `TokenGate`, so that a real
// `HttpSync`, and an engine over it, reach the model over the wire: account,
// tree, change feed, folders, moves, trash and its restore, upload sessions
// and downloads.
// Refusals of the model become error bodies with their codes.
class ArchiveFront {
 public:
  // How a download with a Range is answered.
  enum class RangeMode {
    // 206 with "Content-Range".
    kHonour,
    // 200 with the whole file, as a server without range support.
    kIgnore,
  };

  ArchiveFront(TokenGate& gate, std::shared_ptr<protocol::SyncApi> model);

  void set_range_mode(RangeMode mode);
  // Entity tags of downloads as W/"r" instead of "r".
  void set_weak_etags(bool weak);
  // The next upload chunk is half taken by the model; then the answer
  // stalls for `stall`, longer than the client waits, as if the connection
  // had dropped.
  void drop_next_chunk(std::chrono::milliseconds stall);

 private:
  void download(const httplib::Request& request, httplib::Response& response);
  void upload_session(const httplib::Request& request, httplib::Response& response);

  const std::shared_ptr<protocol::SyncApi> model_;
  std::mutex mutex_;
  RangeMode range_mode_ = RangeMode::kHonour;
  bool weak_etags_ = false;
  std::optional<std::chrono::milliseconds> drop_stall_;
};

}  // namespace corvessa::http::testing
