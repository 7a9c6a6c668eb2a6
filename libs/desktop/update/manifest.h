#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/error.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "desktop/update/channel.h"

// "latest.json", the signed description of the newest release of a channel.
namespace corvessa::desktop::update {

// The package of one platform.
struct PlatformEntry {
  std::string url;
  std::string signature;
  // Not signed, so never trusted: read only so that their presence is no
  // fault.
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;

  static constexpr std::string_view kName = "PlatformEntry";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&PlatformEntry::url, "url"),
                         base::json::required(&PlatformEntry::signature, "signature"),
                         base::json::optional(&PlatformEntry::size, "size"),
                         base::json::optional(&PlatformEntry::sha256, "sha256"));
};

// An object of texts by key, such as release notes by language.
struct TextMap {
  std::map<std::string, std::string> entries;
  static std::expected<TextMap, base::json::Error> from_json(const base::json::Value& value);
};

// The packages by platform key; a key given twice keeps its last entry.
struct PlatformMap {
  std::map<std::string, PlatformEntry> entries;
  static std::expected<PlatformMap, base::json::Error> from_json(const base::json::Value& value);
};

struct Manifest {
  std::uint32_t format = 0;
  Channel channel = Channel::kStable;
  std::string version;
  std::string pub_date;
  std::string expires_at;
  std::optional<std::string> notes;
  TextMap notes_i18n;
  PlatformMap platforms;

  static constexpr std::string_view kName = "Manifest";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&Manifest::format, "format"),
                         base::json::required(&Manifest::channel, "channel"),
                         base::json::required(&Manifest::version, "version"),
                         base::json::required(&Manifest::pub_date, "pub_date"),
                         base::json::required(&Manifest::expires_at, "expires_at"),
                         base::json::optional(&Manifest::notes, "notes"),
                         base::json::with_default(&Manifest::notes_i18n, "notes_i18n"),
                         base::json::required(&Manifest::platforms, "platforms"));
};

// The reader's description of what is wrong, or the manifest.
std::expected<Manifest, std::string> read_manifest(std::string_view bytes);

}  // namespace corvessa::desktop::update
