/*
 * Exercises the keyring diagnosis and repair against private D-Bus daemons and a fake Secret
 * Service whose answers to the prompt are scripted. The bus must be started before the fake
 * service, and both before the first reading. secret_state() keeps one reader for the whole
 * process, so its connection and last reading outlive a test; it drops them when the bus address
 * changes or the connection closes, which lets one test follow another. Locking and ownership
 * checks use separate connections, to act as another program would.
 */
#include "service/signin/secret_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/json/json.h"
#include "base/testing/patience.h"
#include "platform/testing/temp_dir.h"
#include "service/signin/session_bus.h"
#include "service/testing/fake_secret_service.h"
#include "service/testing/private_bus.h"

namespace corvessa::service::signin {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempDir;
using testing::FakeSecretService;
using testing::PrivateBus;

// Locks the collection the alias "default" names, over a connection of the
// test's own, as another program would.
bool lock_default_collection() {
  std::optional<SessionBus> bus = SessionBus::open();
  if (!bus) return false;
  VariantPtr alias = bus->call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                               "org.freedesktop.Secret.Service", "ReadAlias",
                               g_variant_new("(s)", "default"), "(o)", 5000);
  if (!alias) return false;
  const gchar* path = nullptr;
  // "&o" borrows the path from the reply, so `alias` must live until the Lock call below has been
  // built.
  g_variant_get(alias.get(), "(&o)", &path);
  const gchar* paths[] = {path};
  return bus->call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                   "org.freedesktop.Secret.Service", "Lock",
                   g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), nullptr, 5000) != nullptr;
}

// Whether "org.freedesktop.secrets" has an owner, asked over a connection of
// the test's own.
bool service_owned() {
  std::optional<SessionBus> bus = SessionBus::open();
  if (!bus) return false;
  VariantPtr reply =
      bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), "(b)", 5000);
  gboolean owned = FALSE;
  // Without a reply `owned` stays FALSE, so a failed query reads as no owner.
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

TEST(SecretStateTest, IsWrittenAsItsJsonString) {
  EXPECT_EQ(base::json::write_compact(base::json::to_value(SecretState::kNoCollection)),
            R"("no_collection")");
  EXPECT_EQ(base::json::write_compact(base::json::to_value(SecretFixOutcome::kTimedOut)),
            R"("timed_out")");
}

// With nothing activatable the name is neither owned nor listed, so the service is missing. When
// it is listed but cannot start, ReadAlias fails and the state is unknown.
TEST(SecretServiceTest, ABusWithoutTheServiceIsDiagnosedByWhatItCanStart) {
  struct Case {
    bool activatable;
    bool missing;
    SecretState state;
  };
  // An activatable service that fails to start is not missing; calling it fails.
  for (const Case& c :
       {Case{false, true, SecretState::kNoService}, Case{true, false, SecretState::kUnknown}}) {
    TempDir folder;
    std::optional<PrivateBus> bus = PrivateBus::start(folder.path(), c.activatable);
    ASSERT_TRUE(bus) << "dbus-daemon did not start";
    EXPECT_EQ(secret_service_missing(), c.missing) << c.activatable;
    EXPECT_EQ(secret_state(), c.state) << c.activatable;
    // Creating fails for want of a reply to CreateCollection, unlocking already at finding the
    // default collection; neither gets as far as a prompt.
    EXPECT_EQ(secret_fix(false, 1s), SecretFixOutcome::kFailed) << c.activatable;
    EXPECT_EQ(secret_fix(true, 1s), SecretFixOutcome::kFailed) << c.activatable;
  }
}

TEST(SecretServiceTest, TheStateOfTheDefaultCollectionIsRead) {
  for (const bool collection : {true, false}) {
    TempDir folder;
    std::optional<PrivateBus> bus = PrivateBus::start(folder.path(), false);
    ASSERT_TRUE(bus) << "dbus-daemon did not start";
    FakeSecretService service({.collection = collection});
    ASSERT_TRUE(service.started());
    EXPECT_FALSE(secret_service_missing());
    // The fake's collection starts out locked; without one the alias leads to no collection.
    EXPECT_EQ(secret_state(), collection ? SecretState::kLocked : SecretState::kNoCollection);
  }
}

TEST(SecretServiceTest, TheStateIsReadAgainOnlyWhenTheServiceAnnouncesAChange) {
  TempDir folder;
  std::optional<PrivateBus> bus = PrivateBus::start(folder.path(), false);
  ASSERT_TRUE(bus) << "dbus-daemon did not start";
  FakeSecretService service({.collection = true});
  ASSERT_TRUE(service.started());
  EXPECT_EQ(secret_state(), SecretState::kLocked);
  const int first = service.calls();
  EXPECT_EQ(secret_state(), SecretState::kLocked);
  EXPECT_EQ(secret_state(), SecretState::kLocked);
  // A repeated reading makes a round trip to the bus daemon but none to the service, so the
  // service's call count stands still.
  EXPECT_EQ(service.calls(), first);
  // Checked before the repair below, which opens a second connection of its own.
  EXPECT_EQ(service.callers(), 1u);

  EXPECT_EQ(secret_fix(true, 2s), SecretFixOutcome::kDone);
  // secret_fix() marks the kept reading as outdated, so this one asks the service again instead of
  // repeating kLocked.
  EXPECT_EQ(secret_state(), SecretState::kOk);
  // Another program locks it: the next reading knows.
  ASSERT_TRUE(lock_default_collection());
  // The lock signal precedes the reply to the round trip that secret_state() makes first, so the
  // kept kOk is not returned.
  EXPECT_EQ(secret_state(), SecretState::kLocked);
}

