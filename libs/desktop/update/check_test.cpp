/*
 * Drives run_check against a loopback HTTP server and compares the status it returns with the
 * stored state, the log, the web events, the notifications and the pending update. A test first
 * puts up a manifest and its signature, both signed with the fixture's key, then calls run_check
 * with an Installation whose kind decides whether the user or the client installs the offer. Some
 * tests run a second check on the same app to see what survives from the first. The two plain
 * tests at the end cover init_status and base_address and need neither server nor key.
 */
#include "desktop/update/check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "desktop/testing/test_app.h"
#include "desktop/update/remote_release.h"
#include "desktop/update/testing/minisign_tool.h"
#include "http/testing/loopback_server.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"

namespace corvessa::desktop::update {
namespace {

using http::testing::LoopbackServer;
using testing::Minisign;
using testing::signature_text;

// GoogleTest builds a new fixture for each test, so the server's request list, the received events
// and the pending update start afresh and the tests can count them exactly.
class RunCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so key_ is not dereferenced while it is
    // still empty. TearDown runs all the same.
    if (!Minisign::available()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(signer_.made());
    // The key can be built only now, from the public key of a signer known to have been made;
    // hence the optional.
    key_.emplace(*UpdaterKey::from_config(signer_.public_key_text()));
    // The loopback server speaks plain http. The switch is global, so TearDown turns it off again
    // for the tests that follow in the same process.
    service::signin::set_loopback_http_allowed(true);
    ASSERT_TRUE(service::logfile::init(t_.dir.at("logs")).has_value());
    // self_update_target accepts only an existing regular file that is writable, so without this
    // file an appimage() check would turn into a manual offer.
    t_.dir.write("Corvessa.AppImage", "old package");
  }
  void TearDown() override { service::signin::set_loopback_http_allowed(false); }

  // With this kind and no APPIMAGE, plan_for names no target, so whatever the check finds is for
  // the user to install by hand.
  Installation deb() const {
    return {.version = "1.7.3", .kind = start::PackageKind::kDeb, .builtin_base = server_.url()};
  }
  // Meets both conditions for a self-installed update: `appimage` names the file SetUp wrote, and
  // `program` lies below `appdir`. The program file itself need not exist, since runs_inside
  // resolves paths with weakly_canonical.
  Installation appimage() const {
    return {.version = "1.7.3",
            .kind = start::PackageKind::kAppImage,
            .appimage = t_.dir.at("Corvessa.AppImage"),
            .appdir = t_.dir.path(),
            .program = t_.dir.at("usr/bin/corvessa"),
            .builtin_base = server_.url()};
  }

  // The top-level domain "example" is reserved, so no real server can answer at this address.
  std::string package_url(std::string_view version) const {
    return fmt::format("https://dl.example/{}/Corvessa.AppImage", version);
  }

  // Builds the JSON of one release with an AppImage package only. An empty `url` stands for
  // package_url(version); a test passes its own to make two manifests of the same version differ.
  std::string manifest(std::string_view channel, std::string_view version,
                       std::string_view url = "") const {
    // This is the package's signature, carried inside the manifest; the manifest's own signature
    // is made separately. The version is repeated in the signed comment, because the JSON field
    // alone is not covered by the package's signature.
    const std::string signature = signature_text(signer_.sign(
        "package", fmt::format("timestamp:1\tfile:Corvessa.AppImage\tversion:{}", version)));
    // Doubled braces come out of fmt as single ones. The five placeholders left take the channel,
    // the version, the version again in the notes, the address and the signature.
    return fmt::format(
        R"({{"format":1,"channel":"{}","version":"{}","pub_date":"2025-01-01T00:00:00Z",)"
        R"("expires_at":"2030-01-01T00:00:00Z","notes_i18n":{{"it":"Novità {}"}},)"
        R"("platforms":{{"linux-x86_64-appimage":{{"url":"{}","signature":"{}"}}}}}})",
        channel, version, version, url.empty() ? package_url(version) : std::string(url),
        signature);
  }

  // The manifest of `channel` and its signature, both answered 200.
  void publish(std::string_view channel, const std::string& manifest) {
    // Publishing a channel again replaces its earlier answers, which lets a test change the
    // release between two checks.
    server_.reply("GET", fmt::format("/{}/latest.json", channel), 200, manifest);
    server_.reply("GET", fmt::format("/{}/latest.json.sig", channel), 200,
                  signature_text(signer_.sign(manifest, "timestamp:1\tfile:latest.json")), {},
                  "text/plain");
  }

