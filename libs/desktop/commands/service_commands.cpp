/*
 * Answers the pages' commands about the running service, going through the bridge, the settings or
 * the app state and wrapping the outcome in an Answer. Commands for the service are handed over
 * and answered with null, so success does not tell whether the service carried them out.
 * Protection takes a longer way: it is cleaned, saved in the settings and only then sent. Activity
 * and attention are turned into JSON inside the state's with() callback.
 */
#include "desktop/commands/service_commands.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "desktop/bridge/config.h"
#include "desktop/bridge/pump.h"
#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/commands/protection/protection_view.h"
#include "desktop/ports/windows.h"
#include "desktop/settings/settings.h"
#include "desktop/window/main_window.h"

namespace corvessa::desktop::commands {
namespace {

using service::Command;

// Used by the handlers that build the command themselves. The source is the main window whichever
// window called, unlike in send_command.
Answer sent(App& app, Command command) {
  bridge::send_from(app, std::move(command), bridge::CommandSource::kMainWindow);
  return Answer::success(nullptr);
}

// The pages send only these; the rest of the vocabulary is the desktop's own
// (a shutdown would end the service behind the slot's back, a protection
// change would skip the settings and their limits).
bool sent_by_pages(const Command& command) {
  return std::visit(
      []<class T>(const T&) {
        // Decided by type alone: a kind added to Command stays refused until it is listed here.
        return std::is_same_v<T, Command::SyncNow> || std::is_same_v<T, Command::Pause> ||
               std::is_same_v<T, Command::Resume> || std::is_same_v<T, Command::RetryUploads> ||
               std::is_same_v<T, Command::RetryFailedItems> ||
               std::is_same_v<T, Command::ResolveMassChange> ||
               std::is_same_v<T, Command::ResolveUploadGuard>;
      },
      command.variant());
}

}  // namespace

Answer status(CommandContext& context, const Args&) {
  return Answer::success(bridge::status(*context.app).to_json());
}

Answer restart_service(CommandContext& context, const Args&) {
  // How the start went is not part of the answer, which is null either way.
  bridge::start_from_settings(context.app);
  return Answer::success(nullptr);
}

Answer send_command(CommandContext& context, const Args& args) {
  const auto& command = args.get<Command>("command");
  if (!sent_by_pages(command)) {
    // kTags is indexed by the variant's position, so its order must follow the alternatives of
    // Command.
    return Answer::rejection(
        fmt::format("invalid argument command of command send_command: {} is not for the pages",
                    Command::kTags[command.variant().index()]));
  }
  // The comparison is exact and everything but the panel counts as the main window: "pannello "
  // with a blank at the end is logged as the main window.
  const bridge::CommandSource source = context.window == kPanelWindow
                                           ? bridge::CommandSource::kTrayPanel
                                           : bridge::CommandSource::kMainWindow;
  bridge::send_from(*context.app, command, source);
  return Answer::success(nullptr);
}

Answer pending_mass_changes(CommandContext& context, const Args&) {
  return Answer::success(base::json::to_value(bridge::pending_mass_changes(*context.app)));
}

Answer selection_view(CommandContext& context, const Args&) {
  return Answer::success(base::json::to_value(bridge::selection(*context.app)));
}

Answer set_selection(CommandContext& context, const Args& args) {
  // Has its own handler because send_command refuses a SetSelection that comes from a page.
  return sent(*context.app, Command::SetSelection{
                                .online_only = args.get<std::vector<std::string>>("onlineOnly"),
                                .workspaces = args.get<std::map<std::string, bool>>("workspaces"),
                            });
}

Answer set_workspace_selected(CommandContext& context, const Args& args) {
  return sent(*context.app, Command::SetWorkspaceSelected{.id = args.get<std::string>("id"),
                                                          .selected = args.get<bool>("selected")});
}

Answer set_share_selected(CommandContext& context, const Args& args) {
  return sent(*context.app, Command::SetShareSelected{.id = args.get<std::string>("id"),
                                                      .selected = args.get<bool>("selected")});
}

Answer plesk_backup_choice(CommandContext& context, const Args& args) {
  return sent(*context.app, Command::PleskBackupChoice{.keep = args.get<bool>("keep")});
}

Answer set_plesk_backup_selected(CommandContext& context, const Args& args) {
  return sent(*context.app,
              Command::SetPleskBackupSelected{.selected = args.get<bool>("selected")});
}

Answer get_protection(CommandContext& context, const Args&) {
  // Read from the settings and not from the service, so it answers with no service running as
  // well.
  return Answer::success(
      base::json::to_value(protection::view_of(settings::load(*context.app->paths))));
}

Answer set_protection(CommandContext& context, const Args& args) {
  App& app = *context.app;
  // Cleaned and clamped before anything is saved: a threshold of 0 becomes 5, 5000 becomes 500,
  // and the rule "./node_modules/" becomes "node_modules/".
  const std::vector<std::string> exclusions =
      protection::cleaned_exclusions(args.get<std::vector<std::string>>("exclusions"));
  const std::uint64_t threshold =
      protection::clamped_threshold(args.get<std::uint64_t>("deleteThreshold"));
  auto saved = settings::update(*app.paths, [&](settings::Settings& s) {
    s.delete_threshold = threshold;
    s.confirm_deletes = args.get<bool>("confirmDeletes");
    s.exclusions = exclusions;
  });
  // A failed save ends here, before the service hears of the change; otherwise it would run with a
  // protection that the settings do not hold.
  if (!saved) return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
  // Saved: a service that starts later reads it from the settings.
  (void)bridge::send(app, Command::SetProtection{.protection = bridge::protection(*saved)});
  // Loads the settings again, so the page sees the values after cleaning and not the ones it
  // typed. The arguments are passed on only for the signature.
  return get_protection(context, args);
}

Answer open_protection_dialog(CommandContext& context, const Args& args) {
  const auto& screen = args.get<std::string>("screen");
  // Another name is no error: "Mass_change" differs in case, opens nothing and is still answered
  // with null.
  if (screen == "upload_guard" || screen == "mass_change") {
    main_window::navigate(*context.app, screen);
  }
  return Answer::success(nullptr);
}

Answer recent_activity(CommandContext& context, const Args&) {
  return Answer::success(context.app->state.activity.with([](const auto& activity) {
    base::json::Array out;
    // The array is filled within the callback, so no reference to the entries leaves it; no
    // entries give [].
    for (const Logged& entry : activity) out.push_back(entry.to_json());
    return base::json::Value(std::move(out));
  }));
}

Answer attention(CommandContext& context, const Args&) {
  App& app = *context.app;
  // Pruning comes before reading, so the answer holds only the entries that survive it.
  bridge::prune_attention(app);
  return Answer::success(app.state.attention.with([](const auto& attention) {
    base::json::Array out;
    // The key is left out: a page learns the path only if the entry's own JSON carries it.
    for (const auto& [path, entry] : attention) out.push_back(entry.to_json());
    return base::json::Value(std::move(out));
  }));
}

}  // namespace corvessa::desktop::commands
