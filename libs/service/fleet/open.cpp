/*
 * Builds a Fleet from the saved layouts and the disk, with the personal engine opened and the
 * first-choice hold set. Fleet::open loads the three layouts, which may adopt marked folders found
 * in the root, and enters their names in the reserved registry. The file view and the root rules
 * share that registry and go into the engine together with the sink and the root check. Only then
 * is the Fleet made, its members filled from the parameters and its views updated. A root or
 * database that cannot be opened ends the work with an error.
 */
#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/exclusions.h"
#include "platform/std_fs.h"
#include "protocol/clock.h"
#include "service/fleet/fleet.h"
#include "service/fleet/hidden_dir_fs.h"
#include "service/fleet/mass_changes.h"
#include "service/fleet/protection.h"
#include "service/fleet/reserved_root_rules.h"
#include "service/fleet/root_check.h"
#include "service/fleet/state_db.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

constexpr std::string_view kFirstChoiceFile = "prima-scelta.json";

using logfile::info;

// Layout saves are retried at the next change; the in-memory layout holds.
template <class Layout>
void save_quietly(const Layout& layout, const std::string& state_dir) {
  (void)layout.save(state_dir);
}

layout::SpacesLayout load_spaces(const FleetParams& p) {
  auto spaces = layout::SpacesLayout::load(p.state_dir);
  // Without a recorded name the folder is looked for by its marker, and a hit is saved so that a
  // later start finds it in the layout.
  if (!spaces.folder_name) {
    if (auto found = layout::find_marked_dir(p.root, layout::kSpacesMarker, p.marker)) {
      info(fmt::format("cartella degli spazi riconosciuta: {}", *found));
      spaces.folder_name = std::move(*found);
      if (!spaces.archive_name) spaces.archive_name = p.names.archive_folder;
      save_quietly(spaces, p.state_dir);
    }
  }
  if (spaces.migrate_selection()) {
    info(fmt::format("spazi di lavoro: sincronizzati quelli già sul PC ({})",
                     spaces.selected.size()));
    save_quietly(spaces, p.state_dir);
  }
  return spaces;
}

layout::SharesLayout load_shares(const FleetParams& p) {
  auto shares = layout::SharesLayout::load(p.state_dir);
  if (!shares.folder_name) {
    if (auto found = layout::find_marked_dir(p.root, layout::kSharesMarker, p.marker)) {
      info(fmt::format("cartella delle condivise riconosciuta: {}", *found));
      shares.folder_name = std::move(*found);
      if (!shares.aside_name) shares.aside_name = p.names.shared_aside_folder;
      save_quietly(shares, p.state_dir);
    }
  }
  return shares;
}

layout::PleskLayout load_plesk(const FleetParams& p, const platform::PlatformRules& rules) {
  auto plesk = layout::PleskLayout::load(p.state_dir);
  // Without the second test, a folder awaiting removal could be found by its marker and adopted
  // again.
  if (!plesk.folder_name && !plesk.pending_removal) {
    if (auto found = layout::find_marked_dir(p.root, layout::kPleskMarker, p.marker)) {
      info(fmt::format("cartella Backup Plesk riconosciuta: {}", *found));
      plesk.folder_name = std::move(*found);
      save_quietly(plesk, p.state_dir);
    }
  }
  if (auto line = plesk.migrate_version()) {
    info(*line);
    save_quietly(plesk, p.state_dir);
  }
  // From here on the archive name must be set: register_reserved and Fleet::open dereference it
  // without a test.
  if (!plesk.archive_name) {
    plesk.archive_name =
        layout::choose_free_name(rules, p.root, p.names.archive_folder, p.names.app_label);
    save_quietly(plesk, p.state_dir);
  }
  return plesk;
}

void register_reserved(ReservedNames& reserved, const layout::SpacesLayout& spaces,
                       const layout::SharesLayout& shares, const layout::PleskLayout& plesk) {
  // A folder awaiting removal stays reserved, or the root listing would show it as a personal
  // folder.
  if (auto folder = plesk.folder_name ? plesk.folder_name : plesk.pending_removal) {
    set_reserved(reserved, "plesk", *folder);
  }
  if (plesk.aside_name) set_reserved(reserved, "plesk_aside", *plesk.aside_name);
  set_reserved(reserved, "plesk_archive", *plesk.archive_name);
  if (spaces.folder_name) set_reserved(reserved, "workspaces", *spaces.folder_name);
  if (shares.folder_name) set_reserved(reserved, "shared", *shares.folder_name);
}

// The data directory holds the account folders in "stati".
std::string first_choice_path(const std::string& state_dir) {
  // "/d/stati/a" leads to "/d/stati" and then "/d". A relative "stati/a" ends in an empty path,
  // and the empty name returned for it means no first-choice file.
  const auto data_dir = std::filesystem::path(state_dir).parent_path().parent_path();
  if (data_dir.empty()) return {};
  return (data_dir / kFirstChoiceFile).string();
}

