/*
 * Checks the JSON written for stop reasons, engine states, pause reasons and item errors, along
 * with their equality, the reading of a server's rejection text, the numbering of the event
 * variants and the delivery of events through a sink. The table tests pair a value with its exact
 * expected text and compare twice: as compact text, which fixes key order and spelling, and as an
 * in-memory value against the parsed text. The printers at the top only serve failure messages.
 * The numbering checks are static assertions, so a displaced variant stops the build instead of
 * failing a test at run time.
 */
#include "engine/events.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "engine/testing/recording_sink.h"

namespace corvessa::engine::events {

// Failures print the UI's form instead of raw bytes.
void PrintTo(const StopReason& reason, std::ostream* out) { *out << reason.to_compact_json(); }
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads stand in the named
// namespace and not in the unnamed one below.
void PrintTo(const EngineState& state, std::ostream* out) { *out << state.to_compact_json(); }
void PrintTo(const ItemErrorCode& error, std::ostream* out) { *out << error.to_compact_json(); }

namespace {

using protocol::ErrorCode;

// The golden texts are also parsed, so that the in-memory value is checked
// member by member against the same shape, number kinds included.
base::json::Value parsed(std::string_view text) {
  auto value = base::json::parse(text);
  // An ASSERT macro returns without a value and cannot be used in a function that returns one, so
  // the failure is only recorded here and execution goes on.
  EXPECT_TRUE(value.has_value()) << text;
  // A text that does not parse yields a default Value, so the optional is never dereferenced while
  // empty and the caller can still finish its table.
  return value ? *value : base::json::Value();
}

struct StopCase {
  StopReason reason;
  std::string json;
};

// A variant without fields is written as a bare string; one with fields becomes an object whose
// single key names the variant. Unset fields stay in the text as null, so ClientTooOld{} still
// shows its min_version key. The row with quotes inside the message checks that they come out
// escaped, and 65535 is the largest value that fits in 16 unsigned bits.
TEST(StopReasonTest, WritesEveryVariantInTheExternalForm) {
  const std::vector<StopCase> cases = {
      {StopReason::NotEnabled{}, R"("not_enabled")"},
      {StopReason::DeviceRevoked{}, R"("device_revoked")"},
      {StopReason::DeviceWipe{}, R"("device_wipe")"},
      {StopReason::LoginRequired{}, R"("login_required")"},
      {StopReason::ClientTooOld{}, R"({"client_too_old":{"min_version":null}})"},
      {StopReason::ClientTooOld{.min_version = "2.4.0"},
       R"({"client_too_old":{"min_version":"2.4.0"}})"},
      {StopReason::ArchiveMoved{}, R"({"archive_moved":{"new_url":null}})"},
      {StopReason::ArchiveMoved{.new_url = "https://nuovo.example/archivio"},
       R"({"archive_moved":{"new_url":"https://nuovo.example/archivio"}})"},
      {StopReason::LocalRootUnavailable{}, R"("local_root_unavailable")"},
      {StopReason::TwoFactorSetupRequired{}, R"("two_factor_setup_required")"},
      {StopReason::EmailNotVerified{}, R"("email_not_verified")"},
      {StopReason::ServerError{.code = ErrorCode::kUnknown},
       R"({"server_error":{"code":"unknown","raw_code":null,"http_status":null,"message":null}})"},
      {StopReason::ServerError{.code = ErrorCode::kInternal,
                               .raw_code = "internal",
                               .http_status = 500,
                               .message = "Errore \"interno\""},
       R"({"server_error":{"code":"internal","raw_code":"internal","http_status":500,)"
       R"("message":"Errore \"interno\""}})"},
      {StopReason::ServerError{.code = ErrorCode::kInvalidCredentials, .http_status = 65535},
       R"({"server_error":{"code":"invalid_credentials","raw_code":null,"http_status":65535,)"
       R"("message":null}})"},
      {StopReason::SyncUnavailable{}, R"("sync_unavailable")"},
      {StopReason::TwoFactorReauthRequired{}, R"("two_factor_reauth_required")"},
      {StopReason::OrganizationSuspended{}, R"("organization_suspended")"},
      {StopReason::IpNotAllowed{}, R"("ip_not_allowed")"},
      {StopReason::LegalAcceptanceRequired{}, R"({"legal_acceptance_required":{"url":null}})"},
      {StopReason::LegalAcceptanceRequired{.url = "https://example.com/termini"},
       R"({"legal_acceptance_required":{"url":"https://example.com/termini"}})"},
      {StopReason::WorkspaceAccessRevoked{}, R"("workspace_access_revoked")"},
      {StopReason::ShareRevoked{}, R"("share_revoked")"},
      {StopReason::PleskBackupDisabled{}, R"("plesk_backup_disabled")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason.to_compact_json(), c.json);
    // The expected text is streamed so that a failure names the table row, which the loop alone
    // would not reveal.
    EXPECT_EQ(c.reason.to_json(), parsed(c.json)) << c.json;
  }
}

// Equality has to consider both which variant is held and what its optional fields contain; the
// cases below vary one of these at a time.
TEST(StopReasonTest, EqualityComparesVariantAndEveryField) {
  // Both values share the variant and the code, and differ only in whether the status is set. A
  // comparison that stopped at the code would call them equal.
  const StopReason without_status = StopReason::ServerError{.code = ErrorCode::kInternal};
  const StopReason with_status =
      StopReason::ServerError{.code = ErrorCode::kInternal, .http_status = 500};
  EXPECT_NE(without_status, with_status);
  EXPECT_EQ(with_status,
            StopReason(StopReason::ServerError{.code = ErrorCode::kInternal, .http_status = 500}));

  // Two unset fields compare equal, while an unset and a set one do not.
  EXPECT_EQ(StopReason(StopReason::ClientTooOld{}), StopReason(StopReason::ClientTooOld{}));
  EXPECT_NE(StopReason(StopReason::ClientTooOld{}),
            StopReason(StopReason::ClientTooOld{.min_version = "1.0"}));
  // Neither side sets a field here, so only the variant itself can tell them apart.
  EXPECT_NE(StopReason(StopReason::ShareRevoked{}),
            StopReason(StopReason::WorkspaceAccessRevoked{}));
}

// The state's name always sits under "state", and only Paused and Stopped add a "reason". A stop
// reason is nested in its own external form, so the same key holds a string for ShareRevoked but
// an object for ServerError or ClientTooOld. Whoever reads "reason" must accept both shapes.
TEST(EngineStateTest, WritesEveryVariant) {
  const std::vector<std::pair<EngineState, std::string>> cases = {
      {EngineState::Idle{}, R"({"state":"idle"})"},
      {EngineState::Syncing{}, R"({"state":"syncing"})"},
      {EngineState::Offline{}, R"({"state":"offline"})"},
      {EngineState::KeychainUnavailable{}, R"({"state":"keychain_unavailable"})"},
      {EngineState::Paused{.reason = PauseReason::kMassChangePending},
       R"({"state":"paused","reason":"mass_change_pending"})"},
      {EngineState::Stopped{.reason = StopReason::ShareRevoked{}},
       R"({"state":"stopped","reason":"share_revoked"})"},
      {EngineState::Stopped{.reason = StopReason::ServerError{.code = ErrorCode::kUnknown}},
       R"({"state":"stopped","reason":{"server_error":{"code":"unknown","raw_code":null,)"
       R"("http_status":null,"message":null}}})"},
      {EngineState::Stopped{.reason = StopReason::ClientTooOld{.min_version = "3.1"}},
       R"({"state":"stopped","reason":{"client_too_old":{"min_version":"3.1"}}})"},
  };
  for (const auto& [state, json] : cases) {
    EXPECT_EQ(state.to_compact_json(), json);
    EXPECT_EQ(state.to_json(), parsed(json)) << json;
  }
}

TEST(EngineStateTest, EqualityLooksInsideTheReasons) {
  EXPECT_EQ(EngineState(EngineState::Idle{}), EngineState(EngineState::Idle{}));
  EXPECT_NE(EngineState(EngineState::Idle{}), EngineState(EngineState::Syncing{}));
  EXPECT_NE(EngineState(EngineState::Paused{.reason = PauseReason::kUser}),
            EngineState(EngineState::Paused{.reason = PauseReason::kMaintenance}));
  // Both states are Stopped for the same kind of reason; the difference lies two levels down, in
  // the optional URL.
  EXPECT_NE(EngineState(EngineState::Stopped{.reason = StopReason::ArchiveMoved{}}),
            EngineState(EngineState::Stopped{.reason = StopReason::ArchiveMoved{.new_url = "x"}}));
}

// The compact text is a complete JSON document and therefore carries its own quotes, while
// to_value gives a string value that can be embedded in a larger record.
TEST(PauseReasonTest, WritesPlainStrings) {
  const std::vector<std::pair<PauseReason, std::string>> cases = {
      {PauseReason::kQuotaFull, R"("quota_full")"},
      {PauseReason::kStorageFull, R"("storage_full")"},
      {PauseReason::kMaintenance, R"("maintenance")"},
      {PauseReason::kMassChangePending, R"("mass_change_pending")"},
      {PauseReason::kUser, R"("user")"},
      {PauseReason::kSpaceNotConfigured, R"("space_not_configured")"},
      {PauseReason::kDiskFull, R"("disk_full")"},
  };
  for (const auto& [reason, json] : cases) {
    EXPECT_EQ(to_compact_json(reason), json);
    EXPECT_EQ(base::json::to_value(reason), parsed(json)) << json;
  }
}

struct ItemErrorCase {
  ItemErrorCode error;
  std::string json;
};

// Item errors name their variant in a "source" member beside the fields, unlike stop reasons,
// which wrap the fields under the variant's name. Unset optionals are not all treated alike:
// raw_code, http_status and message are written as null, whereas family and blocked_by are left
// out. A Blocked error with only blocked_by set thus has four keys: source, reason, message and
// blocked_by.
TEST(ItemErrorCodeTest, WritesEveryVariantTaggedBySource) {
  const std::vector<ItemErrorCase> cases = {
      {ItemErrorCode::Server{.code = ErrorCode::kFileInfected},
       R"({"source":"server","code":"file_infected"})"},
      {ItemErrorCode::Server{.code = ErrorCode::kUnknown},
       R"({"source":"server","code":"unknown"})"},
      {ItemErrorCode::ServerUnknown{},
       R"({"source":"server_unknown","raw_code":null,"http_status":null,"message":null})"},
      {ItemErrorCode::ServerUnknown{
           .raw_code = "nuovo_codice", .http_status = 418, .message = "teiera"},
       R"({"source":"server_unknown","raw_code":"nuovo_codice","http_status":418,)"
       R"("message":"teiera"})"},
      {ItemErrorCode::Blocked{.reason = BlockedReason::kOfficeMacros},
       R"({"source":"blocked","reason":"office_macros","message":null})"},
      {ItemErrorCode::Blocked{.reason = BlockedReason::kRansomware,
                              .message = "bloccato",
                              .family = "lockbit",
                              .blocked_by = "admin"},
       R"({"source":"blocked","reason":"ransomware","message":"bloccato","family":"lockbit",)"
       R"("blocked_by":"admin"})"},
      {ItemErrorCode::Blocked{.reason = BlockedReason::kFileType, .blocked_by = "policy"},
       R"({"source":"blocked","reason":"file_type","message":null,"blocked_by":"policy"})"},
      {ItemErrorCode::Blocked{.reason = BlockedReason::kUnknown, .family = "emotet"},
       R"({"source":"blocked","reason":"unknown","message":null,"family":"emotet"})"},
      {ItemErrorCode::RetriesExhausted{.attempts = 4294967295},
       R"({"source":"retries_exhausted","attempts":4294967295})"},
      {ItemErrorCode::RepeatedConflict{.copies = 3},
       R"({"source":"repeated_conflict","copies":3})"},
      {ItemErrorCode::Network{}, R"({"source":"network"})"},
      {ItemErrorCode::Protocol{}, R"({"source":"protocol"})"},
      {ItemErrorCode::LocalFs{.kind = platform::FsErrorKind::kPermissionDenied},
       R"({"source":"local_fs","kind":"permission_denied"})"},
  };
  // The attempts row holds 4294967295, the largest unsigned 32-bit number. A writer that passed
  // the count through a signed 32-bit integer would not reproduce it.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_compact_json(), c.json);
    EXPECT_EQ(c.error.to_json(), parsed(c.json)) << c.json;
  }
}

// Looks at the keys themselves, so that an optional member written as null by mistake shows up as
// an extra key.
TEST(ItemErrorCodeTest, BlockedWithoutFamilyOrBlockerHasExactlyThreeKeys) {
  const ItemErrorCode error = ItemErrorCode::Blocked{.reason = BlockedReason::kRansomware};
  const auto value = error.to_json();
  // The loop below dereferences this pointer, so the test has to end here if the value is not an
  // object.
  ASSERT_NE(value.as_object(), nullptr);
  std::vector<std::string> keys;
  // The keys are gathered in iteration order, so the comparison fixes their sequence as well as
  // their number. The value is held in a local, which keeps the object alive during the walk.
  for (const auto& [key, member] : *value.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "reason", "message"}));
  EXPECT_TRUE(value.find("message")->is_null());
}

