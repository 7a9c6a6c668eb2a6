#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "platform/fs_error.h"
#include "platform/local_fs.h"
#include "platform/relpath.h"
#include "protocol/clock.h"

namespace corvessa::engine::exec {

// Crash points of downloads flushed together (see crash_point.h): every one
// is written and none flushed; all are flushed and none is in place yet.
inline constexpr std::string_view kCrashContentWritten = "content_written";
inline constexpr std::string_view kCrashContentFlushed = "content_flushed";

// Makes durable together, with one flush of the volume instead of one for
// each, the content of finished downloads before any of them is placed, and
// the folders of those placed before them. That flush also waits for
// whatever else is pending on the volume: when it takes longer than flushing
// each file would, files and folders are flushed one by one for a while, and
// downloads flush their own content.
class BatchFlush {
 public:
  // Whether a download starting now leaves the flush of its content to
  // `flush`.
  bool batching(std::uint64_t now_ms) const { return now_ms >= alone_until_ms_; }

  // The failure of each file that could not be made durable, in the order
  // given; only the others may be placed. The folders' flush cannot fail, as
  // the flush of a rename's folders never does.
  std::vector<std::optional<platform::FsError>> flush(const platform::LocalFs& fs,
                                                      std::span<const platform::RelPath> files,
                                                      const std::set<platform::RelPath>& folders,
                                                      protocol::Clock& clock);

 private:
  bool flush_volume(const platform::LocalFs& fs, std::size_t items, protocol::Clock& clock);

  std::uint64_t alone_until_ms_ = 0;
};

}  // namespace corvessa::engine::exec
