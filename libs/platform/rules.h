#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/name_issue.h"
#include "platform/relpath.h"

namespace corvessa::platform {

enum class PlatformProfile : std::uint8_t { kWindows = 0, kMacOs = 1, kLinux = 2 };

// What name_key makes of every name of ASCII characters alone: the name
// itself, the name with A-Z lowered, or nothing promised.
enum class AsciiKey : std::uint8_t { kUnknown, kAsIs, kLowered };

// Which names can exist on the local disk, on which key two names collide,
// and which names are local junk. The order of the operations is part of the
// contract with every implementation.
class PlatformRules {
 public:
  virtual ~PlatformRules() = default;

  virtual PlatformProfile profile() const = 0;
  // The first issue found, or none.
  virtual std::optional<NameIssue> check_name(std::string_view name) const = 0;
  // `root_len` is the byte length of the root path (LocalFs::root_len).
  virtual std::optional<NameIssue> check_path(std::size_t root_len, const RelPath& path) const = 0;
  // Names that the local file system treats as one item share a key.
  virtual std::string name_key(std::string_view name) const = 0;
  // Lets callers that only compare keys skip building those of ASCII names.
  virtual AsciiKey ascii_key() const { return AsciiKey::kUnknown; }
  // Junk that the scan skips.
  virtual bool is_ignored(std::string_view name) const = 0;
};

// The rules of one profile; immutable, callable from any thread.
class StandardRules final : public PlatformRules {
 public:
  explicit StandardRules(PlatformProfile profile) : profile_(profile) {}

  PlatformProfile profile() const override { return profile_; }
  std::optional<NameIssue> check_name(std::string_view name) const override;
  std::optional<NameIssue> check_path(std::size_t root_len, const RelPath& path) const override;
  std::string name_key(std::string_view name) const override;
  AsciiKey ascii_key() const override;
  bool is_ignored(std::string_view name) const override;

 private:
  PlatformProfile profile_;
};

// Upper case, then lower case, each step taken only when the character maps
// to exactly one character: 'A' and 'a' give 'a', U+017F gives 's', 'ß' and
// U+0130 stay.
char32_t fold_char(char32_t c);

}  // namespace corvessa::platform
