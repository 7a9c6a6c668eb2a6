#include <map>
#include <string>
#include <utility>
#include <vector>

#include "service/fleet/fleet.h"
#include "service/fleet/mass_changes.h"
#include "service/layout/naming.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineState;

// Where one open perimeter sits and how its mass changes are shown.
struct Place {
  engine::exec::Engine* engine = nullptr;
  // Its row, without state and count.
  PerimeterView row;
  // Its folder inside the synchronised folder; none for the personal root,
  // whose paths are shown as they are.
  std::optional<std::string> prefix;
  std::optional<std::string> display_name;
  // Shares and the website backup are read-only: nothing of theirs is shared
  // by the user.
  bool shows_shared_folders = true;
};

// Everything gathered before the snapshot is locked.
struct Gathered {
  std::vector<PerimeterView> rows;
  std::map<std::string, EngineState> states;
  std::vector<MassChangeView> mass_changes;
};

std::string at_place(const Place& place, const std::string& path) {
  return place.prefix ? layout::join_rel(*place.prefix, path) : path;
}

MassChangeView mass_view(const Place& place, engine::exec::MassChangeInfo info) {
  MassChangeView view{.id = mass_change_view_id(place.row.perimeter, info.id),
                      .kind = info.kind,
                      .direction = info.direction,
                      .perimeter = place.row.perimeter,
                      .space = place.display_name,
                      .whole_folder = info.whole_folder};
  for (const std::string& path : info.paths) view.paths.push_back(at_place(place, path));
  if (place.shows_shared_folders) {
    for (const std::string& folder : info.shared_folders) {
      view.shared_folders.push_back(at_place(place, folder));
    }
  }
  return view;
}

void gather(Place place, Gathered& gathered) {
  // A perimeter whose database cannot answer shows nothing pending.
  auto infos = place.engine->pending_mass_changes();
  if (!infos) infos.emplace();
  for (engine::exec::MassChangeInfo& info : *infos) {
    gathered.mass_changes.push_back(mass_view(place, std::move(info)));
  }
  PerimeterView& row = gathered.rows.emplace_back(std::move(place.row));
  row.state = place.engine->state();
  row.pending_mass_changes = infos->size();
  gathered.states.insert_or_assign(row.perimeter, row.state);
}

// The upload guard's holds of the personal root and of every space, folded
// into one summary; none when no engine holds anything.
std::optional<UploadGuardView> upload_guard_summary(
    engine::exec::Engine& main,
    const std::vector<std::pair<engine::exec::Engine*, std::string>>& spaces) {
  std::optional<UploadGuardView> summary;
  auto add = [&](engine::exec::Engine& engine, const std::string& prefix) {
    auto status = engine.upload_guard_status();
    if (!status || !*status) return;
    const engine::exec::UploadGuardInfo& info = **status;
    UploadGuardView& view = summary ? *summary : summary.emplace();
    view.modified += info.modified;
    view.suspicious += info.suspicious;
    view.ransomware += info.ransomware;
    view.encrypted += info.encrypted;
    view.reported = view.reported || info.reported.has_value();
    if (info.restore_point_url) {
      view.restore_point_known = true;
      if (!view.restore_point_url) view.restore_point_url = info.restore_point_url->url;
    }
    for (const std::string& path : info.paths) view.paths.push_back(layout::join_rel(prefix, path));
  };
  add(main, "");
  for (const auto& [engine, prefix] : spaces) add(*engine, prefix);
  return summary;
}

}  // namespace

void Fleet::refresh_shared(bool paused) {
  Gathered gathered;
  gather({.engine = &main, .row = {.perimeter = std::string(kPersonalKey)}}, gathered);

  std::vector<std::pair<engine::exec::Engine*, std::string>> space_prefixes;
  for (auto& [id, space] : spaces) {
    std::string prefix = layout::join_rel(layout.folder_name.value_or(""), space.folder);
    space_prefixes.emplace_back(&space.engine, prefix);
    gather({.engine = &space.engine,
            .row = {.perimeter = "ws:" + id,
                    .workspace_id = id,
                    .name = space.name,
                    .folder = prefix,
                    .role = space.role,
                    .role_label = space.role_label},
            .prefix = prefix,
            .display_name = space.name},
           gathered);
  }
  for (auto& [id, share] : shares) {
    std::string prefix = layout::join_rel(shares_layout.folder_name.value_or(""), share.folder);
    gather({.engine = &share.engine,
            .row = {.perimeter = "sh:" + id, .share_id = id, .name = share.name, .folder = prefix},
            .prefix = prefix,
            .display_name = share.name,
            .shows_shared_folders = false},
           gathered);
  }
  // Without its folder name the copy has no place to be shown at.
  if (plesk && plesk_layout.folder_name) {
    const std::string& folder = *plesk_layout.folder_name;
    gather({.engine = &plesk->engine,
            .row = {.perimeter = "plesk", .name = folder, .folder = folder},
            .prefix = folder,
            .display_name = folder,
            .shows_shared_folders = false},
           gathered);
  }

  shared->update([&](Shared& s) {
    s.states = std::move(gathered.states);
    s.status.paused = paused;
    if (const auto& quota = main.quota()) {
      s.status.quota_used = quota->used;
      s.status.quota_total = quota->unlimited ? std::nullopt : quota->total;
    }
    s.status.perimeters = std::move(gathered.rows);
    // Read under the lock, so that no reader sees the guard's summary apart
    // from the perimeters it belongs to.
    s.status.upload_guard = upload_guard_summary(main, space_prefixes);
    s.mass_changes = std::move(gathered.mass_changes);
    recount_mass_changes(s);
  });

  publish_aggregate(*shared, callback);
  update_ws_view();
  update_shares_view();
  update_plesk_view();
}

}  // namespace corvessa::service::fleet
