#pragma once

#include <filesystem>
#include <optional>

#include "desktop/ports/paths.h"

namespace corvessa::desktop::testing {

// The application's folders below one test folder: "home", "config",
// "data" and "cache"; each can be made unknown.
class FakePaths final : public Paths {
 public:
  explicit FakePaths(const std::filesystem::path& root)
      : home_(root / "home"),
        config_(root / "config"),
        data_(root / "data"),
        cache_(root / "cache") {}

  std::optional<std::filesystem::path> home() const override { return home_; }
  std::optional<std::filesystem::path> config_dir() const override { return config_; }
  std::optional<std::filesystem::path> data_dir() const override { return data_; }
  std::optional<std::filesystem::path> cache_dir() const override { return cache_; }

  std::optional<std::filesystem::path> home_;
  std::optional<std::filesystem::path> config_;
  std::optional<std::filesystem::path> data_;
  std::optional<std::filesystem::path> cache_;
};

}  // namespace corvessa::desktop::testing
