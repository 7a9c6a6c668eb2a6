#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/plan/name_hash.h"
#include "engine/plan/nodes.h"

namespace corvessa::engine::plan {

// New local items in large folders, each with the first child of its
// folder, in list order, whose name clashes with the item's. The visibility
// walk reads every child's name anyway and probes it here: the table is as
// large as the new items, not as the children, and only the few children
// whose hashes match are compared by their keys.
class NewNameClashes {
 public:
  // Items in ascending order, with their names' key hashes.
  void add(Slot folder, std::size_t item, const KeyHashes& hashes);
  // Once every item is added.
  void index();

  bool asks_in(Slot folder) const;
  // Calls `found(query)` for each item of the folder whose key hashes may
  // equal one of the child's: the candidates to compare by their keys.
  template <class Found>
  void probe(Slot folder, const KeyHashes& child, const Found& found) const {
    find(folder, child.server, found);
    if (child.local != child.server) find(folder, child.local, found);
  }
  std::size_t item(std::uint32_t query) const { return queries_[query].item; }
  // The child at `position` of the folder's list clashes with the query's item.
  void clash(std::uint32_t query, std::uint32_t position, Slot child);
  // Every child of the folder has been probed and its candidates compared.
  void answered(Slot folder);

  // For an item added, once its folder is answered: the first clashing
  // child, or kNoSlot for none. None for any other item.
  std::optional<Slot> first_clash(std::size_t item) const;

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};

  // Scan positions stay far below 2^32.
  struct Query {
    std::uint32_t item;
    Slot folder;
    std::uint32_t position = kEmpty;
    Slot child = kNoSlot;
  };
  struct Entry {
    std::uint32_t tag;
    std::uint32_t query;
  };

  // The hash of a key within a folder, so that one table serves all folders.
  static std::uint64_t in_folder(Slot folder, std::uint64_t hash);
  std::size_t home(std::uint64_t hash) const;
  static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
  void insert(std::uint64_t hash, std::uint32_t query);

  template <class Found>
  void find(Slot folder, std::uint64_t key_hash, const Found& found) const {
    if (table_.empty()) return;
    const std::uint64_t hash = in_folder(folder, key_hash);
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = home(hash);; i = (i + 1) & mask_) {
      const Entry entry = table_[i];
      if (entry.query == kEmpty) return;
      if (entry.tag == tag) found(entry.query);
    }
  }

  std::vector<Query> queries_;
  std::vector<KeyHashes> hashes_;
  // The folders asked in, in slot order, and whether each is answered.
  std::vector<std::pair<Slot, bool>> folders_;
  std::vector<Entry> table_;
  std::size_t mask_ = 0;
};

}  // namespace corvessa::engine::plan
