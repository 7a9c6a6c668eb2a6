/*
 * Stands in for the folder and save dialogs in tests. A test sets the answers beforehand, the code
 * under test calls the Dialogs methods and gets them at once, and the test then reads what was
 * asked. One mutex guards answers and records, so the two sides may be on different threads.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ports/dialogs.h"

namespace corvessa::desktop::testing {

// Answers each dialog with the address it was given (none: cancelled) and
// keeps how the folder choosers were to open and the names proposed for saving.
class FakeDialogs final : public Dialogs {
 public:
  // The answer is kept, not used up: later calls return it again until it is replaced.
  void answer_folder(std::optional<std::string> address) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(address);
  }
  void answer_save(std::optional<std::string> address) {
    std::lock_guard lock(mutex_);
    save_ = std::move(address);
  }

  std::optional<std::string> pick_folder(const FolderRequest& request) override {
    std::lock_guard lock(mutex_);
    // Recorded whatever the answer, so cancelled choosers count in folder_asked too.
    folder_requests_.push_back(request);
    return folder_;
  }
  std::optional<std::string> save_file(std::string_view default_name) override {
    std::lock_guard lock(mutex_);
    // Stored as an owned string, since the view may not outlive the call.
    proposed_names_.emplace_back(default_name);
    return save_;
  }

  int folder_asked() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(folder_requests_.size());
  }
  std::vector<FolderRequest> folder_requests() const {
    std::lock_guard lock(mutex_);
    return folder_requests_;
  }
  std::vector<std::string> proposed_names() const {
    std::lock_guard lock(mutex_);
    return proposed_names_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> folder_;
  std::optional<std::string> save_;
  std::vector<FolderRequest> folder_requests_;
  std::vector<std::string> proposed_names_;
};

}  // namespace corvessa::desktop::testing
