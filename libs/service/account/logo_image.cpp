#include "service/account/logo_image.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "http/url.h"

namespace corvessa::service::account::logo {
namespace {

// Identities of the application's light and dark logos; they must become the
// SHA-256 of the images the desktop application ships once they exist.
constexpr std::array<std::string_view, 2> kAppLogoDigests = {
    "9a3f1b6e0c4d2a8f7e5b3c1d9f0a2b4c6d8e0f1a3b5c7d9e1f2a4b6c8d0e2f4a",
    "4e2c0a8f6d4b2e0c8a6f4d2b0e8c6a4f2d0b8e6c4a2f0d8b6e4c2a0f8d6b4e2c",
};

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegStart = "\xff\xd8\xff";

}  // namespace

std::optional<std::string_view> image_type(std::string_view content_type, std::string_view bytes) {
  const std::string media =
      http::ascii_lower(base::unicode::trim(content_type.substr(0, content_type.find(';'))));
  if (media == kPng) {
    if (bytes.starts_with(kPngSignature)) return kPng;
  } else if (media == kJpeg || media == "image/jpg") {
    if (bytes.starts_with(kJpegStart)) return kJpeg;
  } else if (media == kSvg) {
    if (base::utf8::is_valid(bytes) && http::ascii_lower(bytes).find("<svg") != std::string::npos) {
      return kSvg;
    }
  }
  return std::nullopt;
}

bool is_app_logo_hash(std::string_view text) {
  text = base::unicode::trim(text);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  const std::string lowered = http::ascii_lower(text);
  return std::find(kAppLogoDigests.begin(), kAppLogoDigests.end(), lowered) !=
         kAppLogoDigests.end();
}

}  // namespace corvessa::service::account::logo
