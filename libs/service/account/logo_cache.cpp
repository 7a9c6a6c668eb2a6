#include "service/account/logo_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/base64.h"
#include "base/unicode.h"
#include "http/url.h"
#include "platform/join_path.h"
#include "service/account/durable_file.h"
#include "service/account/logo_image.h"
#include "service/layout/file_io.h"

namespace corvessa::service::account::logo {
namespace {

namespace fs = std::filesystem;

struct Files {
  std::string_view metadata;
  std::string_view image;
};

Files files(bool dark) {
  return dark ? Files{"logo-scuro.json", "logo-scuro.img"} : Files{"logo.json", "logo.img"};
}

std::string folder(const std::string& data_dir) { return platform::join_path(data_dir, kFolder); }

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

bool is_regular_file(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

SavedLogo SavedLogo::of(std::string_view server_url, std::string_view email, std::string hash,
                        std::string content_type) {
  return SavedLogo{.server_url = std::string(without_trailing_slashes(server_url)),
                   .email = std::string(base::unicode::trim(email)),
                   .hash = std::move(hash),
                   .content_type = std::move(content_type)};
}

std::string_view label(bool dark) {
  return dark ? "logo dell'organizzazione per il tema scuro" : "logo dell'organizzazione";
}

std::optional<SavedLogo> saved(const std::string& data_dir, bool dark, std::string_view server_url,
                               std::string_view email) {
  const std::string dir = folder(data_dir);
  const auto bytes = layout::read_file(platform::join_path(dir, files(dark).metadata));
  if (!bytes || !*bytes) return std::nullopt;
  auto logo = base::json::read_text<SavedLogo>(**bytes);
  if (!logo) return std::nullopt;
  if (without_trailing_slashes(logo->server_url) != without_trailing_slashes(server_url) ||
      http::ascii_lower(logo->email) != http::ascii_lower(base::unicode::trim(email)) ||
      !is_regular_file(platform::join_path(dir, files(dark).image))) {
    return std::nullopt;
  }
  return std::move(*logo);
}

std::optional<std::pair<SavedLogo, std::string>> load(const std::string& data_dir, bool dark,
                                                      std::string_view server_url,
                                                      std::string_view email) {
  auto logo = saved(data_dir, dark, server_url, email);
  if (!logo) return std::nullopt;
  auto bytes = layout::read_file(platform::join_path(folder(data_dir), files(dark).image));
  if (!bytes || !*bytes) return std::nullopt;
  // The image may have been replaced since the metadata was read.
  if (image_type(logo->content_type, **bytes) != logo->content_type) return std::nullopt;
  return std::pair(std::move(*logo), std::move(**bytes));
}

std::string data_url(const SavedLogo& logo, std::string_view bytes) {
  return "data:" + logo.content_type + ";base64," + base::base64_encode(bytes);
}

std::expected<void, platform::FsError> write(const std::string& data_dir, bool dark,
                                             const SavedLogo& logo, std::string_view bytes) {
  const std::string dir = folder(data_dir);
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return std::unexpected(platform::map_io(error.value(), dir));
  ::unlink(platform::join_path(dir, files(dark).metadata).c_str());
  if (auto image = write_durably(dir, files(dark).image, bytes); !image) return image;
  return write_durably(dir, files(dark).metadata,
                       base::json::write_compact(base::json::to_value(logo)));
}

void clear_variant(const std::string& data_dir, bool dark) {
  const std::string dir = folder(data_dir);
  ::unlink(platform::join_path(dir, files(dark).metadata).c_str());
  ::unlink(platform::join_path(dir, files(dark).image).c_str());
}

void clear(const std::string& data_dir) {
  // Links inside are removed as links, never followed.
  std::error_code ignored;
  fs::remove_all(folder(data_dir), ignored);
}

}  // namespace corvessa::service::account::logo
