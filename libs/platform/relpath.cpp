/*
 * Turns slash-separated text into a list of name components and back, and derives new paths from
 * that list. Only parse splits text: join and with_name store the name they get as one component,
 * even if it holds a slash. The deriving methods build a new object and leave the receiver as it
 * was.
 */
#include "platform/relpath.h"

namespace corvessa::platform {

RelPath RelPath::parse(std::string_view text) {
  std::vector<std::string> components;
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    const std::string_view piece = text.substr(0, slash);
    if (!piece.empty()) components.emplace_back(piece);
    // The last piece has no slash after it. Without this stop npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return RelPath(std::move(components));
}

std::string RelPath::as_string() const {
  std::string out;
  for (const std::string& component : components_) {
    if (!out.empty()) out.push_back('/');
    out += component;
  }
  return out;
}

RelPath RelPath::join(std::string_view name) const {
  // One allocation for the components: the scan joins once per entry.
  std::vector<std::string> components;
  components.reserve(components_.size() + 1);
  components.insert(components.end(), components_.begin(), components_.end());
  components.emplace_back(name);
  return RelPath(std::move(components));
}

std::optional<RelPath> RelPath::parent() const {
  if (is_root()) return std::nullopt;
  return RelPath(std::vector<std::string>(components_.begin(), components_.end() - 1));
}

RelPath RelPath::with_name(std::string_view name) const {
  RelPath out = *this;
  if (!out.is_root()) out.components_.back() = name;
  return out;
}

bool RelPath::is_ancestor_of(const RelPath& other) const {
  // Refusing equal lengths makes the prefix strict and keeps the index below inside `other`.
  if (components_.size() >= other.components_.size()) return false;
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (components_[i] != other.components_[i]) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const RelPath& path) {
  return out << quoted(path.as_string());
}

}  // namespace corvessa::platform
