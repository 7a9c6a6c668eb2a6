#include "desktop/tray/tooltip.h"

#include "desktop/text/ui_text.h"

namespace corvessa::desktop::tray {

std::string tooltip(ui_text::Lang lang, std::string_view status, std::size_t attention) {
  const std::string app_name = ui_text::tr(lang, "app.name");
  std::string text = ui_text::tr(lang, "tray.tooltip", {{"app", app_name}, {"state", status}});
  if (attention == 0) return text;
  const std::string count = std::to_string(attention);
  // The status comes last: a text from the server must not fill a placeholder.
  return ui_text::tr(lang, "tray.tooltip_attention", {{"count", count}, {"tooltip", text}});
}

}  // namespace corvessa::desktop::tray
