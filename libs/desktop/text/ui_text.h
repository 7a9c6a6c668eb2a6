#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/text/catalogue.h"
#include "desktop/text/lang.h"

// The program's own texts: everything the user reads outside the web UI.
// The web UI carries the same two catalogues.
namespace corvessa::desktop::ui_text {

// See `Catalogue`; these read the catalogues built into the program. A
// returned view lives as long as the process.
std::optional<std::string_view> lookup(Lang lang, std::string_view key);
bool has_key(std::string_view key);
std::string tr(Lang lang, std::string_view key, std::span<const Arg> args);
std::string tr(Lang lang, std::string_view key, std::initializer_list<Arg> args = {});

}  // namespace corvessa::desktop::ui_text