// Holds downloads back until the user's first choice of folders, but only
// for a personal perimeter that never synchronised anything.
bool first_choice_pending(engine::exec::Engine& engine, const std::string& file) {
  if (file.empty()) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  // A failed query counts like an engine that is not fresh: no hold, and the file is deleted below
  // so later starts do not ask again.
  if (auto fresh = engine.is_fresh(); fresh && *fresh) {
    info("prima scelta delle cartelle: niente sul PC finché l'utente non sceglie");
    return true;
  }
  std::filesystem::remove(file, error);
  return false;
}

}  // namespace

std::expected<Fleet, ServiceError> Fleet::open(FleetParams params) {
  auto rules = std::make_shared<const platform::StandardRules>(platform::PlatformProfile::kLinux);
  auto spaces = load_spaces(params);
  auto shares = load_shares(params);
  auto plesk = load_plesk(params, *rules);

  // One registry is shared by the file view, the root rules and the fleet, so a name entered later
  // is there for all three.
  auto reserved = std::make_shared<ReservedNames>();
  // Filled before the engine gets its file view, so not even its first listing shows a special
  // folder already known.
  register_reserved(*reserved, spaces, shares, plesk);

  auto std_fs = platform::StdFs::open(params.root);
  if (!std_fs) return std::unexpected(ServiceError(ServiceError::Kind::kLocalFolder));
  // Set before the move below, as HiddenDirFs offers no way to set it; the folder is the Plesk
  // layout's archive, inside the root.
  std_fs->set_aside_dir((std::filesystem::path(params.root) / *plesk.archive_name).string());
  auto fs = std::make_unique<HiddenDirFs>(std::move(*std_fs), rules, reserved);
  // The check is built from the view the engine will own. Moving the unique_ptr later does not
  // move the object, so a reference to *fs stays valid while the engine keeps it.
  engine::exec::RootCheck root_check = following_personal_root_check(
      params.marker, *fs, OwedMarker{.state_dir = params.state_dir, .owed = params.marker_owed});
  auto root_rules = std::make_shared<const ReservedRootRules>(rules, reserved);

  auto cross = std::make_shared<CrossRegistry>();
  auto sink = make_sink(SinkPlace{.key = std::string(kPersonalKey), .local_root = params.root},
                        params.shared, params.callback);

  // Has to come before Engine::open, which opens the same database file.
  recover_damaged_db(params.db_path);
  auto main = engine::exec::Engine::open(params.db_path,
                                         {.fs = std::move(fs),
                                          .rules = std::move(root_rules),
                                          .api = params.client,
                                          .clock = std::make_shared<protocol::SystemClock>(),
                                          .sink = std::move(sink),
                                          .root_check = std::move(root_check)},
                                         params.config);
  if (!main) return std::unexpected(ServiceError(ServiceError::Kind::kInternal));

  // Confirmation stays on until the account kind is known.
  main->set_protection(engine::exec::MassProtection{.delete_threshold = clamp_delete_threshold(
                                                        params.protection.delete_threshold),
                                                    .burst_gap_ms = kBurstGapMs,
                                                    .confirm_deletes = true},
                       true, engine::Exclusions(params.protection.exclusions));
  main->set_cross_perimeter(engine::exec::CrossRegistration{std::string(kPersonalKey), cross});

  Fleet fleet(std::move(*main));
  fleet.databases.claim(params.db_path);
  fleet.first_choice_file = first_choice_path(params.state_dir);
  fleet.first_choice = first_choice_pending(fleet.main, fleet.first_choice_file);
  // Set from the flag either way and before the Fleet is returned, so no caller can start a cycle
  // without the hold.
  fleet.main.set_first_choice_hold(fleet.first_choice);
  params.shared->update([&](Shared& s) { s.status.first_choice = fleet.first_choice; });
  (void)fleet.main.force_remote_snapshot();

  // The parameters are given away only from here on; a step that still reads them belongs above
  // this line.
  fleet.config = std::move(params.config);
  fleet.client = std::move(params.client);
  fleet.server = std::move(params.server);
  fleet.root = std::move(params.root);
  fleet.state_dir = std::move(params.state_dir);
  fleet.names = std::move(params.names);
  fleet.marker = std::move(params.marker);
  fleet.layout = std::move(spaces);
  fleet.shares_layout = std::move(shares);
  fleet.plesk_layout = std::move(plesk);
  fleet.protection = std::move(params.protection);
  fleet.rules = std::move(rules);
  fleet.reserved = std::move(reserved);
  fleet.cross = std::move(cross);
  fleet.shared = std::move(params.shared);
  fleet.callback = std::move(params.callback);
  // These take no arguments, so the layouts and the shared state must already be in the fleet.
  fleet.update_ws_view();
  fleet.update_shares_view();
  fleet.update_plesk_view();
  fleet.update_selection_view();
  return fleet;
}

}  // namespace corvessa::service::fleet
