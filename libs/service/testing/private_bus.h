#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvessa::service::testing {

// A dbus-daemon of the test's own, with a service folder the test fills, made
// the session bus of this process while the object lives.
class PrivateBus {
 public:
  // Started with "org.freedesktop.secrets" activatable when `activatable`,
  // else with an empty service folder; none when dbus-daemon cannot start.
  static std::optional<PrivateBus> start(const std::filesystem::path& folder, bool activatable);

  PrivateBus(PrivateBus&& other) noexcept;
  PrivateBus& operator=(PrivateBus&&) = delete;
  ~PrivateBus();

 private:
  PrivateBus(pid_t daemon, std::optional<std::string> previous);

  pid_t daemon_;
  std::optional<std::string> previous_address_;
};

}  // namespace corvessa::service::testing
