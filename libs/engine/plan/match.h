#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "engine/model/base_row.h"
#include "engine/scan.h"
#include "platform/relpath.h"
#include "platform/rules.h"
#include "protocol/ids.h"

// Which item of the local scan is the local copy of which known node.
namespace corvessa::engine::plan {

// Base paths already computed, none included: `base_path_memo` fills it.
using BasePathMemo = std::map<protocol::NodeId, std::optional<platform::RelPath>>;

// Where the base table puts the node locally: its parents' local names from
// the root down. None for a node without base row, or whose parent chain is
// broken or loops. Walks iteratively, so a deep chain needs no deep stack.
std::optional<platform::RelPath> base_path_memo(const model::BaseMap& base,
                                                const protocol::NodeId& node,
                                                const protocol::NodeId& root, BasePathMemo& memo);

// Per local scan item, the node it belongs to: first by file identity (a
// file only while its size and modification time are those recorded, an
// identity several items share never), then by the path base records. A
// node gets at most one item and the node with the smaller id wins.
std::vector<std::optional<protocol::NodeId>> match_items(const model::BaseMap& base,
                                                         const scan::LocalScan& scan,
                                                         const platform::PlatformRules& rules,
                                                         const protocol::NodeId& root);

// No node for an item.
inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// The same as positions in the base map's order, kNoMatch for none; `rows`
// are the base map's rows in its order.
std::vector<std::size_t> match_positions(const model::BaseMap& base,
                                         std::span<const model::BaseRow* const> rows,
                                         const scan::LocalScan& scan,
                                         const platform::PlatformRules& rules,
                                         const protocol::NodeId& root);

// Whether a local item is of the node kind.
bool same_kind(protocol::NodeKind kind, platform::FsKind local);

}  // namespace corvessa::engine::plan
