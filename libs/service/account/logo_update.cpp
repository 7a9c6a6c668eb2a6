#include "service/account/logo_update.h"

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <variant>

#include "protocol/content_hash.h"
#include "service/account/logo_cache.h"
#include "service/account/logo_image.h"
#include "service/debug_text.h"
#include "service/log/logfile.h"

namespace corvessa::service::account::logo {
namespace {

// The instance's own logo, or an application logo: not the organisation's.
bool names_no_logo(const std::optional<protocol::AccountLogo>& logo) {
  return !logo || logo->source == "instance" || is_app_logo_hash(logo->hash);
}

std::string sha256_hex(std::string_view bytes) {
  return protocol::ContentHash::of(
             std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
      .text();
}

std::optional<std::string> hash_of(const std::optional<SavedLogo>& cached) {
  if (!cached) return std::nullopt;
  return cached->hash;
}

}  // namespace

std::optional<std::string> update(const std::string& data_dir, bool dark,
                                  std::string_view server_url, std::string_view email,
                                  const std::optional<protocol::AccountLogo>& logo, bool force,
                                  const Fetch& fetch) {
  const std::optional<SavedLogo> cached = saved(data_dir, dark, server_url, email);
  if (names_no_logo(logo)) {
    if (cached) logfile::info(fmt::format("{} tolto dal server", label(dark)));
    clear_variant(data_dir, dark);
    return std::nullopt;
  }
  if (cached && !force && cached->hash == logo->hash) return cached->hash;

  auto answer = fetch(cached ? std::optional<std::string_view>(cached->hash) : std::nullopt);
  if (!answer) {
    logfile::warn(fmt::format("scaricamento del {} non riuscito: {}", label(dark),
                              debug::bare_text(protocol::to_string(answer.error()))));
    return hash_of(cached);
  }
  if (std::holds_alternative<http::LogoNotModified>(*answer)) return hash_of(cached);
  if (std::holds_alternative<http::LogoMissing>(*answer)) {
    clear_variant(data_dir, dark);
    return std::nullopt;
  }

  const auto& image = std::get<http::LogoImage>(*answer);
  const auto type = image_type(image.content_type, image.bytes);
  if (!type) {
    logfile::warn(fmt::format("{} non valido ({}, {} byte): non salvato", label(dark),
                              debug::bare_text(image.content_type), image.bytes.size()));
    return hash_of(cached);
  }
  if (is_app_logo_hash(sha256_hex(image.bytes))) {
    clear_variant(data_dir, dark);
    return std::nullopt;
  }
  const bool has_etag = image.etag && !image.etag->empty();
  SavedLogo fresh =
      SavedLogo::of(server_url, email, has_etag ? *image.etag : logo->hash, std::string(*type));
  if (auto written = write(data_dir, dark, fresh, image.bytes); !written) {
    logfile::warn(fmt::format("salvataggio del {} non riuscito: {}", label(dark),
                              platform::to_string(written.error())));
    clear_variant(data_dir, dark);
    return std::nullopt;
  }
  logfile::info(fmt::format("{} aggiornato", label(dark)));
  return std::move(fresh.hash);
}

}  // namespace corvessa::service::account::logo
