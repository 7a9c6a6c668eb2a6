#include "service/account/logo_image.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "http/url.h"

namespace corvessa::service::account::logo {
namespace {

// SHA-256 of the application's own light and dark logos (web/src/assets): a
// server naming one of them has no organisation logo of its own.
constexpr std::array<std::string_view, 2> kAppLogoDigests = {
    "31221a8b29d2c3e5ecb9ab80b3ffd00137e3e54172d1af9065f46292cd200dae",
    "bddcd29bddbf7422fe5408e134f45dc310434bce48f6f14d12597c29b3aa9cef",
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
