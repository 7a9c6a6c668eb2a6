#pragma once

#include <cassert>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/value.h"
#include "protocol/account.h"
#include "protocol/session.h"
#include "service/commands.h"

namespace corvessa::desktop {

// The JSON forms a command argument accepts.
enum class ArgType {
  kString,
  kPath,
  kBool,
  kU16,
  kU64,
  kI64,
  // The machine's size type; decoded as std::uint64_t.
  kSize,
  kStringList,
  // An object whose values are booleans.
  kBoolMap,
  kTwoFactorMethod,
  kWebLinkKind,
  kCommand,
};

struct ArgSpec {
  std::string key;
  ArgType type = ArgType::kString;
  // A missing or null optional argument is absent, not refused.
  bool optional = false;
};

// One decoded argument. kSize shares std::uint64_t, which is the size type here.
using ArgValue =
    std::variant<std::string, std::filesystem::path, bool, std::uint16_t, std::uint64_t,
                 std::int64_t, std::vector<std::string>, std::map<std::string, bool>,
                 protocol::TwoFactorMethod, protocol::WebLinkKind, service::Command>;
static_assert(sizeof(std::size_t) <= sizeof(std::uint64_t));

// A command's decoded arguments by key. An absent optional argument has no
// entry, so `find` answers null for it.
class Args {
 public:
  template <class T>
  const T* find(std::string_view key) const {
    for (const auto& [name, value] : values_) {
      if (name == key) return std::get_if<T>(&value);
    }
    return nullptr;
  }

  // For a required argument of the row, which decoding guarantees.
  template <class T>
  const T& get(std::string_view key) const {
    const T* value = find<T>(key);
    assert(value != nullptr && "the row declares no such argument");
    return *value;
  }

  std::size_t size() const { return values_.size(); }

 private:
  friend std::expected<Args, std::string> decode_args(std::string_view command,
                                                      std::span<const ArgSpec> specs,
                                                      const base::json::Value& args);

  std::vector<std::pair<std::string, ArgValue>> values_;
};

// Reads `specs` from the arguments object in order and stops at the first
// argument that is missing or of another type, answering a plain text that
// names the key and the command. Keys not in `specs` are ignored.
std::expected<Args, std::string> decode_args(std::string_view command,
                                             std::span<const ArgSpec> specs,
                                             const base::json::Value& args);

}  // namespace corvessa::desktop
