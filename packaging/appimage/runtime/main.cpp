// The runtime at the start of the AppImage: finds the SquashFS image
// appended to this file, mounts it through FUSE (or, where FUSE is not
// usable or the user asks, extracts it into a private folder), runs its
// AppRun with our arguments and hands its exit status on.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "extract.h"
#include "image.h"
#include "mount.h"

extern char** environ;

namespace corvessa::appimage {
namespace {

constexpr int kImageError = 2;
// The status shells give for a command they can't run. Here it also covers a missing temporary
// folder and a failed wait.
constexpr int kNotRun = 127;

// Filled in by posix_spawn in `run` and read by the signal handler, which can't be handed it as an
// argument; 0 while there is no program to signal.
pid_t child = 0;

// Handles the signals `run` catches. The runtime itself must live on: ending at once would leave
// its mount or extracted folder behind. The program gets the same signal instead, and once it ends
// `run` returns and the callers clean up.
void forward(int signal) {
  if (child > 0) ::kill(child, signal);
}

int fail(const std::string& message, int status) {
  std::fprintf(stderr, "Corvessa: %s\n", message.c_str());
  return status;
}

std::string own_file() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// mkdtemp replaces the X's in place and makes the folder for this user alone: with TMPDIR unset or
// empty, the prefix "Corvessa-" gives /tmp/Corvessa- and six characters. The result is empty on
// failure, with errno left for the caller's message.
std::string temporary_folder(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                        std::string(prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Runs AppRun below `root` with the arguments after the program's name and
// waits for it; its exit status, or 128 plus the signal that ended it.
int run(const std::string& root, const std::string& file, std::vector<char*> arguments) {
  ::setenv("APPIMAGE", file.c_str(), 1);
  ::setenv("APPDIR", root.c_str(), 1);
  ::setenv("ARGV0", arguments.front(), 1);
  const std::string app_run = root + "/AppRun";
  // Its header was whole but its tables were not.
  if (::access(app_run.c_str(), X_OK) != 0) {
    return fail("l'immagine in coda a " + file + " è danneggiata: manca AppRun", kImageError);
  }
  // The name the runtime was called by is already in ARGV0, so its slot can take AppRun's path.
  // The pointer is good as long as `app_run` is, which outlives the spawn.
  arguments.front() = const_cast<char*>(app_run.c_str());
  arguments.push_back(nullptr);
  // Without SA_RESTART a signal breaks waitpid off with EINTR, and the loop below waits again. The
  // program itself starts with the default actions, since exec drops handlers.
  struct sigaction action {};
  action.sa_handler = forward;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
  if (const int error =
          ::posix_spawn(&child, app_run.c_str(), nullptr, nullptr, arguments.data(), environ);
      error != 0) {
    return fail("impossibile avviare " + app_run + ": " + std::strerror(error), kNotRun);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      return fail(std::string("attesa del programma: ") + std::strerror(errno), kNotRun);
  }
  child = 0;
  // A program ended by SIGTERM, which is 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int extract_and_run(const Image& image, std::vector<char*> arguments) {
  const std::string folder = temporary_folder("Corvessa-");
  if (folder.empty())
    return fail(std::string("cartella temporanea: ") + std::strerror(errno), kNotRun);
  int status = kImageError;
  if (auto extracted = extract(image, folder); !extracted) {
    fail(extracted.error(), kImageError);
  } else {
    status = run(folder, image.file, std::move(arguments));
  }
  std::error_code ignored;
  // Reached after a failed extraction too; an error here doesn't change the status handed on.
  std::filesystem::remove_all(folder, ignored);
  return status;
}

int mount_and_run(const Image& image, std::vector<char*> arguments) {
  const std::string folder = temporary_folder(".mount_Corvessa-");
  if (folder.empty())
    return fail(std::string("cartella temporanea: ") + std::strerror(errno), kNotRun);
  int status = 0;
  // `mount` lives to the end of the whole if, so the folder is unmounted before rmdir, which would
  // fail on a mount point.
  if (auto mount = Mount::create(image, folder)) {
    status = run(folder, image.file, std::move(arguments));
  } else {
    status = extract_and_run(image, std::move(arguments));
  }
  ::rmdir(folder.c_str());
  return status;
}

int extract_here(const Image& image) {
  const std::string folder = "squashfs-root";
  // mkdir fails when squashfs-root already exists, so nothing is extracted over it.
  if (::mkdir(folder.c_str(), 0755) != 0) {
    return fail("impossibile creare " + folder + ": " + std::strerror(errno), 1);
  }
  if (auto extracted = extract(image, folder); !extracted)
    return fail(extracted.error(), kImageError);
  std::printf("%s\n", folder.c_str());
  return 0;
}

int runtime_main(int argc, char** argv) {
  const std::string file = own_file();
  const auto image = find_image(file);
  if (!image) return fail(image.error(), kImageError);
  const std::string_view option = argc > 1 ? argv[1] : "";
  if (option == "--appimage-offset") {
    std::printf("%llu\n", static_cast<unsigned long long>(image->offset));
    return 0;
  }
  if (option == "--appimage-extract") return extract_here(*image);
  std::vector<char*> arguments(argv, argv + argc);
  const char* wanted = std::getenv("APPIMAGE_EXTRACT_AND_RUN");
  if (option == "--appimage-extract-and-run") {
    // AppRun must not see this option. The program's name stays in front, where `run` expects it.
    arguments.erase(arguments.begin() + 1);
    return extract_and_run(*image, std::move(arguments));
  }
  // Only "1" itself counts: "0" or "yes" still mounts.
  if (wanted != nullptr && std::string_view(wanted) == "1") {
    return extract_and_run(*image, std::move(arguments));
  }
  return mount_and_run(*image, std::move(arguments));
}

}  // namespace
}  // namespace corvessa::appimage

int main(int argc, char** argv) { return corvessa::appimage::runtime_main(argc, argv); }
