#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/content_hash.h"
#include "protocol/ids.h"
#include "protocol/lenient.h"

namespace corvessa::protocol {

namespace json = base::json;

enum class NodeKind { kFile, kFolder };

// The state of a file's content on the server.
enum class AvailabilityStatus { kScanning, kAvailable, kRejected };

// Why the server refuses changes to a node.
enum class ReadOnlyReason { kLegalHold, kRetention, kPermission, kPleskBackup };

// The diagnostic names: File, Folder, Scanning, LegalHold, ...
std::string_view debug_name(NodeKind kind);
std::string_view debug_name(AvailabilityStatus status);
std::string_view debug_name(ReadOnlyReason reason);

// One node of a remote tree.
struct Entry {
  NodeId id;
  std::optional<NodeId> parent_id;
  std::string name;
  // The node's path on the server.
  std::string path;
  NodeKind kind = NodeKind::kFile;
  std::uint64_t size = 0;
  std::optional<ContentHash> sha256;
  Revision revision;
  AvailabilityStatus status = AvailabilityStatus::kScanning;
  std::optional<ReadOnlyReason> read_only;
  bool downloadable = false;
  Timestamp modified_at;
  bool shared_with_others = false;
  std::optional<std::string> web_url;

  // Written as the web UI receives it: every key in declaration order,
  // absent optionals as null, except that "shared_with_others" is left out
  // when false and "web_url" when absent.
  static constexpr std::string_view kName = "Entry";
  static constexpr auto kFields = json::fields(
      json::required(&Entry::id, "id"), json::optional(&Entry::parent_id, "parent_id"),
      json::required(&Entry::name, "name"), json::required(&Entry::path, "path"),
      json::required(&Entry::kind, "kind"), json::required(&Entry::size, "size"),
      json::optional(&Entry::sha256, "sha256"), json::required(&Entry::revision, "revision"),
      json::required(&Entry::status, "status"), json::optional(&Entry::read_only, "read_only"),
      json::tolerant_required(&Entry::downloadable, "downloadable", lenient::flag),
      json::required(&Entry::modified_at, "modified_at"),
      json::tolerant(&Entry::shared_with_others, "shared_with_others", lenient::flag)
          .omit_when(false),
      json::tolerant(&Entry::web_url, "web_url", lenient::https_url).omit_when(std::nullopt));

  std::string to_compact_json() const { return json::write_compact(json::to_value(*this)); }

  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace corvessa::protocol

template <>
struct corvessa::base::json::EnumTraits<corvessa::protocol::NodeKind> {
  static constexpr std::array<std::string_view, 2> names{"file", "folder"};
};

template <>
struct corvessa::base::json::EnumTraits<corvessa::protocol::AvailabilityStatus> {
  static constexpr std::array<std::string_view, 3> names{"scanning", "available", "rejected"};
};

template <>
struct corvessa::base::json::EnumTraits<corvessa::protocol::ReadOnlyReason> {
  static constexpr std::array<std::string_view, 4> names{"legal_hold", "retention", "permission",
                                                         "plesk_backup"};
};
