#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// How the engines of sibling perimeters recognise a file moved between them,
// and which remote changes the user may make in a perimeter.
namespace corvessa::engine::perimeter {

// A file's identity across perimeters: all three fields equal means the same
// file.
struct LocalFileKey {
  // The last path component, byte for byte.
  std::string name;
  std::uint64_t size = 0;
  // Milliseconds since the epoch, rounded towards minus infinity.
  std::int64_t mtime_ms = 0;

  // From the file system's modification time in nanoseconds.
  static LocalFileKey from_ns(std::string name, std::uint64_t size, std::int64_t mtime_ns);

  friend bool operator==(const LocalFileKey&, const LocalFileKey&) = default;
};

// Shared by all engines of one account; each takes part under its own
// perimeter key. Implementations are safe to call from any thread.
class CrossPerimeter {
 public:
  virtual ~CrossPerimeter() = default;

  // Replaces the pending new files recorded for `key`; an empty list removes
  // the key's entry.
  virtual void set_pending_new(std::string_view key, std::vector<LocalFileKey> files) = 0;

  // Whether the list of any other key holds `file`: its disappearance here is
  // then a move into that perimeter, and the remote deletion is held.
  virtual bool hold_delete(std::string_view key, const LocalFileKey& file) const = 0;
};

// What the user may change on the server in one perimeter.
struct PerimeterRights {
  // Send to the trash.
  bool delete_ = true;
  // Move or rename.
  bool move_ = true;
  // Create or change items.
  bool write = true;

  friend bool operator==(const PerimeterRights&, const PerimeterRights&) = default;
};

// "PerimeterRights { delete: true, move_: true, write: true }".
std::ostream& operator<<(std::ostream& out, const PerimeterRights& rights);

}  // namespace corvessa::engine::perimeter
