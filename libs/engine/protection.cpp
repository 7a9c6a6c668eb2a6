/*
 * Judges from file names whether a change looks like the work of ransomware, and counts how many
 * recent events form one unbroken burst. A name's extension is checked against a list of known bad
 * ones, then a list of harmless ones, and only then by its shape. A change counts only if it
 * brought in the suspicious extension. The functions keep no state, so callers supply the names
 * and times.
 */
#include "engine/protection.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "base/utf8.h"
#include "engine/content.h"

namespace corvessa::engine::protection {
namespace {

// Compared exactly, so entries take the form content::extension() returns. The array size must
// equal the number of entries: a spare slot would hold an empty string.
constexpr std::array<std::string_view, 31> kRansomwareExtensions = {
    "locked", "encrypted", "crypt",  "crypted", "crypto", "enc",    "locky",    "cerber",
    "zepto",  "odin",      "wncry",  "wcry",    "wnry",   "crab",   "ryk",      "ryuk",
    "conti",  "lockbit",   "phobos", "djvu",    "cry",    "kraken", "darkness", "nochance",
    "vvv",    "ccc",       "zzz",    "ecc",     "exx",    "ezz",    "ransom",
};

// Real formats whose extensions the shape rule would otherwise flag.
constexpr std::array<std::string_view, 62> kHarmlessExtensions = {
    "sqlite3", "torrent", "download", "numbers", "keynote",    "indd",     "sketch", "p7m",
    "xlsx",    "docx",    "pptx",     "dotx",    "xltx",       "potx",     "xlsm",   "docm",
    "pptm",    "mp3",     "mp4",      "m4a",     "m4v",        "h264",     "h265",   "x264",
    "3gp",     "3g2",     "7z",       "gz2",     "bz2",        "mp2",      "ac3",    "aac3",
    "jp2",     "j2k",     "webm",     "heic",    "heif",       "avif",     "flac",   "opus",
    "json",    "yaml",    "html",     "xhtml",   "properties", "markdown", "ipynb",  "gpkg",
    "geojson", "dwg",     "dxf",      "pdfa",    "eml",        "msg",      "ics",    "vcf",
    "epub",    "mobi",    "azw3",     "woff2",   "class",      "jsonl",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Very long suffixes, or mixed letters and digits such as "a1b2c", are the
// random suffixes some malware appends.
bool looks_random(std::string_view extension) {
  // Counts characters rather than bytes, so a short suffix in a non-Latin script is not taken for
  // a long one. From 12 on, length alone decides.
  if (base::utf8::scalar_count(extension) >= 12) return true;
  if (extension.size() < 5) return false;
  const bool alphanumeric = std::ranges::all_of(
      extension, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); });
  return alphanumeric && std::ranges::any_of(extension, is_ascii_letter) &&
         std::ranges::any_of(extension, is_ascii_digit);
}

}  // namespace

bool suspicious_extension(std::string_view name) {
  const std::optional<std::string> extension = content::extension(name);
  if (!extension) return false;
  if (contains(kRansomwareExtensions, *extension)) return true;
  // Has to come before the shape rule, which would flag "sqlite3" for its seven mixed letters and
  // digits.
  if (contains(kHarmlessExtensions, *extension)) return false;
  return looks_random(*extension);
}

bool suspicious_change(std::optional<std::string_view> old_name, std::string_view new_name) {
  if (!suspicious_extension(new_name)) return false;
  if (!old_name) return true;
  const std::optional<std::string> old_extension = content::extension(*old_name);
  // Renaming "a.locked" to "b.locked" is no suspicious change, while "a.txt" to "a.locked" is.
  return !old_extension || *old_extension != content::extension(new_name);
}

// Each time is measured against the one before it, not against now. With now 100, gap 10 and times
// 95, 88 and 70, the steps are 5, 7 and 18, so the count is 2.
std::size_t group_count(std::vector<std::uint64_t> times, std::uint64_t now, std::uint64_t gap) {
  std::ranges::sort(times, std::greater<>());
  std::uint64_t reference = now;
  std::size_t walked = 0;
  for (const std::uint64_t time : times) {
    // A time later than the reference counts as step 0, since the unsigned subtraction would wrap
    // around to a huge value.
    const std::uint64_t step = time > reference ? 0 : reference - time;
    if (step > gap) break;
    reference = time;
    ++walked;
  }
  return walked;
}

}  // namespace corvessa::engine::protection
