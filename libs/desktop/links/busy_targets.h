#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace corvessa::desktop::links {

// Site-link targets being opened or opened a moment ago, each until its
// deadline in monotonic milliseconds. Safe from any thread.
class BusyTargets {
 public:
  // A click stays claimed while its opening runs, at most this long.
  static constexpr std::uint64_t kOpeningMs = 60'000;
  // And this long after its opening ended.
  static constexpr std::uint64_t kAfterMs = 5'000;

  // Drops every entry due at or before `now_ms`; then false when `target`
  // still has one, else enters it until `now_ms` + `kOpeningMs`.
  bool claim(const std::string& target, std::uint64_t now_ms);
  // The opening ended: `target` stays busy until `now_ms` + `kAfterMs`.
  void finish(const std::string& target, std::uint64_t now_ms);

 private:
  std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> until_ms_;
};

}  // namespace corvessa::desktop::links
