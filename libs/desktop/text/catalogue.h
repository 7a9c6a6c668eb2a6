#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/value.h"
#include "desktop/text/lang.h"

namespace corvessa::desktop::ui_text {

// A placeholder's name and the value that fills "{name}".
using Arg = std::pair<std::string_view, std::string_view>;

// The Italian and the English texts. Each language is parsed from its JSON the
// first time one of its texts is needed, once even when threads race, and is
// read-only from then on. A key is the names from the top-level object down to
// a text, joined with ".".
class Catalogue {
 public:
  // The JSON texts must outlive the catalogue. One that is not valid JSON is
  // a build defect: its first use ends the process.
  Catalogue(std::string_view it_json, std::string_view en_json);

  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // The text of the key in the language, without fallback; none when the key
  // is unknown or names a group.
  std::optional<std::string_view> lookup(Lang lang, std::string_view key) const;
  // The key has a text in both languages.
  bool has_key(std::string_view key) const;
  // The text in the language, else in English, else the key itself; then
  // each argument in turn fills its placeholders, so a value may bring in a
  // later argument's placeholder; last "{keychain}" becomes the language's
  // word for the system keyring, also when the text came from English.
  std::string tr(Lang lang, std::string_view key, std::span<const Arg> args) const;

 private:
  struct Language {
    std::string_view json;
    // The message that ends the process when `json` does not parse.
    const char* expectation;
    mutable std::once_flag once;
    mutable base::json::Value parsed;
  };

  const base::json::Value& texts(Lang lang) const;

  Language it_;
  Language en_;
};

}  // namespace corvessa::desktop::ui_text
