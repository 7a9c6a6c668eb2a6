#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/perimeter.h"

namespace corvessa::engine::testing {

// The cross-perimeter contract over one guarded map, for tests of the engines
// that take part in it.
class MemoryCrossPerimeter : public engine::perimeter::CrossPerimeter {
 public:
  void set_pending_new(std::string_view key,
                       std::vector<engine::perimeter::LocalFileKey> files) override;
  bool hold_delete(std::string_view key,
                   const engine::perimeter::LocalFileKey& file) const override;

  // The list recorded for `key`; empty when nothing is.
  std::vector<engine::perimeter::LocalFileKey> pending_new(std::string_view key) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<engine::perimeter::LocalFileKey>, std::less<>> pending_;
};

}  // namespace corvessa::engine::testing
