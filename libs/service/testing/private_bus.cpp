/*
 * Runs a dbus-daemon as a child process and points this process's session bus address at it. start
 * writes the configuration, forks the daemon, waits for its socket and only then changes the
 * environment; the destructor stops the daemon and puts the old address back. The environment
 * belongs to the whole process, so objects that overlap must end in the reverse order of their
 * start.
 */
#include "service/testing/private_bus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "base/testing/patience.h"

namespace corvessa::service::testing {

std::optional<PrivateBus> PrivateBus::start(const std::filesystem::path& folder, bool activatable) {
  const std::filesystem::path services = folder / "services";
  const std::filesystem::path socket = folder / "bus";
  const std::filesystem::path config = folder / "bus.conf";
  std::filesystem::create_directories(services);
  if (activatable) {
    // Found by the bus, but starting it fails.
    std::ofstream(services / "org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n";
  }
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
         "Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type>"
      << "<listen>unix:path=" << socket.string() << "</listen>"
      << "<servicedir>" << services.string() << "</servicedir>"
      << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";

  const std::string config_arg = "--config-file=" + config.string();
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // With --nofork the daemon stays this very child, so pid is the process to signal and wait
    // for.
    execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  // The socket's appearance shows that the daemon is listening; if it never comes, the loop ends
  // with the patience.
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::optional<std::string> previous;
  // Copied into a string, because the later setenv may invalidate what getenv returned.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous = address;
  // Built before the check, so that on the early return its destructor stops and reaps the daemon.
  PrivateBus bus(pid, std::move(previous));
  if (!std::filesystem::exists(socket)) return std::nullopt;
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
  return bus;
}

PrivateBus::PrivateBus(pid_t daemon, std::optional<std::string> previous)
    : daemon_(daemon), previous_address_(std::move(previous)) {}

// The -1 makes the moved-from object's destructor do nothing; otherwise returning from start would
// kill the daemon.
PrivateBus::PrivateBus(PrivateBus&& other) noexcept
    : daemon_(std::exchange(other.daemon_, -1)),
      previous_address_(std::move(other.previous_address_)) {}

PrivateBus::~PrivateBus() {
  if (daemon_ < 0) return;
  kill(daemon_, SIGTERM);
  waitpid(daemon_, nullptr, 0);
  // An address that was not set before is removed again, not left as an empty one.
  if (previous_address_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace corvessa::service::testing
