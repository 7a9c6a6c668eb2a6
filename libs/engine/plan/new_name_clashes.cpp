/*
 * Finds, for new items in chosen folders, the earliest listed child whose name clashes with each.
 * Items are added in ascending order, then index() builds a sorted folder list and one
 * open-addressed hash table over all of them. A caller probes that table with each child, reports
 * confirmed matches through clash() and closes the folder with answered(). Until then
 * first_clash() gives nothing for its items.
 */
#include "engine/plan/new_name_clashes.h"

#include <algorithm>

namespace corvessa::engine::plan {
namespace {

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

}  // namespace

void NewNameClashes::add(Slot folder, std::size_t item, const KeyHashes& hashes) {
  queries_.push_back(Query{.item = static_cast<std::uint32_t>(item), .folder = folder});
  hashes_.push_back(hashes);
}

void NewNameClashes::index() {
  for (const Query& query : queries_) folders_.emplace_back(query.folder, false);
  std::ranges::sort(folders_);
  folders_.erase(std::ranges::unique(folders_).begin(), folders_.end());

  std::size_t entries = 0;
  // An item whose two hashes agree takes one entry, otherwise two. The table stays at most half
  // full: 9 entries need 18 places, so 16 doubles to 32. The empty places left over are what end
  // the loops in insert() and find().
  for (const KeyHashes& hashes : hashes_) entries += hashes.local == hashes.server ? 1 : 2;
  std::size_t capacity = 16;
  while (capacity < 2 * entries) capacity *= 2;
  table_.assign(capacity, Entry{0, kEmpty});
  mask_ = capacity - 1;
  for (std::uint32_t q = 0; q < queries_.size(); ++q) {
    insert(in_folder(queries_[q].folder, hashes_[q].server), q);
    if (hashes_[q].local != hashes_[q].server) {
      insert(in_folder(queries_[q].folder, hashes_[q].local), q);
    }
  }
  hashes_ = {};
}

bool NewNameClashes::asks_in(Slot folder) const {
  return std::ranges::binary_search(folders_, folder, {}, &std::pair<Slot, bool>::first);
}

void NewNameClashes::clash(std::uint32_t query, std::uint32_t position, Slot child) {
  Query& q = queries_[query];
  // Keeps the smallest position whatever the order of the reports; the initial kEmpty loses to any
  // real one.
  if (position < q.position) {
    q.position = position;
    q.child = child;
  }
}

void NewNameClashes::answered(Slot folder) {
  const auto at = std::ranges::lower_bound(folders_, folder, {}, &std::pair<Slot, bool>::first);
  if (at != folders_.end() && at->first == folder) at->second = true;
}

std::optional<Slot> NewNameClashes::first_clash(std::size_t item) const {
  const auto query = std::ranges::lower_bound(queries_, item, {}, &Query::item);
  if (query == queries_.end() || query->item != item) return std::nullopt;
  const auto folder =
      std::ranges::lower_bound(folders_, query->folder, {}, &std::pair<Slot, bool>::first);
  // The iterator needs no end check, since index() put every query's folder in the list.
  if (!folder->second) return std::nullopt;
  return query->child;
}

std::uint64_t NewNameClashes::in_folder(Slot folder, std::uint64_t hash) {
  // Adding one keeps folder 0 from leaving the hash unchanged.
  return hash ^ ((std::uint64_t{folder} + 1) * kGolden);
}

// The low bits of a key hash may depend on few of the key's bytes: they are
// mixed first.
std::size_t NewNameClashes::home(std::uint64_t hash) const {
  return static_cast<std::size_t>((hash * kGolden) >> 32) & mask_;
}

void NewNameClashes::insert(std::uint64_t hash, std::uint32_t query) {
  std::size_t i = home(hash);
  while (table_[i].query != kEmpty) i = (i + 1) & mask_;
  table_[i] = Entry{tag_of(hash), query};
}

}  // namespace corvessa::engine::plan
