/*
 * Judges whether a file's content looks encrypted by setting what its extension promises against
 * what its bytes show. The check measures the entropy of both samples together, tests the head
 * against the signature expected for the extension, and then picks a threshold by that verdict, by
 * whether the type is tracked and by the entropy stored earlier. The tables are keyed by
 * lower-case extensions without the dot, the form in which the name is parsed before a lookup.
 * Nothing is kept between calls.
 */
#include "engine/content.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/unicode.h"

namespace corvessa::engine::content {
namespace {

using Bytes = std::span<const std::uint8_t>;

// These types are tracked and also face a fixed entropy limit in check, so a format that is
// normally compressed does not belong here. The size is written out: an extra entry fails to
// compile, while a missing one leaves an empty string at the end.
constexpr std::array<std::string_view, 40> kTextExtensions = {
    "txt", "csv", "tsv", "log", "md",  "json", "xml",  "html", "htm", "css",
    "js",  "ts",  "sql", "ini", "cfg", "conf", "yaml", "yml",  "rtf", "svg",
    "eml", "vcf", "ics", "tex", "bat", "cmd",  "ps1",  "sh",   "py",  "java",
    "c",   "h",   "cpp", "cs",  "php", "rb",   "go",   "rs",   "srt", "nfo",
};

// Tracked besides the text extensions: binary formats that are rarely
// compressed, so that their entropy stays well below random.
constexpr std::array<std::string_view, 19> kOtherTrackedExtensions = {
    "db",  "doc", "dot", "xls", "xlt", "ppt", "pot", "pps",  "msg",    "vsd",
    "pub", "mdb", "bmp", "wav", "tif", "psd", "dbf", "tiff", "sqlite",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// Each value names a rule in accepts rather than one file format, so several extensions can share
// it.
enum class Signature : std::uint8_t {
  kZip,
  kOfficeOpenXml,  // ZIP, or the compound file of the older formats
  kOfficeLegacy,
  kPdf,
  kRtf,
  kPng,
  kJpeg,
  kGif,
  kBmp,
  kTiff,
  kRiff,
  kIsoMedia,
  kRar,
  kSevenZip,
  kGzip,
};

struct SignatureEntry {
  std::string_view extension;
  Signature signature;
};

// The search stops at the first match, so a second row for an extension would have no effect. A
// type can be tracked without a row here, as txt and db are; it then gets no verdict on its
// header.
constexpr SignatureEntry kSignatures[] = {
    {"zip", Signature::kZip},
    {"jar", Signature::kZip},
    {"apk", Signature::kZip},
    {"epub", Signature::kZip},
    {"odt", Signature::kZip},
    {"ott", Signature::kZip},
    {"ods", Signature::kZip},
    {"ots", Signature::kZip},
    {"odp", Signature::kZip},
    {"otp", Signature::kZip},
    {"odg", Signature::kZip},
    {"otg", Signature::kZip},
    {"docx", Signature::kOfficeOpenXml},
    {"docm", Signature::kOfficeOpenXml},
    {"dotx", Signature::kOfficeOpenXml},
    {"dotm", Signature::kOfficeOpenXml},
    {"xlsx", Signature::kOfficeOpenXml},
    {"xlsm", Signature::kOfficeOpenXml},
    {"xltx", Signature::kOfficeOpenXml},
    {"xltm", Signature::kOfficeOpenXml},
    {"xlam", Signature::kOfficeOpenXml},
    {"pptx", Signature::kOfficeOpenXml},
    {"pptm", Signature::kOfficeOpenXml},
    {"potx", Signature::kOfficeOpenXml},
    {"potm", Signature::kOfficeOpenXml},
    {"ppsx", Signature::kOfficeOpenXml},
    {"ppsm", Signature::kOfficeOpenXml},
    {"ppam", Signature::kOfficeOpenXml},
    {"vsdx", Signature::kOfficeOpenXml},
    {"doc", Signature::kOfficeLegacy},
    {"dot", Signature::kOfficeLegacy},
    {"xls", Signature::kOfficeLegacy},
    {"xlt", Signature::kOfficeLegacy},
    {"ppt", Signature::kOfficeLegacy},
    {"pot", Signature::kOfficeLegacy},
    {"pps", Signature::kOfficeLegacy},
    {"msg", Signature::kOfficeLegacy},
    {"pdf", Signature::kPdf},
    {"rtf", Signature::kRtf},
    {"png", Signature::kPng},
    {"jpg", Signature::kJpeg},
    {"jpeg", Signature::kJpeg},
    {"gif", Signature::kGif},
    {"bmp", Signature::kBmp},
    {"tif", Signature::kTiff},
    {"tiff", Signature::kTiff},
    {"wav", Signature::kRiff},
    {"avi", Signature::kRiff},
    {"webp", Signature::kRiff},
    {"mp4", Signature::kIsoMedia},
    {"m4a", Signature::kIsoMedia},
    {"m4v", Signature::kIsoMedia},
    {"mov", Signature::kIsoMedia},
    {"3gp", Signature::kIsoMedia},
    {"heic", Signature::kIsoMedia},
    {"rar", Signature::kRar},
    {"7z", Signature::kSevenZip},
    {"gz", Signature::kGzip},
    {"tgz", Signature::kGzip},
};

std::optional<Signature> signature_of(std::string_view extension) {
  for (const SignatureEntry& entry : kSignatures) {
    if (entry.extension == extension) return entry.signature;
  }
  return std::nullopt;
}

// A sample shorter than the prefix does not begin with it.
bool begins(Bytes sample, std::initializer_list<std::uint8_t> prefix) {
  return sample.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), sample.begin());
}

bool begins(Bytes sample, std::string_view prefix) {
  // In the comparison below, the cast keeps prefix characters from 0x80 up equal to their byte
  // where char is signed; uncast they would be negative and never match.
  return sample.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), sample.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool is_zip(Bytes s) {
  // An archive without entries starts with its end record, PK 5 6, and a split one can start with
  // PK 7 8, so PK 3 4 alone would refuse valid files.
  return begins(s, {'P', 'K', 3, 4}) || begins(s, {'P', 'K', 5, 6}) || begins(s, {'P', 'K', 7, 8});
}

bool is_compound_file(Bytes s) {
  return begins(s, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
}

// Old Word and Excel also save as plain text under their own extensions.
bool is_plain_text_head(Bytes s) {
  // none_of is true for an empty range, so without this an empty file would pass as text.
  if (s.empty()) return false;
  return std::ranges::none_of(s.first(std::min<std::size_t>(s.size(), 512)), [](std::uint8_t b) {
    // Bytes from 128 up pass, which admits accented text in any encoding that uses them. The rule
    // still refuses 28 of the 256 byte values, so 512 random bytes practically always contain one.
    return b < 32 && b != '\t' && b != '\n' && b != '\f' && b != '\r';
  });
}

bool has_pdf_marker(Bytes s) {
  constexpr std::string_view kMarker = "%PDF-";
  // The window is 1024 + 5 - 1 = 1028 bytes: a marker may start at offsets 0 to 1023, and one at
  // 1023 ends at 1027.
  const Bytes window = s.first(std::min<std::size_t>(s.size(), 1024 + kMarker.size() - 1));
  // The sum stays on the left because window.size() - kMarker.size() would wrap around for a
  // sample shorter than the marker.
  for (std::size_t offset = 0; offset + kMarker.size() <= window.size(); ++offset) {
    if (begins(window.subspan(offset), kMarker)) return true;
  }
  return false;
}

bool accepts(Signature signature, Bytes s) {
  // There is no default, so compilers that check enum switches can report a new signature without
  // a rule.
  switch (signature) {
    case Signature::kZip:
      return is_zip(s);
    case Signature::kOfficeOpenXml:
      return is_zip(s) || is_compound_file(s);
    case Signature::kOfficeLegacy:
      return is_compound_file(s) || begins(s, "{\\rtf") || is_plain_text_head(s);
    case Signature::kPdf:
      return has_pdf_marker(s);
    case Signature::kRtf:
      return begins(s, "{\\rtf");
    case Signature::kPng:
      return begins(s, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    case Signature::kJpeg:
      return begins(s, {0xFF, 0xD8, 0xFF});
    case Signature::kGif:
      return begins(s, "GIF87a") || begins(s, "GIF89a");
    case Signature::kBmp:
      return begins(s, "BM");
    case Signature::kTiff:
      return begins(s, {'I', 'I', '*', 0}) || begins(s, {'M', 'M', 0, '*'});
    case Signature::kRiff:
      return begins(s, "RIFF");
    case Signature::kIsoMedia:
      // Bytes 0 to 3 hold a length that is not checked. The size test must come first, since
      // subspan(4) is undefined on a shorter span.
      return s.size() >= 8 && begins(s.subspan(4), "ftyp");
    case Signature::kRar:
      return begins(s, {'R', 'a', 'r', '!', 0x1A, 0x07});
    case Signature::kSevenZip:
      return begins(s, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C});
    case Signature::kGzip:
      return begins(s, {0x1F, 0x8B});
  }
  return false;
}

// Takes the parsed extension so that check can parse the name once and use it for all its tests. A
// sample too short for its signature, even an empty one, is refused; no verdict depends on the
// extension alone.
HeaderVerdict header_verdict(const std::optional<std::string>& extension, Bytes sample) {
  if (!extension) return HeaderVerdict::kNoVerdict;
  const std::optional<Signature> signature = signature_of(*extension);
  if (!signature) return HeaderVerdict::kNoVerdict;
  return accepts(*signature, sample) ? HeaderVerdict::kAccepted : HeaderVerdict::kRefused;
}

bool is_tracked(const std::optional<std::string>& extension) {
  return extension &&
         (contains(kTextExtensions, *extension) || contains(kOtherTrackedExtensions, *extension));
}

// Sums -p * log2(p) over the pooled byte counts. With 512 bytes of one value and 512 of another, p
// is 0.5 twice, giving 1 bit, returned as 1000.
std::uint32_t entropy_of(Bytes first, Bytes second) {
  std::array<std::uint64_t, 256> counts{};
  for (const std::uint8_t b : first) ++counts[b];
  for (const std::uint8_t b : second) ++counts[b];
  const double total = static_cast<double>(first.size() + second.size());
  double bits = 0;
  for (const std::uint64_t count : counts) {
    // log2(0) is minus infinity and its product with 0 is NaN, which would spoil the whole sum.
    if (count == 0) continue;
    const double p = static_cast<double>(count) / total;
    bits -= p * std::log2(p);
  }
  // std::round takes halves away from zero.
  return static_cast<std::uint32_t>(std::clamp(std::round(bits * 1000), 0.0, 8000.0));
}

// A wrong signature is itself a warning sign, so a lower entropy suffices.
constexpr std::uint32_t kRefusedHeaderThreshold = 7200;
// A tracked type whose entropy jumped from an ordinary value to near random.
constexpr std::uint32_t kJumpThreshold = 7500;
// Inclusive: 6000 still counts as ordinary, 6001 does not.
constexpr std::uint32_t kOrdinaryBefore = 6000;
constexpr std::uint32_t kTextThreshold = 7800;

}  // namespace

std::optional<std::string> extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The zero test looks at the last dot, so ".bashrc" has no extension while "..bashrc" has
  // "bashrc".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return base::unicode::to_lower(name.substr(dot + 1));
}

