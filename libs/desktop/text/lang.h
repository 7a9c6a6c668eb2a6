#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvessa::desktop::ui_text {

// The languages of the texts; English is the fallback.
enum class Lang { kIt, kEn };

// The value of one environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

Environment process_environment();

// The language of the user's locale: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty, Italian when its name begins with "it" in any
// case ("it_IT.UTF-8", "IT", "Italian"), English otherwise and without one.
Lang system_lang(const Environment& env = process_environment());

// The language setting: exactly "it" or "en" chooses; no setting, or any
// other value ("system", "", "IT"), follows the system.
Lang lang_from_setting(std::optional<std::string_view> setting,
                       const Environment& env = process_environment());

}  // namespace corvessa::desktop::ui_text
