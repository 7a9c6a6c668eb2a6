/*
 * Gives a test its own folder on the real disk, with short calls to fill and inspect it. Relative
 * names become absolute through at(), and the destructor deletes the whole tree. Failed writes and
 * mkdirs are not reported, so a test notices them only in what it reads back.
 */
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::platform::testing {

// A fresh folder below $CORVESSA_TEST_TMP (or /tmp), removed with everything
// in it, read-only parts included, when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view parent = "") {
    std::string base(parent);
    if (base.empty()) {
      const char* env = std::getenv("CORVESSA_TEST_TMP");
      // An empty variable counts as unset. The mkdir creates just the last path component, and an
      // already existing folder is fine; a parent passed in must exist.
      base = env != nullptr && *env != '\0' ? env : "/tmp";
      ::mkdir(base.c_str(), 0777);
    }
    std::string pattern = base + "/corvessa-XXXXXX";
    // Replaces the six X in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  // A copy would remove the same folder a second time.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { remove_tree(path_); }

  const std::string& path() const { return path_; }
  // The absolute path of `rel` inside the folder.
  std::string at(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  void write(std::string_view rel, std::string_view content) const {
    std::ofstream(at(rel), std::ios::binary) << content;
  }
  std::string read(std::string_view rel) const {
    // A missing file reads as "", just like an empty one.
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void mkdir(std::string_view rel) const { ::mkdir(at(rel).c_str(), 0777); }
  bool exists(std::string_view rel) const {
    struct stat status;
    return ::lstat(at(rel).c_str(), &status) == 0;
  }
  // The names in folder `rel`, sorted.
  std::vector<std::string> names(std::string_view rel) const {
    std::vector<std::string> found = entries(at(rel));
    std::sort(found.begin(), found.end());
    return found;
  }
  // Permission bits, links not followed; -1 when missing.
  int mode(std::string_view rel) const {
    struct stat status;
    return ::lstat(at(rel).c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
  }

 private:
  static std::vector<std::string> entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
      }
      ::closedir(dir);
    }
    return names;
  }
  static void remove_tree(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return;
    // lstat reports a link as itself, so a link to a folder is unlinked and its target stays. A
    // real folder first gets 0700, since one without write permission could not be emptied.
    if (S_ISDIR(status.st_mode)) {
      ::chmod(path.c_str(), 0700);
      for (const std::string& name : entries(path)) remove_tree(path + "/" + name);
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }

  std::string path_;
};

}  // namespace corvessa::platform::testing
