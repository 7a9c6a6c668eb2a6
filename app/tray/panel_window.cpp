/*
 * Sets up the panel's window in two steps: `panel_spec` gives the size, equal to the minimum, and
 * puts off the page, and `make_panel` sets the window manager hints.
 */
#include "app/tray/panel_window.h"

#include "desktop/tray/placement.h"

namespace corvessa::app::tray {

WindowSpec panel_spec(std::string_view title) {
  constexpr int kWidth = static_cast<int>(desktop::tray::kPanelWidth);
  constexpr int kHeight = static_cast<int>(desktop::tray::kPanelHeight);
  return {
      .title = title,
      .width = kWidth,
      .height = kHeight,
      .min_width = kWidth,
      .min_height = kHeight,
      .resizable = false,
      .centred = false,
      .page_when_shown = true,
  };
}

void make_panel(GtkWindow* window) {
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  // Needed before the window maps, as window managers read the type when it appears.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_focus_on_map(window, FALSE);
}

}  // namespace corvessa::app::tray
