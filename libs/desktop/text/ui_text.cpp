/*
 * Forwards each call to a single catalogue built from the two embedded texts, Italian first and
 * English second.
 */
#include "desktop/text/ui_text.h"

namespace corvessa::embedded {
std::string_view ui_text_it();
std::string_view ui_text_en();
}  // namespace corvessa::embedded

namespace corvessa::desktop::ui_text {
namespace {

const Catalogue& built_in() {
  // Built by the first call, once even if several threads race to it, and kept until the process
  // exits.
  static const Catalogue catalogue(embedded::ui_text_it(), embedded::ui_text_en());
  return catalogue;
}

}  // namespace

std::optional<std::string_view> lookup(Lang lang, std::string_view key) {
  return built_in().lookup(lang, key);
}

bool has_key(std::string_view key) { return built_in().has_key(key); }

std::string tr(Lang lang, std::string_view key, std::span<const Arg> args) {
  return built_in().tr(lang, key, args);
}

std::string tr(Lang lang, std::string_view key, std::initializer_list<Arg> args) {
  // The list's array outlives this call, so a span over it is enough.
  return built_in().tr(lang, key, std::span<const Arg>(args.begin(), args.size()));
}

}  // namespace corvessa::desktop::ui_text
