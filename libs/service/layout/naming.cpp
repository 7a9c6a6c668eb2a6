#include "service/layout/naming.h"

#include <dirent.h>

#include <memory>
#include <set>

#include "base/time_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/dir_stream.h"

namespace corvessa::service::layout {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

constexpr std::size_t kMaxNameChars = 100;
constexpr int kMaxAppended = 4;
constexpr std::size_t kShareTailChars = 6;

bool is_forbidden(char32_t c) {
  return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos || c < 0x20 ||
         (c >= 0x7F && c <= 0x9F);
}

// Forbidden characters become "_"; ill-formed UTF-8 becomes U+FFFD.
std::string replace_forbidden(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::decode_next(text, pos);
    utf8::append(out, is_forbidden(c) ? U'_' : c);
  }
  return out;
}

// The last resort for names taken from elsewhere: "/" and NUL become "_", and
// "", "." and ".." get a leading "_".
std::string one_component(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (!is_single_component(out)) out.insert(0, "_");
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

std::string_view last_scalars(std::string_view text, std::size_t count) {
  const std::size_t total = utf8::scalar_count(text);
  if (total <= count) return text;
  return text.substr(utf8::prefix_scalars(text, total - count).size());
}

std::set<std::string> entry_keys(const platform::PlatformRules& rules, const std::string& folder) {
  std::set<std::string> keys;
  const platform::DirStream dir(::opendir(folder.c_str()));
  if (!dir) return keys;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !utf8::is_valid(name)) continue;
    keys.insert(rules.name_key(name));
  }
  return keys;
}

}  // namespace

bool is_single_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string sanitize_space_name(const platform::PlatformRules& rules, std::string_view name,
                                std::string_view fallback) {
  const std::string replaced = replace_forbidden(name);
  std::string_view view = utf8::prefix_scalars(unicode::trim(replaced), kMaxNameChars);
  while (!view.empty() && (view.back() == '.' || view.back() == ' ')) view.remove_suffix(1);
  while (!view.empty() && (view.front() == '~' || view.front() == '.')) view.remove_prefix(1);
  std::string out(unicode::trim(view));
  if (out.empty() || rules.is_ignored(out)) out = "_" + replace_forbidden(fallback);
  for (int i = 0; i < kMaxAppended && rules.check_name(out); ++i) out.push_back('_');
  return out;
}

std::string unique_name(const platform::PlatformRules& rules, std::string_view base,
                        const TakenFn& taken) {
  const std::string name = one_component(base);
  if (!taken(rules.name_key(name))) return name;
  for (std::uint32_t n = 2;; ++n) {
    std::string candidate = name + " (" + std::to_string(n) + ")";
    if (!taken(rules.name_key(candidate))) return candidate;
  }
}

std::string choose_free_name(const platform::PlatformRules& rules, const std::string& folder,
                             std::string_view preferred, std::string_view label) {
  const std::set<std::string> keys = entry_keys(rules, folder);
  const std::string name = one_component(preferred);
  if (!keys.contains(rules.name_key(name))) return name;
  return unique_name(rules, name + " (" + std::string(label) + ")",
                     [&](std::string_view key) { return keys.contains(std::string(key)); });
}

std::string share_base_name(const platform::PlatformRules& rules, std::string_view name,
                            std::string_view owner, const WorkspaceNames& names,
                            std::string_view fallback) {
  const std::string clean_name = sanitize_space_name(rules, name, fallback);
  const std::string clean_owner = sanitize_space_name(rules, owner, fallback);
  std::string filled = names.share_folder_template;
  replace_all(filled, "{name}", clean_name);
  replace_all(filled, "{owner}", clean_owner);
  return sanitize_space_name(rules, filled, fallback);
}

std::string share_folder_name(const platform::PlatformRules& rules, std::string_view base,
                              std::string_view share_id, const TakenFn& taken) {
  const std::string name = one_component(base);
  if (!taken(rules.name_key(name))) return name;
  const std::string tail = replace_forbidden(last_scalars(share_id, kShareTailChars));
  return unique_name(rules, name + " [" + tail + "]", taken);
}

bool is_share_id(std::string_view id) {
  return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string today(std::uint64_t unix_ms) {
  const std::string moment = base::rfc3339_utc_seconds(static_cast<std::int64_t>(unix_ms / 1000));
  return moment.substr(0, moment.find('T'));
}

std::string join_rel(std::string_view prefix, std::string_view rel) {
  while (rel.starts_with('/')) rel.remove_prefix(1);
  if (rel.empty()) return std::string(prefix);
  std::string out(prefix);
  out.push_back('/');
  out += rel;
  return out;
}

}  // namespace corvessa::service::layout
