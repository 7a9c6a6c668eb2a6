#include "desktop/linux/raise_or_tell.h"

#include <memory>
#include <utility>

#include "desktop/bridge/spawn.h"
#include "desktop/notify/notify.h"

namespace corvessa::desktop::linux {
namespace {

// Time for the desktop to hand the focus over, or to refuse it.
constexpr std::uint64_t kFocusWaitMs = 800;

}  // namespace

void raise_or_tell(App& app, std::optional<std::string> token) {
  if (token) {
    app.ui->post([&app, token = std::move(*token)] {
      if (app.windows->exists(kMainWindow)) app.windows->present(kMainWindow, token);
    });
  }
  // The thread reaches the application only through its event loop, whose
  // tasks run only while the application lives.
  (void)bridge::spawn([ui = app.ui, clock = app.clock, &app] {
    clock->sleep_ms(kFocusWaitMs);
    ui->post([&app] {
      // A focus that cannot be asked about shows nothing.
      if (app.windows->has_focus(kMainWindow) == false) notify::show_already_open(app);
    });
  });
}

}  // namespace corvessa::desktop::linux
