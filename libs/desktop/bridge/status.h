#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "desktop/app.h"
#include "service/commands.h"
#include "service/service_error.h"
#include "service/trash_handle.h"
#include "service/views.h"

// What the commands and the tray ask of the running service, through the
// service slot. A call forwarded to the service holds the slot's lock for its
// whole length; a failure escaping the service is caught here.
namespace corvessa::desktop::bridge {

// The status command's answer.
struct StatusResponse {
  // The settings hold an account.
  bool configured = false;
  bool starting = false;
  std::optional<service::StatusView> status;
  std::optional<service::ServiceError> error;

  // One object, every key present, absent values as null.
  base::json::Value to_json() const;

  friend bool operator==(const StatusResponse&, const StatusResponse&) = default;
};

StatusResponse status(App& app);

// Never waits: a slot that another thread holds counts as running.
bool running(App& app);

// The running service's status when the slot is free at once; none when it
// is held elsewhere, holds no service or the call fails.
std::optional<service::StatusView> status_without_waiting(App& app);

// Dropped when no service runs: false then.
bool send(App& app, service::Command command);

// Where a pause or resume came from, for the log.
enum class CommandSource { kMainWindow, kTrayPanel, kTrayMenu };

// A command the user gave: `send`, logging a pause or a resume with its
// source first, and telling the user when no service was there to take it.
void send_from(App& app, service::Command command, CommandSource source);

// The empty view when no service runs or the call fails.
service::SelectionView selection(App& app);

// Empty when no service runs or the call fails.
std::vector<service::MassChangeView> pending_mass_changes(App& app);

// The personal trash, or with `space_id` that space's; none when no service
// runs or the server has no trash for it.
std::optional<service::TrashHandle> trash(App& app, std::optional<std::string_view> space_id);

}  // namespace corvessa::desktop::bridge
