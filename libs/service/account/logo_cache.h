#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/json.h"
#include "platform/fs_error.h"

// The signed-in account's organisation logo, light and dark, kept in the
// folder "logo" of the data directory so the UI has it before the server
// answers. A variant is either whole (metadata and image) or absent.
namespace corvessa::service::account::logo {

inline constexpr std::string_view kFolder = "logo";

// The metadata of one cached variant.
struct SavedLogo {
  // Without trailing "/".
  std::string server_url;
  // Without surrounding white space.
  std::string email;
  // The identity to send back when asking whether the logo changed.
  std::string hash;
  // One of the media types of `image_type`.
  std::string content_type;

  // With the account's server URL and e-mail in their stored form.
  static SavedLogo of(std::string_view server_url, std::string_view email, std::string hash,
                      std::string content_type);

  static constexpr std::string_view kName = "SavedLogo";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&SavedLogo::server_url, "server_url"),
                         base::json::required(&SavedLogo::email, "email"),
                         base::json::required(&SavedLogo::hash, "hash"),
                         base::json::required(&SavedLogo::content_type, "content_type"));

  friend bool operator==(const SavedLogo&, const SavedLogo&) = default;
};

// "logo dell'organizzazione", or its dark-theme form: how log lines name the
// variant.
std::string_view label(bool dark);

// The variant's metadata when it belongs to this account and its image is
// there; any failure to read counts as no logo.
std::optional<SavedLogo> saved(const std::string& data_dir, bool dark, std::string_view server_url,
                               std::string_view email);

// As `saved`, with the image, which must still be of the stored type.
std::optional<std::pair<SavedLogo, std::string>> load(const std::string& data_dir, bool dark,
                                                      std::string_view server_url,
                                                      std::string_view email);

// "data:<type>;base64,<bytes>" for the UI.
std::string data_url(const SavedLogo& logo, std::string_view bytes);

// Replaces the variant: its metadata goes first and comes back last, so a
// reader in between finds no logo rather than a mismatched one.
std::expected<void, platform::FsError> write(const std::string& data_dir, bool dark,
                                             const SavedLogo& logo, std::string_view bytes);

// Removes the variant's files; failures are ignored.
void clear_variant(const std::string& data_dir, bool dark);

// Removes the whole cache; failures are ignored.
void clear(const std::string& data_dir);

}  // namespace corvessa::service::account::logo
