#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvessa::desktop {

// The desktop's default applications: the browser for an address, the file
// manager for a folder. Safe from any thread.
class Opener {
 public:
  virtual ~Opener() = default;

  // Starts the default application for an address or a path and does not
  // wait for it; false when it could not be started.
  virtual bool open(std::string_view target) = 0;

  // Starts the default application for an address and waits for the
  // launcher's verdict: its error text when it failed. Blocks the caller.
  virtual std::expected<void, std::string> open_and_wait(std::string_view url) = 0;

  // Shows the item selected in its folder in the file manager; false when
  // that could not be asked.
  virtual bool reveal(const std::filesystem::path& item) = 0;
};

}  // namespace corvessa::desktop
