#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/json.h"
#include "base/quoted.h"

namespace corvessa::protocol {

// A name the server gives to something, held as its text exactly as the
// server wrote it: no trimming, case folding or check of its form. Values
// compare and sort by their text, byte by byte.
template <class Tag>
class TextValue {
 public:
  TextValue() = default;
  explicit TextValue(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }

  static std::expected<TextValue, base::json::Error> from_json(const base::json::Value& v) {
    auto text = base::json::read<std::string>(v);
    if (!text) return std::unexpected(std::move(text.error()));
    return TextValue(std::move(*text));
  }
  base::json::Value to_json() const { return base::json::Value(text_); }

  friend bool operator==(const TextValue&, const TextValue&) = default;
  friend auto operator<=>(const TextValue&, const TextValue&) = default;

 private:
  std::string text_;
};

struct NodeIdTag {
  static constexpr std::string_view kName = "NodeId";
};
struct RevisionTag {
  static constexpr std::string_view kName = "Revision";
};
struct CursorTag {
  static constexpr std::string_view kName = "Cursor";
};
struct UploadIdTag {
  static constexpr std::string_view kName = "UploadId";
};
struct TimestampTag {
  static constexpr std::string_view kName = "Timestamp";
};

// A node (file or folder) of a remote tree.
using NodeId = TextValue<NodeIdTag>;
// A node's revision, sent back to the server as a precondition on changes.
using Revision = TextValue<RevisionTag>;
// A position in the change feed of one tree.
using Cursor = TextValue<CursorTag>;
// A resumable upload session.
using UploadId = TextValue<UploadIdTag>;
// A point in time as the server writes it (RFC 3339), carried unchanged.
using Timestamp = TextValue<TimestampTag>;

// The id that stands for a tree's root when the server leaves it out: "0".
NodeId root_sentinel();

// The type's name and the quoted text, as in NodeId("42").
template <class Tag>
std::string debug_text(const TextValue<Tag>& value) {
  std::string out(Tag::kName);
  out += '(';
  out += base::quoted(value.text());
  out += ')';
  return out;
}

}  // namespace corvessa::protocol

template <class Tag>
struct std::hash<corvessa::protocol::TextValue<Tag>> {
  std::size_t operator()(const corvessa::protocol::TextValue<Tag>& value) const noexcept {
    return std::hash<std::string>()(value.text());
  }
};
