#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Tests on a file's name and content samples that tell when its content has
// turned random-looking although its type says it should not be. Pure
// functions: the caller reads the samples and stores the entropy.
namespace corvessa::engine::content {

// The text after the last "." of the name, lower-cased with the full Unicode
// mapping; none for "notes", ".bashrc" and "notes.".
std::optional<std::string> extension(std::string_view name);

// Whether the entropy of files with this name's extension is worth recording,
// so that a later jump can be seen.
bool entropy_tracked(std::string_view name);

enum class HeaderVerdict : std::uint8_t { kAccepted, kRefused, kNoVerdict };

// Whether the first sample starts as files of the name's extension must; no
// verdict for extensions without a known signature.
HeaderVerdict header_ok(std::string_view name, std::span<const std::uint8_t> sample);

struct ContentCheck {
  // Shannon entropy in thousandths of a bit per byte, 0 to 8000.
  std::uint32_t entropy;
  bool suspicious;

  friend bool operator==(const ContentCheck&, const ContentCheck&) = default;
};

// Below this many bytes in both samples together there is too little to judge.
inline constexpr std::size_t kMinSampleBytes = 1024;

// The entropy of both samples together and whether the file looks encrypted.
// `first` is the file's head, `second` an optional sample from its middle,
// `previous` the entropy last stored for the file. None when the samples are
// too small.
std::optional<ContentCheck> check(std::string_view name, std::span<const std::uint8_t> first,
                                  std::span<const std::uint8_t> second,
                                  std::optional<std::uint32_t> previous);

}  // namespace corvessa::engine::content
