/*
 * Turns a dotted key into interface text in Italian or English, with its placeholders filled. Both
 * lookup and tr go through texts, which parses a language's JSON on first use, and then through
 * find_text, which walks the parsed tree. What lookup returns is a view into that tree, valid
 * while the catalogue lives; tr copies the text first, so filling it never alters the shared tree.
 */
#include "desktop/text/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <expected>

#include "base/json/parse.h"

namespace corvessa::desktop::ui_text {
namespace {

std::optional<std::string_view> find_text(const base::json::Value& texts, std::string_view key) {
  const base::json::Value* node = &texts;
  std::size_t start = 0;
  while (true) {
    // "menu.pause" has its dot at 4, so the first pass finds "menu" and sets start to 5; the
    // second sees no dot and finds "pause". "menu." ends with a search for the empty name.
    const std::size_t dot = key.find('.', start);
    node = node->find(key.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (node == nullptr) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A key that stops at a group, such as "menu", reaches a node but has no string there, so it
  // counts as not found.
  const std::string* text = node->as_string();
  if (text == nullptr) return std::nullopt;
  return *text;
}

// Left to right without overlap: an inserted value is not searched again for
// the same placeholder, so a value that holds it cannot loop.
void fill(std::string& text, std::string_view name, std::string_view value) {
  std::string placeholder;
  placeholder.reserve(name.size() + 2);
  placeholder.append("{").append(name).append("}");
  // The search resumes after the inserted value: filling {a} in "{a}!" with "{a}{a}" continues at
  // 6, on the "!".
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string_view keychain_word(Lang lang) { return lang == Lang::kIt ? "portachiavi" : "keyring"; }

}  // namespace

Catalogue::Catalogue(std::string_view it_json, std::string_view en_json)
    : it_{.json = it_json, .expectation = "it.json valido"},
      en_{.json = en_json, .expectation = "en.json valido"} {}

const base::json::Value& Catalogue::texts(Lang lang) const {
  const Language& language = lang == Lang::kIt ? it_ : en_;
  // Racing callers wait here until the parse is done, so none reads a half-built tree. Each
  // language has its own flag, so a broken English file goes unnoticed until English is needed.
  std::call_once(language.once, [&language] {
    std::expected<base::json::Value, base::json::Error> parsed = base::json::parse(language.json);
    if (!parsed) {
      std::fprintf(stderr, "%s: %s\n", language.expectation, parsed.error().text().c_str());
      std::abort();
    }
    language.parsed = *std::move(parsed);
  });
  return language.parsed;
}

std::optional<std::string_view> Catalogue::lookup(Lang lang, std::string_view key) const {
  return find_text(texts(lang), key);
}

bool Catalogue::has_key(std::string_view key) const {
  return lookup(Lang::kIt, key) && lookup(Lang::kEn, key);
}

std::string Catalogue::tr(Lang lang, std::string_view key, std::span<const Arg> args) const {
  std::optional<std::string_view> found = lookup(lang, key);
  // For English a second lookup would only repeat the first, so the fallback is skipped.
  if (!found && lang != Lang::kEn) found = lookup(Lang::kEn, key);
  std::string text(found.value_or(key));
  for (const auto& [name, value] : args) fill(text, name, value);
  // This runs after the arguments, so a "{keychain}" brought in by a value, or by a key standing
  // in for its own text, is filled too.
  fill(text, "keychain", keychain_word(lang));
  return text;
}

}  // namespace corvessa::desktop::ui_text
