#include "app/application.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "app/tray/gtk_tray.h"
#include "app/tray/panel_window.h"
#include "desktop/bridge/workers.h"
#include "desktop/ports/windows.h"
#include "desktop/start/app_config.h"
#include "desktop/start/setup.h"
#include "desktop/window_size/window_size.h"
#include "desktop/xdg_paths.h"

namespace corvessa::app {
namespace {

constexpr int kStartFailed = 101;

struct Running {
  std::span<const std::string> args;
  bool self_updating = false;
  std::unique_ptr<Shell> shell;
  bool set_up = false;
};

// Only the primary instance gets here.
void on_startup(GApplication* application, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  // The panel is the shell's window, opened when the setup asks for it.
  auto gtk_tray = std::make_shared<tray::GtkTray>([&running](std::string_view title) {
    return running.shell->open_window(desktop::kPanelWindow, tray::panel_spec(title));
  });
  running.shell = std::make_unique<Shell>(
      GTK_APPLICATION(application), std::make_shared<desktop::XdgPaths>(), std::move(gtk_tray));
  const std::shared_ptr<desktop::App>& app = running.shell->app();
  WindowSpec main = main_window_spec();
  // A start into the tray makes the page when the window first opens: a day
  // spent in the tray costs no web process.
  main.page_when_shown = desktop::start::starts_in_tray(*app, running.args);
  running.shell->open_window(desktop::kMainWindow, main);
  // Placed before it maps, so that it opens where it was left; it maps
  // once its page shows its first screen.
  desktop::window_size::place(*app);
  if (!main.page_when_shown) app->windows->show(desktop::kMainWindow);
}

std::vector<std::string> arguments_of(GApplicationCommandLine* line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

// The primary's own arguments, and those of every later launch.
int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  const std::shared_ptr<desktop::App>& app = running.shell->app();
  if (g_application_command_line_get_is_remote(line)) {
    desktop::start::on_second_instance(*app, arguments_of(line));
  } else if (!std::exchange(running.set_up, true)) {
    desktop::start::setup_app(app, running.self_updating, running.args);
  }
  return EXIT_SUCCESS;
}

void on_shutdown(GApplication*, gpointer data) {
  desktop::start::on_loop_exit(*static_cast<Running*>(data)->shell->app());
}

int start_failed(const char* why) {
  std::fprintf(stderr, "avvio dell'applicazione non riuscito: %s\n", why);
  return kStartFailed;
}

}  // namespace

int run_application(std::span<const std::string> args, bool self_updating) {
  // Before the application registers, as its start-up opens the display and
  // would end the process when it cannot.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return start_failed(
        std::string("cannot open display: ").append(display != nullptr ? display : "").c_str());
  }

  Running running{.args = args, .self_updating = self_updating};
  GtkApplication* application = gtk_application_new(
      std::string(desktop::app_config::kIdentifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(application, "startup", G_CALLBACK(on_startup), &running);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &running);
  g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &running);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    const int status = start_failed(error->message);
    g_error_free(error);
    g_object_unref(application);
    return status;
  }

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(application), static_cast<int>(args.size()), argv.data());
  // A command waiting for the user would hold the quit for ever.
  if (running.shell) running.shell->close_dialogs();
  // A service that outlived the quit's wait, a start or a wipe still runs on
  // threads of its own: they must not meet the process's statics going away.
  // What must last is written already; the databases stay consistent.
  if (running.shell && desktop::bridge::at_work(*running.shell->app())) {
    std::fflush(nullptr);
    ::_exit(status);
  }
  running.shell.reset();
  g_object_unref(application);
  return status;
}

}  // namespace corvessa::app
