#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/model/mass.h"
#include "platform/fs_meta.h"
#include "platform/relpath.h"
#include "protocol/content_hash.h"
#include "protocol/entry.h"
#include "protocol/ids.h"

// The instructions one planning pass hands to the executor. Each action owns
// its fields, so a plan outlives the state it was computed from.
namespace corvessa::engine::plan {

// A path the executor records as held when it forgets a base row.
struct HoldPath {
  platform::RelPath path;
  std::optional<protocol::ContentHash> sha256;
  std::string reason;
  friend bool operator==(const HoldPath&, const HoldPath&) = default;
};

// An existing server file an upload replaces, at the revision it must still have.
struct Overwrite {
  protocol::NodeId node;
  protocol::Revision if_match;
  friend bool operator==(const Overwrite&, const Overwrite&) = default;
};

// (phase, depth, "/"-joined path): the execution order of a plan.
using SortKey = std::tuple<std::uint8_t, std::int64_t, std::string>;

class Action {
 public:
  // Records the node as synchronised from local item `idx` of the scan and
  // its remote row.
  struct UpdateBase {
    protocol::NodeId node;
    std::size_t idx = 0;
    std::optional<protocol::ContentHash> hash;
    friend bool operator==(const UpdateBase&, const UpdateBase&) = default;
  };
  // Rewrites only the recorded position of the node.
  struct RebasePosition {
    protocol::NodeId node;
    protocol::NodeId parent;
    std::string name;
    std::string local_name;
    friend bool operator==(const RebasePosition&, const RebasePosition&) = default;
  };
  struct ForgetBase {
    protocol::NodeId node;
    std::optional<HoldPath> hold;
    friend bool operator==(const ForgetBase&, const ForgetBase&) = default;
  };
  // Sets the local item aside under a conflict-copy name.
  struct ConflictCopy {
    std::optional<protocol::NodeId> node;
    platform::RelPath path;
    bool is_dir = false;
    // Present when the change is set aside because the server item is read-only.
    std::optional<protocol::ReadOnlyReason> readonly;
    friend bool operator==(const ConflictCopy&, const ConflictCopy&) = default;
  };
  struct SetReadonly {
    platform::RelPath path;
    bool readonly = false;
    friend bool operator==(const SetReadonly&, const SetReadonly&) = default;
  };
  // Follows a move made on the server.
  struct LocalMove {
    protocol::NodeId node;
    platform::RelPath from;
    platform::RelPath to;
    protocol::NodeId new_parent;
    std::string new_name;
    friend bool operator==(const LocalMove&, const LocalMove&) = default;
  };
  // Follows a local move; without `new_parent` the destination is the folder
  // of `from`.
  struct RemoteMove {
    protocol::NodeId node;
    protocol::Revision if_match;
    platform::RelPath from;
    std::string new_name;
    std::optional<protocol::NodeId> new_parent;
    friend bool operator==(const RemoteMove&, const RemoteMove&) = default;
  };
  struct LocalMkdir {
    protocol::NodeId node;
    platform::RelPath path;
    friend bool operator==(const LocalMkdir&, const LocalMkdir&) = default;
  };
  struct RemoteMkdir {
    platform::RelPath path;
    friend bool operator==(const RemoteMkdir&, const RemoteMkdir&) = default;
  };
  // `replace` is the hash the local file being overwritten must still have.
  struct Download {
    protocol::NodeId node;
    platform::RelPath path;
    std::optional<protocol::ContentHash> replace;
    bool readonly = false;
    friend bool operator==(const Download&, const Download&) = default;
  };
  // `hash` and `meta` are what the planner saw.
  struct Upload {
    platform::RelPath path;
    std::optional<Overwrite> overwrite;
    protocol::ContentHash hash;
    platform::FsMeta meta{};
    friend bool operator==(const Upload&, const Upload&) = default;
  };
  // Only while the file's content still has hash `expected`.
  struct LocalDelete {
    protocol::NodeId node;
    platform::RelPath path;
    protocol::ContentHash expected;
    friend bool operator==(const LocalDelete&, const LocalDelete&) = default;
  };
  struct LocalRmdir {
    protocol::NodeId node;
    platform::RelPath path;
    friend bool operator==(const LocalRmdir&, const LocalRmdir&) = default;
  };
  struct RemoteTrash {
    protocol::NodeId node;
    protocol::Revision if_match;
    platform::RelPath path;
    friend bool operator==(const RemoteTrash&, const RemoteTrash&) = default;
  };

  using Variant = std::variant<UpdateBase, RebasePosition, ForgetBase, ConflictCopy, SetReadonly,
                               LocalMove, RemoteMove, LocalMkdir, RemoteMkdir, Download, Upload,
                               LocalDelete, LocalRmdir, RemoteTrash>;

  template <class T>
  requires std::is_constructible_v<Variant, T> Action(T action) : variant_(std::move(action)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(variant_);
  }

  // Bookkeeping first, then conflict copies and read-only changes, moves,
  // folder creation, transfers, and deletions deepest first. Within a phase
  // shallower paths come first, then the path texts compare as bytes.
  SortKey sort_key() const;

  // The risky change this action makes for the mass-change gate, and the
  // node concerned.
  std::optional<std::pair<model::MassCategory, protocol::NodeId>> mass_category() const;

  friend bool operator==(const Action&, const Action&) = default;

 private:
  Variant variant_;
};

// Stable, so equal keys keep their push order.
void sort_actions(std::vector<Action>& actions);

}  // namespace corvessa::engine::plan
