#include "desktop/commands/folders/reveal_target.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace corvessa::desktop::commands::folders {
namespace {

namespace fs = std::filesystem;

// The names of `relative`, or none when one of them is not a plain name. A
// "." inside the path is skipped, as a component split does.
std::optional<std::vector<std::string_view>> plain_names(std::string_view relative) {
  if (relative.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> names;
  std::size_t index = 0;
  for (std::size_t start = 0; start <= relative.size(); ++index) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view name = relative.substr(start, end - start);
    start = end + 1;
    if (name == "..") return std::nullopt;
    if (name == ".") {
      if (index == 0) return std::nullopt;
      continue;
    }
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Component by component; a trailing separator does not count.
bool within(const fs::path& item, const fs::path& root) {
  auto it = item.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;
    while (it != item.end() && it->empty()) ++it;
    if (it == item.end() || *it != part) return false;
    ++it;
  }
  return true;
}

// `path` resolved to where it really is lies inside `real_root`.
bool really_within(const fs::path& path, const fs::path& real_root) {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  return !error && within(real, real_root);
}

}  // namespace

RevealTarget reveal_target(const fs::path& root, std::string_view relative) {
  const std::optional<std::vector<std::string_view>> names = plain_names(relative);
  if (!names) return Refused{};
  fs::path full = root;
  for (std::string_view name : *names) full /= name;

  std::error_code error;
  fs::path real_root = fs::weakly_canonical(root, error);
  if (error) real_root = root.lexically_normal();

  if (fs::exists(full, error)) {
    if (really_within(full, real_root)) return RevealItem{full};
    return Refused{};
  }
  for (fs::path folder = full.parent_path(); within(folder, root); folder = folder.parent_path()) {
    if (fs::is_directory(folder, error) && really_within(folder, real_root)) {
      return OpenFolder{folder};
    }
    if (folder == folder.parent_path()) break;
  }
  return OpenFolder{root};
}

}  // namespace corvessa::desktop::commands::folders
