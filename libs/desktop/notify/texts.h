#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/text/lang.h"
#include "engine/events.h"

namespace corvessa::desktop::notify {

// The values of a catalogue text's placeholders "{name}", by name, in order.
using Args = std::vector<std::pair<std::string, std::string>>;

// A catalogue key with its arguments, rendered in the user's language later.
struct Text {
  std::string key;
  Args args;

  friend bool operator==(const Text&, const Text&) = default;
};

// The catalogue text of `key` with `args` filled in.
std::string render(ui_text::Lang lang, std::string_view key, const Args& args = {});

// The same, for the user to read: a value that is not plain ASCII (a name
// from a user or a server) sits in a Unicode isolate, its own bidi controls
// shown as replacement marks, so it cannot reorder the text around it. A
// count of one takes the text's singular form where the catalogue has one.
std::string render_shown(ui_text::Lang lang, std::string_view key, const Args& args = {});

// The state line of an engine stopped for `reason`.
Text stop_text(const engine::events::StopReason& reason);

// Why an item failed, in words: the server's error, the disk's, or the
// engine's own.
std::string item_error_text(ui_text::Lang lang, const engine::events::ItemErrorCode& code);

}  // namespace corvessa::desktop::notify
