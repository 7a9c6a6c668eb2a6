#pragma once

#include <filesystem>
#include <optional>

namespace corvessa::desktop {

// The per-user folders of the application identifier "it.corvessa.desktop";
// none when the environment cannot tell them. Safe from any thread.
class Paths {
 public:
  virtual ~Paths() = default;

  virtual std::optional<std::filesystem::path> home() const = 0;
  // Settings and window geometry.
  virtual std::optional<std::filesystem::path> config_dir() const = 0;
  // Account states, logs, the logo cache and the web views' storage.
  virtual std::optional<std::filesystem::path> data_dir() const = 0;
  // What may be made again: emptied with the rest by a remote wipe.
  virtual std::optional<std::filesystem::path> cache_dir() const = 0;
};

}  // namespace corvessa::desktop
