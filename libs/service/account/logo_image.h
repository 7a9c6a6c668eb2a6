#pragma once

#include <optional>
#include <string_view>

// What the organisation-logo cache accepts as an image.
namespace corvessa::service::account::logo {

inline constexpr std::string_view kPng = "image/png";
inline constexpr std::string_view kJpeg = "image/jpeg";
inline constexpr std::string_view kSvg = "image/svg+xml";

// The media type to store when the declared content type is PNG, JPEG or SVG
// and the bytes really are such an image; none otherwise.
std::optional<std::string_view> image_type(std::string_view content_type, std::string_view bytes);

// Whether the identity (a hex SHA-256, possibly quoted as an entity tag)
// names one of the application's own logos, which never count as the
// organisation's.
bool is_app_logo_hash(std::string_view text);

}  // namespace corvessa::service::account::logo
