#pragma once

#include <optional>
#include <string>

#include "desktop/app.h"
#include "desktop/notify/texts.h"
#include "desktop/text/lang.h"
#include "engine/events.h"
#include "service/views.h"

namespace corvessa::desktop::tray {

// The status line's text and the icon's picture, before translation.
struct StatusLine {
  notify::Text text;
  // 0 up to date, 1 syncing, 2 unreachable or not signed in, 3 paused or
  // terms to accept, 4 stopped.
  int icon = 0;
  // Paused by the user, so the menu offers to resume.
  bool paused = false;

  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// From the account's overall state; without one, from whether a service
// runs or its last start failed.
StatusLine status_line(const std::optional<engine::events::EngineState>& state, bool running,
                       bool failed);

// What the user is asked to decide outranks the state: held changes and
// the upload guard's pause, with their count where there is one.
std::optional<StatusLine> decision_line(const service::StatusView& status);

// What the tray shows, computed afresh for every refresh.
struct TrayView {
  std::string text;
  bool paused = false;
  bool running = false;
  bool signed_in = false;
  int icon = 0;

  friend bool operator==(const TrayView&, const TrayView&) = default;
};

// Never waits for the service slot: a slot held elsewhere counts as a
// running service, not as a failed start.
TrayView current(App& app, ui_text::Lang lang);

}  // namespace corvessa::desktop::tray
