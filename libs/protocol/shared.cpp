/*
 * Turns parsed JSON values into the share types. Each from_json takes its members through a
 * RecordReader, builds the struct and hands it to finish, which answers either the struct or the
 * error; nothing returns early before that. SharedList reads SharedFolder elements, and these read
 * their SharedOwner and SharedPermissions, so a failure deep inside fails the outermost read.
 */
#include "protocol/shared.h"

#include <utility>

#include "protocol/lenient.h"

namespace corvessa::protocol {

namespace json = base::json;

std::expected<SharedOwner, json::Error> SharedOwner::from_json(const json::Value& v) {
  json::RecordReader r(v, "SharedOwner", kKeys);
  SharedOwner owner{
      .id = r.required<std::string>("id"),
      .display_name = r.required<std::string>("display_name"),
  };
  return r.finish(std::move(owner));
}

std::expected<SharedPermissions, json::Error> SharedPermissions::from_json(const json::Value& v) {
  json::RecordReader r(v, "SharedPermissions", kKeys);
  SharedPermissions permissions{
      .view = r.or_default("view", false),
      .edit = r.or_default("edit", false),
      .download = r.or_default("download", false),
  };
  return r.finish(permissions);
}

std::expected<SharedFolder, json::Error> SharedFolder::from_json(const json::Value& v) {
  json::RecordReader r(v, "SharedFolder", kKeys);
  // Initialisers in braces run from top to bottom, and designated ones must follow the declaration
  // order, so members are read in that order. or_default covers a missing key, while a null for
  // read_only or root_id still fails.
  SharedFolder folder{
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
      .owner = r.required<SharedOwner>("owner"),
      .permissions = r.or_default("permissions", SharedPermissions{}),
      .read_only = r.or_default("read_only", true),
      .shared_at = r.or_default<std::optional<std::string>>("shared_at", std::nullopt),
      .root_id = r.or_default("root_id", root_sentinel()),
      .cursor = r.required<Cursor>("cursor"),
      .web_url = r.tolerant("web_url", lenient::https_url, std::optional<std::string>()),
      .size_bytes = r.tolerant("size_bytes", lenient::count, std::optional<std::uint64_t>()),
      .file_count = r.tolerant("file_count", lenient::count, std::optional<std::uint64_t>()),
  };
  return r.finish(std::move(folder));
}

std::expected<SharedList, json::Error> SharedList::from_json(const json::Value& v) {
  json::RecordReader r(v, "SharedList", kKeys);
  SharedList list{.shared = r.or_default("shared", std::vector<SharedFolder>())};
  return r.finish(std::move(list));
}

}  // namespace corvessa::protocol
