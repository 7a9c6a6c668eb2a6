#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace corvessa::desktop::update::testing {

// Debian's minisign as the independent signer and checker: a key pair made
// for the object, without a password, in a folder of its own.
class Minisign {
 public:
  // Whether the program can be run at all; tests skip without it.
  static bool available() { return run({"minisign", "-v"}); }

  Minisign() {
    made_ = run({"minisign", "-G", "-W", "-p", dir_.at("key.pub"), "-s", dir_.at("key.sec")});
  }

  bool made() const { return made_; }
  // The public-key file in the form the configuration carries: base64.
  std::string public_key_text() const { return base::base64_encode(dir_.read("key.pub")); }

  // The signature file of `data` with `trusted_comment`, or empty when
  // minisign failed.
  std::string sign(std::string_view data, std::string_view trusted_comment,
                   bool legacy = false) const {
    dir_.write("message", data);
    return sign_file(dir_.at("message"), trusted_comment, legacy);
  }
  std::string sign_file(const std::string& file, std::string_view trusted_comment,
                        bool legacy = false) const {
    std::vector<std::string> args = {"minisign", "-S",
                                     "-s",       dir_.at("key.sec"),
                                     "-m",       file,
                                     "-x",       dir_.at("out.sig"),
                                     "-t",       std::string(trusted_comment)};
    if (legacy) args.push_back("-l");
    ::unlink(dir_.at("out.sig").c_str());
    if (!run(args)) return {};
    return dir_.read("out.sig");
  }

  // What `minisign -V -H` says of the signature file over `data`: prehashed
  // signatures only.
  bool verifies(std::string_view data, std::string_view signature_file) const {
    dir_.write("checked", data);
    dir_.write("checked.sig", signature_file);
    return run({"minisign", "-V", "-H", "-q", "-p", dir_.at("key.pub"), "-m", dir_.at("checked"),
                "-x", dir_.at("checked.sig")});
  }

 private:
  // Runs the program with its output thrown away; true for exit status 0.
  static bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  platform::testing::TempDir dir_;
  bool made_ = false;
};

// A signature file in the form manifests and ".sig" files carry it: base64.
inline std::string signature_text(std::string_view file) { return base::base64_encode(file); }

}  // namespace corvessa::desktop::update::testing
