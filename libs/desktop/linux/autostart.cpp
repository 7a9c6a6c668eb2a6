#include "desktop/linux/autostart.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/text/ui_text.h"
#include "desktop/update/installation.h"
#include "service/layout/file_io.h"

namespace corvessa::desktop::linux {
namespace {

constexpr std::string_view kCommentKey = "Comment=";
constexpr std::string_view kExecKey = "Exec=";
// The characters that make an argument need quotes in a desktop entry.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The AppImage file when this process runs from inside its image: APPIMAGE
// and APPDIR inherited from another AppImage (a terminal started from one,
// say) name that program, not this one. Else the running executable.
std::optional<std::string> running_program() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const char* appimage = std::getenv("APPIMAGE");
  const char* appdir = std::getenv("APPDIR");
  if (appimage != nullptr && *appimage != '\0' && appdir != nullptr &&
      update::runs_inside(std::string(appdir), self)) {
    return appimage;
  }
  return self.string();
}

// Lines as the entry has them, without their line feeds; a carriage return
// ending a line goes too.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The Exec line that starts `program` directly, as a program path alone or
// followed by its arguments.
bool starts_program(std::string_view line, std::string_view program) {
  if (!line.starts_with(kExecKey)) return false;
  line.remove_prefix(kExecKey.size());
  if (!line.starts_with(program)) return false;
  line.remove_prefix(program.size());
  return line.empty() || line.front() == ' ';
}

}  // namespace

std::optional<AutostartEntry> AutostartEntry::of_session(const Paths& paths) {
  const std::optional<std::filesystem::path> config = paths.config_dir();
  if (!config) return std::nullopt;
  return AutostartEntry(config->parent_path() / "autostart" / kAutostartFileName,
                        running_program().value_or(""));
}

bool AutostartEntry::enabled() const { return ::access(file_.c_str(), F_OK) == 0; }

std::expected<void, platform::FsError> AutostartEntry::enable() const {
  if (program_.empty()) {
    return std::unexpected(platform::FsError{file_.string(), platform::FsErrorKind::kOther});
  }
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  const std::string_view name = app_config::kProductName;
  return service::layout::write_file(
      file_.string(), fmt::format("[Desktop Entry]\nType=Application\nVersion=1.0\nName={0}\n"
                                  "Comment={0} startup script\nExec={1} {2}\nStartupNotify=false\n"
                                  "Terminal=false",
                                  name, exec_argument(program_), kAutostartArgument));
}

std::expected<void, platform::FsError> AutostartEntry::disable() const {
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(platform::map_io(errno, file_.string()));
  }
  return {};
}

std::string exec_argument(std::string_view program) {
  const bool quoted = program.find_first_of(kReserved) != std::string_view::npos;
  std::string argument;
  if (quoted) argument += '"';
  for (const char c : program) {
    switch (c) {
      // Inside quotes these four take a backslash, which the value's own
      // escaping then doubles, as every backslash.
      case '"':
      case '`':
      case '$':
        argument += "\\\\";
        argument += c;
        break;
      case '\\':
        argument += "\\\\\\\\";
        break;
      case '\n':
        argument += "\\n";
        break;
      case '\t':
        argument += "\\t";
        break;
      case '\r':
        argument += "\\r";
        break;
      // Else a field code.
      case '%':
        argument += "%%";
        break;
      default:
        argument += c;
    }
  }
  if (quoted) argument += '"';
  return argument;
}

std::string refreshed_entry(std::string_view text, std::string_view comment,
                            std::optional<std::string_view> program) {
  std::string out;
  for (std::string_view line : lines_of(text)) {
    if (line.starts_with(kCommentKey)) {
      out.append(kCommentKey).append(comment);
    } else if (program && starts_program(line, *program)) {
      out.append(kExecKey)
          .append(exec_argument(*program))
          .append(line.substr(kExecKey.size() + program->size()));
    } else {
      out.append(line);
    }
    out += '\n';
  }
  return out;
}

void refresh_autostart(const App& app) {
  const std::optional<AutostartEntry> entry = AutostartEntry::of_session(*app.paths);
  if (!entry || !entry->enabled()) return;
  // Written afresh first, so that a changed program path is taken up.
  if (!entry->enable()) return;
  auto text = service::layout::read_file(entry->file().string());
  if (!text || !*text) return;
  const std::string comment = ui_text::tr(
      ui_text::lang_from_setting(settings::load(*app.paths).language), "autostart.comment");
  std::optional<std::string_view> program;
  if (base::utf8::is_valid(entry->program())) program = entry->program();
  (void)service::layout::write_file(entry->file().string(),
                                    refreshed_entry(**text, comment, program));
}

}  // namespace corvessa::desktop::linux
