#pragma once

#include <string>
#include <string_view>

// The application configuration the program carries.
namespace corvessa::desktop::app_config {

inline constexpr std::string_view kProductName = "Corvessa";
inline constexpr std::string_view kVersion = "1.7.3";
inline constexpr std::string_view kIdentifier = "it.corvessa.desktop";
// The system family the program is built for.
inline constexpr std::string_view kSystem = "linux";

// The main window, in logical pixels.
inline constexpr std::string_view kMainTitle = "Corvessa";
inline constexpr int kMainWidth = 940;
inline constexpr int kMainHeight = 640;
inline constexpr int kMainMinWidth = 720;
inline constexpr int kMainMinHeight = 440;

// The security policy of both pages, sent with every embedded asset.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; connect-src 'self'; frame-src 'none'; "
    "object-src 'none'";

// The configuration text itself.
std::string_view text();

// The updater public key under "plugins" / "updater" / "pubkey" of
// `config`; empty when the text does not parse or the value is missing or no
// string.
std::string updater_pubkey(std::string_view config = text());

}  // namespace corvessa::desktop::app_config
