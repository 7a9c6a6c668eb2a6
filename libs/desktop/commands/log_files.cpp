/*
 * Finds the log files on disk and joins their contents for support output. log_files gives the
 * paths oldest first, and both readers join the files in the order given, so that order is what
 * keeps the text chronological. log_tail drops a file that is not valid UTF-8, while whole_log
 * keeps it and repairs the bytes.
 */
#include "desktop/commands/log_files.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "base/utf8.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::commands {
namespace {

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool is_there(const std::filesystem::path& path) {
  // The error_code overload does not throw; a path that cannot be queried counts as absent.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

std::vector<std::filesystem::path> log_files() { return log_files(service::logfile::current()); }

std::vector<std::filesystem::path> log_files(const std::optional<std::filesystem::path>& active) {
  std::vector<std::filesystem::path> files;
  if (!active) return files;
  // One more than the log keeps: a generation left by an older release.
  for (int n = service::logfile::kGenerations + 1; n >= 1; --n) {
    std::filesystem::path rotated = *active;
    rotated += "." + std::to_string(n);
    if (is_there(rotated)) files.push_back(std::move(rotated));
  }
  if (is_there(*active)) files.push_back(*active);
  return files;
}

std::string log_tail(std::span<const std::filesystem::path> paths) {
  std::string text;
  for (const std::filesystem::path& path : paths) {
    const std::optional<std::string> bytes = read_bytes(path);
    if (bytes && base::utf8::is_valid(*bytes)) text += *bytes;
  }
  // Line breaks end lines: nothing follows a final one.
  std::vector<std::string_view> lines;
  // The files are joined before the split, so an unfinished last line continues in the next file.
  // The lines are views into text, which must stay unchanged until the tail is built.
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      if (line.ends_with('\r')) line.remove_suffix(1);
      rest.remove_prefix(end + 1);
    }
    lines.push_back(line);
  }
  const std::size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

std::string whole_log(std::span<const std::filesystem::path> paths) {
  std::string bytes;
  for (const std::filesystem::path& path : paths) {
    if (auto file = read_bytes(path)) bytes += *file;
  }
  // Repairing after the join lets a character split between two files come out whole.
  return base::utf8::to_valid(bytes);
}

}  // namespace corvessa::desktop::commands
