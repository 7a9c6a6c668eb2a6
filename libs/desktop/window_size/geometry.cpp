#include "desktop/window_size/geometry.h"

#include "base/json/json.h"

namespace corvessa::desktop::window_size {

std::string file_text(const Geometry& geometry) {
  return base::json::write_compact(base::json::write_record(geometry));
}

std::optional<Geometry> from_file_text(std::string_view text) {
  std::expected<base::json::Value, base::json::Error> value = base::json::parse(text);
  // The record reader would also take the array form, which is no file of ours.
  if (!value || value->as_object() == nullptr) return std::nullopt;
  std::expected<Geometry, base::json::Error> geometry = base::json::read_record<Geometry>(*value);
  if (!geometry) return std::nullopt;
  return *geometry;
}

}  // namespace corvessa::desktop::window_size
