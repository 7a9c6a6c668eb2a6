#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Pieces of the debug forms that log lines show: `Name { field: value, ... }`
// with texts quoted and escaped.
namespace corvessa::service::debug {

std::string text(std::string_view text);
// The same escapes without the quotes, for outside text that a line shows
// bare, such as an id.
std::string bare_text(std::string_view text);
std::string flag(bool flag);
std::string number(std::uint64_t number);
std::string texts(const std::vector<std::string>& texts);
std::string flags(const std::map<std::string, bool>& flags);

// Builds `Name { a: 1, b: "x" }`; with no field added, just `Name`.
class Record {
 public:
  explicit Record(std::string_view name) : text_(name) {}
  Record& field(std::string_view name, std::string_view rendered);
  std::string done();

 private:
  std::string text_;
  bool open_ = false;
};

}  // namespace corvessa::service::debug
