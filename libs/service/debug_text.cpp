/*
 * Renders values as text for log lines and joins them into records. The helpers produce finished
 * pieces, which Record::field appends unchanged, so quoting has to happen before the call.
 */
#include "service/debug_text.h"

#include "base/quoted.h"

namespace corvessa::service::debug {

std::string text(std::string_view text) { return base::quoted(text); }

std::string bare_text(std::string_view text) {
  // Drops the first and last character, the quotes around the escaped text.
  std::string quoted = base::quoted(text);
  return quoted.substr(1, quoted.size() - 2);
}

std::string flag(bool flag) { return flag ? "true" : "false"; }

std::string number(std::uint64_t number) { return std::to_string(number); }

std::string texts(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += base::quoted(texts[i]);
  }
  return out + "]";
}

std::string flags(const std::map<std::string, bool>& flags) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, on] : flags) {
    if (!first) out += ", ";
    first = false;
    out += base::quoted(key) + ": " + flag(on);
  }
  return out + "}";
}

// The first field opens the brace and later ones add a comma; `open_` tells them apart.
Record& Record::field(std::string_view name, std::string_view rendered) {
  text_ += open_ ? ", " : " { ";
  open_ = true;
  text_ += name;
  text_ += ": ";
  text_ += rendered;
  return *this;
}

// Moves the text out, so call it once, after the last field.
std::string Record::done() {
  if (open_) text_ += " }";
  return std::move(text_);
}

}  // namespace corvessa::service::debug
