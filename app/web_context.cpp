#include "app/web_context.h"

#include "app/app_scheme.h"

namespace corvessa::app {
namespace {

constexpr double kMemoryCheckSeconds = 600;

}  // namespace

WebKitWebContext* new_web_context(const std::optional<std::filesystem::path>& data_dir) {
  WebKitWebsiteDataManager* data;
  if (data_dir) {
    const std::filesystem::path base = *data_dir / "webview";
    data =
        webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                        (base / "cache").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  // The web process measures its own memory by reading all its mappings,
  // tens of ms of CPU each time; every 30 s by default, the most it costs at
  // rest. Our pages stay far below the limits the measure guards.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryCheckSeconds);
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  register_app_scheme(context);
  return context;
}

}  // namespace corvessa::app
