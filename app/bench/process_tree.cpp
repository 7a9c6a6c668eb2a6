/*
 * Measures the memory and CPU time of a process and its descendants from the text files under
 * /proc. Each measurement first calls process_tree, which rebuilds the parent links in a fresh
 * scan, so two calls may cover different processes. Nothing is kept between calls. A process that
 * ends between the scan and a read gives empty text, which counts as zero memory and is left out
 * of the CPU figures.
 */
#include "app/bench/process_tree.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace corvessa::app::bench {
namespace {

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fields of /proc/PID/stat after the command's closing parenthesis,
// which may itself hold blanks and parentheses; the first is the state.
std::vector<std::string> stat_fields(pid_t pid) {
  const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
  std::vector<std::string> fields;
  // Searching from the end copes with a name such as "a) b": "42 (a) b) S 7" leaves "S" and "7",
  // the parent's pid.
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return fields;
  std::istringstream rest(stat.substr(end + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The value of `key` in kB in smaps_rollup.
double rollup_kb(const std::string& rollup, const std::string& key) {
  // The newline and colon make the match exact, so "Pss" finds neither "SwapPss:" nor "Pss_Anon:".
  const std::size_t at = rollup.find("\n" + key + ":");
  if (at == std::string::npos) return 0;
  // Skips newline, key and colon; stod passes the blanks and stops before "kB".
  return std::stod(rollup.substr(at + key.size() + 2));
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Entries such as "self" would make stoi throw.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::vector<std::string> fields = stat_fields(pid);
    if (fields.size() > 1) children.emplace(std::stoi(fields[1]), pid);
  }
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, level by level; an index stays valid when push_back
  // reallocates.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

Footprint footprint(pid_t root) {
  Footprint total;
  for (pid_t pid : process_tree(root)) {
    // Leading newline: every key is then found the same way.
    const std::string rollup = "\n" + read("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name = read("/proc/" + std::to_string(pid) + "/comm");
    if (name.ends_with('\n')) name.pop_back();
    const Footprint::Part part{.name = std::move(name),
                               .pss_mb = rollup_kb(rollup, "Pss") / 1024,
                               .anon_mb = rollup_kb(rollup, "Pss_Anon") / 1024};
    total.pss_mb += part.pss_mb;
    total.anon_mb += part.anon_mb;
    total.parts.push_back(part);
  }
  return total;
}

double cpu_seconds(pid_t root) {
  double seconds = 0;
  for (const auto& [pid, part] : cpu_by_process(root)) seconds += part.seconds;
  return seconds;
}

std::map<pid_t, CpuPart> cpu_by_process(pid_t root) {
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::map<pid_t, CpuPart> parts;
  for (pid_t pid : process_tree(root)) {
    // utime and stime are the 14th and 15th fields, the 12th and 13th here.
    const std::vector<std::string> fields = stat_fields(pid);
    // Guards the reads of indexes 11 and 12 below.
    if (fields.size() <= 12) continue;
    std::string name = read("/proc/" + std::to_string(pid) + "/comm");
    if (name.ends_with('\n')) name.pop_back();
    // Ticks become seconds: at 100 per second, 250 and 50 give 3.
    parts[pid] = {.name = std::move(name),
                  .seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks};
  }
  return parts;
}

}  // namespace corvessa::app::bench
