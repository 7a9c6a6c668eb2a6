#include "base/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"

namespace corvessa::base::unicode {
namespace {

// ICU's case mapping takes "" as the root locale (a null pointer would mean
// ICU's default locale, which follows the environment).
constexpr const char* kRootLocale = "";

// ICU's normalisation and case data are linked into the library, so a failure
// here means a broken installation; carrying on would give wrong name keys.
void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "corvessa: ICU %s failed: %s\n", what, u_errorName(status));
    std::abort();
  }
}

using NormalizerInstance = const icu::Normalizer2* (*)(UErrorCode&);

std::string normalize(std::string_view text, NormalizerInstance instance) {
  const std::string valid = utf8::to_valid(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = instance(status);
  check(status, "normaliser lookup");
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  normalizer->normalizeUTF8(0, valid, sink, nullptr, status);
  check(status, "normalisation");
  return out;
}

using CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                             UErrorCode&);

std::string map_case(std::string_view text, CaseMapping mapping) {
  const std::string valid = utf8::to_valid(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  UErrorCode status = U_ZERO_ERROR;
  mapping(kRootLocale, 0, valid, sink, nullptr, status);
  check(status, "case mapping");
  return out;
}

bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// A one-character text has no neighbours, so no contextual rule applies.
std::u32string map_char_case(char32_t c, CaseMapping mapping) {
  if (!is_scalar(c)) return std::u32string(1, c);
  std::string text;
  utf8::append(text, c);
  return utf8::decode(map_case(text, mapping));
}

}  // namespace

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// No ASCII character decomposes or composes with another, so plain ASCII
// names, the usual case, skip ICU.
std::string nfc(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return normalize(text, &icu::Normalizer2::getNFCInstance);
}

std::string nfd(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return normalize(text, &icu::Normalizer2::getNFDInstance);
}

bool is_white_space(char32_t c) {
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_mark(char32_t c) {
  return is_scalar(c) && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

std::string to_lower(std::string_view text) {
  // For ASCII the full mapping only maps A-Z, so plain ASCII names, the usual
  // case, skip ICU.
  if (!is_ascii(text)) return map_case(text, &icu::CaseMap::utf8ToLower);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_upper(std::string_view text) { return map_case(text, &icu::CaseMap::utf8ToUpper); }

std::u32string char_to_lower(char32_t c) { return map_char_case(c, &icu::CaseMap::utf8ToLower); }

std::u32string char_to_upper(char32_t c) { return map_char_case(c, &icu::CaseMap::utf8ToUpper); }

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool found = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (!is_white_space(utf8::decode_next(text, pos))) {
      if (!found) begin = start;
      found = true;
      end = pos;
    }
  }
  return text.substr(begin, end - begin);
}

}  // namespace corvessa::base::unicode
