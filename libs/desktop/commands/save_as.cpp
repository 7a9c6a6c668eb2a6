#include "desktop/commands/save_as.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/commands/folders/file_address.h"
#include "platform/new_file.h"

namespace corvessa::desktop::commands {

std::expected<bool, service::ServiceError> save_as(App& app, std::string_view default_name,
                                                   std::string_view contents) {
  const std::optional<std::string> location = app.dialogs->save_file(default_name);
  if (!location) return false;
  const std::optional<std::filesystem::path> path = folders::local_path(*location);
  if (!path || !path->has_filename()) return false;
  const service::ServiceError refused(service::ServiceError::Kind::kLocalFolder);
  // The rename would replace a link instead of writing through it, and
  // cannot replace a folder: the user meant neither.
  struct stat status;
  if (::lstat(path->c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return std::unexpected(refused);
  }
  platform::NewFile file(*path);
  if (!file.created() || !file.write(contents) || ::fsync(file.fd()) != 0 ||
      !file.replace_target()) {
    return std::unexpected(refused);
  }
  return true;
}

}  // namespace corvessa::desktop::commands
