#include "desktop/text/lang.h"

#include <cstdlib>

namespace corvessa::desktop::ui_text {

Environment process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// The variables are read as the C library would choose the message locale,
// but without its locale functions: the process keeps the "C" locale, and
// setlocale is not safe beside other threads.
Lang system_lang(const Environment& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> locale = env(name);
    if (!locale || locale->empty()) continue;
    const bool italian = locale->size() >= 2 && ((*locale)[0] == 'i' || (*locale)[0] == 'I') &&
                         ((*locale)[1] == 't' || (*locale)[1] == 'T');
    return italian ? Lang::kIt : Lang::kEn;
  }
  return Lang::kEn;
}

Lang lang_from_setting(std::optional<std::string_view> setting, const Environment& env) {
  if (setting == "it") return Lang::kIt;
  if (setting == "en") return Lang::kEn;
  return system_lang(env);
}

}  // namespace corvessa::desktop::ui_text
