/*
 * Judges names and paths for one of three platform profiles, builds the key under which colliding
 * names meet, and picks out local junk. check_name settles empty and dot names first, then hands
 * over to the Windows or the POSIX checker; both walk the name one code point at a time and return
 * the first issue they meet. Lengths are counted in the unit of the profile: UTF-16 units,
 * decomposed or raw bytes, or plain bytes. name_key repeats a folding pass until the text stops
 * changing. The state is the stored profile plus a table of reserved names, folded once on first
 * use.
 */
#include "platform/rules.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"

namespace corvessa::platform {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

// Inclusive, in whatever unit the caller counted: a length of 255 passes and 256 is reported.
constexpr std::uint64_t kMaxNameLen = 255;
constexpr int kMaxKeyPasses = 4;

std::size_t utf16_len(std::string_view name) {
  std::size_t units = 0;
  // The loop has no step of its own because decode_next moves `pos`. A code point above 0xFFFF
  // takes a surrogate pair, hence 2 units.
  for (std::size_t pos = 0; pos < name.size();)
    units += utf8::decode_next(name, pos) > 0xFFFF ? 2 : 1;
  return units;
}

// The larger of the two counts, so a name passes only if both its given and its decomposed form
// fit: 85 composed "é" are 170 bytes as given but 255 decomposed.
std::size_t macos_len(std::string_view name) {
  return std::max(name.size(), unicode::nfd(name).size());
}

std::size_t component_len(PlatformProfile profile, std::string_view name) {
  switch (profile) {
    case PlatformProfile::kWindows:
      return utf16_len(name);
    case PlatformProfile::kMacOs:
      return macos_len(name);
    case PlatformProfile::kLinux:
      break;
  }
  return name.size();
}

// The largest total that still passes, in the same unit that component_len counts for the profile.
std::uint64_t path_limit(PlatformProfile profile) {
  switch (profile) {
    case PlatformProfile::kWindows:
      return 259;
    case PlatformProfile::kMacOs:
      return 1023;
    case PlatformProfile::kLinux:
      break;
  }
  return 4095;
}

std::u32string fold(std::string_view text) {
  std::u32string out = utf8::decode(text);
  for (char32_t& c : out) c = fold_char(c);
  return out;
}

constexpr std::string_view kReservedOnWindows[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1", "COM2", "COM3", "COM4",
    "COM5", "COM6", "COM7", "COM8", "COM9",   "COM¹",    "COM²", "COM³", "LPT0", "LPT1", "LPT2",
    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8",    "LPT9", "LPT¹", "LPT²", "LPT³",
};

// Device names, matched on the part before the first dot without its
// trailing blanks ("CON .log" is reserved too).
bool is_reserved_on_windows(std::string_view name) {
  // Built once, on the first call; the language makes that initialisation thread-safe. Both sides
  // of the comparison go through the same fold, so "Com1" and "COM1" meet as "com1".
  static const std::vector<std::u32string> reserved = [] {
    std::vector<std::u32string> out;
    for (std::string_view device : kReservedOnWindows) out.push_back(fold(device));
    return out;
  }();
  // Without a dot, find gives npos and substr keeps the whole name.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::u32string folded = fold(stem);
  return std::find(reserved.begin(), reserved.end(), folded) != reserved.end();
}

// The name must not be empty, since back() is read below; check_name has returned for that case.
// The order decides what is reported: "nul." is a trailing dot, not a reserved name.
std::optional<NameIssue> check_windows_name(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::decode_next(name, pos);
    if (c < 0x20) return NameIssue::ControlChar{};
    if (std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos) {
      return NameIssue::ForbiddenChar{c};
    }
  }
  if (name.back() == '.' || name.back() == ' ') return NameIssue::TrailingDotOrSpace{};
  if (is_reserved_on_windows(name)) return NameIssue::ReservedName{};
  if (const std::size_t len = utf16_len(name); len > kMaxNameLen) {
    return NameIssue::NameTooLong{len, kMaxNameLen};
  }
  return std::nullopt;
}

// macOS (forbidden ":" and "/") and Linux (forbidden "/"): only NUL is a
// control character there.
std::optional<NameIssue> check_posix_name(std::string_view name, std::size_t len,
                                          std::u32string_view forbidden) {
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::decode_next(name, pos);
    if (c == 0) return NameIssue::ControlChar{};
    if (forbidden.find(c) != std::u32string_view::npos) return NameIssue::ForbiddenChar{c};
  }
  // Tested after the characters, so 300 letters followed by "/" report the slash and not the
  // length.
  if (len > kMaxNameLen) return NameIssue::NameTooLong{len, kMaxNameLen};
  return std::nullopt;
}

