/*
 * Reads a folder from disk into a sorted map of relative paths to items, and compares two such
 * maps for a test's failure message. tree_diff walks both maps side by side, and same_trees turns
 * any text it returns into a failed assertion. Contents are compared in full but shown only by
 * their first bytes.
 */
#include "engine/testing/user_tree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/quoted.h"

namespace corvessa::engine::testing {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingName = ".~sync-staging";
constexpr std::string_view kOwnerMarker = ".~sync-owner";
// Enough of a content to tell two apart in a failure message.
constexpr std::size_t kShownBytes = 40;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string describe(const TreeItem& item) {
  switch (item.kind) {
    case ItemKind::kFolder:
      return "cartella";
    case ItemKind::kOther:
      return "altro";
    case ItemKind::kFile:
      break;
  }
  std::string shown = item.content.substr(0, kShownBytes);
  // The dots mark a cut: 100 bytes of content show as 40 and dots, while exactly 40 show whole and
  // without them.
  return "file di " + std::to_string(item.size) + " byte " + base::quoted(shown) +
         (item.content.size() > kShownBytes ? "..." : "");
}

}  // namespace

void PrintTo(const TreeItem& item, std::ostream* out) { *out << describe(item); }

UserTree local_tree(std::string_view root) {
  UserTree tree;
  const fs::path base{std::string(root)};
  std::error_code error;
  // Passing error to the constructor and to increment keeps a failure from throwing there; it ends
  // the loop and is looked at after it.
  for (auto it = fs::recursive_directory_iterator(base, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string rel = it->path().lexically_relative(base).generic_string();
    const fs::path name = it->path().filename();
    // The names count only at depth 0, so the same names further down are listed like any other
    // entry. Without disable_recursion_pending the walk would skip the staging folder itself but
    // still list what is in it.
    if (it.depth() == 0 && (name == kStagingName || name == kOwnerMarker)) {
      it.disable_recursion_pending();
      continue;
    }
    // This looks at the link and not at its target, so a link to a folder becomes kOther instead
    // of a folder.
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status)) {
      tree[rel] = TreeItem{.kind = ItemKind::kFolder};
    } else if (fs::is_regular_file(status)) {
      std::string content = read_file(it->path());
      tree[rel] = TreeItem{.kind = ItemKind::kFile, .size = content.size(), .content = content};
    } else {
      tree[rel] = TreeItem{.kind = ItemKind::kOther};
    }
  }
  // The extra item makes a listing that was cut short differ from a tree without that name, so it
  // does not pass for a complete one.
  if (error) tree["(errore di lettura)"] = TreeItem{.kind = ItemKind::kOther};
  return tree;
}

std::string tree_diff(const UserTree& local, const UserTree& remote) {
  std::ostringstream out;
  auto l = local.begin();
  auto r = remote.begin();
  while (l != local.end() || r != remote.end()) {
    // Both maps are sorted by path, so the smaller of the two current paths cannot occur in the
    // other map. With a and c locally and b and c remotely, a is reported as local, b as remote,
    // and only c is compared.
    if (r == remote.end() || (l != local.end() && l->first < r->first)) {
      out << "solo in locale: " << base::quoted(l->first) << " (" << describe(l->second) << ")\n";
      ++l;
    } else if (l == local.end() || r->first < l->first) {
      out << "solo nell'archivio: " << base::quoted(r->first) << " (" << describe(r->second)
          << ")\n";
      ++r;
    } else {
      if (l->second != r->second) {
        out << "diverso: " << base::quoted(l->first) << ": in locale " << describe(l->second)
            << ", nell'archivio " << describe(r->second) << "\n";
      }
      ++l;
      ++r;
    }
  }
  return out.str();
}

::testing::AssertionResult same_trees(const UserTree& local, const UserTree& remote) {
  const std::string diff = tree_diff(local, remote);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gli alberi differiscono:\n" << diff;
}

}  // namespace corvessa::engine::testing
