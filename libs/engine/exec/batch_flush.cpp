#include "engine/exec/batch_flush.h"

#include <algorithm>

#include "engine/exec/crash_point.h"
#include "engine/exec/finish_slice.h"

namespace corvessa::engine::exec {
namespace {

// A flush of the volume slower than this for `items` files and folders
// waited mostly for others' writes: a few times what flushing each costs on
// a solid-state disk, and less than it costs on a spinning one.
std::uint64_t slow_flush_ms(std::size_t items) { return 20 + 2 * items; }

// After a slow flush of the volume, files and folders are flushed one by one
// for this many times as long as it took, so that waiting for others' writes
// costs at most about a tenth of the time; then the volume is tried again.
constexpr std::uint64_t kAloneFactor = 10;
constexpr std::uint64_t kMaxAloneMs = 60'000;

}  // namespace

bool BatchFlush::flush_volume(const platform::LocalFs& fs, std::size_t items,
                              protocol::Clock& clock) {
  const std::uint64_t start = clock.monotonic_ms();
  if (!batching(start)) return false;
  const auto flushed = fs.sync_volume();
  const std::uint64_t end = clock.monotonic_ms();
  if (const std::uint64_t took = end - start; took > slow_flush_ms(items)) {
    alone_until_ms_ = end + std::min(took * kAloneFactor, kMaxAloneMs);
  }
  // A failure may be any file's on the volume: each item then tells its own.
  return flushed.has_value();
}

std::vector<std::optional<platform::FsError>> BatchFlush::flush(
    const platform::LocalFs& fs, std::span<const platform::RelPath> files,
    const std::set<platform::RelPath>& folders, protocol::Clock& clock) {
  std::vector<std::optional<platform::FsError>> failures(files.size());
  if (files.empty() && folders.empty()) return failures;
  if (!files.empty()) crash_point(kCrashContentWritten);
  if (!folders.empty()) crash_point(kCrashBeforeFlush);
  if (!flush_volume(fs, files.size() + folders.size(), clock)) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (auto synced = fs.sync_file(files[i]); !synced) failures[i] = std::move(synced.error());
    }
    for (const platform::RelPath& folder : folders) fs.sync_dir(folder);
  }
  if (!folders.empty()) crash_point(kCrashFlushed);
  if (!files.empty()) crash_point(kCrashContentFlushed);
  return failures;
}

}  // namespace corvessa::engine::exec
