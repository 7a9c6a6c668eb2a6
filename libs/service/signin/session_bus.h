#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>

namespace corvessa::service::signin {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A connection of its own to the session bus of the moment, rather than the
// process's shared one, which keeps the bus it first found; null when there is
// none. The caller closes and unrefs it.
GDBusConnection* connect_session_bus(GCancellable* cancel = nullptr);

// A private connection to the session bus of the moment, closed when dropped.
class SessionBus {
 public:
  static std::optional<SessionBus> open();

  SessionBus(SessionBus&& other) noexcept;
  SessionBus& operator=(SessionBus&&) = delete;
  ~SessionBus();

  GDBusConnection* get() const { return connection_; }

  // The reply, or none on any D-Bus error (also a reply of another type).
  VariantPtr call(const char* destination, const char* path, const char* interface,
                  const char* method, GVariant* parameters, const char* reply_type,
                  int timeout_ms) const;

 private:
  explicit SessionBus(GDBusConnection* connection) : connection_(connection) {}
  GDBusConnection* connection_;
};

}  // namespace corvessa::service::signin