TEST(SecretServiceTest, AServiceThatEndsIsMissedAtOnce) {
  TempDir folder;
  std::optional<PrivateBus> bus = PrivateBus::start(folder.path(), false);
  ASSERT_TRUE(bus) << "dbus-daemon did not start";
  // Held by pointer so that the service can end in mid-test while its bus runs on.
  auto service = std::make_unique<FakeSecretService>(FakeSecretService::Scenario{});
  ASSERT_TRUE(service->started());
  EXPECT_EQ(secret_state(), SecretState::kLocked);
  service.reset();
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  // Waits until the bus itself has dropped the name, with a time limit so that a name that stays
  // owned cannot hang the test.
  while (service_owned() && std::chrono::steady_clock::now() < deadline) {
  }
  // The kept reading is still young; the bus's NameOwnerChanged signal is what sets it aside.
  EXPECT_EQ(secret_state(), SecretState::kNoService);
}

TEST(SecretServiceTest, TheRepairEndsAsTheUserAnsweredThePrompt) {
  using Answer = FakeSecretService::Answer;
  struct Case {
    bool unlock;
    Answer answer;
    SecretFixOutcome outcome;
    SecretState after;
  };
  // A dismissed or unanswered prompt leaves the state as it was: locked for an unlock, without a
  // collection for a creation.
  const Case cases[] = {
      {true, Answer::kDone, SecretFixOutcome::kDone, SecretState::kOk},
      {true, Answer::kDismissed, SecretFixOutcome::kDismissed, SecretState::kLocked},
      {true, Answer::kNever, SecretFixOutcome::kTimedOut, SecretState::kLocked},
      {false, Answer::kDone, SecretFixOutcome::kDone, SecretState::kOk},
      {false, Answer::kDismissed, SecretFixOutcome::kDismissed, SecretState::kNoCollection},
      {false, Answer::kNever, SecretFixOutcome::kTimedOut, SecretState::kNoCollection},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.unlock ? "unlock " : "create ") +
                              std::string(base::json::enum_name(c.outcome));
    TempDir folder;
    std::optional<PrivateBus> bus = PrivateBus::start(folder.path(), false);
    ASSERT_TRUE(bus) << "dbus-daemon did not start";
    // An unlock needs an existing collection and a creation starts without one, so `unlock`
    // decides both.
    FakeSecretService service({.collection = c.unlock, .answer = c.answer});
    ASSERT_TRUE(service.started());

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(secret_fix(c.unlock, 1200ms), c.outcome) << label;
    const auto took = std::chrono::steady_clock::now() - began;
    // One prompt per repair: a dismissal or timeout does not lead to a second try.
    EXPECT_EQ(service.prompts(), 1) << label;
    EXPECT_EQ(secret_state(), c.after) << label;
    if (c.answer == Answer::kNever) {
      // The deadline is checked between slices of half a second.
      EXPECT_GE(took, 1200ms) << label;
      // With 1200 ms, slices end near 500, 1000 and 1500 ms; the deadline is noticed at the third,
      // which leaves about a second to spare.
      EXPECT_LT(took, 2500ms) << label;
    } else {
      // The Completed signal ends a slice early, so an answered prompt returns before the 1200 ms
      // are up.
      EXPECT_LT(took, 1000ms) << label;
    }
  }
}

TEST(SecretServiceTest, NoSessionBusReadsAsNoService) {
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = previous != nullptr ? previous : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvessa-bus", 1);
  EXPECT_TRUE(secret_service_missing());
  // The reader looks up the address on each reading, so a connection left from an earlier test is
  // not used for this one.
  EXPECT_EQ(secret_state(), SecretState::kNoService);
  EXPECT_EQ(secret_fix(true, 1s), SecretFixOutcome::kFailed);
  if (previous != nullptr) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    // An unset variable is not the same as an empty one, so it is removed again rather than set to
    // "".
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// Needs the private keyring that the "keyring" test label starts.
TEST(RealKeyringLockedTest, ALockedDefaultCollectionIsDiagnosedAsLocked) {
  if (std::getenv("CORVESSA_KEYRING_SESSION") == nullptr) {
    GTEST_SKIP() << "needs the private keyring session (ctest -L keyring)";
  }
  EXPECT_FALSE(secret_service_missing());
  // Stops the test unless the keyring starts unlocked, as the repair without a prompt and the
  // change to kLocked both depend on it.
  ASSERT_EQ(secret_state(), SecretState::kOk);
  // Already unlocked: no prompt to show.
  EXPECT_EQ(secret_fix(true, 2s), SecretFixOutcome::kDone);

  ASSERT_TRUE(lock_default_collection());

  EXPECT_EQ(secret_state(), SecretState::kLocked);
}

}  // namespace
}  // namespace corvessa::service::signin