  std::string log() const { return t_.dir.read("logs/corvessa.log"); }
  // Runs the queued UI work first, since events still waiting there would not be counted. The
  // count covers the whole test so far, not just the last check.
  int events_named(std::string_view name) {
    t_.ui->run_all();
    int n = 0;
    for (const WebEvent& event : t_.views->received()) n += event.name == name;
    return n;
  }

  Minisign signer_;
  std::optional<UpdaterKey> key_;
  LoopbackServer server_;
  desktop::testing::TestApp t_;
};

// A missing manifest means there is nothing to install, while a server error or a refused
// signature is a failure. The rows also tell a signature that is absent (404, manifest refused)
// from one that could not be fetched (503, network error).
TEST_F(RunCheckTest, FetchedAnswers) {
  struct Case {
    std::string name;
    int manifest_status;
    // Empty: a signed manifest of 1.8.0.
    std::string manifest_body;
    int signature_status;
    // Empty: the manifest's signature.
    std::string signature_body;
    std::string result;
    // A line the log must hold; "{}" stands for the manifest's address.
    std::string logged;
  };
  // A single byte past the limit, so that the row tests the limit itself and not just some very
  // large body.
  const std::string oversize(kManifestLimit + 1, ' ');
  const std::vector<Case> cases = {
      {"found", 200, "", 200, "", "available",
       "INFO aggiornamenti: disponibile la 1.8.0 (canale stable, linux-x86_64-appimage)"},
      {"no manifest", 404, "", 404, "", "up_to_date", ""},
      {"server error", 500, "", 200, "", "failed",
       "AVVISO aggiornamenti: {}: errore di rete: HTTP 500 da {}"},
      {"oversize manifest", 200, oversize, 200, "", "failed", "AVVISO aggiornamenti: {}: "},
      {"no signature", 200, "", 404, "", "failed",
       "AVVISO aggiornamenti: manifesto {} rifiutato: firma del manifesto: aggiornamento senza "
       "firma"},
      {"signature not UTF-8", 200, "", 200, "\xff\xfe", "failed",
       "AVVISO aggiornamenti: manifesto {} rifiutato: firma del manifesto: aggiornamento senza "
       "firma"},
      {"signature server error", 200, "", 503, "", "failed",
       "AVVISO aggiornamenti: firma di {}: errore di rete: HTTP 503 da {}.sig"},
      {"older release", 200, manifest("stable", "1.7.2"), 200, "", "up_to_date",
       "INFO aggiornamenti: pubblicata la 1.7.2, installata la 1.7.3: nulla da fare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body =
        c.manifest_body.empty() ? manifest("stable", "1.8.0") : c.manifest_body;
    // Signs the body actually served, so in the row with the older release the signature holds and
    // the version alone decides the result.
    const std::string signature =
        c.signature_body.empty() ? signature_text(signer_.sign(body, "t")) : c.signature_body;
    server_.reply("GET", "/stable/latest.json", c.manifest_status, body);
    server_.reply("GET", "/stable/latest.json.sig", c.signature_status, signature, {},
                  "text/plain");
    // Clears what the previous row left, so that an old result cannot pass for this row's.
    t_.app->state.update_state.with([](UpdateStatus& s) { s = {}; });

    const UpdateStatus status = run_check(*t_.app, *key_, deb());
    EXPECT_EQ(status.result, c.result);
    EXPECT_FALSE(status.checking);
    EXPECT_EQ(status.last_check, 1'700'000'000'000);
    // Callers may use the returned status or the shared state, so the two must agree in every
    // field.
    EXPECT_EQ(status, t_.app->state.update_state.with([](UpdateStatus& s) { return s; }));
    const std::string address = server_.url("/stable/latest.json");
    std::string logged = c.logged;
    // Replaces one "{}" a turn and searches again from the start. The row with HTTP 503 has two:
    // the first becomes the manifest's address, the second the same address followed by ".sig".
    for (std::size_t at; (at = logged.find("{}")) != std::string::npos;)
      logged.replace(at, 2, address);
    // An empty expected text is found at position 0, so the "no manifest" row demands nothing of
    // the log.
    EXPECT_NE(log().find(logged), std::string::npos) << log();
  }
}

// Two checks find the same release. Each one reports its status to the web views, but the
// notification and the "update-available" event come only with the first.
TEST_F(RunCheckTest, AManualOfferIsAnnouncedOnce) {
  publish("stable", manifest("stable", "1.8.0"));
  for (int i = 0; i < 2; ++i) {
    const UpdateStatus status = run_check(*t_.app, *key_, deb());
    EXPECT_EQ(status.result, "available");
    EXPECT_EQ(status.version, "1.8.0");
    EXPECT_TRUE(status.manual);
    EXPECT_EQ(status.notes, (std::map<std::string, std::string>{{"it", "Novità 1.8.0"}}));
    // One status event per check: the count is 1 after the first pass and 2 after the second.
    EXPECT_EQ(events_named("update-status"), i + 1);
  }
  EXPECT_EQ(t_.notifier->shown().size(), 1u);
  EXPECT_EQ(events_named("update-available"), 1);
  // A pending update exists only for a package the client installs itself; a manual offer must
  // leave none.
  EXPECT_FALSE(t_.app->state.pending_update.with([](auto& p) { return p.has_value(); }));
  // A deb never asks the updater: the manifest was read once per check.
  EXPECT_EQ(server_.requests().size(), 4u);
}

// Nothing is published under /beta, so the check has to fall back to the stable channel. The
// spaces around the setting must not matter.
TEST_F(RunCheckTest, BetaMissingThenStable) {
  (void)settings::update(*t_.paths, [](settings::Settings& s) { s.update_channel = " beta "; });
  publish("stable", manifest("stable", "1.8.0"));
  const UpdateStatus status = run_check(*t_.app, *key_, deb());
  EXPECT_EQ(status.result, "available");
  EXPECT_EQ(status.version, "1.8.0");
  // The status keeps the channel chosen in the settings, even though the offer came from the
  // stable one.
  EXPECT_EQ(status.channel, "beta");
  const auto requests = server_.requests();
  // Guards the two index accesses below. That the second request is already the stable manifest
  // shows that no signature is asked for when the beta manifest is missing.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/beta/latest.json");
  EXPECT_EQ(requests[1].path, "/stable/latest.json");
}

// With the beta channel chosen, both manifests are weighed and the higher version wins:
// 1.9.0-beta.1 comes before 1.8.0, although it is a pre-release.
TEST_F(RunCheckTest, BetaAndStableBothNewer) {
  (void)settings::update(*t_.paths, [](settings::Settings& s) { s.update_channel = "beta"; });
  publish("beta", manifest("beta", "1.9.0-beta.1"));
  publish("stable", manifest("stable", "1.8.0"));
  EXPECT_EQ(run_check(*t_.app, *key_, deb()).version, "1.9.0-beta.1");

  // Now both channels offer 1.8.0. The version in the status cannot tell which one was taken, so
  // the log line is what proves that stable wins a tie.
  publish("beta", manifest("beta", "1.8.0", "https://dl.example/beta/Corvessa.AppImage"));
  EXPECT_EQ(run_check(*t_.app, *key_, deb()).version, "1.8.0");
  EXPECT_NE(log().find("disponibile la 1.8.0 (canale stable"), std::string::npos) << log();
}

// For an AppImage that can replace itself, the check also leaves a pending update with the
// version, the address and the file to overwrite. The three requests are the manifest, its
// signature and the manifest once more.
TEST_F(RunCheckTest, SelfInstallingOfferIsConfirmedAndPrepared) {
  publish("stable", manifest("stable", "1.8.0"));
  const UpdateStatus status = run_check(*t_.app, *key_, appimage());
  EXPECT_EQ(status.result, "available");
  EXPECT_FALSE(status.manual);
  const auto pending = t_.app->state.pending_update.with([](auto& p) { return p; });
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->version, "1.8.0");
  EXPECT_EQ(pending->url, package_url("1.8.0"));
  EXPECT_EQ(pending->target, t_.dir.at("Corvessa.AppImage"));
  // The manifest twice: once verified, once read by the updater.
  EXPECT_EQ(server_.requests().size(), 3u);
}

// The first check leaves 1.8.0 pending. The second finds 1.8.1, but the two reads of its manifest
// disagree on the address, so the check must fail without touching the earlier offer.
TEST_F(RunCheckTest, UpdaterReadingAnotherPackageFailsAndKeepsTheOffer) {
  publish("stable", manifest("stable", "1.8.0"));
  ASSERT_EQ(run_check(*t_.app, *key_, appimage()).result, "available");

  // The verification reads the real manifest, the updater's second read
  // another path.
  const std::string real = manifest("stable", "1.8.1");
  const std::string swapped =
      manifest("stable", "1.8.1", "https://dl.example/evil/Corvessa.AppImage");
  // The handler copies its captures and stays in the fixture's server after this body has ended,
  // so the counter is shared; an atomic cannot be copied anyway.
  auto reads = std::make_shared<std::atomic<int>>(0);
  server_.on("GET", "/stable/latest.json", [=](const httplib::Request&, httplib::Response& r) {
    // fetch_add gives the value before the addition: 0 on the first read, which gets the real
    // manifest, and 1 or more on later reads, which get the swapped one.
    r.set_content(reads->fetch_add(1) == 0 ? real : swapped, "application/json");
  });
  // The signature covers the real manifest only, so the first read passes verification and the
  // failure can come only from the second.
  server_.reply("GET", "/stable/latest.json.sig", 200, signature_text(signer_.sign(real, "t")), {},
                "text/plain");

  const UpdateStatus status = run_check(*t_.app, *key_, appimage());
  EXPECT_EQ(status.result, "failed");
  // The failed check still shows the version of the offer that stays pending, not the 1.8.1 it
  // turned down.
  EXPECT_EQ(status.version, "1.8.0");
  EXPECT_NE(log().find("AVVISO aggiornamenti: release diversa da quella verificata, ignorata"),
            std::string::npos);
  const auto pending = t_.app->state.pending_update.with([](auto& p) { return p; });
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->version, "1.8.0");
}

