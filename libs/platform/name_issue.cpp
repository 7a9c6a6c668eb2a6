/*
 * Gives a NameIssue its two outward forms, JSON for the UI and a debug text. Both take the
 * variant's name from a table by index and then visit the variant to add its fields, if it has
 * some. The tables and the variant's list of types must therefore stay in the same order.
 */
#include "platform/name_issue.h"

#include <array>

#include "base/utf8.h"
#include "platform/relpath.h"

namespace corvessa::platform {
namespace {

// The position is the variant index: TrailingDotOrSpace is alternative 5 and finds
// "trailing_dot_or_space". A missing entry would still compile and leave an empty code at the end.
constexpr std::array<std::string_view, std::variant_size_v<NameIssue::Variant>> kCodes{
    "empty",         "dot_name",      "forbidden_char",
    "control_char",  "reserved_name", "trailing_dot_or_space",
    "name_too_long", "path_too_long", "collision",
};

constexpr std::array<std::string_view, std::variant_size_v<NameIssue::Variant>> kDebugNames{
    "Empty",       "DotName",      "ForbiddenChar",
    "ControlChar", "ReservedName", "TrailingDotOrSpace",
    "NameTooLong", "PathTooLong",  "Collision",
};

// Joins several lambdas into one visitor. A lambda naming the exact type wins over the generic
// one, which only takes what is left.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string char_text(char32_t c) {
  std::string out;
  base::utf8::append(out, c);
  return out;
}

}  // namespace

std::string_view NameIssue::code() const { return kCodes[variant_.index()]; }

base::json::Value NameIssue::to_json() const {
  base::json::Object out{{"code", code()}};
  // Variants without fields reach the empty generic lambda, so their object holds the code alone.
  std::visit(Overloaded{
                 [&](const ForbiddenChar& issue) { out.emplace_back("ch", char_text(issue.ch)); },
                 [&](const NameTooLong& issue) {
                   out.emplace_back("len", issue.len);
                   out.emplace_back("max", issue.max);
                 },
                 [&](const PathTooLong& issue) {
                   out.emplace_back("len", issue.len);
                   out.emplace_back("max", issue.max);
                 },
                 [&](const Collision& issue) { out.emplace_back("other", issue.other); },
                 [](const auto&) {},
             },
             variant_);
  return out;
}

// A forbidden '?' prints the variant's name followed by " { ch: ", the quoted character and " }";
// Empty prints just its name.
std::ostream& operator<<(std::ostream& out, const NameIssue& issue) {
  out << kDebugNames[issue.variant().index()];
  std::visit(
      Overloaded{
          [&](const NameIssue::ForbiddenChar& i) {
            out << " { ch: " << quoted(char_text(i.ch)) << " }";
          },
          [&](const NameIssue::NameTooLong& i) {
            out << " { len: " << i.len << ", max: " << i.max << " }";
          },
          [&](const NameIssue::PathTooLong& i) {
            out << " { len: " << i.len << ", max: " << i.max << " }";
          },
          [&](const NameIssue::Collision& i) { out << " { other: " << quoted(i.other) << " }"; },
          [](const auto&) {},
      },
      issue.variant());
  return out;
}

}  // namespace corvessa::platform
