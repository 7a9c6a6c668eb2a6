#include "desktop/notify/notify.h"

#include <cstdint>
#include <optional>

#include "desktop/notify/event_notice.h"
#include "desktop/notify/gate.h"
#include "desktop/notify/quiet_period.h"
#include "desktop/settings/settings.h"
#include "desktop/text/lang.h"
#include "desktop/wall_ms.h"

namespace corvessa::desktop::notify {
namespace {

ui_text::Lang lang_of(const settings::Settings& settings) {
  return ui_text::lang_from_setting(settings.language);
}

ui_text::Lang current_lang(App& app) { return lang_of(settings::load(*app.paths)); }

// The key's text in the settings' language, unless the preferences hold it back.
void show_gated(App& app, const settings::Settings& prefs, std::string_view key, const Args& args) {
  if (!gate_open(key_class(key), prefs, wall_ms(*app.clock))) return;
  const ui_text::Lang lang = lang_of(prefs);
  app.notifier->show(render(lang, "notification.title"), render_shown(lang, key, args));
}

}  // namespace

void for_event(App& app, const service::ServiceEvent& event) {
  // Most events (progress above all) never notify: tell them apart before
  // the settings file is read for the language.
  if (!event_notice(ui_text::Lang::kEn, event)) return;
  const settings::Settings prefs = settings::load(*app.paths);
  const std::optional<EventNotice> notice = event_notice(lang_of(prefs), event);
  if (!notice) return;
  // Before the preferences: a suppressed item error still begins the period.
  if (notice->quiet_period && errors_quiet(app)) return;
  show_gated(app, prefs, notice->text.key, notice->text.args);
}

void show(App& app, std::string_view key, const Args& args) {
  show_gated(app, settings::load(*app.paths), key, args);
}

void show_text(App& app, std::string_view body) {
  app.notifier->show(render(current_lang(app), "notification.title"), body);
}

void show_answer(App& app, std::string_view key) { show_text(app, render(current_lang(app), key)); }

void show_test(App& app) { show_text(app, render(current_lang(app), "notification.test")); }

void show_already_open(App& app) {
  show_text(app, render(current_lang(app), "notification.already_open"));
}

bool errors_quiet(App& app) {
  // Never destroyed: the worker thread may still report while the process ends.
  static QuietPeriod& period = *new QuietPeriod;
  return period.quiet(app.clock);
}

}  // namespace corvessa::desktop::notify
