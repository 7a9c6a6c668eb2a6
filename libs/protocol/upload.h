#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "protocol/content_hash.h"
#include "protocol/ids.h"

namespace corvessa::protocol {

namespace json = base::json;

// Where uploaded content goes. Its JSON form is one object holding the tag
// "mode" beside the fields of the chosen variant; the operation journal keeps
// it as text and reads it back after a crash.
struct CommitTarget {
  // A new file called `name` in the folder `parent_id`.
  struct NewFile {
    NodeId parent_id;
    std::string name;

    static constexpr std::string_view kName = "variant CommitTarget::NewFile";
    static constexpr auto kFields = json::fields(json::required(&NewFile::parent_id, "parent_id"),
                                                 json::required(&NewFile::name, "name"));

    friend bool operator==(const NewFile&, const NewFile&) = default;
  };
  // New content for the file `node_id`, provided it is still at `if_match`.
  struct Overwrite {
    NodeId node_id;
    Revision if_match;

    static constexpr std::string_view kName = "variant CommitTarget::Overwrite";
    static constexpr auto kFields = json::fields(json::required(&Overwrite::node_id, "node_id"),
                                                 json::required(&Overwrite::if_match, "if_match"));

    friend bool operator==(const Overwrite&, const Overwrite&) = default;
  };

  std::variant<NewFile, Overwrite> mode;

  // The tag may stand anywhere among the members; members that the chosen
  // variant does not name are ignored, the other variant's fields included.
  // The array form is the tag followed by the variant's two fields.
  static std::expected<CommitTarget, base::json::Error> from_json(const base::json::Value& v);

  // "mode" first, then the variant's fields in declaration order.
  base::json::Value to_json() const;
  std::string to_compact_json() const { return json::write_compact(to_json()); }
  // The request-body form: members in ascending byte order of their keys.
  base::json::Value to_request_json() const { return json::to_body(*this); }

  friend bool operator==(const CommitTarget&, const CommitTarget&) = default;
};

// NewFile { parent_id: NodeId("7"), name: "a.txt" } and the like.
std::string debug_text(const CommitTarget& target);

// Opens a resumable upload session.
struct UploadCreateRequest {
  // Not part of the body: the HTTP client places them in its request itself.
  std::optional<CommitTarget> target;
  std::string name;

  std::uint64_t size = 0;
  ContentHash sha256;
  std::optional<Timestamp> client_modified_at;

  // The body: "size", "sha256" and, when present, "client_modified_at", in
  // ascending byte order of their keys.
  static constexpr std::string_view kName = "UploadCreateRequest";
  static constexpr auto kFields =
      json::fields(json::required(&UploadCreateRequest::size, "size"),
                   json::required(&UploadCreateRequest::sha256, "sha256"),
                   json::optional(&UploadCreateRequest::client_modified_at, "client_modified_at")
                       .omit_when(std::nullopt));

  base::json::Value to_request_json() const { return json::to_body(*this); }

  friend bool operator==(const UploadCreateRequest&, const UploadCreateRequest&) = default;
};

// The server's reply to the opening of an upload session.
struct UploadSession {
  UploadId upload_id;
  // The number of bytes the server already holds.
  std::uint64_t offset = 0;
  // As the server writes it.
  std::string expires_at;

  static constexpr std::string_view kName = "UploadSession";
  static constexpr auto kFields =
      json::fields(json::required(&UploadSession::upload_id, "upload_id"),
                   json::required(&UploadSession::offset, "offset"),
                   json::required(&UploadSession::expires_at, "expires_at"));

  friend bool operator==(const UploadSession&, const UploadSession&) = default;
};

// Closes an upload session and places its content.
struct CommitRequest {
  UploadId upload_id;
  CommitTarget target;

  static constexpr std::string_view kName = "CommitRequest";
  static constexpr auto kFields =
      json::fields(json::required(&CommitRequest::upload_id, "upload_id"),
                   json::required(&CommitRequest::target, "target"));

  // Members in ascending byte order of their keys, the target's included.
  base::json::Value to_request_json() const { return json::to_body(*this); }

  friend bool operator==(const CommitRequest&, const CommitRequest&) = default;
};

// The metadata of content sent whole in one request.
struct DirectUploadRequest {
  CommitTarget target;
  std::string name;
  std::uint64_t size = 0;
  ContentHash sha256;

  static constexpr std::string_view kName = "DirectUploadRequest";
  static constexpr auto kFields =
      json::fields(json::required(&DirectUploadRequest::target, "target"),
                   json::required(&DirectUploadRequest::name, "name"),
                   json::required(&DirectUploadRequest::size, "size"),
                   json::required(&DirectUploadRequest::sha256, "sha256"));

  // All four members, in ascending byte order of their keys.
  base::json::Value to_request_json() const { return json::to_body(*this); }

  friend bool operator==(const DirectUploadRequest&, const DirectUploadRequest&) = default;
};

struct CreateFolderRequest {
  NodeId parent;
  std::string name;

  friend bool operator==(const CreateFolderRequest&, const CreateFolderRequest&) = default;
};

// Moves or renames a node, provided it is still at `if_match`.
struct MoveRequest {
  NodeId node;
  Revision if_match;
  NodeId new_parent;
  std::string new_name;

  friend bool operator==(const MoveRequest&, const MoveRequest&) = default;
};

// Moves a node to the server's trash, provided it is still at `if_match`.
struct TrashRequest {
  NodeId node;
  Revision if_match;
  // Sent with the request when present.
  std::optional<std::string> operation;
  // Whether a folder goes with its contents.
  bool recursive = false;

  friend bool operator==(const TrashRequest&, const TrashRequest&) = default;
};

// Reads the bytes from `start` up to, not including, `end` of a file that is
// still at `if_match`.
struct DownloadRequest {
  NodeId node;
  Revision if_match;
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  // A range that is empty or reversed asks for the whole content.
  bool asks_whole_content() const { return start >= end; }

  friend bool operator==(const DownloadRequest&, const DownloadRequest&) = default;
};

struct DownloadChunk {
  std::vector<std::uint8_t> data;
  // The SHA-256 of the whole content, when the server states one.
  std::optional<std::string> sha256;
  // The length of the whole content as the server states it.
  std::uint64_t total = 0;

  friend bool operator==(const DownloadChunk&, const DownloadChunk&) = default;
};

}  // namespace corvessa::protocol
