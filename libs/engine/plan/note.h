#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/events.h"
#include "platform/name_issue.h"
#include "protocol/entry.h"
#include "protocol/ids.h"

namespace corvessa::engine::plan {

// Something a planning pass could not, or may not, reconcile and the user
// should hear about. Paths are "/"-joined texts.
class Note {
 public:
  // A remote node whose name or path cannot exist locally.
  struct Unsyncable {
    std::string remote_path;
    std::optional<protocol::NodeId> remote_parent_id;
    std::optional<std::string> remote_parent_web_url;
    platform::NameIssue issue;
    friend bool operator==(const Unsyncable&, const Unsyncable&) = default;
  };
  struct ServerRejected {
    std::string path;
    friend bool operator==(const ServerRejected&, const ServerRejected&) = default;
  };
  struct ServerScanning {
    std::string path;
    friend bool operator==(const ServerScanning&, const ServerScanning&) = default;
  };
  struct LocalLocked {
    std::string path;
    friend bool operator==(const LocalLocked&, const LocalLocked&) = default;
  };
  struct ReadOnly {
    std::string path;
    protocol::ReadOnlyReason reason{};
    friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
  };
  // A local name the server does not accept.
  struct NameRefused {
    std::string path;
    friend bool operator==(const NameRefused&, const NameRefused&) = default;
  };
  // A remote file the server does not offer for download.
  struct Unavailable {
    std::string path;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  struct NameConflict {
    std::string path;
    friend bool operator==(const NameConflict&, const NameConflict&) = default;
  };
  struct TooDeep {
    std::string path;
    friend bool operator==(const TooDeep&, const TooDeep&) = default;
  };
  // A local change the user's role does not allow.
  struct Restricted {
    std::string path;
    events::RestrictedAction action{};
    friend bool operator==(const Restricted&, const Restricted&) = default;
  };
  // A local deletion held while the item may reappear in another perimeter.
  struct CrossWait {
    protocol::NodeId node;
    std::string path;
    friend bool operator==(const CrossWait&, const CrossWait&) = default;
  };
  // A synchronised item renamed on the server to an ignored or excluded name.
  struct RenamedToExcluded {
    std::string path;
    std::string new_name;
    friend bool operator==(const RenamedToExcluded&, const RenamedToExcluded&) = default;
  };

  using Variant =
      std::variant<Unsyncable, ServerRejected, ServerScanning, LocalLocked, ReadOnly, NameRefused,
                   Unavailable, NameConflict, TooDeep, Restricted, CrossWait, RenamedToExcluded>;

  template <class T>
  requires std::is_constructible_v<Variant, T> Note(T note) : variant_(std::move(note)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const Note&, const Note&) = default;

 private:
  Variant variant_;
};

}  // namespace corvessa::engine::plan