TEST(ItemErrorCodeTest, EqualityComparesVariantAndEveryField) {
  EXPECT_EQ(ItemErrorCode(ItemErrorCode::Network{}), ItemErrorCode(ItemErrorCode::Network{}));
  EXPECT_NE(ItemErrorCode(ItemErrorCode::Network{}), ItemErrorCode(ItemErrorCode::Protocol{}));
  // The reason is the same on both sides; setting family alone must make the errors differ.
  EXPECT_NE(
      ItemErrorCode(ItemErrorCode::Blocked{.reason = BlockedReason::kRansomware}),
      ItemErrorCode(ItemErrorCode::Blocked{.reason = BlockedReason::kRansomware, .family = "x"}));
}

// These enums are written as JSON string values, to be placed under a key of some larger object.
// The texts are part of the external form, so renaming an enumerator must leave them unchanged.
TEST(EnumWritersTest, WriteTheirTextsAsMapValues) {
  using base::json::to_value;
  using base::json::Value;
  EXPECT_EQ(to_value(BlockedReason::kRansomware), Value("ransomware"));
  EXPECT_EQ(to_value(BlockedReason::kOfficeMacros), Value("office_macros"));
  EXPECT_EQ(to_value(BlockedReason::kFileType), Value("file_type"));
  EXPECT_EQ(to_value(BlockedReason::kUnknown), Value("unknown"));
  EXPECT_EQ(to_value(SyncAction::kCreated), Value("created"));
  EXPECT_EQ(to_value(SyncAction::kModified), Value("modified"));
  EXPECT_EQ(to_value(SyncAction::kMoved), Value("moved"));
  EXPECT_EQ(to_value(SyncAction::kDeleted), Value("deleted"));
  EXPECT_EQ(to_value(RestrictedAction::kMove), Value("move"));
  EXPECT_EQ(to_value(RestrictedAction::kDelete), Value("delete"));
  EXPECT_EQ(to_value(RestrictedAction::kWrite), Value("write"));
  EXPECT_EQ(to_value(std::optional(RejectedReason::kInfected)), Value("infected"));
  EXPECT_EQ(to_value(std::optional(RejectedReason::kTooLargeToScan)), Value("too_large_to_scan"));
  // An empty optional becomes a default-constructed Value, not an empty string, so a missing
  // reason stays distinct from any text.
  EXPECT_EQ(to_value(std::optional<RejectedReason>()), Value());

  // Embedded under a key of the surrounding record.
  const base::json::Object view{{"state", EngineState(EngineState::Offline{}).to_json()},
                                {"action", to_value(SyncAction::kMoved)}};
  // Members come out in the order they were given: "state" precedes "action", although sorting by
  // key would swap them.
  EXPECT_EQ(base::json::write_compact(view), R"({"state":{"state":"offline"},"action":"moved"})");
}

