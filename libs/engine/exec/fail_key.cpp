/*
 * Gives an action a key and a label, so that a failure can be recognised when the same action is
 * planned again in a later cycle. failure_key first asks subject which path, and for some actions
 * which node, the action is about, and stops if there is none. label_of then writes the action's
 * fields through Label into one text, and a download also gets the server's current state added.
 * Two labels can be compared as plain strings, so a change in field order or format makes earlier
 * labels no longer match.
 */
#include "engine/exec/fail_key.h"

#include <array>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/json/enum.h"
#include "base/quoted.h"

namespace corvessa::engine::exec {
namespace {

using plan::Action;

// Indexed by the variant's index, so the order must be that of the alternatives in
// Action::Variant. The array's size follows the variant: a name too many fails to compile, but one
// too few only leaves an empty name at the end.
constexpr std::array<std::string_view, std::variant_size_v<Action::Variant>> kVariantNames = {
    "UpdateBase", "RebasePosition", "ForgetBase", "ConflictCopy", "SetReadonly",
    "LocalMove",  "RemoteMove",     "LocalMkdir", "RemoteMkdir",  "Download",
    "Upload",     "LocalDelete",    "LocalRmdir", "RemoteTrash"};

// Renders fields so that no two different values give the same text: texts
// are quoted, absent values are "-" and records are braced.
class Label {
 public:
  explicit Label(std::string_view variant) : text_(variant) {}

  template <class... T>
  Label& fields(const T&... field) {
    text_ += " {";
    // The separator is empty for the first field and a comma after it, so fields(true, 3) adds "
    // {true, 3}". It is local, which lets a record inside a record start its own list.
    const char* sep = "";
    ((text_ += sep, put(field), sep = ", "), ...);
    text_ += "}";
    return *this;
  }

  // Moves the text out, so the label is finished after this call.
  std::string take() { return std::move(text_); }

 private:
  void put(std::string_view v) { text_ += base::quoted(v); }
  void put(const std::string& v) { put(std::string_view(v)); }
  void put(const protocol::NodeId& v) { put(v.text()); }
  void put(const protocol::Revision& v) { put(v.text()); }
  void put(const protocol::ContentHash& v) { put(v.text()); }
  // Components are quoted one by one, so a separator inside a component cannot be mistaken for the
  // border between two.
  void put(const platform::RelPath& v) {
    text_ += "[";
    const char* sep = "";
    for (const std::string& c : v.components()) {
      text_ += sep;
      put(c);
      sep = ",";
    }
    text_ += "]";
  }
  // A plain char pointer would land here, since its conversion to bool wins over the one to
  // string_view. Pass texts as strings or views.
  void put(bool v) { text_ += v ? "true" : "false"; }
  void put(std::size_t v) { text_ += std::to_string(v); }
  void put(std::int64_t v) { text_ += std::to_string(v); }
  void put(protocol::ReadOnlyReason v) { text_ += base::json::enum_name(v); }
  void put(platform::FsKind v) { text_ += v == platform::FsKind::kDir ? "dir" : "file"; }
  void put(const platform::FsMeta& v) {
    // The casts choose between the two integer overloads whatever the exact field types are. A
    // file of size 10, time 20 and id 7 that is not read-only gives {file, 10, 20, 7, false}.
    fields(v.kind, static_cast<std::size_t>(v.size), static_cast<std::int64_t>(v.mtime_ns),
           static_cast<std::size_t>(v.file_id), v.readonly);
  }
  void put(const plan::Overwrite& v) { fields(v.node, v.if_match); }
  void put(const plan::HoldPath& v) { fields(v.path, v.sha256, v.reason); }
  template <class T>
  void put(const std::optional<T>& v) {
    // The dash is not quoted, so an absent value differs from a text that consists of a dash.
    if (v) {
      put(*v);
    } else {
      text_ += "-";
    }
  }

