#pragma once

#include <string>
#include <string_view>

// The archive server's rules for file and folder names. Pure functions of
// UTF-8 text; they never fail and may be called from any thread.
namespace corvessa::protocol {

// The form in which a name is sent and compared: NFC, nothing else changed.
std::string server_form(std::string_view name);

// The key under which two names collide. Without folding, the NFC form; with
// folding, case, composition and combining marks are ignored too ("Été.txt",
// "ete.TXT" and a decomposed "été.txt" all give "ete.txt").
std::string collation_key(std::string_view name, bool fold);

// Equal NFC forms; letter case matters.
bool same_on_server(std::string_view a, std::string_view b);

// Whether the server accepts the name at all. Only "/", "\" and control
// characters are refused; other characters that some platforms forbid pass.
bool server_accepts_name(std::string_view name);

}  // namespace corvessa::protocol
