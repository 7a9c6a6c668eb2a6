/*
 * Opens addresses, files and folders with the desktop's default handlers, runs xdg-open as a child
 * when the caller needs to know how it went, and asks the file manager over D-Bus to show an item.
 * Paths become file URIs first, because both GIO and the file manager are given URIs. Failures
 * come back as false or as a text, and no GLib object outlives the call that made it.
 */
#include "desktop/linux/xdg_opener.h"

#include <gio/gio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "desktop/linux/session_bus.h"

namespace corvessa::desktop::linux {
namespace {

// When the file manager has not answered by then, reveal falls back to the folder.
constexpr int kRevealWaitMs = 5000;
// Enough for any launcher's complaint.
constexpr std::size_t kErrorTextLimit = 4096;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Closes the descriptor on every way out; a negative value stands for a failed creation. Copies
// are barred because two owners would close the same number twice.
struct Fd {
  explicit Fd(int value) : value(value) {}
  ~Fd() {
    if (value >= 0) ::close(value);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int value;
};

std::string uri_of(GFile* file) {
  GText uri(g_file_get_uri(file));
  return uri ? std::string(uri.get()) : std::string();
}

// A relative path is taken from the working folder.
std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  std::string uri = uri_of(file);
  g_object_unref(file);
  return uri;
}

// The folder that holds `path`; the root for the root.
std::string folder_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* folder = g_file_get_parent(file);
  std::string uri = uri_of(folder != nullptr ? folder : file);
  // The parent is a reference of its own, released apart from the file's.
  if (folder != nullptr) g_object_unref(folder);
  g_object_unref(file);
  return uri;
}

// Addresses are passed as they are; anything else is a path.
std::string as_uri(std::string_view target) {
  const std::string text(target);
  if (!text.starts_with('/') && g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return text;
  }
  return file_uri(text);
}

std::string trimmed(std::string text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  // For "  a b \n" the erase leaves "  a b" and this drops the first two. A blank text is empty by
  // now, and min turns npos into 0, where substr would throw.
  return text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
}

std::string read_all(int fd) {
  std::string text;
  std::array<char, 512> buffer;
  // The child wrote through a duplicate that shares this file offset, so reading would otherwise
  // begin at the end of its text.
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  while (text.size() < kErrorTextLimit) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  // Short reads can overshoot: 4000 bytes and another 512 make 4512, cut here to 4096.
  return text.substr(0, kErrorTextLimit);
}

bool show_items(const std::string& uri) {
  GDBusConnection* bus = connect_session_bus();
  if (bus == nullptr) return false;
  // The null ends the list for the "^as" format, which builds the string array from it.
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kRevealWaitMs, nullptr, nullptr);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  // Null covers a missing file manager, a refusal and a timeout alike.
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

bool XdgOpener::open(std::string_view target) {
  return g_app_info_launch_default_for_uri(as_uri(target).c_str(), nullptr, nullptr);
}

std::expected<void, std::string> XdgOpener::open_and_wait(std::string_view url) {
  // A file rather than a pipe: the browser that xdg-open starts inherits the
  // descriptor and may keep it open long after xdg-open has exited.
  Fd errors(::memfd_create("xdg-open-stderr", MFD_CLOEXEC));
  if (errors.value < 0) return std::unexpected(std::string("memfd: ") + g_strerror(errno));
  // A string_view need not end in a null byte, which the argument list requires.
  const std::string address(url);
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  GPid child = 0;
  GError* raw_error = nullptr;
  // Without the do-not-reap flag GLib would collect the child itself, and waitpid below would find
  // no exit status.
  if (!g_spawn_async_with_fds(
          nullptr, const_cast<char**>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
          nullptr, &child, -1, -1, errors.value, &raw_error)) {
    GErrorPtr error(raw_error);
    return std::unexpected(std::string(error->message));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_spawn_close_pid(child);
  // True for exit code 0. The spawn succeeded, so raw_error is still null, as GLib requires before
  // it stores an error.
  if (g_spawn_check_wait_status(status, &raw_error)) return {};
  GErrorPtr error(raw_error);
  std::string text = trimmed(read_all(errors.value));
  // A silent launcher leaves GLib's own description of the exit code or signal.
  if (text.empty()) text = error->message;
  return std::unexpected(std::move(text));
}

bool XdgOpener::reveal(const std::filesystem::path& item) {
  if (show_items(file_uri(item))) return true;
  return g_app_info_launch_default_for_uri(folder_uri(item).c_str(), nullptr, nullptr);
}

}  // namespace corvessa::desktop::linux
