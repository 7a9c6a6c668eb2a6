#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/json/json.h"

namespace corvessa::protocol {

// A token, password or one-time code. It deliberately has no display, stream
// or log form: its text is reached only through `expose`, where it is sent,
// stored or compared. Its JSON form is a plain string.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}

  const std::string& expose() const { return text_; }

  static std::expected<Secret, base::json::Error> from_json(const base::json::Value& v);
  base::json::Value to_json() const { return base::json::Value(text_); }

  friend bool operator==(const Secret&, const Secret&) = default;

 private:
  std::string text_;
};

}  // namespace corvessa::protocol
