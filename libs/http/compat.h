#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json/value.h"
#include "protocol/api_error.h"
#include "protocol/error_code.h"

namespace corvessa::http::compat {

// A wire string as an error code; any other text is `kUnknown`.
protocol::ErrorCode code_from_wire(std::string_view text);

// The error in a body: its member "error" when that is an object, else the
// body itself when it has a "code". Bodies that do not fit the strict record
// still give their code and message.
std::optional<protocol::ApiError> parse_error_body(const base::json::Value& body);

// The code an unsuccessful status stands for when the answer names none.
std::optional<protocol::ErrorCode> code_from_status(std::uint16_t status,
                                                    const base::json::Value* body);

// The first 64 visible ASCII characters of a code text the client does not
// know; absent when none remain.
std::optional<std::string> raw_code(std::string_view text);

}  // namespace corvessa::http::compat
