/*
 * Turns the JSON arguments of a command into typed values as its table row prescribes. decode_args
 * walks the row's specs, and read_arg sends each value to the reader for its type; a reader
 * answers either the value in the shared variant or a JSON error. The first error ends the
 * decoding and becomes a plain text naming key and command, so no partly filled Args leaves this
 * code.
 */
#include "desktop/dispatch/args.h"

#include <fmt/format.h>

#include "base/json/error.h"
#include "base/json/read.h"

namespace corvessa::desktop {
namespace {

namespace json = base::json;

using Read = std::expected<ArgValue, json::Error>;

// For types that the JSON library reads by itself; range checks come with `T`, so 70000 read as
// std::uint16_t is an error and is not cut down to fit.
template <class T>
Read read_as(const json::Value& value) {
  auto read = json::read<T>(value);
  if (!read) return std::unexpected(std::move(read.error()));
  return ArgValue(std::move(*read));
}

Read read_bool_map(const json::Value& value) {
  const json::Object* object = value.as_object();
  if (object == nullptr) return std::unexpected(json::invalid_type(value, "a map"));
  std::map<std::string, bool> out;
  for (std::size_t i = 0; i < object->size(); ++i) {
    const auto& [key, member] = (*object)[i];
    const bool* flag = member.as_bool();
    if (flag == nullptr) {
      // Records the key and position of the bad member, so the error says where in the map it
      // lies: `{"w":1}` fails at key `w`, index 0.
      return std::unexpected(json::inside({key, i}, json::invalid_type(member, "a boolean")));
    }
    // As in a page's own object, a repeated key keeps its last value.
    out.insert_or_assign(key, *flag);
  }
  return ArgValue(std::move(out));
}

// Only the string forms: the pages never send anything else.
Read read_two_factor_method(const json::Value& value) {
  const std::string* name = value.as_string();
  if (name == nullptr) return std::unexpected(json::invalid_type(value, "a string"));
  // Names must match exactly: `totp` is found, `TOTP` is not, and the refusal is given the list of
  // known names.
  if (auto method = json::enum_from_name<protocol::TwoFactorMethod>(*name)) {
    return ArgValue(*method);
  }
  const auto& names = json::EnumTraits<protocol::TwoFactorMethod>::names;
  return std::unexpected(json::unknown_variant(*name, names));
}

Read read_web_link_kind(const json::Value& value) {
  const std::string* key = value.as_string();
  if (key == nullptr) return std::unexpected(json::invalid_type(value, "a string"));
  // A string that is no known key is an invalid value, while a non-string above is an invalid
  // type; the two give different texts.
  if (auto kind = protocol::web_link_kind_from_key(*key)) return ArgValue(*kind);
  return std::unexpected(json::invalid_value(value, "a web link kind"));
}

Read read_command(const json::Value& value) {
  auto command = service::Command::from_json(value);
  if (!command) return std::unexpected(std::move(command.error()));
  return ArgValue(std::move(*command));
}

Read read_arg(ArgType type, const json::Value& value) {
  switch (type) {
    case ArgType::kString:
      return read_as<std::string>(value);
    case ArgType::kPath: {
      const std::string* text = value.as_string();
      if (text == nullptr) return std::unexpected(json::invalid_type(value, "a path string"));
      // Built as a path explicitly: a plain string would land in the variant's string alternative,
      // and a lookup of the argument as a path would then answer null.
      return ArgValue(std::filesystem::path(*text));
    }
    case ArgType::kBool:
      return read_as<bool>(value);
    case ArgType::kU16:
      return read_as<std::uint16_t>(value);
    case ArgType::kU64:
      return read_as<std::uint64_t>(value);
    case ArgType::kI64:
      return read_as<std::int64_t>(value);
    case ArgType::kSize: {
      // Read in the machine's own size type, so its range applies, then widened to the alternative
      // that callers look up.
      auto size = json::read<std::size_t>(value);
      if (!size) return std::unexpected(std::move(size.error()));
      return ArgValue(static_cast<std::uint64_t>(*size));
    }
    case ArgType::kStringList:
      return read_as<std::vector<std::string>>(value);
    case ArgType::kBoolMap:
      return read_bool_map(value);
    case ArgType::kTwoFactorMethod:
      return read_two_factor_method(value);
    case ArgType::kWebLinkKind:
      return read_web_link_kind(value);
    case ArgType::kCommand:
      return read_command(value);
  }
  // Reached only if `type` holds none of the enumerators. With no default case, the compiler can
  // warn when a new ArgType has no reader.
  return std::unexpected(json::custom("unknown argument type"));
}

}  // namespace

std::expected<Args, std::string> decode_args(std::string_view command,
                                             std::span<const ArgSpec> specs,
                                             const json::Value& args) {
  Args out;
  for (const ArgSpec& spec : specs) {
    const json::Value* value = args.find(spec.key);
    // Null is skipped for optional arguments alone. For a required one it goes on to read_arg and
    // is judged as a value, so `{"localRoot":null}` is refused as invalid, not as missing.
    if (spec.optional && (value == nullptr || value->is_null())) continue;
    if (value == nullptr) {
      return std::unexpected(
          fmt::format("command {} is missing the required key {}", command, spec.key));
    }
    Read read = read_arg(spec.type, *value);
    if (!read) {
      return std::unexpected(fmt::format("invalid argument {} of command {}: {}", spec.key, command,
                                         read.error().text()));
    }
    // Entries follow the order of the row, not that of the JSON object, and skipped optionals
    // leave no gap.
    out.values_.emplace_back(spec.key, std::move(*read));
  }
  return out;
}

}  // namespace corvessa::desktop
