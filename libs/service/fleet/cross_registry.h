#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/perimeter.h"

namespace corvessa::service::fleet {

// The new local files that the personal and space engines have not yet
// uploaded, by perimeter key ("personal", "ws:<id>"). A file that disappears
// from one perimeter while it is pending as new in another was moved across,
// and its remote deletion is held back. One per fleet, shared by handle.
class CrossRegistry final : public engine::perimeter::CrossPerimeter {
 public:
  void set_pending_new(std::string_view key,
                       std::vector<engine::perimeter::LocalFileKey> files) override;
  bool hold_delete(std::string_view key,
                   const engine::perimeter::LocalFileKey& file) const override;
  // Drops the key's list, when its perimeter closes.
  void forget(std::string_view key);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<engine::perimeter::LocalFileKey>> pending_;
};

}  // namespace corvessa::service::fleet