bool entropy_tracked(std::string_view name) { return is_tracked(extension(name)); }

HeaderVerdict header_ok(std::string_view name, std::span<const std::uint8_t> sample) {
  return header_verdict(extension(name), sample);
}

std::optional<ContentCheck> check(std::string_view name, std::span<const std::uint8_t> first,
                                  std::span<const std::uint8_t> second,
                                  std::optional<std::uint32_t> previous) {
  // Small samples cannot show high entropy whatever they hold: 64 bytes reach at most log2(64) = 6
  // bits.
  if (first.size() + second.size() < kMinSampleBytes) return std::nullopt;
  const std::uint32_t entropy = entropy_of(first, second);
  const std::optional<std::string> ext = extension(name);

  bool suspicious = false;
  if (header_verdict(ext, first) == HeaderVerdict::kRefused) {
    suspicious = entropy >= kRefusedHeaderThreshold;
  } else {
    // Reached for an accepted header and for no verdict alike. Without a stored entropy there is
    // no jump to see, and previous must be tested before it is dereferenced.
    suspicious =
        entropy >= kJumpThreshold && is_tracked(ext) && previous && *previous <= kOrdinaryBefore;
  }
  // Runs after both branches and can only raise the flag. It catches text that climbs from 7000 to
  // 7900, which is no jump from an ordinary value, and an rtf file whose signature is intact.
  if (ext && contains(kTextExtensions, *ext) && entropy >= kTextThreshold) suspicious = true;
  return ContentCheck{entropy, suspicious};
}

}  // namespace corvessa::engine::content
