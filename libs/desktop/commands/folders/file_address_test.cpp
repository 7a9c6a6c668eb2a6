/*
 * Runs local_path over a table of addresses and compares each result with the expected path, where
 * none means that the address is refused.
 */
#include "desktop/commands/folders/file_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvessa::desktop::commands::folders {
namespace {

TEST(FileAddressTest, OnlyLocalFileAddressesGiveAPath) {
  struct Case {
    std::string address;
    std::optional<std::string> path;
  };
  // "100%25" pins that decoding happens once and leaves a plain "%", and "%C3%A8" that two escapes
  // give the two bytes of one UTF-8 character.
  const Case cases[] = {
      {"file:///home/anna/Corvessa", "/home/anna/Corvessa"},
      {"file://localhost/home/anna", "/home/anna"},
      {"FILE://LocalHost/home/anna", "/home/anna"},
      {"file:///home/anna/I%20miei%20file", "/home/anna/I miei file"},
      {"file:///home/anna/Caff%C3%A8", "/home/anna/Caff\xC3\xA8"},
      {"file:///home/anna/100%25", "/home/anna/100%"},
      {"file:///", "/"},
      // Another computer's share, or no path at all: nothing local to take.
      {"file://server/share", std::nullopt},
      {"file://localhost", std::nullopt},
      {"sftp://localhost/home/anna", std::nullopt},
      {"https://example.it/", std::nullopt},
      {"/home/anna", std::nullopt},
      {"", std::nullopt},
      // Broken escapes, and a NUL that would cut the path short.
      {"file:///home/anna/%2", std::nullopt},
      {"file:///home/anna/%zz", std::nullopt},
      {"file:///home/anna%00/etc", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::filesystem::path> path = local_path(c.address);
    // Both sides are optional strings, so a refusal matches only an expected none. The address is
    // printed to tell which row failed.
    EXPECT_EQ(path ? std::optional(path->string()) : std::nullopt, c.path) << c.address;
  }
}

}  // namespace
}  // namespace corvessa::desktop::commands::folders