// Once the server has no manifest any more, an earlier offer must vanish from the status and from
// the pending update alike, or the client could still install a withdrawn release.
TEST_F(RunCheckTest, UpToDateForgetsTheOffer) {
  publish("stable", manifest("stable", "1.8.0"));
  ASSERT_EQ(run_check(*t_.app, *key_, appimage()).result, "available");
  server_.reply("GET", "/stable/latest.json", 404, "");
  const UpdateStatus status = run_check(*t_.app, *key_, appimage());
  EXPECT_EQ(status.result, "up_to_date");
  EXPECT_EQ(status.version, std::nullopt);
  EXPECT_TRUE(status.notes.empty());
  EXPECT_FALSE(t_.app->state.pending_update.with([](auto& p) { return p.has_value(); }));
}

// Whitespace around the setting is ignored but case is not: "\tbeta\n" selects beta, "Beta" falls
// back to stable. No check has run yet, so the result is "never".
TEST(InitStatus, ChannelIsStableUnlessBetaExactly) {
  desktop::testing::TestApp t;
  for (const auto& [setting, channel] :
       std::vector<std::pair<std::optional<std::string>, std::string>>{{std::nullopt, "stable"},
                                                                       {"stable", "stable"},
                                                                       {"Beta", "stable"},
                                                                       {"\tbeta\n", "beta"}}) {
    (void)settings::update(*t.paths, [&](settings::Settings& s) { s.update_channel = setting; });
    init_status(*t.app, true);
    const UpdateStatus status = t.app->state.update_state.with([](UpdateStatus& s) { return s; });
    EXPECT_EQ(status.channel, channel) << setting.value_or("(absent)");
    EXPECT_EQ(status.result, "never");
    EXPECT_TRUE(status.enabled);
  }
}

TEST(BaseAddress, SiteOnlyWhenHttps) {
  const std::string builtin = "https://aggiornamenti.example";
  struct Case {
    std::optional<std::string> site;
    std::string base;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, builtin},
           {" https://mirror.example/corvessa// ", "https://mirror.example/corvessa"},
           {"https://mirror.example", "https://mirror.example"},
           {"http://mirror.example", builtin},
           {"https://", builtin},
           {"https:/", builtin},
           {"HTTPS://mirror.example", builtin},
           {"https://exa mple", builtin},
       }) {
    EXPECT_EQ(base_address(c.site, builtin), c.base) << c.site.value_or("(absent)");
  }
}

}  // namespace
}  // namespace corvessa::desktop::update