// Only the two exact spellings give a reason. A difference in letter case, a space at either end,
// an unknown word, an empty text and an absent one all give no reason, and none of them is an
// error.
TEST(RejectedReasonTest, FromServerMatchesExactly) {
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<RejectedReason>>>
      cases = {
          {"infected", RejectedReason::kInfected},
          {"too_large_to_scan", RejectedReason::kTooLargeToScan},
          {std::nullopt, std::nullopt},
          {"", std::nullopt},
          {"Infected", std::nullopt},
          {"infected ", std::nullopt},
          {" infected", std::nullopt},
          {"TOO_LARGE_TO_SCAN", std::nullopt},
          {"clean", std::nullopt},
      };
  for (const auto& [text, expected] : cases) {
    // The placeholder keeps an absent text apart from an empty one in the failure message.
    EXPECT_EQ(rejected_reason_from_server(text), expected) << text.value_or("<none>");
  }
}

// The declaration order numbers the variants.
template <class T, class... Ts>
constexpr std::size_t index_in(const std::variant<Ts...>*) {
  // One flag for each alternative, in declaration order; the position of the first true flag is
  // the answer. For the alternatives A, B, C and T = B the flags are false, true, false and the
  // result is 1.
  constexpr bool same[] = {std::is_same_v<T, Ts>...};
  for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
    if (same[i]) return i;
  }
  // A type that is not an alternative gives the count itself, which is one past the last valid
  // index. With 23 alternatives that is 23, a number none of the assertions below accepts.
  return sizeof...(Ts);
}
template <class T>
constexpr std::size_t event_number() {
  // The null pointer only carries the variant's type, from which Ts is deduced. It is never read,
  // so no variant has to be constructed during constant evaluation.
  return index_in<T>(static_cast<const EngineEvent::Variant*>(nullptr));
}
// Adding or removing an alternative breaks the count, and an insertion also shifts whatever
// follows it: a new variant placed right after ItemError would move FullResync from 15 to 16. New
// variants therefore belong at the end, with the count raised to match.
static_assert(std::variant_size_v<EngineEvent::Variant> == 23);
static_assert(event_number<EngineEvent::StateChanged>() == 0);
static_assert(event_number<EngineEvent::IncompatibleName>() == 5);
static_assert(event_number<EngineEvent::QuotaFull>() == 9);
static_assert(event_number<EngineEvent::QuotaUpdated>() == 10);
static_assert(event_number<EngineEvent::ItemError>() == 14);
static_assert(event_number<EngineEvent::FullResync>() == 15);
static_assert(event_number<EngineEvent::SpaceFreed>() == 22);

