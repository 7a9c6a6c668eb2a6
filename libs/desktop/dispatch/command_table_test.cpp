/*
 * Checks the real command table row by row and runs run_guarded on bodies that throw or return.
 * The two name sets repeat the table's split between commands answered on the event loop and those
 * sent to another thread, written by hand so that a moved, missing or extra row shows up as a
 * difference. The real bodies are not called here, only checked for presence.
 */
#include "desktop/dispatch/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace corvessa::desktop {
namespace {

using service::ServiceError;

const std::set<std::string_view> kAsync = {
    "check_server",  "login",          "verify_two_factor", "resume_login", "browser_login",
    "legal_pages",   "logout",         "keychain_status",   "keychain_fix", "pick_folder",
    "trash_list",    "trash_restore",  "test_connection",   "save_log",     "save_diagnostics",
    "check_updates", "install_update",
};

const std::set<std::string_view> kSync = {
    "cancel_browser_login",
    "open_legal_page",
    "open_legal_acceptance",
    "open_password_reset",
    "default_folder",
    "check_setup_folder",
    "check_change_folder",
    "finish_setup",
    "change_folder",
    "open_folder",
    "reveal_path",
    "status",
    "restart_service",
    "send_command",
    "pending_mass_changes",
    "selection_view",
    "set_selection",
    "set_workspace_selected",
    "set_share_selected",
    "plesk_backup_choice",
    "set_plesk_backup_selected",
    "get_protection",
    "set_protection",
    "open_protection_dialog",
    "recent_activity",
    "attention",
    "trash_available",
    "open_link",
    "open_guide",
    "open_shared_guide",
    "open_server_page",
    "open_web",
    "open_account_settings",
    "open_web_link",
    "open_web_folder",
    "open_restore_point",
    "open_purchase",
    "open_download_page",
    "account_logo",
    "app_info",
    "set_language",
    "set_theme",
    "set_notifications",
    "set_notify_prefs",
    "snooze_notifications",
    "set_welcome_shown",
    "dismiss_share_review",
    "set_bandwidth",
    "set_proxy",
    "set_proxy_manual",
    "test_notification",
    "quit_app",
    "open_settings",
    "set_autostart",
    "diagnostics",
    "update_status",
};

TEST(CommandTableTest, NamesAndKinds) {
  // A set drops repeated names, so these sizes show that neither list holds one twice.
  ASSERT_EQ(kSync.size(), 56u);
  ASSERT_EQ(kAsync.size(), 17u);
  std::set<std::string_view> sync;
  std::set<std::string_view> async;
  std::set<std::string_view> waits_on_user;
  for (const CommandRow& row : command_table()) {
    EXPECT_NE(row.body, nullptr) << row.name;
    (row.run == Run::kSync ? sync : async).insert(row.name);
    if (row.waits_on_user) {
      // Dispatcher::dispatch reads waits_on_user only in its kGuarded branch, so on another run
      // kind the flag would change nothing.
      EXPECT_EQ(row.run, Run::kGuarded) << row.name;
      waits_on_user.insert(row.name);
    }
    EXPECT_EQ(row.failure_is_null, row.name == "legal_pages") << row.name;
  }
  // 56 sync and 17 other names make 73. The count is needed beside the set comparisons, because
  // two rows with the same name would merge in a set and go unnoticed.
  EXPECT_EQ(command_table().size(), 73u);
  EXPECT_EQ(sync, kSync);
  EXPECT_EQ(async, kAsync);
  // kAsync mixes three run kinds; naming the two singular rows and counting the guarded ones
  // accounts for all 17, as 15 + 1 + 1.
  EXPECT_EQ(find_command(command_table(), "check_updates")->run, Run::kUnguarded);
  EXPECT_EQ(find_command(command_table(), "install_update")->run, Run::kOwnThread);
  EXPECT_EQ(std::ranges::count(command_table(), Run::kGuarded, &CommandRow::run), 15);
  EXPECT_EQ(waits_on_user,
            (std::set<std::string_view>{"browser_login", "keychain_fix", "pick_folder",
                                        "save_diagnostics", "save_log"}));
}

TEST(CommandTableTest, ArgumentKeysAreCamelCase) {
  for (const CommandRow& row : command_table()) {
    for (const ArgSpec& spec : row.args) {
      // Looks only for an underscore: "confirmUnknownOwner" passes and "confirm_unknown_owner"
      // would fail.
      EXPECT_EQ(spec.key.find('_'), std::string::npos) << row.name << " " << spec.key;
    }
  }
}

TEST(CommandTableTest, FindsOnlyExactNames) {
  EXPECT_NE(find_command(command_table(), "status"), nullptr);
  // Each entry differs from "status" by case, a space, or a missing or added character, or is
  // empty. The explicit length 7 keeps the null character in the view; built from the literal
  // alone, the view would end before it and equal "status".
  const std::string_view near_misses[] = {
      "Status", "STATUS", "status ", " status", "statu", "statuss", {"status\0", 7}, "",
  };
  for (std::string_view name : near_misses)
    EXPECT_EQ(find_command(command_table(), name), nullptr) << name;
}

Answer throws(CommandContext&, const Args&) { throw std::logic_error("broken invariant"); }
Answer answers_true(CommandContext&, const Args&) { return Answer::success(true); }

TEST(RunGuardedTest, EscapingExceptionAnswersInternal) {
  // The default context has a null app, which does no harm here since neither body reads it.
  CommandContext context;
  const Args args;
  EXPECT_EQ(run_guarded({.name = "x", .run = Run::kGuarded, .body = throws}, context, args),
            Answer::failure(ServiceError(ServiceError::Kind::kInternal)));
  EXPECT_EQ(
      run_guarded({.name = "x", .run = Run::kGuarded, .body = throws, .failure_is_null = true},
                  context, args),
      Answer::success(nullptr));
  EXPECT_EQ(run_guarded({.name = "x", .run = Run::kGuarded, .body = answers_true}, context, args),
            Answer::success(true));
}

}  // namespace
}  // namespace corvessa::desktop
