#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"

namespace corvessa::service::account {

// Which account and synchronised folder a state directory belongs to.
struct Binding {
  // Trimmed of Unicode white space, trailing "/" removed, lower-cased.
  std::string server_url;
  // Trimmed and lower-cased.
  std::string email;
  // The folder as `normalised_folder` gives it.
  std::string local_root;

  static Binding normalised(std::string_view server_url, std::string_view email,
                            std::string_view local_root);

  // 16 lower-case hex digits: the state directory's name inside "stati".
  std::string key() const;

  // Pretty-printed "binding.json" text; none when the folder is not UTF-8.
  std::optional<std::string> to_file_text() const;
  // Absent when the file is missing, unreadable or not a binding.
  static std::optional<Binding> read_file(const std::string& state_dir);

  static constexpr std::string_view kName = "Binding";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&Binding::server_url, "server_url"),
                         base::json::required(&Binding::email, "email"),
                         base::json::required(&Binding::local_root, "local_root"));

  friend bool operator==(const Binding&, const Binding&) = default;
};

inline constexpr std::string_view kBindingFile = "binding.json";

// The folder in its canonical form, or as given when it cannot be resolved.
std::string canonical_or_given(std::string_view path);

// The folder's canonical form as far as it exists, the rest cleaned of "."
// and ".." and of a trailing "/". A folder on a disk that is not mounted thus
// keeps the form it had while it was there.
std::string normalised_folder(std::string_view path);

// Whether two paths name the same folder, compared component by component.
bool same_path(std::string_view a, std::string_view b);

}  // namespace corvessa::service::account
