/*
 * Builds the list of candidate folders for an account, from the plain name to numbered variants,
 * without looking at the disk.
 */
#include "desktop/commands/folders/proposal.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace corvessa::desktop::commands::folders {
namespace {

constexpr std::string_view kRefused = "<>:\"/\\|?*";
constexpr int kFirstNumber = 2;
constexpr int kLastNumber = 99;

bool refused(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The range check must come before the cast: U+013A narrowed to a char would become 0x3A, a
  // colon, and a harmless letter would be replaced.
  return c < 0x80 && kRefused.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string folder_safe(std::string_view email) {
  std::string out;
  out.reserve(email.size());
  // The loop has no step of its own, as decode_next moves pos past each character.
  for (std::size_t pos = 0; pos < email.size();) {
    const char32_t c = base::utf8::decode_next(email, pos);
    base::utf8::append(out, refused(c) ? U'_' : c);
  }
  return out;
}

std::vector<std::filesystem::path> proposals(const std::filesystem::path& home,
                                             std::string_view name, std::string_view email) {
  const std::string with_email = fmt::format("{} - {}", name, folder_safe(email));
  std::vector<std::filesystem::path> out{home / name, home / with_email};
  // The numbers 2 to 99 add 98 entries to the two above, 100 in all.
  for (int n = kFirstNumber; n <= kLastNumber; ++n) {
    out.push_back(home / fmt::format("{} {}", with_email, n));
  }
  return out;
}

}  // namespace corvessa::desktop::commands::folders
