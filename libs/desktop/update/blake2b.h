#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct evp_md_ctx_st;

namespace corvessa::desktop::update {

inline constexpr std::size_t kBlake2b512Size = 64;
using Blake2b512Digest = std::array<std::uint8_t, kBlake2b512Size>;

// BLAKE2b with a 64-byte output, fed in pieces, so that a package is hashed
// as it is read instead of being held whole.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(std::string_view bytes);
  // Once; none when the library failed along the way.
  std::optional<Blake2b512Digest> finish();

 private:
  struct Deleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Deleter> context_;
  bool failed_ = false;
};

}  // namespace corvessa::desktop::update
