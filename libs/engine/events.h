/*
 * Defines the values an engine hands out: its overall state, why it paused or stopped, why an item
 * failed, and the events that carry these. StopReason, EngineState, ItemErrorCode and EngineEvent
 * share one shape: a private std::variant of small structs, built by a converting constructor,
 * read through variant() or get_if, and compared by value. They nest, so a stopped state holds a
 * StopReason and a StateChanged event holds an EngineState. Events leave through EventSink::emit.
 * The EnumTraits specialisations at the end list the enums' JSON names in enumerator order.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/enum.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "platform/fs_error.h"
#include "platform/name_issue.h"
#include "protocol/entry.h"
#include "protocol/error_code.h"
#include "protocol/reports.h"

// What one perimeter's engine tells the rest of the system. The JSON forms
// below reach the web UI and are a contract with it; none is ever read back.
// Paths are relative to the perimeter's root, in the "/"-separated text form.
namespace corvessa::engine::events {

// The names in EnumTraits<PauseReason> below are listed in this order, so a new value needs its
// name at the same position there.
enum class PauseReason : std::uint8_t {
  kQuotaFull,
  kStorageFull,
  kMaintenance,
  kMassChangePending,
  kUser,
  kSpaceNotConfigured,
  // The local disk has no room for what arrives; retried by itself.
  kDiskFull,
};

// A plain JSON string: "quota_full", "user", ...
std::string to_compact_json(PauseReason reason);

// Why an engine has stopped until something outside it changes.
class StopReason {
 public:
  // Alternatives without members are written as a bare string. Giving one a data member would turn
  // its JSON into an object, which changes the contract with the UI, and would call for a kName
  // and kFields like those of ClientTooOld.
  struct NotEnabled {
    friend bool operator==(const NotEnabled&, const NotEnabled&) = default;
  };
  struct DeviceRevoked {
    friend bool operator==(const DeviceRevoked&, const DeviceRevoked&) = default;
  };
  struct DeviceWipe {
    friend bool operator==(const DeviceWipe&, const DeviceWipe&) = default;
  };
  struct LoginRequired {
    friend bool operator==(const LoginRequired&, const LoginRequired&) = default;
  };
  // The JSON key for this alternative comes from kStopNames in events.cpp, not from kName. Without
  // a version it is {"client_too_old":{"min_version":null}}.
  struct ClientTooOld {
    std::optional<std::string> min_version;
    static constexpr std::string_view kName = "ClientTooOld";
    // A member reaches the JSON only if it is listed here, while the defaulted comparison picks up
    // new members by itself.
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ClientTooOld::min_version, "min_version"));
    friend bool operator==(const ClientTooOld&, const ClientTooOld&) = default;
  };
  // With no address known the form is {"archive_moved":{"new_url":null}}; the key stays, so a
  // reader can count on finding it.
  struct ArchiveMoved {
    std::optional<std::string> new_url;
    static constexpr std::string_view kName = "ArchiveMoved";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ArchiveMoved::new_url, "new_url"));
    friend bool operator==(const ArchiveMoved&, const ArchiveMoved&) = default;
  };
  struct LocalRootUnavailable {
    friend bool operator==(const LocalRootUnavailable&, const LocalRootUnavailable&) = default;
  };
  struct TwoFactorSetupRequired {
    friend bool operator==(const TwoFactorSetupRequired&, const TwoFactorSetupRequired&) = default;
  };
  struct EmailNotVerified {
    friend bool operator==(const EmailNotVerified&, const EmailNotVerified&) = default;
  };
  // All four fields are written even when absent, so a reader can tell a missing status (null)
  // from a missing key. The code starts as kUnknown, which leaves a default-built value with no
  // claim about what the server said.
  struct ServerError {
    protocol::ErrorCode code = protocol::ErrorCode::kUnknown;
    std::optional<std::string> raw_code;
    std::optional<std::uint16_t> http_status;
    std::optional<std::string> message;
    static constexpr std::string_view kName = "ServerError";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ServerError::code, "code"),
                           base::json::required(&ServerError::raw_code, "raw_code"),
                           base::json::required(&ServerError::http_status, "http_status"),
                           base::json::required(&ServerError::message, "message"));
    friend bool operator==(const ServerError&, const ServerError&) = default;
  };
  struct SyncUnavailable {
    friend bool operator==(const SyncUnavailable&, const SyncUnavailable&) = default;
  };
  struct TwoFactorReauthRequired {
    friend bool operator==(const TwoFactorReauthRequired&,
                           const TwoFactorReauthRequired&) = default;
  };
  struct OrganizationSuspended {
    friend bool operator==(const OrganizationSuspended&, const OrganizationSuspended&) = default;
  };
  struct IpNotAllowed {
    friend bool operator==(const IpNotAllowed&, const IpNotAllowed&) = default;
  };
  struct LegalAcceptanceRequired {
    std::optional<std::string> url;
    static constexpr std::string_view kName = "LegalAcceptanceRequired";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&LegalAcceptanceRequired::url, "url"));
    friend bool operator==(const LegalAcceptanceRequired&,
                           const LegalAcceptanceRequired&) = default;
  };
  struct WorkspaceAccessRevoked {
    friend bool operator==(const WorkspaceAccessRevoked&, const WorkspaceAccessRevoked&) = default;
  };
  struct ShareRevoked {
    friend bool operator==(const ShareRevoked&, const ShareRevoked&) = default;
  };
  // The last alternative, index 17, matched by the eighteenth name in kStopNames. Adding a reason
  // after it leaves the existing pairs as they are; inserting one earlier shifts every later index
  // and needs the same shift in the table.
  struct PleskBackupDisabled {
    friend bool operator==(const PleskBackupDisabled&, const PleskBackupDisabled&) = default;
  };

  using Variant =
      std::variant<NotEnabled, DeviceRevoked, DeviceWipe, LoginRequired, ClientTooOld, ArchiveMoved,
                   LocalRootUnavailable, TwoFactorSetupRequired, EmailNotVerified, ServerError,
                   SyncUnavailable, TwoFactorReauthRequired, OrganizationSuspended, IpNotAllowed,
                   LegalAcceptanceRequired, WorkspaceAccessRevoked, ShareRevoked,
                   PleskBackupDisabled>;

  // Implicit, so StopReason::DeviceWipe{} can be passed where a StopReason is expected. As the
  // class has no default constructor, a reason must be chosen whenever one is made.
  template <class T>
  requires std::is_constructible_v<Variant, T> StopReason(T reason) : variant_(std::move(reason)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    // Null when another alternative is held. The pointer refers into this object, so it must not
    // outlive it, and asking for a type outside the variant does not compile.
    return std::get_if<T>(&variant_);
  }

  // A reason without data is its name as a plain string ("share_revoked");
  // one with data is {name: {every field, an absent one as null}}.
  base::json::Value to_json() const;
  std::string to_compact_json() const;

  // Two reasons are equal when they hold the same alternative with equal data: two ClientTooOld
  // values with different versions differ.
  friend bool operator==(const StopReason&, const StopReason&) = default;

 private:
  // Its index selects the JSON name, so the order of the alternatives in Variant is part of the
  // output.
  Variant variant_;
};

// The engine's overall condition.
class EngineState {
 public:
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Syncing {
    friend bool operator==(const Syncing&, const Syncing&) = default;
  };
  struct Offline {
    friend bool operator==(const Offline&, const Offline&) = default;
  };
  struct KeychainUnavailable {
    friend bool operator==(const KeychainUnavailable&, const KeychainUnavailable&) = default;
  };
  // The braces give the zero value, kQuotaFull, so a Paused built without a reason claims a full
  // quota; set the reason explicitly.
  struct Paused {
    PauseReason reason{};
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  // Cannot be built without a reason, since StopReason has no default. The reason keeps its own
  // form inside the state: {"state":"stopped","reason":"device_wipe"}, or
  // {"state":"stopped","reason":{"archive_moved":{"new_url":null}}}. A reader has to accept both a
  // string and an object there.
  struct Stopped {
    StopReason reason;
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };

  using Variant = std::variant<Idle, Syncing, Offline, KeychainUnavailable, Paused, Stopped>;

  // Implicit like StopReason's, so an EngineState::Idle{} converts where a state is expected.
  // There is no default state; the creator has to name one.
  template <class T>
  requires std::is_constructible_v<Variant, T> EngineState(T state) : variant_(std::move(state)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    // Null unless T is the state held; to_json relies on this to find the reason of a paused or
    // stopped state.
    return std::get_if<T>(&variant_);
  }

  // {"state":"idle"}, or {"state":"paused","reason":...} and
  // {"state":"stopped","reason":...} with the reason's own form.
  base::json::Value to_json() const;
  std::string to_compact_json() const;

  // Covers the reason as well: two paused states with different reasons are not equal.
  friend bool operator==(const EngineState&, const EngineState&) = default;

 private:
  // Its index picks the entry in kStateNames, for instance 4 for Paused and so "paused".
  Variant variant_;
};

// Why the server refused a file by policy.
enum class BlockedReason : std::uint8_t { kRansomware, kOfficeMacros, kFileType, kUnknown };

// Why one item failed.
class ItemErrorCode {
 public:
  // Written flat, with "code" next to "source":"server", unlike a StopReason, whose data sits in
  // an object under its name.
  struct Server {
    protocol::ErrorCode code = protocol::ErrorCode::kUnknown;
    static constexpr std::string_view kName = "Server";
    static constexpr auto kFields = base::json::fields(base::json::required(&Server::code, "code"));
    friend bool operator==(const Server&, const Server&) = default;
  };
  // A server error whose code the client does not know.
  struct ServerUnknown {
    // The three fields have no defaults to stand for missing data; an absent one is written as
    // null.
    std::optional<std::string> raw_code;
    std::optional<std::uint16_t> http_status;
    std::optional<std::string> message;
    static constexpr std::string_view kName = "ServerUnknown";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&ServerUnknown::raw_code, "raw_code"),
                           base::json::required(&ServerUnknown::http_status, "http_status"),
                           base::json::required(&ServerUnknown::message, "message"));
    friend bool operator==(const ServerUnknown&, const ServerUnknown&) = default;
  };
  struct Blocked {
    BlockedReason reason = BlockedReason::kUnknown;
    std::optional<std::string> message;
    // The detector's family and the blocking party, when the server names them.
    std::optional<std::string> family;
    std::optional<std::string> blocked_by;
    static constexpr std::string_view kName = "Blocked";
    // The two ways of treating absence meet here: without a message the JSON still has
    // "message":null, but without a family or a blocking party those keys are missing altogether.
    // A reader must test for the key, not only for null.
    static constexpr auto kFields = base::json::fields(
        base::json::required(&Blocked::reason, "reason"),
        base::json::required(&Blocked::message, "message"),
        base::json::optional(&Blocked::family, "family").omit_when(std::nullopt),
        base::json::optional(&Blocked::blocked_by, "blocked_by").omit_when(std::nullopt));
    friend bool operator==(const Blocked&, const Blocked&) = default;
  };
  // Five attempts give {"source":"retries_exhausted","attempts":5}.
  struct RetriesExhausted {
    std::uint32_t attempts = 0;
    static constexpr std::string_view kName = "RetriesExhausted";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&RetriesExhausted::attempts, "attempts"));
    friend bool operator==(const RetriesExhausted&, const RetriesExhausted&) = default;
  };
  // Two copies give {"source":"repeated_conflict","copies":2}.
  struct RepeatedConflict {
    std::uint32_t copies = 0;
    static constexpr std::string_view kName = "RepeatedConflict";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&RepeatedConflict::copies, "copies"));
    friend bool operator==(const RepeatedConflict&, const RepeatedConflict&) = default;
  };
  struct Network {
    friend bool operator==(const Network&, const Network&) = default;
  };
  struct Protocol {
    friend bool operator==(const Protocol&, const Protocol&) = default;
  };
  // The byte count is left out when unknown, so an absent "needed" does not mean that zero bytes
  // are needed.
  struct LocalFs {
    platform::FsErrorKind kind = platform::FsErrorKind::kOther;
    // A full disk: the bytes the item needs there, where known.
    std::optional<std::uint64_t> needed;
    static constexpr std::string_view kName = "LocalFs";
    static constexpr auto kFields = base::json::fields(
        base::json::required(&LocalFs::kind, "kind"),
        base::json::optional(&LocalFs::needed, "needed").omit_when(std::nullopt));
    friend bool operator==(const LocalFs&, const LocalFs&) = default;
  };

  using Variant = std::variant<Server, ServerUnknown, Blocked, RetriesExhausted, RepeatedConflict,
                               Network, Protocol, LocalFs>;

  // Implicit, so one of the alternatives can be given directly where an ItemErrorCode is wanted,
  // as when filling EngineEvent::ItemError.
  template <class T>
  requires std::is_constructible_v<Variant, T> ItemErrorCode(T error)
      : variant_(std::move(error)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    // Null when the item failed for another cause than T; the pointer lives only as long as this
    // object.
    return std::get_if<T>(&variant_);
  }

  // {"source":..., then the variant's fields}. Absent optionals are null,
  // except a blocked item's "family" and "blocked_by" and a disk's "needed",
  // which are left out.
  base::json::Value to_json() const;
  std::string to_compact_json() const;

  // Compares the alternative first and then its fields, so a Network and a Protocol error are
  // never equal although neither has data.
  friend bool operator==(const ItemErrorCode&, const ItemErrorCode&) = default;

 private:
  // Its index picks the "source" name from kSources, so a new alternative needs an entry at the
  // same position there.
  Variant variant_;
};

// Why the server rejected an uploaded file.
enum class RejectedReason : std::uint8_t { kInfected, kTooLargeToScan };

// The server's rejection text, matched exactly; anything else is none.
std::optional<RejectedReason> rejected_reason_from_server(std::optional<std::string_view> text);

// What an `ItemSynced` did.
enum class SyncAction : std::uint8_t { kCreated, kModified, kMoved, kDeleted };

// What a `RoleRestricted` refused.
enum class RestrictedAction : std::uint8_t { kMove, kDelete, kWrite };

// One thing that happened in an engine, as a value that owns its strings and lists, so it can be
// kept or passed on after the call that delivered it. Unlike the classes above it has no JSON form
// of its own.
class EngineEvent {
 public:
  // Carries the whole new state with any reason, not a difference from the previous one. It has no
  // default because EngineState has none.
  struct StateChanged {
    EngineState state;
    friend bool operator==(const StateChanged&, const StateChanged&) = default;
  };
  // Nothing in this type keeps bytes_done at or below bytes_total. The counters are unsigned, so
  // check before computing what is left: 5 - 7 wraps to a huge number.
  struct Progress {
    std::uint64_t pending_uploads = 0;
    std::uint64_t pending_downloads = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  struct AttentionResolved {
    std::string path;
    friend bool operator==(const AttentionResolved&, const AttentionResolved&) = default;
  };
  // Left unset, action is the zero value kCreated, so a creator should always give it together
  // with the direction.
  struct ItemSynced {
    std::string path;
    protocol::ChangeDirection direction{};
    SyncAction action{};
    friend bool operator==(const ItemSynced&, const ItemSynced&) = default;
  };
  struct Conflict {
    std::string path;
    std::string conflict_copy;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  struct IncompatibleName {
    std::string remote_path;
    platform::NameIssue issue;
    std::optional<std::string> remote_parent_id;
    std::optional<std::string> remote_parent_web_url;
    friend bool operator==(const IncompatibleName&, const IncompatibleName&) = default;
  };
  struct Scanning {
    std::string path;
    friend bool operator==(const Scanning&, const Scanning&) = default;
  };
  // An empty reason matches what rejected_reason_from_server returns for a missing or unrecognised
  // text, so a reader needs wording for a rejection without a known cause.
  struct Rejected {
    std::string path;
    std::optional<RejectedReason> reason;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  struct ReadOnlyViolation {
    std::string path;
    protocol::ReadOnlyReason reason{};
    // Empty when there is no copy to point to, whereas Conflict's copy is a plain string.
    std::optional<std::string> conflict_copy;
    friend bool operator==(const ReadOnlyViolation&, const ReadOnlyViolation&) = default;
  };
  struct QuotaFull {
    std::uint64_t used = 0;
    // An empty total is not a total of 0; test it before working out a share of the quota.
    std::optional<std::uint64_t> total;
    friend bool operator==(const QuotaFull&, const QuotaFull&) = default;
  };
  // Raised only when the figures differ from the last ones reported.
  struct QuotaUpdated {
    std::uint64_t used = 0;
    // Optional as in QuotaFull, and part of the comparison: a total that appears or vanishes makes
    // two otherwise equal events differ.
    std::optional<std::uint64_t> total;
    friend bool operator==(const QuotaUpdated&, const QuotaUpdated&) = default;
  };
  struct MassChangePending {
    // Local to the engine; the fleet prefixes it with the perimeter key.
    std::string id;
    protocol::MassChangeKind kind{};
    protocol::ChangeDirection direction{};
    std::uint64_t count = 0;
    // Held separately from paths, and nothing here ties the length of either list to count, so
    // take the number of changes from count.
    std::vector<std::string> sample_paths;
    std::vector<std::string> shared_folders;
    std::vector<std::string> paths;
    friend bool operator==(const MassChangePending&, const MassChangePending&) = default;
  };
  // The upload guard's counts per kind of suspicious change.
  struct UploadGuardTriggered {
    std::uint64_t modified = 0;
    std::uint64_t suspicious = 0;
    std::uint64_t ransomware = 0;
    std::uint64_t encrypted = 0;
    std::vector<std::string> sample_paths;
    friend bool operator==(const UploadGuardTriggered&, const UploadGuardTriggered&) = default;
  };
  struct Locked {
    std::string path;
    friend bool operator==(const Locked&, const Locked&) = default;
  };
  // The error must be given on construction, as ItemErrorCode has no default.
  struct ItemError {
    std::string path;
    ItemErrorCode error;
    friend bool operator==(const ItemError&, const ItemError&) = default;
  };
  struct FullResync {
    friend bool operator==(const FullResync&, const FullResync&) = default;
  };
  struct ModifiedWhileRemoved {
    std::string path;
    friend bool operator==(const ModifiedWhileRemoved&, const ModifiedWhileRemoved&) = default;
  };
  struct RenamedToExcluded {
    std::string path;
    // A single name, not a path.
    std::string new_name;
    friend bool operator==(const RenamedToExcluded&, const RenamedToExcluded&) = default;
  };
  // Left unset, action is the zero value kMove.
  struct RoleRestricted {
    std::string path;
    RestrictedAction action{};
    friend bool operator==(const RoleRestricted&, const RoleRestricted&) = default;
  };
  struct LocalCopySetAside {
    std::string path;
    std::string aside;
    friend bool operator==(const LocalCopySetAside&, const LocalCopySetAside&) = default;
  };
  struct CrossPerimeterMove {
    std::string path;
    bool waiting = false;
    friend bool operator==(const CrossPerimeterMove&, const CrossPerimeterMove&) = default;
  };
  struct SelectiveSetAside {
    std::string path;
    std::string aside;
    friend bool operator==(const SelectiveSetAside&, const SelectiveSetAside&) = default;
  };
  // Local copies freed.
  struct SpaceFreed {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const SpaceFreed&, const SpaceFreed&) = default;
  };

  using Variant =
      std::variant<StateChanged, Progress, AttentionResolved, ItemSynced, Conflict,
                   IncompatibleName, Scanning, Rejected, ReadOnlyViolation, QuotaFull, QuotaUpdated,
                   MassChangePending, UploadGuardTriggered, Locked, ItemError, FullResync,
                   ModifiedWhileRemoved, RenamedToExcluded, RoleRestricted, LocalCopySetAside,
                   CrossPerimeterMove, SelectiveSetAside, SpaceFreed>;

  // Takes the event by value and moves it in, so a temporary's strings and lists are not copied.
  // Implicit, which lets emit be called directly with one of the alternatives.
  template <class T>
  requires std::is_constructible_v<Variant, T> EngineEvent(T event) : variant_(std::move(event)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    // Null when the event is of another kind. A consumer that has to handle every kind can use
    // std::visit on variant() instead, where a forgotten kind can be made a compile error.
    return std::get_if<T>(&variant_);
  }

  // Equality is by content alone; events carry no time or sequence number, so two identical ones
  // raised at different moments compare equal.
  friend bool operator==(const EngineEvent&, const EngineEvent&) = default;

 private:
  Variant variant_;
};

// Where an engine hands its events out. Called on the engine's own thread
// only, in the order the events happen; an implementation that shares state
// with other threads locks inside `emit`.
class EventSink {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~EventSink() = default;
  // The sink receives its own event and may move from it or store it without regard to the caller,
  // whereas the view given to log has to be copied if the text is to be kept.
  virtual void emit(EngineEvent event) = 0;
  // A line for the program's log about something the engine put right by
  // itself and no event tells.
  virtual void log(std::string_view line) = 0;
};

}  // namespace corvessa::engine::events

namespace corvessa::base::json {

// Specialised in the namespace of the primary template, after the enums are complete. Position is
// what pairs a name with its value: kMassChangePending is 3 and names[3] is "mass_change_pending".
// The size is written by hand, so it has to grow with the enum.
template <>
struct EnumTraits<engine::events::PauseReason> {
  static constexpr std::array<std::string_view, 7> names{
      "quota_full", "storage_full",         "maintenance", "mass_change_pending",
      "user",       "space_not_configured", "disk_full",
  };
};

// These appear as "reason" in a blocked item's JSON, so renaming one changes the contract with the
// UI.
template <>
struct EnumTraits<engine::events::BlockedReason> {
  static constexpr std::array<std::string_view, 4> names{"ransomware", "office_macros", "file_type",
                                                         "unknown"};
};

// The server's rejection text is looked up by these names in rejected_reason_from_server, so they
// must keep the server's spelling.
template <>
struct EnumTraits<engine::events::RejectedReason> {
  static constexpr std::array<std::string_view, 2> names{"infected", "too_large_to_scan"};
};

// In the order of SyncAction, from kCreated at 0 to kDeleted at 3.
template <>
struct EnumTraits<engine::events::SyncAction> {
  static constexpr std::array<std::string_view, 4> names{"created", "modified", "moved", "deleted"};
};

// In the order of RestrictedAction, with kMove at 0.
template <>
struct EnumTraits<engine::events::RestrictedAction> {
  static constexpr std::array<std::string_view, 3> names{"move", "delete", "write"};
};

}  // namespace corvessa::base::json
