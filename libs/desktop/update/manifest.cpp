#include "desktop/update/manifest.h"

#include "base/json/read.h"

namespace corvessa::desktop::update {
namespace {

template <class T>
std::expected<std::map<std::string, T>, base::json::Error> read_map(
    const base::json::Value& value) {
  const base::json::Object* object = value.as_object();
  if (object == nullptr) return std::unexpected(base::json::invalid_type(value, "a map"));
  std::map<std::string, T> entries;
  for (std::size_t m = 0; m < object->size(); ++m) {
    const auto& [key, member] = (*object)[m];
    auto entry = base::json::read<T>(member);
    // Named by place: an error outlives the parsed text its keys live in.
    if (!entry) return std::unexpected(base::json::inside({.index = m}, std::move(entry.error())));
    entries.insert_or_assign(key, std::move(*entry));
  }
  return entries;
}

}  // namespace

std::expected<TextMap, base::json::Error> TextMap::from_json(const base::json::Value& value) {
  auto entries = read_map<std::string>(value);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return TextMap{std::move(*entries)};
}

std::expected<PlatformMap, base::json::Error> PlatformMap::from_json(
    const base::json::Value& value) {
  auto entries = read_map<PlatformEntry>(value);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return PlatformMap{std::move(*entries)};
}

std::expected<Manifest, std::string> read_manifest(std::string_view bytes) {
  auto manifest = base::json::read_text<Manifest>(bytes);
  if (!manifest) return std::unexpected(manifest.error().text());
  return std::move(*manifest);
}

}  // namespace corvessa::desktop::update
