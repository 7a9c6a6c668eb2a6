/*
 * Puts planned actions into their order of execution and tells which of them count towards a mass
 * change. `sort_actions` asks each action once for its `sort_key`, made of a phase, a signed depth
 * and a path, and arranges the list by these keys. `mass_category` is independent of that order.
 */
#include "engine/plan/action.h"

#include <algorithm>
#include <numeric>

namespace corvessa::engine::plan {
namespace {

SortKey key(std::uint8_t phase, const platform::RelPath& path, bool deepest_first = false) {
  const auto depth = static_cast<std::int64_t>(path.components().size());
  // Negating the depth puts deeper paths first: "a/b" gives -2 and "a" gives -1.
  return {phase, deepest_first ? -depth : depth, path.as_string()};
}

SortKey bookkeeping() { return {0, 0, std::string()}; }

}  // namespace

SortKey Action::sort_key() const {
  return std::visit(
      [](const auto& a) -> SortKey {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, UpdateBase> || std::is_same_v<T, RebasePosition>) {
          return bookkeeping();
        } else if constexpr (std::is_same_v<T, ForgetBase>) {
          // With a hold, the entry stays in phase 0 but is placed by the held path.
          return a.hold ? key(0, a.hold->path) : bookkeeping();
        } else if constexpr (std::is_same_v<T, ConflictCopy> || std::is_same_v<T, SetReadonly>) {
          return key(1, a.path);
        } else if constexpr (std::is_same_v<T, LocalMove> || std::is_same_v<T, RemoteMove>) {
          // A move is placed by its source, not its destination.
          return key(2, a.from);
        } else if constexpr (std::is_same_v<T, LocalMkdir> || std::is_same_v<T, RemoteMkdir>) {
          return key(3, a.path);
        } else if constexpr (std::is_same_v<T, Download> || std::is_same_v<T, Upload>) {
          return key(4, a.path);
        } else {
          // Reached by every type not named above, the deletions among them; deepest first, so a
          // folder's contents go before the folder.
          return key(5, a.path, /*deepest_first=*/true);
        }
      },
      variant_);
}

std::optional<std::pair<model::MassCategory, protocol::NodeId>> Action::mass_category() const {
  using model::MassCategory;
  if (const auto* trash = get_if<RemoteTrash>()) {
    return std::pair{MassCategory::kDeleteUpload, trash->node};
  }
  if (const auto* del = get_if<LocalDelete>()) {
    return std::pair{MassCategory::kDeleteDownload, del->node};
  }
  if (const auto* rmdir = get_if<LocalRmdir>()) {
    return std::pair{MassCategory::kDeleteDownload, rmdir->node};
  }
  // Only an upload that overwrites an existing node counts; one that creates a file has no
  // category.
  if (const auto* upload = get_if<Upload>(); upload && upload->overwrite) {
    return std::pair{MassCategory::kModifyUpload, upload->overwrite->node};
  }
  // Likewise, a download counts only when it replaces something.
  if (const auto* download = get_if<Download>(); download && download->replace) {
    return std::pair{MassCategory::kModifyDownload, download->node};
  }
  return std::nullopt;
}

void sort_actions(std::vector<Action>& actions) {
  if (actions.size() < 2) return;
  std::vector<SortKey> keys;
  keys.reserve(actions.size());
  for (const Action& action : actions) keys.push_back(action.sort_key());
  // The positions are sorted, not the actions: each action then moves once.
  std::vector<std::size_t> order(actions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so actions with equal keys, such as all plain bookkeeping, keep the order in which
  // they were planned.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Action> sorted;
  sorted.reserve(actions.size());
  for (const std::size_t i : order) sorted.push_back(std::move(actions[i]));
  actions = std::move(sorted);
}

}  // namespace corvessa::engine::plan
