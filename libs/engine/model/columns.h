#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/entry.h"

// How the state rows' enumerations and lists are written into their text
// columns and read back. Writing uses the enumerations' own names
// (base::json::enum_name); reading never fails: a stored text that is not
// recognised gives a fixed fallback, so that a row written by another
// version still loads.
namespace corvessa::engine::model {

// Exactly "folder" is a folder; any other text is a file.
protocol::NodeKind kind_parse(std::string_view text);

// Exactly "scanning" or "rejected"; any other text is available.
protocol::AvailabilityStatus status_parse(std::string_view text);

// NULL is none; "legal_hold", "retention" and "plesk_backup" are themselves;
// any other text, "permission" included, is permission.
std::optional<protocol::ReadOnlyReason> read_only_parse(const std::optional<std::string>& text);

// A compact JSON array of strings, in list order.
std::string text_list_write(const std::vector<std::string>& texts);

// The empty list for a text that is not a JSON array of strings.
std::vector<std::string> text_list_parse(std::string_view text);

}  // namespace corvessa::engine::model
