#include "app/gtk_windows.h"

namespace corvessa::app {

GtkWindows::~GtkWindows() {
  for (auto& [label, window] : windows_) g_object_unref(window);
}

void GtkWindows::add(std::string_view label, GtkWindow* window) {
  g_object_ref(window);
  auto [it, fresh] = windows_.try_emplace(std::string(label), window);
  if (!fresh) {
    g_object_unref(it->second);
    it->second = window;
  }
}

GtkWindow* GtkWindows::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

bool GtkWindows::exists(std::string_view label) { return find(label) != nullptr; }

void GtkWindows::show(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_widget_show(GTK_WIDGET(window));
}

void GtkWindows::hide(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_widget_hide(GTK_WIDGET(window));
}

void GtkWindows::minimize(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_window_iconify(window);
}

void GtkWindows::unminimize(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_window_deiconify(window);
}

void GtkWindows::focus(std::string_view label) {
  if (GtkWindow* window = find(label)) gtk_window_present(window);
}

}  // namespace corvessa::app
