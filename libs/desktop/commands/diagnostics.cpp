#include "desktop/commands/diagnostics.h"

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string_view>

#include "base/json/record.h"
#include "base/json/write.h"
#include "desktop/bridge/config.h"
#include "desktop/bridge/status.h"
#include "desktop/commands/app_info.h"
#include "desktop/commands/log_files.h"
#include "desktop/commands/mask_emails.h"
#include "desktop/commands/proxy_forms.h"
#include "desktop/commands/save_as.h"
#include "desktop/links/site_link.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"

namespace corvessa::desktop::commands {
namespace {

using base::json::Value;

constexpr std::string_view kDiagnosticsFile = "corvessa-diagnostica.txt";
constexpr std::string_view kLogFile = "corvessa-registro.txt";

// Addresses the archive announced may carry a user name and a password;
// the report keeps only where they point.
Value without_url_credentials(Value value) {
  if (const std::string* text = value.as_string()) return without_credentials(*text);
  if (const base::json::Array* items = value.as_array()) {
    base::json::Array out;
    out.reserve(items->size());
    for (const Value& item : *items) out.push_back(without_url_credentials(item));
    return out;
  }
  if (const base::json::Object* members = value.as_object()) {
    base::json::Object out;
    out.reserve(members->size());
    for (const auto& [key, member] : *members) {
      out.emplace_back(key, without_url_credentials(member));
    }
    return out;
  }
  return value;
}

std::string status_json(App& app) {
  const std::optional<service::StatusView> status = bridge::status(app).status;
  if (!status) return "null";
  return base::json::write_compact(without_url_credentials(base::json::to_value(*status)));
}

std::size_t attention_count(App& app) {
  return app.state.attention.with([](const auto& attention) { return attention.size(); });
}

Answer answer(const std::expected<bool, service::ServiceError>& saved) {
  return saved ? Answer::success(*saved) : Answer::failure(saved.error());
}

}  // namespace

std::string diagnostics(App& app) { return diagnostics(app, log_files()); }

std::string diagnostics(App& app, std::span<const std::filesystem::path> logs) {
  const settings::Settings s = settings::load(*app.paths);
  const std::string status = status_json(app);
  const std::size_t attention = attention_count(app);
  const protocol::DeviceInfo device = bridge::device_info(app);
  const settings::Settings again = settings::load(*app.paths);
  const std::optional<std::string> site_link = links::last_site_link();
  return mask_emails(fmt::format(
      "Corvessa {}\nSistema: {} {} ({})\nArchivio: {}\nDispositivo: {}\nLingua: {}\nProxy: {}\n"
      "Canale: {}\nStato: {}\nFile da controllare: {}\nUltimo link «Sul sito»: {}\n\n"
      "--- Registro (ultime righe) ---\n{}\n",
      app_config::kVersion, app_config::kSystem, device.os_version, "x86_64",
      s.server_url ? without_credentials(*s.server_url) : "-", device.name,
      s.language.value_or("system"), s.proxy_mode.value_or("system"), channel_text(again), status,
      attention, site_link.value_or("-"), log_tail(logs)));
}

std::string masked_log(std::span<const std::filesystem::path> logs) {
  return mask_emails(whole_log(logs));
}

Answer diagnostics(CommandContext& context, const Args&) {
  return Answer::success(diagnostics(*context.app));
}

Answer save_log(CommandContext& context, const Args&) {
  return answer(save_as(*context.app, kLogFile, masked_log(log_files())));
}

Answer save_diagnostics(CommandContext& context, const Args&) {
  return answer(save_as(*context.app, kDiagnosticsFile, diagnostics(*context.app)));
}

}  // namespace corvessa::desktop::commands
