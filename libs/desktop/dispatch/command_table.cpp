/*
 * Holds the fixed list of commands the pages can call, plus the two steps the dispatcher needs
 * around it: finding a row by name and running a body behind a catch-all. Dispatcher::dispatch
 * looks the name up, decodes the arguments against the row's specs, then lets the row's run kind
 * choose the thread. The rows are plain data built once, so a pointer to one can travel to a
 * worker. Guarded rows go through run_guarded there; the other kinds call the body directly, so an
 * exception leaving one of those is not caught here.
 */
#include "desktop/dispatch/command_table.h"

#include <utility>

#include "desktop/commands/account.h"
#include "desktop/commands/autostart.h"
#include "desktop/commands/diagnostics.h"
#include "desktop/commands/folder.h"
#include "desktop/commands/preferences.h"
#include "desktop/commands/service_commands.h"
#include "desktop/commands/signin.h"
#include "desktop/commands/site.h"
#include "desktop/commands/trash.h"
#include "desktop/commands/updates.h"
#include "service/service_error.h"

namespace corvessa::desktop {
namespace {

using enum ArgType;

// Builds the spec of a required argument: when a call omits the key, decode_args reports an error
// and the body never runs.
ArgSpec arg(std::string key, ArgType type) { return {std::move(key), type}; }
// The third field marks the spec optional, so a call may leave the key out or send null and still
// reach the body, which then has to cope with the absent value.
ArgSpec optional_arg(std::string key, ArgType type) { return {std::move(key), type, true}; }

// A row that names no run kind gets kSync, so its body holds the event-loop thread until it
// returns; a body that can block for long needs kGuarded. waits_on_user picks the worker lane and
// is read for guarded rows alone: pick_folder, with the flag, goes to user_waits_, while
// trash_list, without it, goes to workers_. Adding, removing or moving a command also means
// changing the name sets and counts in command_table_test.cpp.
std::vector<CommandRow> make_table() {
  // Designated initializers must follow the order in which CommandRow declares its fields, so
  // .waits_on_user and .failure_is_null come after .body. The names are views onto string
  // literals, which live as long as the program, so they stay valid when the rows are copied into
  // the vector.
  return {
      // Sign-in.
      {.name = "check_server",
       .args = {arg("url", kString)},
       .run = Run::kGuarded,
       .body = commands::check_server},
      {.name = "login",
       .args = {arg("url", kString), arg("email", kString), arg("password", kString)},
       .run = Run::kGuarded,
       .body = commands::login},
      {.name = "verify_two_factor",
       .args = {arg("url", kString), arg("email", kString), arg("challengeId", kString),
                arg("method", kTwoFactorMethod), arg("code", kString)},
       .run = Run::kGuarded,
       .body = commands::verify_two_factor},
      {.name = "resume_login",
       .args = {arg("url", kString), arg("email", kString)},
       .run = Run::kGuarded,
       .body = commands::resume_login},
      {.name = "browser_login",
       .args = {arg("url", kString)},
       .run = Run::kGuarded,
       .body = commands::browser_login,
       .waits_on_user = true},
      {.name = "cancel_browser_login", .body = commands::cancel_browser_login},

      // Legal pages, sign-out and keyring.
      {.name = "legal_pages",
       .args = {optional_arg("server", kString)},
       .run = Run::kGuarded,
       .body = commands::legal_pages,
       .failure_is_null = true},
      {.name = "open_legal_page", .args = {arg("url", kString)}, .body = commands::open_legal_page},
      {.name = "open_legal_acceptance",
       .args = {optional_arg("server", kString), optional_arg("url", kString)},
       .body = commands::open_legal_acceptance},
      {.name = "logout", .run = Run::kGuarded, .body = commands::logout},
      {.name = "keychain_status", .run = Run::kGuarded, .body = commands::keychain_status},
      {.name = "keychain_fix",
       .args = {arg("action", kString)},
       .run = Run::kGuarded,
       .body = commands::keychain_fix,
       .waits_on_user = true},
      {.name = "open_password_reset", .body = commands::open_password_reset},

      // Setup folder.
      {.name = "default_folder", .body = commands::default_folder},
      {.name = "check_setup_folder",
       .args = {arg("localRoot", kPath)},
       .body = commands::check_setup_folder},
      {.name = "check_change_folder",
       .args = {arg("localRoot", kPath)},
       .body = commands::check_change_folder},
      {.name = "pick_folder",
       .run = Run::kGuarded,
       .body = commands::pick_folder,
       .waits_on_user = true},
      {.name = "finish_setup",
       .args = {arg("localRoot", kPath), optional_arg("autostart", kBool),
                optional_arg("confirmUnknownOwner", kBool)},
       .body = commands::finish_setup},
      {.name = "change_folder",
       .args = {arg("localRoot", kPath), optional_arg("confirmUnknownOwner", kBool)},
       .body = commands::change_folder},
      {.name = "open_folder", .body = commands::open_folder},
      {.name = "reveal_path", .args = {arg("path", kString)}, .body = commands::reveal_path},

      // Service, selection, protection and activity.
      {.name = "status", .body = commands::status},
      {.name = "restart_service", .body = commands::restart_service},
      {.name = "send_command", .args = {arg("command", kCommand)}, .body = commands::send_command},
      {.name = "pending_mass_changes", .body = commands::pending_mass_changes},
      {.name = "selection_view", .body = commands::selection_view},
      {.name = "set_selection",
       .args = {arg("onlineOnly", kStringList), arg("workspaces", kBoolMap)},
       .body = commands::set_selection},
      {.name = "set_workspace_selected",
       .args = {arg("id", kString), arg("selected", kBool)},
       .body = commands::set_workspace_selected},
      {.name = "set_share_selected",
       .args = {arg("id", kString), arg("selected", kBool)},
       .body = commands::set_share_selected},
      {.name = "plesk_backup_choice",
       .args = {arg("keep", kBool)},
       .body = commands::plesk_backup_choice},
      {.name = "set_plesk_backup_selected",
       .args = {arg("selected", kBool)},
       .body = commands::set_plesk_backup_selected},
      {.name = "get_protection", .body = commands::get_protection},
      {.name = "set_protection",
       .args = {arg("deleteThreshold", kSize), arg("confirmDeletes", kBool),
                arg("exclusions", kStringList)},
       .body = commands::set_protection},
      {.name = "open_protection_dialog",
       .args = {arg("screen", kString)},
       .body = commands::open_protection_dialog},
      {.name = "recent_activity", .body = commands::recent_activity},
      {.name = "attention", .body = commands::attention},

      // Trash.
      {.name = "trash_available",
       .args = {optional_arg("workspace", kString)},
       .body = commands::trash_available},
      {.name = "trash_list",
       .args = {optional_arg("cursor", kString), optional_arg("workspace", kString)},
       .run = Run::kGuarded,
       .body = commands::trash_list},
      {.name = "trash_restore",
       .args = {arg("ids", kStringList), optional_arg("workspace", kString)},
       .run = Run::kGuarded,
       .body = commands::trash_restore},

      // Links and web site.
      {.name = "open_link", .args = {arg("url", kString)}, .body = commands::open_link},
      {.name = "open_guide",
       .args = {optional_arg("server", kString)},
       .body = commands::open_guide},
      {.name = "open_shared_guide", .body = commands::open_shared_guide},
      {.name = "open_server_page",
       .args = {arg("page", kString)},
       .body = commands::open_server_page},
      {.name = "open_web", .body = commands::open_web},
      {.name = "open_account_settings", .body = commands::open_account_settings},
      {.name = "open_web_link",
       .args = {arg("kind", kWebLinkKind)},
       .body = commands::open_web_link},
      {.name = "open_web_folder",
       .args = {optional_arg("parentId", kString), optional_arg("webUrl", kString)},
       .body = commands::open_web_folder},
      {.name = "open_restore_point", .body = commands::open_restore_point},
      {.name = "open_purchase", .body = commands::open_purchase},
      {.name = "open_download_page", .body = commands::open_download_page},
      {.name = "account_logo",
       .args = {optional_arg("dark", kBool)},
       .body = commands::account_logo},

      // Application info and preferences.
      {.name = "app_info", .body = commands::app_info},
      {.name = "set_language", .args = {arg("language", kString)}, .body = commands::set_language},
      {.name = "set_theme", .args = {arg("theme", kString)}, .body = commands::set_theme},
      {.name = "set_notifications",
       .args = {arg("enabled", kBool)},
       .body = commands::set_notifications},
      {.name = "set_notify_prefs",
       .args = {arg("shares", kBool), arg("revoked", kBool), arg("conflicts", kBool),
                arg("errors", kBool)},
       .body = commands::set_notify_prefs},
      {.name = "snooze_notifications",
       .args = {optional_arg("untilMs", kI64)},
       .body = commands::snooze_notifications},
      {.name = "set_welcome_shown",
       .args = {arg("shown", kBool)},
       .body = commands::set_welcome_shown},
      {.name = "dismiss_share_review", .body = commands::dismiss_share_review},
      {.name = "set_bandwidth",
       .args = {arg("upKbps", kU64), arg("downKbps", kU64)},
       .body = commands::set_bandwidth},
      {.name = "set_proxy",
       .args = {arg("mode", kString), optional_arg("url", kString)},
       .body = commands::set_proxy},
      {.name = "set_proxy_manual",
       .args = {arg("host", kString), arg("port", kU16), optional_arg("user", kString),
                optional_arg("password", kString)},
       .body = commands::set_proxy_manual},
      {.name = "test_connection", .run = Run::kGuarded, .body = commands::test_connection},
      {.name = "test_notification", .body = commands::test_notification},
      {.name = "quit_app", .body = commands::quit_app},
      {.name = "open_settings", .body = commands::open_settings},

      // Autostart.
      {.name = "set_autostart", .args = {arg("enabled", kBool)}, .body = commands::set_autostart},

      // Diagnostics and log.
      {.name = "diagnostics", .body = commands::diagnostics},
      {.name = "save_log", .run = Run::kGuarded, .body = commands::save_log, .waits_on_user = true},
      {.name = "save_diagnostics",
       .run = Run::kGuarded,
       .body = commands::save_diagnostics,
       .waits_on_user = true},

      // Updates.
      {.name = "update_status", .body = commands::update_status},
      {.name = "check_updates", .run = Run::kUnguarded, .body = commands::check_updates},
      {.name = "install_update", .run = Run::kOwnThread, .body = commands::install_update},
  };
}

}  // namespace

// Callers may keep the span, and pointers to its rows, without owning anything, because the vector
// lives until static objects are destroyed. The Dispatcher does both: it stores the span and
// captures row pointers in its jobs.
std::span<const CommandRow> command_table() {
  // Built at the first call, and only once even when several threads arrive together. Nothing
  // alters the vector afterwards, so the event loop and the workers can read it without a lock.
  static const std::vector<CommandRow> table = make_table();
  return table;
}

// Scans the rows in order, so the first match would win if two rows shared a name. The result
// points into the caller's table and is no copy: that table must stay alive and unmoved for as
// long as the pointer is used, which for an asynchronous command is until its job has ended.
const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name) {
  for (const CommandRow& row : table) {
    // string_view equality compares lengths and characters, with no case folding, no trimming and
    // no stop at a null character, so "Status", "status " and the seven-character "status\0" all
    // miss the row "status".
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The body receives context and args by reference, so the caller keeps both alive for the whole
// call; in the dispatcher the submitted job owns them. An answer comes back on either path, so the
// job has something to pass to reply.answer even when the body threw.
Answer run_guarded(const CommandRow& row, CommandContext& context, const Args& args) {
  try {
    // A returned answer passes through unchanged, failures included. failure_is_null is not
    // consulted here, so a body with that flag has to turn the failures it detects into null
    // itself.
    return row.body(context, args);
  } catch (...) {
    // A broken invariant, a failed allocation: the page gets an answer and
    // the worker lives on.
  }
  // Reached only after an exception was caught. For legal_pages, whose row sets the flag, the page
  // then gets a success holding null; a throw out of login, whose row leaves it off, gives the
  // internal error instead.
  if (row.failure_is_null) return Answer::success(nullptr);
  return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
}

}  // namespace corvessa::desktop
