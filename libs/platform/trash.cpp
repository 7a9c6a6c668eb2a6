/*
 * Hands a path to GIO's trash call and turns its GError into an error string.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include "base/utf8.h"

namespace corvessa::platform {

std::expected<void, std::string> system_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  // The text must be taken before g_clear_error frees the message.
  std::string text = error != nullptr ? base::utf8::to_valid(error->message) : "errore sconosciuto";
  g_clear_error(&error);
  return std::unexpected(std::move(text));
}

}  // namespace corvessa::platform
