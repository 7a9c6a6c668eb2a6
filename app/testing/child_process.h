/*
 * Starts a program with posix_spawn under a given environment, sends its output to files, and
 * collects its exit status by polling. A test usually takes current_environment, alters the map,
 * constructs a ChildProcess, checks started, and then calls wait. The status is stored once the
 * child is reaped, so later waits and the destructor rely on it instead of asking the system
 * again.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvessa::app::testing {

using namespace std::chrono_literals;

// This process's environment, to change before a start.
inline std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c".
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return env;
}

// A program started by a test, its output going to files in `output_dir`;
// ended with SIGTERM when the object goes and it still runs.
class ChildProcess {
 public:
  // The first of args must be a path to the program, as posix_spawn does not search PATH.
  // out_path_ is declared before err_path_ and so is initialised first: it raises the counter and
  // err_path_ reuses the number, giving stdout-1 with stderr-1.
  ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& output_dir)
      : out_path_(output_dir + "/stdout-" + std::to_string(++count())),
        err_path_(output_dir + "/stderr-" + std::to_string(count())) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only after entries is complete, since growing the vector could move the
    // strings.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed start leaves pid_ at -1, which makes started false and lets wait return at once
    // with no status.
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~ChildProcess() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait(10s);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit status once the program ended within `timeout` (128 plus the
  // signal for one that a signal ended); none while it runs.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && pid_ > 0) {
      int raw = 0;
      // With WNOHANG a child still running gives 0, so a zero timeout still checks once.
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        // A child ended by SIGTERM, signal 15, gives 143.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      } else if (std::chrono::steady_clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    return status_;
  }

  std::string out() const { return read(out_path_); }
  std::string err() const { return read(err_path_); }

 private:
  static int& count() {
    static int started = 0;
    return started;
  }
  // May be called while the program runs, giving what it has written so far; a file that cannot be
  // opened reads as empty.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace corvessa::app::testing
