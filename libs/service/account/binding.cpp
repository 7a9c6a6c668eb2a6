/*
 * Turns an account and a folder path into one comparable form, so that equality, the derived key
 * and the stored JSON agree. `normalised` is the entry point for fresh input; `key` and
 * `to_file_text` take the fields as they stand. `read_file` does not normalise again, so comparing
 * its result relies on the file having been written from a normalised binding.
 */
#include "service/account/binding.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/join_path.h"
#include "protocol/content_hash.h"
#include "service/layout/file_io.h"
#include "service/layout/marker.h"

namespace corvessa::service::account {

namespace json = base::json;

Binding Binding::normalised(std::string_view server_url, std::string_view email,
                            std::string_view local_root) {
  layout::RootMarker account = layout::RootMarker::normalised(server_url, email);
  return Binding{.server_url = std::move(account.server_url),
                 .email = std::move(account.email),
                 .local_root = normalised_folder(local_root)};
}

std::string Binding::key() const {
  // The newline keeps the parts apart: without it "ab" + "c" and "a" + "bc" would hash alike.
  const std::string text = server_url + "\n" + email + "\n" + base::utf8::to_valid(local_root);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return protocol::ContentHash::of(bytes).text().substr(0, 16);
}

std::optional<std::string> Binding::to_file_text() const {
  if (!base::utf8::is_valid(local_root)) return std::nullopt;
  return json::write_pretty(json::to_value(*this));
}

std::optional<Binding> Binding::read_file(const std::string& state_dir) {
  auto bytes = layout::read_file(platform::join_path(state_dir, kBindingFile));
  if (!bytes || !*bytes || !base::utf8::is_valid(**bytes)) return std::nullopt;
  auto binding = json::read_text<Binding>(**bytes);
  if (!binding) return std::nullopt;
  return std::move(*binding);
}

std::string canonical_or_given(std::string_view path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(std::string(path), error);
  // `canonical` fails on a path that does not exist; the input then comes back untouched, "." and
  // ".." included.
  if (error) return std::string(path);
  return canonical.string();
}

std::string normalised_folder(std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // A ".." after a missing component is only cleaned on the first pass; the
  // folders it leads back to may be links, which the second resolves.
  fs::path folder = fs::weakly_canonical(std::string(path), error);
  // With /a/link pointing to /b, "/a/missing/../link" becomes /a/link on the first pass and /b
  // only on this one.
  if (!error) folder = fs::weakly_canonical(folder, error);
  if (error) folder = fs::path(std::string(path)).lexically_normal();
  // Path comparison counts a trailing "/" as an extra empty component, so it is stripped; the
  // length test keeps the root as "/".
  std::string text = folder.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

bool same_path(std::string_view a, std::string_view b) {
  return std::filesystem::path(std::string(a)) == std::filesystem::path(std::string(b));
}

}  // namespace corvessa::service::account
