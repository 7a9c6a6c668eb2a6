#include "app/web_context.h"

#include "app/app_scheme.h"

namespace corvessa::app {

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
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_app_scheme(context);
  return context;
}

}  // namespace corvessa::app
