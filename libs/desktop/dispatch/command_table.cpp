#include "desktop/dispatch/command_table.h"

#include <utility>

#include "service/service_error.h"

namespace corvessa::desktop {
namespace {

using enum ArgType;

ArgSpec arg(std::string key, ArgType type) { return {std::move(key), type}; }
ArgSpec optional_arg(std::string key, ArgType type) { return {std::move(key), type, true}; }

// A row answers "internal" until its command's body is written.
Answer not_built(CommandContext&, const Args&) {
  return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
}

std::vector<CommandRow> make_table() {
  return {
      // Sign-in.
      {.name = "check_server",
       .args = {arg("url", kString)},
       .run = Run::kGuarded,
       .body = not_built},
      {.name = "login",
       .args = {arg("url", kString), arg("email", kString), arg("password", kString)},
       .run = Run::kGuarded,
       .body = not_built},
      {.name = "verify_two_factor",
       .args = {arg("url", kString), arg("email", kString), arg("challengeId", kString),
                arg("method", kTwoFactorMethod), arg("code", kString)},
       .run = Run::kGuarded,
       .body = not_built},
      {.name = "resume_login",
       .args = {arg("url", kString), arg("email", kString)},
       .run = Run::kGuarded,
       .body = not_built},
      {.name = "browser_login",
       .args = {arg("url", kString)},
       .run = Run::kGuarded,
       .body = not_built,
       .waits_on_user = true},
      {.name = "cancel_browser_login", .body = not_built},

      // Legal pages, sign-out and keyring.
      {.name = "legal_pages",
       .args = {optional_arg("server", kString)},
       .run = Run::kGuarded,
       .body = not_built,
       .failure_is_null = true},
      {.name = "open_legal_page", .args = {arg("url", kString)}, .body = not_built},
      {.name = "open_legal_acceptance",
       .args = {optional_arg("server", kString), optional_arg("url", kString)},
       .body = not_built},
      {.name = "logout", .run = Run::kGuarded, .body = not_built},
      {.name = "keychain_status", .run = Run::kGuarded, .body = not_built},
      {.name = "keychain_fix",
       .args = {arg("action", kString)},
       .run = Run::kGuarded,
       .body = not_built,
       .waits_on_user = true},
      {.name = "open_password_reset", .body = not_built},

      // Setup folder.
      {.name = "default_folder", .body = not_built},
      {.name = "check_setup_folder", .args = {arg("localRoot", kPath)}, .body = not_built},
      {.name = "check_change_folder", .args = {arg("localRoot", kPath)}, .body = not_built},
      {.name = "pick_folder", .run = Run::kGuarded, .body = not_built, .waits_on_user = true},
      {.name = "finish_setup",
       .args = {arg("localRoot", kPath), optional_arg("autostart", kBool),
                optional_arg("confirmUnknownOwner", kBool)},
       .body = not_built},
      {.name = "change_folder",
       .args = {arg("localRoot", kPath), optional_arg("confirmUnknownOwner", kBool)},
       .body = not_built},
      {.name = "open_folder", .body = not_built},
      {.name = "reveal_path", .args = {arg("path", kString)}, .body = not_built},

      // Service, selection, protection and activity.
      {.name = "status", .body = not_built},
      {.name = "restart_service", .body = not_built},
      {.name = "send_command", .args = {arg("command", kCommand)}, .body = not_built},
      {.name = "pending_mass_changes", .body = not_built},
      {.name = "selection_view", .body = not_built},
      {.name = "set_selection",
       .args = {arg("onlineOnly", kStringList), arg("workspaces", kBoolMap)},
       .body = not_built},
      {.name = "set_workspace_selected",
       .args = {arg("id", kString), arg("selected", kBool)},
       .body = not_built},
      {.name = "set_share_selected",
       .args = {arg("id", kString), arg("selected", kBool)},
       .body = not_built},
      {.name = "plesk_backup_choice", .args = {arg("keep", kBool)}, .body = not_built},
      {.name = "set_plesk_backup_selected", .args = {arg("selected", kBool)}, .body = not_built},
      {.name = "get_protection", .body = not_built},
      {.name = "set_protection",
       .args = {arg("deleteThreshold", kSize), arg("confirmDeletes", kBool),
                arg("exclusions", kStringList)},
       .body = not_built},
      {.name = "open_protection_dialog", .args = {arg("screen", kString)}, .body = not_built},
      {.name = "recent_activity", .body = not_built},
      {.name = "attention", .body = not_built},

      // Trash.
      {.name = "trash_available", .args = {optional_arg("workspace", kString)}, .body = not_built},
      {.name = "trash_list",
       .args = {optional_arg("cursor", kString), optional_arg("workspace", kString)},
       .run = Run::kGuarded,
       .body = not_built},
      {.name = "trash_restore",
       .args = {arg("ids", kStringList), optional_arg("workspace", kString)},
       .run = Run::kGuarded,
       .body = not_built},

      // Links and web site.
      {.name = "open_link", .args = {arg("url", kString)}, .body = not_built},
      {.name = "open_guide", .args = {optional_arg("server", kString)}, .body = not_built},
      {.name = "open_shared_guide", .body = not_built},
      {.name = "open_server_page", .args = {arg("page", kString)}, .body = not_built},
      {.name = "open_web", .body = not_built},
      {.name = "open_account_settings", .body = not_built},
      {.name = "open_web_link", .args = {arg("kind", kWebLinkKind)}, .body = not_built},
      {.name = "open_web_folder",
       .args = {optional_arg("parentId", kString), optional_arg("webUrl", kString)},
       .body = not_built},
      {.name = "open_restore_point", .body = not_built},
      {.name = "open_purchase", .body = not_built},
      {.name = "open_download_page", .body = not_built},
      {.name = "account_logo", .args = {optional_arg("dark", kBool)}, .body = not_built},

      // Application info and preferences.
      {.name = "app_info", .body = not_built},
      {.name = "set_language", .args = {arg("language", kString)}, .body = not_built},
      {.name = "set_theme", .args = {arg("theme", kString)}, .body = not_built},
      {.name = "set_notifications", .args = {arg("enabled", kBool)}, .body = not_built},
      {.name = "set_notify_prefs",
       .args = {arg("shares", kBool), arg("revoked", kBool), arg("conflicts", kBool),
                arg("errors", kBool)},
       .body = not_built},
      {.name = "snooze_notifications", .args = {optional_arg("untilMs", kI64)}, .body = not_built},
      {.name = "set_welcome_shown", .args = {arg("shown", kBool)}, .body = not_built},
      {.name = "dismiss_share_review", .body = not_built},
      {.name = "set_bandwidth",
       .args = {arg("upKbps", kU64), arg("downKbps", kU64)},
       .body = not_built},
      {.name = "set_proxy",
       .args = {arg("mode", kString), optional_arg("url", kString)},
       .body = not_built},
      {.name = "set_proxy_manual",
       .args = {arg("host", kString), arg("port", kU16), optional_arg("user", kString),
                optional_arg("password", kString)},
       .body = not_built},
      {.name = "test_connection", .run = Run::kGuarded, .body = not_built},
      {.name = "test_notification", .body = not_built},
      {.name = "quit_app", .body = not_built},
      {.name = "open_settings", .body = not_built},

      // Autostart.
      {.name = "set_autostart", .args = {arg("enabled", kBool)}, .body = not_built},

      // Diagnostics and log.
      {.name = "diagnostics", .body = not_built},
      {.name = "save_log", .run = Run::kGuarded, .body = not_built, .waits_on_user = true},
      {.name = "save_diagnostics", .run = Run::kGuarded, .body = not_built, .waits_on_user = true},

      // Updates.
      {.name = "update_status", .body = not_built},
      {.name = "check_updates", .run = Run::kUnguarded, .body = not_built},
      {.name = "install_update", .run = Run::kOwnThread, .body = not_built},
  };
}

}  // namespace

std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> table = make_table();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  for (const CommandRow& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

Answer run_guarded(const CommandRow& row, CommandContext& context, const Args& args) {
  try {
    return row.body(context, args);
  } catch (...) {
    // A broken invariant, a failed allocation: the page gets an answer and
    // the worker lives on.
  }
  if (row.failure_is_null) return Answer::success(nullptr);
  return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
}

}  // namespace corvessa::desktop
