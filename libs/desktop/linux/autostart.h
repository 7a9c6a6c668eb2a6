#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "desktop/ports/paths.h"
#include "platform/fs_error.h"

// The desktop entry that starts the program, hidden in the tray, when the
// user signs in.
namespace corvessa::desktop::linux {

inline constexpr std::string_view kAutostartArgument = "--minimized";
inline constexpr std::string_view kAutostartFileName = "Corvessa.desktop";

// The entry file and the program it starts.
class AutostartEntry {
 public:
  // In the folder "autostart" of the user's configuration home, which holds
  // the application's configuration folder too; starting $APPIMAGE when this
  // process runs from inside that image, else the running executable. None
  // without a configuration folder.
  static std::optional<AutostartEntry> of_session(const Paths& paths);

  AutostartEntry(std::filesystem::path file, std::string program)
      : file_(std::move(file)), program_(std::move(program)) {}

  const std::filesystem::path& file() const { return file_; }
  const std::string& program() const { return program_; }

  // The entry exists.
  bool enabled() const;
  // Writes the entry in place, its folder created when missing, with the
  // program in its Exec form: a raw line feed would end the line.
  std::expected<void, platform::FsError> enable() const;
  // No entry is no error.
  std::expected<void, platform::FsError> disable() const;

 private:
  std::filesystem::path file_;
  std::string program_;
};

// The program as one argument of an Exec line: quoted and escaped when it
// holds a character the desktop entry format reserves, percent signs
// doubled.
std::string exec_argument(std::string_view program);

// The entry's text with `comment` on its Comment line and, with a program,
// the Exec line that starts it unquoted given the program's proper form;
// the other lines as they were, each ended by a line feed.
std::string refreshed_entry(std::string_view text, std::string_view comment,
                            std::optional<std::string_view> program);

// While autostart is on, writes the entry afresh with the comment in the
// user's language and the program path in its proper form; every failure
// leaves the entry as it was.
void refresh_autostart(const App& app);

}  // namespace corvessa::desktop::linux
