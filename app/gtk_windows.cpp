/*
 * Carries out window requests by label on GTK windows, turning them into no-ops or empty answers
 * when the label is unknown. A request to show, focus or present first runs the label's one-time
 * preparation, then looks for a hold: on a held window it is only recorded, and `release`, called
 * directly or by the hold's deadline, carries it out. That order matters, since the preparation
 * may itself add the window and hold it. Positions and sizes read from GTK are multiplied by the
 * integer scale to give physical pixels.
 */
#include "app/gtk_windows.h"

#include <cmath>
#include <string>
#include <utility>

namespace corvessa::app {
namespace {

using desktop::LogicalSize;
using desktop::Monitor;
using desktop::PhysicalPosition;
using desktop::PhysicalSize;

// GDK speaks in logical pixels, one scale for the whole display.
Monitor physical(GdkMonitor* monitor) {
  // Position and size are both scaled: a monitor GDK reports as 640 × 512 at (640, 0) with scale 2
  // becomes 1280 × 1024 at (1280, 0).
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return {.position = {area.x * scale, area.y * scale},
          .size = {static_cast<std::uint32_t>(area.width * scale),
                   static_cast<std::uint32_t>(area.height * scale)},
          .scale = static_cast<double>(scale)};
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// Rounds to the nearest whole pixel, halves away from zero: 799.5 gives 800, where a plain cast
// would give 799.
int logical(double pixels) { return static_cast<int>(std::lround(pixels)); }

}  // namespace

// Pending deadlines go first, as each points back to this object. Removing a source also frees its
// Deadline, through the destroy function given with it.
GtkWindows::~GtkWindows() {
  for (auto& [label, held] : held_) {
    if (held.deadline != 0) g_source_remove(held.deadline);
  }
  for (auto& [label, window] : windows_) g_object_unref(window);
}

// The new reference is taken before an old one is dropped, so adding the same window again under
// its label cannot destroy it. A different window replaces the old one, whose reference is
// released.
void GtkWindows::add(std::string_view label, GtkWindow* window) {
  g_object_ref(window);
  auto [it, fresh] = windows_.try_emplace(std::string(label), window);
  if (!fresh) {
    g_object_unref(it->second);
    it->second = window;
  }
}

// The pointer is borrowed from the map. The maps compare with std::less<>, so a string_view is
// looked up without building a string.
GtkWindow* GtkWindows::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Holding a label again restarts its deadline and keeps the requests already recorded. The window
// need not have been added yet, and one already on screen is not hidden.
void GtkWindows::hold(std::string_view label, std::chrono::milliseconds at_most) {
  struct Deadline {
    GtkWindows* windows;
    std::string label;
  };
  Held& held = held_[std::string(label)];
  if (held.deadline != 0) g_source_remove(held.deadline);
  // GLib frees the Deadline through the last function whether the timer fires or is removed. It
  // has its own copy of the label, as the caller's view may not last that long.
  held.deadline = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(at_most.count()),
      [](gpointer data) -> gboolean {
        const auto& deadline = *static_cast<Deadline*>(data);
        // This source ends by returning, not by being removed.
        if (auto it = deadline.windows->held_.find(deadline.label);
            it != deadline.windows->held_.end()) {
          it->second.deadline = 0;
        }
        deadline.windows->release(deadline.label);
        return G_SOURCE_REMOVE;
      },
      new Deadline{this, std::string(label)},
      [](gpointer data) { delete static_cast<Deadline*>(data); });
}

// Safe to repeat: a label that is not held is left alone, so an explicit release and the deadline
// can come in either order.
void GtkWindows::release(std::string_view label) {
  auto it = held_.find(label);
  if (it == held_.end()) return;
  // Copied and erased before the window is touched, so that whatever showing it sets off finds the
  // label no longer held and acts at once.
  const Held held = it->second;
  held_.erase(it);
  if (held.deadline != 0) g_source_remove(held.deadline);
  GtkWindow* window = find(label);
  // Nobody asked for the window during the hold, or a `hide` withdrew the request, so it stays
  // hidden.
  if (window == nullptr || !held.show) return;
  // Set before showing, so that the launch notification is completed with this id when the window
  // appears.
  if (!held.startup_id.empty()) gtk_window_set_startup_id(window, held.startup_id.c_str());
  gtk_widget_show(GTK_WIDGET(window));
  // Presenting a hidden window only maps it and leaves the focus to a window
  // manager, if any; a shown one is given it.
  if (held.focus) gtk_window_present(window);
}

// A second call for the same label replaces a preparation that has not run yet.
void GtkWindows::before_first_show(std::string_view label, std::function<void()> make) {
  first_show_[std::string(label)] = std::move(make);
}

void GtkWindows::run_first_show(std::string_view label) {
  auto it = first_show_.find(label);
  if (it == first_show_.end()) return;
  // Moved out and erased before the call: `make` may itself show or focus this label, which would
  // otherwise run it again, and it may register a new one.
  const std::function<void()> make = std::move(it->second);
  first_show_.erase(it);
  make();
}

bool GtkWindows::exists(std::string_view label) { return find(label) != nullptr; }

void GtkWindows::show(std::string_view label) {
  // Has to precede the lookup in `held_`. If the preparation holds the window, the request is
  // recorded just below and the window appears at `release`; looked up earlier, the hold would be
  // missed and the window shown at once.
  run_first_show(label);
  if (auto it = held_.find(label); it != held_.end()) {
    it->second.show = true;
    return;
  }
  if (GtkWindow* window = find(label)) gtk_widget_show(GTK_WIDGET(window));
}

void GtkWindows::hide(std::string_view label) {
  // Withdraws what was recorded but leaves the hold and its deadline in place, so a later `show`
  // within the hold is still deferred. The one-time preparation is not run for a window being
  // hidden.
  if (auto it = held_.find(label); it != held_.end()) {
    it->second.show = false;
    it->second.focus = false;
    it->second.startup_id.clear();
  }
  if (GtkWindow* window = find(label)) gtk_widget_hide(GTK_WIDGET(window));
}

void GtkWindows::minimize(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_window_iconify(window);
}

void GtkWindows::unminimize(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_window_deiconify(window);
}

// Presenting maps the window: a held one is presented once released.
void GtkWindows::focus(std::string_view label) {
  run_first_show(label);
  if (auto it = held_.find(label); it != held_.end()) {
    it->second.show = it->second.focus = true;
    return;
  }
  if (GtkWindow* window = find(label)) gtk_window_present(window);
}

// GTK 3 knows one kind of request only: the window manager's urgency hint.
void GtkWindows::request_attention(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_window_set_urgency_hint(window, TRUE);
}

void GtkWindows::present(std::string_view label, std::string_view startup_id) {
  run_first_show(label);
  if (auto it = held_.find(label); it != held_.end()) {
    it->second.show = it->second.focus = true;
    // Kept as a string of its own, since the view may be gone by the release.
    it->second.startup_id = startup_id;
    return;
  }
  if (GtkWindow* window = find(label)) {
    // Goes before presenting, which is what uses the id. The copy supplies the terminating null
    // that a string_view does not promise.
    gtk_window_set_startup_id(window, std::string(startup_id).c_str());
    gtk_window_present(window);
  }
}

// One setting for the whole application; the web views follow it too.
void GtkWindows::set_theme(std::string_view label, desktop::Theme theme) {
  // The label serves only to find the screen whose settings are changed; an unknown one changes
  // nothing.
  GtkWindow* window = find(label);
  if (window == nullptr) return;
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_window_get_screen(window));
  // Resetting gives the property back to the desktop's own setting, where writing FALSE would
  // force the light variant.
  if (theme == desktop::Theme::kDefault) {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  } else {
    g_object_set(settings, "gtk-application-prefer-dark-theme",
                 static_cast<gboolean>(theme == desktop::Theme::kDark), nullptr);
  }
}

