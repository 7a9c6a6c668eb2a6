#include "desktop/update/remote_release.h"

#include "base/json/parse.h"
#include "desktop/update/url_form.h"
#include "http/public_fetch.h"

namespace corvessa::desktop::update {
namespace {

const std::string* string_member(const base::json::Value& value, std::string_view key) {
  const base::json::Value* member = value.find(key);
  return member != nullptr ? member->as_string() : nullptr;
}

}  // namespace

const RemotePackage* RemoteRelease::package(std::string_view platform) const {
  const auto found = platforms.find(std::string(platform));
  return found != platforms.end() ? &found->second : nullptr;
}

std::expected<RemoteRelease, std::string> read_remote_release(std::string_view manifest) {
  const auto parsed = base::json::parse(manifest);
  if (!parsed) return std::unexpected("manifesto illeggibile: " + parsed.error().text());
  const std::string* version = string_member(*parsed, "version");
  if (version == nullptr) return std::unexpected("manifesto senza versione");
  RemoteRelease release{.version = *version};
  const base::json::Value* platforms = parsed->find("platforms");
  const base::json::Object* entries = platforms != nullptr ? platforms->as_object() : nullptr;
  if (entries == nullptr) return std::unexpected("manifesto senza piattaforme");
  for (const auto& [key, entry] : *entries) {
    const std::string* url = string_member(entry, "url");
    const std::string* signature = string_member(entry, "signature");
    if (url == nullptr || signature == nullptr) {
      return std::unexpected("pacchetto incompleto per " + key);
    }
    auto normalized = normalized_url(*url);
    if (!normalized) return std::unexpected("indirizzo non valido per " + key);
    release.platforms.insert_or_assign(
        key, RemotePackage{.url = std::move(*normalized), .signature = *signature});
  }
  return release;
}

std::expected<std::optional<RemoteRelease>, std::string> find_release(
    std::string_view endpoint, const http::ClientOptions& options,
    std::string_view installed_version, const ReleaseFilter& accept) {
  auto body = http::fetch_public(endpoint, options, kManifestLimit);
  if (!body) return std::unexpected(protocol::to_string(body.error()));
  if (!*body) return std::unexpected("manifesto non trovato");
  auto release = read_remote_release(**body);
  if (!release) return std::unexpected(std::move(release.error()));
  if (!accept(installed_version, *release)) return std::nullopt;
  return std::move(*release);
}

}  // namespace corvessa::desktop::update
