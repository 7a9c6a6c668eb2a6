/*
 * Handles the synchronised folder from proposal to adoption. The first setup consumes the pending
 * sign-in held in the app state, while a later change works from the account in the saved
 * settings. Both bring the path into one form, check it, create the folder where that is allowed,
 * save it and only then start the service, which reads those settings. The check commands apply
 * the same rules without adopting anything, and the adopting commands check again for themselves.
 * Opening and revealing report trouble through notifications, not through their answers.
 */
#include "desktop/commands/folder.h"

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "base/json/value.h"
#include "desktop/bridge/pump.h"
#include "desktop/bridge/start.h"
#include "desktop/commands/autostart.h"
#include "desktop/commands/folders/file_address.h"
#include "desktop/commands/folders/proposal.h"
#include "desktop/commands/folders/reveal_target.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "desktop/text/ui_text.h"
#include "service/account/binding.h"
#include "service/account/folder_checks.h"
#include "service/account/state_dir.h"

namespace corvessa::desktop::commands {
namespace {

namespace fs = std::filesystem;
using service::ServiceError;
using Kind = ServiceError::Kind;

Answer failure(Kind kind) { return Answer::failure(ServiceError(kind)); }

// Hands out a copy, so a caller can go on using the login after finish_setup has reset the shared
// one.
std::optional<PendingLogin> pending_login(App& app) {
  return app.state.pending_login.with([](auto& pending) { return pending; });
}

std::optional<std::string> text_of(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return path->string();
}

// A folder that does not exist yet, or cannot be examined, is free to propose.
bool proposable(App& app, const PendingLogin& login, const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  // The order matters: the account's rules are asked only about something that exists and could be
  // examined.
  return error || !fs::exists(status) ||
         login_folder_check(app, login.server_url, login.email, folder).has_value();
}

// Creates a new folder with its parents. A missing folder this account
// synchronised before stays missing, for the start to report: it is more
// likely an unmounted disk than a deleted folder, and an empty one in its
// place would read as every file deleted.
std::expected<void, ServiceError> create_folder(App& app, std::string_view server_url,
                                                std::string_view email, const fs::path& folder) {
  std::error_code error;
  // An error here reads as "not a directory" and falls through to the steps below, where creation
  // reports it if it persists.
  if (fs::is_directory(folder, error)) return {};
  const std::optional<fs::path> data_dir = app.paths->data_dir();
  // The lookup is by server, e-mail and folder together, so another account's history with the
  // same path does not stop the creation.
  if (data_dir && service::account::state_exists(
                      data_dir->string(),
                      service::account::Binding::normalised(server_url, email, folder.string()))) {
    return {};
  }
  // create_directories also returns false when there was nothing to create, so only the error code
  // tells a failure.
  fs::create_directories(folder, error);
  if (error) return std::unexpected(ServiceError(Kind::kLocalFolder));
  return {};
}

// The folder a command received, in the one form that every check sees,
// the settings keep and the service synchronises: no ".", ".." or doubled and
// trailing separators, links resolved as far as it exists. A relative path
// stays as given, for the checks to refuse.
fs::path folder_arg(const Args& args) {
  // For example, "/Nuova/parte/../" below the home folder becomes "/Nuova" there, and "parte" is
  // never created.
  const auto& given = args.get<fs::path>("localRoot");
  if (!given.is_absolute()) return given;
  return service::account::normalised_folder(given.string());
}

// The account a change of folder is for.
std::optional<settings::Settings> signed_in(App& app) {
  settings::Settings current = settings::load(*app.paths);
  // Callers dereference both fields without looking, so an account missing either one counts as
  // not signed in. A missing folder does not matter here.
  if (!current.server_url || !current.email) return std::nullopt;
  return current;
}

// The pending account, once `folder` suits it.
std::expected<PendingLogin, ServiceError> setup_folder_checked(App& app, const fs::path& folder) {
  // The login is looked for first, so without one even "/" answers that a login is required.
  // Nothing is changed here: the shared login stays pending until finish_setup takes it.
  std::optional<PendingLogin> login = pending_login(app);
  if (!login) return std::unexpected(ServiceError(Kind::kLoginRequired));
  if (auto valid = validate_folder(app, folder); !valid) return std::unexpected(valid.error());
  if (auto free = login_folder_check(app, login->server_url, login->email, folder); !free) {
    return std::unexpected(free.error());
  }
  return *std::move(login);
}

}  // namespace

std::expected<void, ServiceError> validate_folder(App& app, const fs::path& folder) {
  // A directory the platform cannot name is left out of the list, and the other one is still
  // protected.
  std::vector<std::string> own;
  for (const auto& dir : {app.paths->data_dir(), app.paths->config_dir()}) {
    if (dir) own.push_back(dir->string());
  }
  return service::account::validate_local_root(folder.string(), text_of(app.paths->home()), own);
}

std::expected<void, ServiceError> login_folder_check(App& app, std::string_view server_url,
                                                     std::string_view email,
                                                     const fs::path& folder) {
  const std::optional<fs::path> data_dir = app.paths->data_dir();
  // The ownership records lie in the data directory; without it the question cannot be answered,
  // so the folder is not accepted.
  if (!data_dir) return std::unexpected(ServiceError(Kind::kInternal));
  return service::account::check_login_folder(data_dir->string(), server_url, email,
                                              folder.string());
}

void open_folder_impl(App& app) {
  const std::optional<std::string> root = settings::load(*app.paths).local_root;
  // With no folder configured the opener is not called, and the user sees the same notification as
  // when opening fails.
  if (!root || !app.opener->open(*root)) notify::show_answer(app, "notification.folder_failed");
}

Answer default_folder(CommandContext& context, const Args&) {
  App& app = *context.app;
  const ui_text::Lang lang = ui_text::lang_from_setting(settings::load(*app.paths).language);
  const std::optional<fs::path> home = app.paths->home();
  if (!home) return Answer::success(nullptr);
  const std::string name = ui_text::tr(lang, "setup.default_folder_name");
  const fs::path base = *home / name;

  const std::optional<PendingLogin> login = pending_login(app);
  // Ownership cannot be judged without an account, so the plain name is proposed even if that
  // folder is in use.
  if (!login) return Answer::success(base.string());
  for (const fs::path& candidate : folders::proposals(*home, name, login->email)) {
    if (proposable(app, *login, candidate)) return Answer::success(candidate.string());
  }
  // Every candidate was taken. The plain name is still offered, and the setup check will refuse it
  // if it is unsuitable.
  return Answer::success(base.string());
}

Answer check_setup_folder(CommandContext& context, const Args& args) {
  auto login = setup_folder_checked(*context.app, folder_arg(args));
  if (!login) return Answer::failure(login.error());
  return Answer::success(true);
}

Answer check_change_folder(CommandContext& context, const Args& args) {
  App& app = *context.app;
  const fs::path folder = folder_arg(args);
  const std::optional<settings::Settings> account = signed_in(app);
  if (!account) return failure(Kind::kLoginRequired);
  if (auto valid = validate_folder(app, folder); !valid) return Answer::failure(valid.error());
  const std::optional<fs::path> data_dir = app.paths->data_dir();
  if (!data_dir) return failure(Kind::kInternal);
  auto owner = service::account::check_folder(data_dir->string(), *account->server_url,
                                              *account->email, folder.string());
  if (!owner) return Answer::failure(owner.error());
  // True means the folder can be taken at once; false is no error, but tells the caller that
  // change_folder will need confirmUnknownOwner.
  return Answer::success(*owner == service::account::FolderConfirmation::kNotNeeded);
}

namespace {

// The chooser opens where the user's folder is, or at home for a first one,
// never on an empty list of recent files.
Dialogs::FolderRequest folder_request(App& app) {
  const settings::Settings saved = settings::load(*app.paths);
  Dialogs::FolderRequest request{
      .title = ui_text::tr(ui_text::lang_from_setting(saved.language), "setup.folder_title")};
  std::error_code error;
  // A saved folder that is gone, as on an unmounted disk, falls back to the home folder.
  if (saved.local_root && fs::is_directory(*saved.local_root, error)) {
    request.start = *saved.local_root;
  } else if (const std::optional<fs::path> home = app.paths->home()) {
    request.start = *home;
  }
  return request;
}

}  // namespace

Answer pick_folder(CommandContext& context, const Args&) {
  const std::optional<std::string> address =
      context.app->dialogs->pick_folder(folder_request(*context.app));
  // A cancelled dialog and an address that is not a local path both answer null, so the caller
  // cannot tell them apart.
  if (!address) return Answer::success(nullptr);
  const std::optional<fs::path> folder = folders::local_path(*address);
  if (!folder) return Answer::success(nullptr);
  return Answer::success(folder->string());
}

Answer finish_setup(CommandContext& context, const Args& args) {
  App& app = *context.app;
  const fs::path folder = folder_arg(args);
  const auto login = setup_folder_checked(app, folder);
  if (!login) return Answer::failure(login.error());
  // The login is taken after the checks and before the disk is touched. A refused folder can be
  // corrected with the same sign-in, but a failure from here on needs a new one.
  app.state.pending_login.with([](auto& pending) { pending.reset(); });

  if (auto created = create_folder(app, login->server_url, login->email, folder); !created) {
    return Answer::failure(created.error());
  }
  auto saved = settings::update(*app.paths, [&](settings::Settings& s) {
    s.server_url = login->server_url;
    s.last_server_url = login->server_url;
    s.email = login->email;
    s.local_root = folder.string();
    s.wiped.reset();
    // This tests for an absent value, not for false: absent becomes false, and a stored true stays
    // true.
    if (!s.welcome_shown) s.welcome_shown = false;
  });
  if (!saved) return failure(Kind::kInternal);

  // A null or absent argument gives no pointer, and autostart then stays as it was.
  if (const bool* autostart = args.find<bool>("autostart")) set_autostart_impl(app, *autostart);
  if (const std::optional<fs::path> data_dir = app.paths->data_dir()) {
    // The request has to be in place before the start below, so that the service finds it when it
    // comes up.
    service::account::request_first_choice(data_dir->string());
  }
  bridge::start_from_settings(context.app);
  return Answer::success(nullptr);
}

Answer change_folder(CommandContext& context, const Args& args) {
  App& app = *context.app;
  const fs::path folder = folder_arg(args);
  const bool* confirmed = args.find<bool>("confirmUnknownOwner");
  // The folder is judged before the account here, so with nobody signed in a bad path answers
  // local_folder, where check_change_folder answers login_required.
  if (auto valid = validate_folder(app, folder); !valid) return Answer::failure(valid.error());
  const std::optional<settings::Settings> account = signed_in(app);
  if (!account) return failure(Kind::kLoginRequired);
  const std::optional<fs::path> data_dir = app.paths->data_dir();
  if (!data_dir) return failure(Kind::kInternal);
  // Comes before the folder is created or saved, so a refusal leaves the old folder configured. An
  // absent or null confirmation counts as no.
  auto chosen =
      service::account::choose_folder(data_dir->string(), *account->server_url, *account->email,
                                      folder.string(), confirmed != nullptr && *confirmed);
  if (!chosen) return Answer::failure(chosen.error());

  if (auto created = create_folder(app, *account->server_url, *account->email, folder); !created) {
    return Answer::failure(created.error());
  }
  auto saved =
      settings::update(*app.paths, [&](settings::Settings& s) { s.local_root = folder.string(); });
  if (!saved) return failure(Kind::kInternal);
  // Emptied before the new start, so that entries of the new run are not lost with the old ones.
  bridge::clear_activity(app);
  bridge::start_from_settings(context.app);
  return Answer::success(nullptr);
}

Answer open_folder(CommandContext& context, const Args&) {
  open_folder_impl(*context.app);
  return Answer::success(nullptr);
}

Answer reveal_path(CommandContext& context, const Args& args) {
  App& app = *context.app;
  const std::optional<std::string> root = settings::load(*app.paths).local_root;
  // Without a configured folder there is nothing to measure the path against, so it counts as
  // refused.
  const folders::RevealTarget target =
      root ? folders::reveal_target(*root, args.get<std::string>("path")) : folders::Refused{};
  if (const auto* item = std::get_if<folders::RevealItem>(&target)) {
    if (!app.opener->reveal(item->item)) notify::show_answer(app, "notification.folder_failed");
  } else if (const auto* folder = std::get_if<folders::OpenFolder>(&target)) {
    if (!app.opener->open(folder->folder.string())) {
      notify::show_answer(app, "notification.folder_failed");
    }
  } else {
    notify::show_answer(app, "notification.reveal_refused");
  }
  return Answer::success(nullptr);
}

}  // namespace corvessa::desktop::commands
