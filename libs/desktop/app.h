#pragma once

#include <memory>

#include "desktop/app_state.h"
#include "desktop/events/emitter.h"
#include "desktop/ports/dialogs.h"
#include "desktop/ports/notifier.h"
#include "desktop/ports/opener.h"
#include "desktop/ports/paths.h"
#include "desktop/ports/tray.h"
#include "desktop/ports/ui_thread.h"
#include "desktop/ports/windows.h"
#include "protocol/clock.h"
#include "service/signin/key_backend.h"

namespace corvessa::desktop {

// The application handle every callback and command receives: the shell's
// facilities behind their ports and the state of the desktop layer. Built
// once at start; lives until the process ends.
struct App {
  std::shared_ptr<UiThread> ui;
  // Touched on the event-loop thread only.
  std::shared_ptr<Windows> windows;
  std::shared_ptr<Tray> tray;
  std::shared_ptr<Paths> paths;
  std::shared_ptr<protocol::Clock> clock;
  std::shared_ptr<service::signin::KeyBackend> keyring;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<Dialogs> dialogs;
  // Events for both pages, from any thread.
  std::shared_ptr<EventEmitter> events;
  AppState state;
};

}  // namespace corvessa::desktop
