#include "desktop/commands/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/bridge/config.h"
#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/links/site_link.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/testing/service_app.h"
#include "desktop/testing/test_app.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::commands {
namespace {

using std::filesystem::path;

std::string read(const path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DiagnosticsTest : public ::testing::Test {
 protected:
  path write(const std::string& name, const std::string& bytes) {
    t_.dir.write(name, bytes);
    return t_.dir.at(name);
  }

  desktop::testing::TestApp t_;
};

TEST_F(DiagnosticsTest, WithoutAccountOrLog) {
  if (links::last_site_link()) GTEST_SKIP() << "a site link was opened earlier in this process";
  const protocol::DeviceInfo device = bridge::device_info(*t_.app);
  EXPECT_EQ(diagnostics(*t_.app, {}),
            "Corvessa 1.7.3\nSistema: linux " + device.os_version +
                " (x86_64)\nArchivio: -\nDispositivo: " + device.name +
                "\nLingua: system\nProxy: system\nCanale: stable\nStato: null\n"
                "File da controllare: 0\nUltimo link «Sul sito»: -\n\n"
                "--- Registro (ultime righe) ---\n\n");
}

TEST_F(DiagnosticsTest, TellsTheSettingsButNoProxyDetail) {
  ASSERT_TRUE(settings::save(*t_.paths, {.language = "en",
                                         .server_url = "https://archivio.example",
                                         .update_channel = " beta ",
                                         .proxy_mode = "manual",
                                         .proxy_url = "http://anna:parola@proxy.example:3128",
                                         .proxy_host = "proxy.example",
                                         .proxy_port = 3128,
                                         .proxy_user = "utente-del-proxy"}));
  const std::string text = diagnostics(*t_.app, {});
  EXPECT_NE(text.find("\nArchivio: https://archivio.example\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nLingua: en\nProxy: manual\nCanale: beta\n"), std::string::npos) << text;
  for (const std::string_view secret : {"parola", "proxy.example", "utente-del-proxy", "anna"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST_F(DiagnosticsTest, CarriesTheLast300LinesOfTheLog) {
  std::string lines;
  for (int i = 1; i <= 1000; ++i) lines += "riga " + std::to_string(i) + "\n";
  const std::vector<path> logs = {write("corvessa.log", lines)};
  const std::string text = diagnostics(*t_.app, logs);
  const std::string section = "--- Registro (ultime righe) ---\n";
  const std::string tail = text.substr(text.find(section) + section.size());
  EXPECT_TRUE(tail.starts_with("riga 701\nriga 702\n")) << tail.substr(0, 30);
  EXPECT_TRUE(tail.ends_with("riga 999\nriga 1000\n")) << tail;
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 300);
}

TEST_F(DiagnosticsTest, MasksAddressesInTheReportAndInTheSavedLog) {
  const std::vector<path> logs = {write("corvessa.log", "accesso di mario.rossi@studio.example\n")};
  EXPECT_NE(diagnostics(*t_.app, logs).find("accesso di m***@studio.example\n"), std::string::npos);
  EXPECT_EQ(masked_log(logs), "accesso di m***@studio.example\n");
}

TEST_F(DiagnosticsTest, SavesTheWholeLogWithBrokenTextReplaced) {
  ASSERT_TRUE(service::logfile::init(*t_.paths->data_dir() / "logs"));
  const path active = *service::logfile::current();
  {
    std::ofstream rotated(active.string() + ".1", std::ios::binary);
    rotated << "vecchia \xff riga di luca@posta.example\n";
  }
  service::logfile::info("nuova riga");
  t_.dialogs->answer_save("file://" + t_.dir.at("registro.txt"));

  EXPECT_EQ(testing::run_command(t_.app, "save_log"), Answer::success(true));
  EXPECT_EQ(t_.dialogs->proposed_names(), std::vector<std::string>{"corvessa-registro.txt"});
  const std::string saved = read(t_.dir.at("registro.txt"));
  EXPECT_TRUE(saved.starts_with("vecchia \uFFFD riga di l***@posta.example\n")) << saved;
  EXPECT_NE(saved.find(" INFO nuova riga\n"), std::string::npos) << saved;

  // The report's tail leaves out the generation that is not valid text.
  const std::string report = diagnostics(*t_.app);
  EXPECT_EQ(report.find("vecchia"), std::string::npos);
  EXPECT_NE(report.find(" INFO nuova riga\n"), std::string::npos);
}

TEST_F(DiagnosticsTest, SavesTheReportUnderItsOwnName) {
  t_.dialogs->answer_save(std::nullopt);
  EXPECT_EQ(testing::run_command(t_.app, "save_diagnostics"), Answer::success(false));

  t_.dialogs->answer_save("file://" + t_.dir.at("diagnostica.txt"));
  EXPECT_EQ(testing::run_command(t_.app, "save_diagnostics"), Answer::success(true));
  EXPECT_TRUE(read(t_.dir.at("diagnostica.txt")).starts_with("Corvessa 1.7.3\nSistema: linux "));
  EXPECT_EQ(t_.dialogs->proposed_names(),
            (std::vector<std::string>{"corvessa-diagnostica.txt", "corvessa-diagnostica.txt"}));

  ASSERT_EQ(::mkdir(t_.dir.at("cartella").c_str(), 0700), 0);
  t_.dialogs->answer_save("file://" + t_.dir.at("cartella"));
  EXPECT_EQ(testing::run_command(t_.app, "save_diagnostics"),
            Answer::failure(service::ServiceError(service::ServiceError::Kind::kLocalFolder)));
}

TEST(DiagnosticsSignedInTest, TheStatusHoldsNoCredential) {
  desktop::testing::ServiceApp s;
  bridge::start_from_settings(s.t.app);
  ASSERT_TRUE(service::testing::ServiceSetup::eventually([&] {
    const auto status = bridge::status(*s.t.app).status;
    return status && status->account;
  }));
  const std::string text = diagnostics(*s.t.app, {});
  EXPECT_NE(text.find("\nStato: {\"state\":"), std::string::npos) << text;
  const std::string access = s.archive.gate.access_token();
  const std::string refresh = s.archive.gate.refresh_token();
  ASSERT_FALSE(access.empty());
  EXPECT_EQ(text.find(access), std::string::npos);
  EXPECT_EQ(text.find(refresh), std::string::npos);
}

}  // namespace
}  // namespace corvessa::desktop::commands
