/*
 * Converts a commit target to and from its tagged JSON object, and to debug text. Reading and
 * writing both link the tag to the variant by index, so 0 is new_file and 1 is overwrite in each
 * direction.
 */
#include "protocol/upload.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

namespace {

// Indexed like the variants of `CommitTarget::mode`.
constexpr std::array<std::string_view, 2> kModes{"new_file", "overwrite"};

// Brings both variants to one result type, which the conditional in from_json needs for its two
// branches.
template <class Variant>
std::expected<CommitTarget, json::Error> as_target(std::expected<Variant, json::Error> variant) {
  if (!variant) return std::unexpected(std::move(variant.error()));
  return CommitTarget{std::move(*variant)};
}

}  // namespace

std::expected<CommitTarget, json::Error> CommitTarget::from_json(const json::Value& v) {
  return json::read_tagged(v, "mode", kModes, "internally tagged enum CommitTarget",
                           [](std::size_t mode, const json::Value& fields) {
                             // Any index but 0 is read as Overwrite, so a third mode would need
                             // its own branch.
                             return mode == 0 ? as_target(json::read<NewFile>(fields))
                                              : as_target(json::read<Overwrite>(fields));
                           });
}

json::Value CommitTarget::to_json() const {
  json::Object out{{"mode", json::Value(kModes[mode.index()])}};
  std::visit([&](const auto& variant) { json::write_fields(variant, out); }, mode);
  return out;
}

std::string debug_text(const CommitTarget& target) {
  if (const auto* t = std::get_if<CommitTarget::NewFile>(&target.mode)) {
    return "NewFile { parent_id: " + debug_text(t->parent_id) + ", name: " + base::quoted(t->name) +
           " }";
  }
  // With only two alternatives this get cannot fail; a third one would make it throw.
  const auto& t = std::get<CommitTarget::Overwrite>(target.mode);
  return "Overwrite { node_id: " + debug_text(t.node_id) + ", if_match: " + debug_text(t.if_match) +
         " }";
}

}  // namespace corvessa::protocol