  std::string text_;
};

// Starts with the variant's name, so two action types with equal fields still get different
// labels. A field added to an action must be listed here too, or actions that differ only in it
// would share a label.
std::string label_of(const Action& action) {
  Label label(kVariantNames[action.variant().index()]);
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Action::UpdateBase>) {
          label.fields(a.node, a.idx, a.hash);
        } else if constexpr (std::is_same_v<T, Action::RebasePosition>) {
          label.fields(a.node, a.parent, a.name, a.local_name);
        } else if constexpr (std::is_same_v<T, Action::ForgetBase>) {
          label.fields(a.node, a.hold);
        } else if constexpr (std::is_same_v<T, Action::ConflictCopy>) {
          label.fields(a.node, a.path, a.is_dir, a.readonly);
        } else if constexpr (std::is_same_v<T, Action::SetReadonly>) {
          label.fields(a.path, a.readonly);
        } else if constexpr (std::is_same_v<T, Action::LocalMove>) {
          label.fields(a.node, a.from, a.to, a.new_parent, a.new_name);
        } else if constexpr (std::is_same_v<T, Action::RemoteMove>) {
          label.fields(a.node, a.if_match, a.from, a.new_name, a.new_parent);
        } else if constexpr (std::is_same_v<T, Action::LocalMkdir>) {
          label.fields(a.node, a.path);
        } else if constexpr (std::is_same_v<T, Action::RemoteMkdir>) {
          label.fields(a.path);
        } else if constexpr (std::is_same_v<T, Action::Download>) {
          label.fields(a.node, a.path, a.replace, a.readonly);
        } else if constexpr (std::is_same_v<T, Action::Upload>) {
          label.fields(a.path, a.overwrite, a.hash, a.meta);
        } else if constexpr (std::is_same_v<T, Action::LocalDelete>) {
          label.fields(a.node, a.path, a.expected);
        } else if constexpr (std::is_same_v<T, Action::LocalRmdir>) {
          label.fields(a.node, a.path);
        } else {
          static_assert(std::is_same_v<T, Action::RemoteTrash>);
          label.fields(a.node, a.if_match, a.path);
        }
      },
      action.variant());
  return label.take();
}

// The path that names the item, and the node for server moves and trashes.
std::optional<std::pair<const platform::RelPath*, const protocol::NodeId*>> subject(
    const Action& action) {
  using Result = std::optional<std::pair<const platform::RelPath*, const protocol::NodeId*>>;
  return std::visit(
      [](const auto& a) -> Result {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Action::UpdateBase> ||
                      std::is_same_v<T, Action::RebasePosition>) {
          // These two only rewrite base rows and carry no path to name them by.
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, Action::ForgetBase>) {
          // Forgetting a row has a subject only when a path is held along with it.
          if (!a.hold) return std::nullopt;
          return std::pair{&a.hold->path, nullptr};
        } else if constexpr (std::is_same_v<T, Action::LocalMove>) {
          // A move is named by where the item is now, not by where it is going.
          return std::pair{&a.from, nullptr};
        } else if constexpr (std::is_same_v<T, Action::RemoteMove>) {
          return std::pair{&a.from, &a.node};
        } else if constexpr (std::is_same_v<T, Action::RemoteTrash>) {
          return std::pair{&a.path, &a.node};
        } else {
          // The remaining types share a field called path; a new type without one fails to compile
          // here. The pointers lead into the action, so the result must not outlive it.
          return std::pair{&a.path, nullptr};
        }
      },
      action.variant());
}

}  // namespace

std::optional<FailKey> failure_key(const Action& action, const Cycle& cycle) {
  const auto about = subject(action);
  if (!about) return std::nullopt;
  const auto [path, node] = *about;
  std::string label = label_of(action);
  if (const auto* download = action.get_if<Action::Download>()) {
    // A download that failed at one server revision gets another label at the next, although the
    // action's own fields may be the same. The added part reads "now" followed by the revision and
    // hash in braces.
    Label now("now");
    if (const auto row = cycle.remote.find(download->node); row != cycle.remote.end()) {
      now.fields(row->second.revision, row->second.sha256);
    } else {
      // A node the server no longer lists gives "now {-}". The empty optional needs a type because
      // put is a template for optionals and cannot deduce one from a bare nullopt.
      now.fields(std::optional<protocol::Revision>());
    }
    label += " " + now.take();
  }
  // The key leaves out the other fields, so it stays the same while the label changes for the same
  // type and path. Path and node are copied, so the result may outlive the action.
  return FailKey{
      .key = std::string(kVariantNames[action.variant().index()]) + ":" + path->as_string(),
      .label = std::move(label),
      .path = *path,
      .node = node ? std::optional(*node) : std::nullopt,
  };
}

}  // namespace corvessa::engine::exec