TEST(EventSinkTest, ReceivesEventsInOrderAndOwnsThem) {
  engine::testing::RecordingSink sink;
  // Emitting through the base reference exercises the interface, while the recorder's own type is
  // used only to read the events back.
  EventSink& engine_side = sink;
  {
    EngineEvent::MassChangePending pending{.id = "m1",
                                           .kind = protocol::MassChangeKind::kDelete,
                                           .direction = protocol::ChangeDirection::kUpload,
                                           .count = 2,
                                           .sample_paths = {"a/b.txt"},
                                           .paths = {"a/b.txt", "a/c.txt"}};
    // The local event is moved from here and destroyed at the end of this block. Its paths are
    // checked only afterwards, so the sink must hold data of its own.
    engine_side.emit(std::move(pending));
  }
  engine_side.emit(EngineEvent::ItemError{.path = "a/d.txt", .error = ItemErrorCode::Network{}});
  engine_side.emit(EngineEvent::StateChanged{.state = EngineState::Idle{}});

  // The pointers obtained below point into this local vector and stay valid as long as it is not
  // changed.
  const std::vector<EngineEvent> events = sink.events();
  // Indexing a vector does no bounds check, so a wrong count has to end the test first.
  ASSERT_EQ(events.size(), 3u);
  // get_if gives null when the event holds another variant, so each pointer is asserted before
  // use. Asking for a given type at a given position is also what checks the order.
  const auto* pending = events[0].get_if<EngineEvent::MassChangePending>();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->paths, (std::vector<std::string>{"a/b.txt", "a/c.txt"}));
  const auto* item = events[1].get_if<EngineEvent::ItemError>();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->error, ItemErrorCode(ItemErrorCode::Network{}));
  const auto* state = events[2].get_if<EngineEvent::StateChanged>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->state, EngineState(EngineState::Idle{}));
}

}  // namespace
}  // namespace corvessa::engine::events
