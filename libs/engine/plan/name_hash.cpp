#include "engine/plan/name_hash.h"

#include <cstring>
#include <optional>

#include "protocol/names.h"

namespace corvessa::engine::plan {
namespace {

constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x80 * kOnes;

// Eight bytes of ASCII text with A-Z lowered: a byte gains 0x20 when it is at
// least 'A' and not above 'Z'. No byte is above 0x7F, so no sum carries over.
std::uint64_t lower_ascii_word(std::uint64_t word) {
  const std::uint64_t from_a = word + (0x80 - 'A') * kOnes;
  const std::uint64_t past_z = word + (0x80 - 'Z' - 1) * kOnes;
  return word | (((from_a & ~past_z) & kHighBits) >> 2);
}

// The text's length, then each word of eight bytes and what is left over;
// `transform` sees every word before it is mixed in.
template <class Transform>
std::uint64_t word_hash(std::string_view text, Transform transform) {
  std::uint64_t hash = kFnvOffset ^ (text.size() * kMix);
  const auto mix = [&](std::uint64_t word) {
    hash = (hash ^ transform(word)) * kMix;
    hash ^= hash >> 29;
  };
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    mix(word);
  }
  if (at == text.size()) return hash;
  std::uint64_t tail = 0;
  if (text.size() >= sizeof tail) {
    // The last eight bytes, overlapping the word before.
    std::memcpy(&tail, text.data() + text.size() - sizeof tail, sizeof tail);
  } else {
    // Byte by byte: a copy of variable length would be a call.
    for (std::size_t k = 0; at + k < text.size(); ++k) {
      tail |= std::uint64_t{static_cast<unsigned char>(text[at + k])} << (8 * k);
    }
  }
  mix(tail);
  return hash;
}

// key_hash of an ASCII name, lower-cased or not, and whether lowering
// changes the name; none for other names.
struct AsciiHash {
  std::uint64_t hash;
  bool has_capitals;
};
std::optional<AsciiHash> ascii_key_hash(std::string_view name, bool lower) {
  std::uint64_t high_bits = 0;
  std::uint64_t capitals = 0;
  const std::uint64_t hash = word_hash(name, [&](std::uint64_t word) {
    high_bits |= word;
    const std::uint64_t lowered = lower_ascii_word(word);
    capitals |= lowered ^ word;
    return lower ? lowered : word;
  });
  if ((high_bits & kHighBits) != 0) return std::nullopt;
  return AsciiHash{hash, capitals != 0};
}

}  // namespace

std::uint64_t key_hash(std::string_view key) {
  return word_hash(key, [](std::uint64_t word) { return word; });
}

// An ASCII name is its own key, lower-cased when names fold: its words are
// hashed as they are read, and the key is built only for other names.
std::uint64_t server_key_hash(std::string_view name, bool fold) {
  if (const auto ascii = ascii_key_hash(name, fold)) return ascii->hash;
  return key_hash(protocol::collation_key(name, fold));
}

std::uint64_t local_key_hash(const platform::PlatformRules& rules, std::string_view name) {
  if (const platform::AsciiKey promise = rules.ascii_key();
      promise != platform::AsciiKey::kUnknown) {
    if (const auto ascii = ascii_key_hash(name, promise == platform::AsciiKey::kLowered)) {
      return ascii->hash;
    }
  }
  return key_hash(rules.name_key(name));
}

// An ASCII name's two keys are one text when both lower it, neither does,
// or it has no capitals: then the name is read once.
KeyHashes key_hashes(const platform::PlatformRules& rules, std::string_view name, bool fold) {
  const platform::AsciiKey promise = rules.ascii_key();
  if (const auto ascii = ascii_key_hash(name, fold)) {
    if (promise != platform::AsciiKey::kUnknown &&
        ((promise == platform::AsciiKey::kLowered) == fold || !ascii->has_capitals)) {
      return {.server = ascii->hash, .local = ascii->hash};
    }
    return {.server = ascii->hash, .local = local_key_hash(rules, name)};
  }
  return {.server = key_hash(protocol::collation_key(name, fold)),
          .local = local_key_hash(rules, name)};
}

std::uint64_t joined_hash(const std::vector<std::string>& components, std::size_t n) {
  std::uint64_t hash = kFnvOffset;
  const auto add = [&](unsigned char c) { hash = (hash ^ c) * kFnvPrime; };
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) add('/');
    for (const char c : components[k]) add(static_cast<unsigned char>(c));
  }
  return hash;
}

}  // namespace corvessa::engine::plan
