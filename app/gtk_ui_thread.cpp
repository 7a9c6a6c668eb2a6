#include "app/gtk_ui_thread.h"

#include <utility>

namespace corvessa::app {
namespace {

struct Task {
  std::shared_ptr<std::atomic<bool>> open;
  std::function<void()> run;
};

}  // namespace

GtkUiThread::GtkUiThread(GApplication* application)
    : application_(G_APPLICATION(g_object_ref(application))) {}

GtkUiThread::~GtkUiThread() {
  open_->store(false);
  g_object_unref(application_);
}

void GtkUiThread::post(std::function<void()> task) {
  // An idle source rather than g_main_context_invoke, which would run the task
  // at once when called on the loop's own thread, inside the caller.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        Task& task = *static_cast<Task*>(data);
        if (task.open->load()) task.run();
        return G_SOURCE_REMOVE;
      },
      new Task{open_, std::move(task)}, [](gpointer data) { delete static_cast<Task*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void GtkUiThread::exit_loop() {
  GApplication* application = application_;
  post([application] { g_application_quit(application); });
}

}  // namespace corvessa::app
