/*
 * Turns JSON into a Command and a Command into its debug text. Reading goes through
 * json::read_tagged, which is given the tag table and calls back with an index and a value;
 * read_variant then turns that index into the alternative at the same place in Command::Variant.
 * The order of kTags and of Variant must therefore agree. Printing visits the variant with
 * DebugText.
 */
#include "service/commands.h"

#include <span>

#include "service/debug_text.h"
#include "service/layout/json_containers.h"

namespace corvessa::service {
namespace {

namespace json = base::json;

template <std::size_t I = 0>
std::expected<Command, json::Error> read_variant(std::size_t index, const json::Value& v) {
  if constexpr (I < std::variant_size_v<Command::Variant>) {
    if (index != I) return read_variant<I + 1>(index, v);
    using T = std::variant_alternative_t<I, Command::Variant>;
    if constexpr (json::Record<T>) {
      auto command = json::read_record<T>(v);
      if (!command) return std::unexpected(std::move(command.error()));
      return Command(std::move(*command));
    } else {
      // Other keys of an object are ignored; an array holds the tag alone.
      if (const json::Array* array = v.as_array(); array != nullptr && !array->empty()) {
        // `v` holds what follows the tag, so one is added to count the tag again:
        // ["retry_uploads",1] is reported with length 2.
        return std::unexpected(
            json::invalid_length(array->size() + 1, "an array of the tag alone"));
      }
      return Command(T{});
    }
  } else {
    // The instantiation one past the last alternative ends the recursion, and an index beyond the
    // table lands here.
    return std::unexpected(json::custom("unknown command"));
  }
}

// One overload for each command with fields. The template takes only types that are not records,
// so a new command with fields fails to compile in std::visit until it has an overload here,
// rather than printing its bare name.
struct DebugText {
  std::string operator()(const Command::ResolveMassChange& c) const {
    return debug::Record(c.kName)
        .field("id", debug::text(c.id))
        .field("accept", debug::flag(c.accept))
        .done();
  }
  std::string operator()(const Command::SetSelection& c) const {
    return debug::Record(c.kName)
        .field("online_only", debug::texts(c.online_only))
        .field("workspaces", debug::flags(c.workspaces))
        .done();
  }
  std::string operator()(const Command::SetWorkspaceSelected& c) const {
    return debug::Record(c.kName)
        .field("id", debug::text(c.id))
        .field("selected", debug::flag(c.selected))
        .done();
  }
  std::string operator()(const Command::SetShareSelected& c) const {
    return debug::Record(c.kName)
        .field("id", debug::text(c.id))
        .field("selected", debug::flag(c.selected))
        .done();
  }
  std::string operator()(const Command::SetPleskBackupSelected& c) const {
    return debug::Record(c.kName).field("selected", debug::flag(c.selected)).done();
  }
  std::string operator()(const Command::PleskBackupChoice& c) const {
    return debug::Record(c.kName).field("keep", debug::flag(c.keep)).done();
  }
  // The settings are rendered by their own debug_text overload and nest as a complete record
  // inside this one.
  std::string operator()(const Command::SetProtection& c) const {
    return debug::Record(c.kName).field("protection", debug_text(c.protection)).done();
  }
  std::string operator()(const Command::ResolveUploadGuard& c) const {
    return debug::Record(c.kName).field("resume", debug::flag(c.resume)).done();
  }
  // The commands without fields.
  template <class T>
  requires(!json::Record<T>) std::string operator()(const T&) const {
    return std::string(T::kName);
  }
};

}  // namespace

std::expected<Command, json::Error> Command::from_json(const json::Value& v) {
  return json::read_tagged(
      v, "command", std::span(kTags.data(), kTags.size()), "a command object or array",
      [](std::size_t index, const json::Value& fields) { return read_variant(index, fields); });
}

std::string debug_text(const Command& command) {
  return std::visit(DebugText{}, command.variant());
}

}  // namespace corvessa::service
