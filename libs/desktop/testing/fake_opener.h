#pragma once

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ports/opener.h"

namespace corvessa::desktop::testing {

// Keeps every address opened and every item revealed, from any thread; can
// be told to fail, or to keep the launcher busy.
class FakeOpener final : public Opener {
 public:
  bool open(std::string_view target) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(target);
    return starts_;
  }
  std::expected<void, std::string> open_and_wait(std::string_view url) override {
    std::unique_lock lock(mutex_);
    waited_.emplace_back(url);
    released_.wait(lock, [&] { return !held_; });
    if (launcher_error_) return std::unexpected(*launcher_error_);
    return {};
  }
  bool reveal(const std::filesystem::path& item) override {
    std::lock_guard lock(mutex_);
    revealed_.push_back(item);
    return starts_;
  }

  // `open` and `reveal` answer false from now on.
  void fail_to_start() {
    std::lock_guard lock(mutex_);
    starts_ = false;
  }
  // `open_and_wait` answers this error from now on.
  void fail_launcher(std::string error) {
    std::lock_guard lock(mutex_);
    launcher_error_ = std::move(error);
  }

  // `open_and_wait` does not answer until `release_launcher`.
  void hold_launcher() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release_launcher() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::string> waited() const {
    std::lock_guard lock(mutex_);
    return waited_;
  }
  std::vector<std::filesystem::path> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool starts_ = true;
  bool held_ = false;
  std::optional<std::string> launcher_error_;
  std::vector<std::string> opened_;
  std::vector<std::string> waited_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace corvessa::desktop::testing
