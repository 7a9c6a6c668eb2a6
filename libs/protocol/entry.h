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

namespace corvessa::protocol {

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

  static constexpr std::array<std::string_view, 14> kKeys{"id",
                                                          "parent_id",
                                                          "name",
                                                          "path",
                                                          "kind",
                                                          "size",
                                                          "sha256",
                                                          "revision",
                                                          "status",
                                                          "read_only",
                                                          "downloadable",
                                                          "modified_at",
                                                          "shared_with_others",
                                                          "web_url"};

  static std::expected<Entry, base::json::Error> from_json(const base::json::Value& v);

  // The form the web UI receives: every key in declaration order, absent
  // optionals as null, except that "shared_with_others" is left out when
  // false and "web_url" when absent.
  base::json::Value to_json() const;
  std::string to_compact_json() const;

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
