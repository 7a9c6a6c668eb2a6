#include "engine/perimeter.h"

#include <utility>

namespace corvessa::engine::perimeter {

LocalFileKey LocalFileKey::from_ns(std::string name, std::uint64_t size, std::int64_t mtime_ns) {
  constexpr std::int64_t kNsPerMs = 1'000'000;
  // Division truncates towards zero; times before 1970 must round down too.
  std::int64_t ms = mtime_ns / kNsPerMs;
  if (mtime_ns % kNsPerMs < 0) --ms;
  return {.name = std::move(name), .size = size, .mtime_ms = ms};
}

namespace {
// Without touching the caller's stream flags.
const char* bool_text(bool b) { return b ? "true" : "false"; }
}  // namespace

std::ostream& operator<<(std::ostream& out, const PerimeterRights& rights) {
  return out << "PerimeterRights { delete: " << bool_text(rights.delete_)
             << ", move_: " << bool_text(rights.move_) << ", write: " << bool_text(rights.write)
             << " }";
}

}  // namespace corvessa::engine::perimeter
