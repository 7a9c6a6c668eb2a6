/*
 * Exercises the command-line match, the report's text and the package rule on hand-made values,
 * without probing the machine. One test fixes the complete report, so a change of wording, order
 * or spacing fails it. The table test then varies the package, keyring and session answers and
 * looks only at their three lines.
 */
#include "desktop/start/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::desktop::start {
namespace {

using service::signin::SecretState;

// The comparison is exact and case-sensitive, so a value suffix, a capital letter or a missing
// last letter is no match. Bytes that are not UTF-8 are compared like the others.
TEST(WantsDiagnostics, OnlyAWholeArgumentInEitherLanguageSelectsTheReport) {
  struct Case {
    std::vector<std::string> args;
    bool report;
  };
  const Case cases[] = {
      {{"corvessa", "--diagnostics"}, true},
      {{"corvessa", "--diagnostica"}, true},
      {{"corvessa", "--minimized", "x", "--diagnostics"}, true},
      {{"--diagnostics"}, true},
      {{"corvessa", "--diagnostics=1"}, false},
      {{"corvessa", "--Diagnostics"}, false},
      {{"corvessa", "--diagnostic"}, false},
      {{"corvessa", "\xff\xfe"}, false},
      {{"corvessa"}, false},
  };
  for (const Case& c : cases) {
    // The last argument names the failing case; back() needs a list that is not empty, so a new
    // case must hold at least one argument.
    EXPECT_EQ(wants_diagnostics(c.args), c.report) << c.args.back();
  }
}

TEST(DiagnosticsReport, SevenLinesInOrder) {
  // The recorded kind and APPIMAGE point to different packages here, and the recorded one must
  // win.
  const Readiness r{.package = PackageKind::kDeb,
                    .appimage_env = true,
                    .keyring = SecretState::kLocked,
                    .tray = true,
                    .session_type = "wayland",
                    .fuse = false};
  EXPECT_EQ(diagnostics_report(r),
            "Corvessa 1.7.3\n"
            "sistema: linux\n"
            "pacchetto: deb\n"
            "portachiavi: bloccato\n"
            "area di notifica: sì\n"
            "sessione grafica: wayland\n"
            "FUSE (/dev/fuse, per l'AppImage): assente\n");
}

// The third, fourth and sixth lines, as the probes answer.
TEST(DiagnosticsReport, EachProbeDegradesToAValueOfItsLine) {
  struct Case {
    Readiness r;
    std::string package, keyring, session;
  };
  // Fields left out keep Readiness's defaults, so a case without a session type expects "?". The
  // first case sets an empty one, which is printed as it is and leaves only the label and its
  // space.
  const Case cases[] = {
      {{.package = PackageKind::kUnknown, .appimage_env = true, .session_type = ""},
       "appimage",
       "non controllabile",
       ""},
      {{.package = PackageKind::kUnknown, .keyring = SecretState::kNoService},
       "non indicato",
       "assente (nessun Secret Service)",
       "?"},
      {{.package = PackageKind::kRpm, .appimage_env = true, .keyring = SecretState::kOk},
       "rpm",
       "pronto",
       "?"},
      {{.package = PackageKind::kAppImage, .keyring = SecretState::kNoCollection},
       "appimage",
       "manca la raccolta predefinita (portachiavi «Login»)",
       "?"},
  };
  for (const Case& c : cases) {
    const std::string report = diagnostics_report(c.r);
    // The newlines on both sides make the match cover a whole line, so extra text after the value
    // fails it.
    EXPECT_NE(report.find("\npacchetto: " + c.package + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nportachiavi: " + c.keyring + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nsessione grafica: " + c.session + "\n"), std::string::npos) << report;
  }
}

TEST(PackageKindTest, OnlyAnUnknownKindListensToTheEnvironment) {
  EXPECT_TRUE(is_appimage(PackageKind::kAppImage, false));
  EXPECT_TRUE(is_appimage(PackageKind::kUnknown, true));
  EXPECT_FALSE(is_appimage(PackageKind::kUnknown, false));
  EXPECT_FALSE(is_appimage(PackageKind::kDeb, true));
  EXPECT_FALSE(is_appimage(PackageKind::kRpm, true));
}

}  // namespace
}  // namespace corvessa::desktop::start
