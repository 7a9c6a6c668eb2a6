#pragma once

#include <string>
#include <string_view>

namespace corvessa::desktop::commands {

// The text with the local part of every e-mail address cut to its first
// character and "***", so that support output names no one. An "@" counts as
// an address's only when something usable stands before it and a domain with
// a dot follows.
std::string mask_emails(std::string_view text);

}  // namespace corvessa::desktop::commands