std::vector<Monitor> GtkWindows::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> found;
  if (display == nullptr) return found;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    found.push_back(physical(gdk_display_get_monitor(display, i)));
  }
  return found;
}

std::optional<Monitor> GtkWindows::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  // A display may name no primary monitor, so null is an ordinary answer here and not an error.
  GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (primary == nullptr) return std::nullopt;
  return physical(primary);
}

std::optional<Monitor> GtkWindows::monitor_of(std::string_view label) {
  GtkWindow* window = find(label);
  // An unmapped window is on no monitor, and one not yet realized has no GDK window to ask about.
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return std::nullopt;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return std::nullopt;
  return physical(monitor);
}

std::optional<bool> GtkWindows::is_minimized(std::string_view label) {
  GtkWindow* window = find(label);
  // The GDK window exists only once the widget is realized; until then the state is unknown, which
  // is not the same as "not minimized".
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (surface == nullptr) return std::nullopt;
  return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

std::optional<bool> GtkWindows::is_maximized(std::string_view label) {
  GtkWindow* window = find(label);
  if (window == nullptr) return std::nullopt;
  return gtk_window_is_maximized(window) != FALSE;
}

std::optional<bool> GtkWindows::has_focus(std::string_view label) {
  GtkWindow* window = find(label);
  if (window == nullptr) return std::nullopt;
  return gtk_window_is_active(window) != FALSE;
}

std::optional<PhysicalPosition> GtkWindows::outer_position(std::string_view label) {
  GtkWindow* window = find(label);
  if (window == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gtk_window_get_position(window, &x, &y);
  // GTK answers in logical pixels: (100, 50) at scale 2 is returned as (200, 100).
  const int scale = scale_of(window);
  return PhysicalPosition{x * scale, y * scale};
}

std::optional<PhysicalSize> GtkWindows::inner_size(std::string_view label) {
  GtkWindow* window = find(label);
  if (window == nullptr) return std::nullopt;
  int width = 0;
  int height = 0;
  // The size without the window manager's decorations, which is what makes it the inner one.
  gtk_window_get_size(window, &width, &height);
  const int scale = scale_of(window);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                      static_cast<std::uint32_t>(height * scale)};
}

std::optional<double> GtkWindows::scale_factor(std::string_view label) {
  GtkWindow* window = find(label);
  if (window == nullptr) return std::nullopt;
  return static_cast<double>(scale_of(window));
}

void GtkWindows::set_min_size(std::string_view label, LogicalSize size) {
  if (GtkWindow* window = find(label)) {
    // The mask below tells GTK to read the minimum alone, so the fields left at zero set no limit.
    GdkGeometry minimum{.min_width = logical(size.width), .min_height = logical(size.height)};
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  }
}

void GtkWindows::set_size(std::string_view label, LogicalSize size) {
  if (GtkWindow* window = find(label)) {
    // The size is logical already, as GTK wants it, so it is rounded but not divided by the scale,
    // unlike a position.
    gtk_window_resize(window, logical(size.width), logical(size.height));
  }
}

void GtkWindows::set_position(std::string_view label, PhysicalPosition position) {
  if (GtkWindow* window = find(label)) {
    const int scale = scale_of(window);
    // Whole-number division drops the remainder: x = 301 at scale 2 moves the window to logical
    // 150, which reads back as 300.
    gtk_window_move(window, position.x / scale, position.y / scale);
  }
}

void GtkWindows::maximize(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_window_maximize(window);
}

}  // namespace corvessa::app