std::string fold_pass(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();)
    utf8::append(out, fold_char(utf8::decode_next(text, pos)));
  return out;
}

// One pass may produce text that a further pass still changes, so the pass is repeated. "Foto.JPG"
// becomes "foto.jpg", the second pass changes nothing and the loop stops. After kMaxKeyPasses the
// last result is returned as it stands.
template <class Pass>
std::string repeat_to_fixpoint(std::string_view name, Pass pass) {
  std::string key(name);
  for (int i = 0; i < kMaxKeyPasses; ++i) {
    std::string next = pass(key);
    if (next == key) break;
    key = std::move(next);
  }
  return key;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return text.starts_with(p); });
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&](std::string_view s) { return text.ends_with(s); });
}

bool is_any_of(std::string_view text, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

}  // namespace

char32_t fold_char(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  // The detour through upper case joins lower-case variants: U+03C2 goes up to U+03A3 and down to
  // U+03C3, the same result as for U+03C3 itself.
  const std::u32string upper = unicode::char_to_upper(c);
  const char32_t up = upper.size() == 1 ? upper[0] : c;
  const std::u32string lower = unicode::char_to_lower(up);
  return lower.size() == 1 ? lower[0] : up;
}

std::optional<NameIssue> StandardRules::check_name(std::string_view name) const {
  if (name.empty()) return NameIssue::Empty{};
  if (name == "." || name == "..") return NameIssue::DotName{};
  switch (profile_) {
    case PlatformProfile::kWindows:
      return check_windows_name(name);
    case PlatformProfile::kMacOs:
      return check_posix_name(name, macos_len(name), U"/:");
    case PlatformProfile::kLinux:
      break;
  }
  return check_posix_name(name, name.size(), U"/");
}

std::optional<NameIssue> StandardRules::check_path(std::size_t root_len,
                                                   const RelPath& path) const {
  if (path.is_root()) return std::nullopt;
  // Each component adds one separator: a root of 4000 and a name of 95 bytes make 4096, one over
  // the Linux limit.
  std::uint64_t total = root_len;
  for (const std::string& component : path.components()) {
    total += component_len(profile_, component) + 1;
  }
  if (const std::uint64_t limit = path_limit(profile_); total > limit) {
    return NameIssue::PathTooLong{total, limit};
  }
  return std::nullopt;
}

std::string StandardRules::name_key(std::string_view name) const {
  switch (profile_) {
    case PlatformProfile::kWindows:
      return repeat_to_fixpoint(name, fold_pass);
    case PlatformProfile::kMacOs:
      // Decomposing first and composing last brings "É" and "E" with a combining acute to the same
      // "é".
      return repeat_to_fixpoint(
          name, [](std::string_view text) { return unicode::nfc(fold_pass(unicode::nfd(text))); });
    case PlatformProfile::kLinux:
      break;
  }
  return std::string(name);
}

// Folding, decomposing and composing leave ASCII text ASCII, and only
// folding changes it.
AsciiKey StandardRules::ascii_key() const {
  return profile_ == PlatformProfile::kLinux ? AsciiKey::kAsIs : AsciiKey::kLowered;
}

bool StandardRules::is_ignored(std::string_view name) const {
  // The name is lowered once for all the comparisons, so the entries in the lists have to be
  // written in lower case to match.
  const std::string lower = unicode::to_lower(name);
  if (is_any_of(lower, {"thumbs.db", "ehthumbs.db", "desktop.ini", "$recycle.bin",
                        "system volume information", ".ds_store", ".trashes", ".fseventsd",
                        ".spotlight-v100", ".temporaryitems", "icon\r"}) ||
      starts_with_any(lower, {"~$", ".~", "._", ".trash"}) ||
      ends_with_any(lower, {".tmp", ".swp", ".swo", ".part", ".crdownload"})) {
    return true;
  }
  return profile_ == PlatformProfile::kLinux &&
         (lower == ".directory" || starts_with_any(lower, {".goutputstream-", ".fuse_hidden"}) ||
          lower.ends_with("~"));
}

}  // namespace corvessa::platform
