/*
 * Gives a test a uniquely named folder under CORVESSA_TEST_TMP, or under the system's temporary
 * folder when that is unset or empty, and deletes it on destruction.
 */
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvessa::engine::db {

// A fresh folder for one test, removed with everything in it afterwards.
class TestDir {
 public:
  TestDir() {
    const char* root = std::getenv("CORVESSA_TEST_TMP");
    std::filesystem::path base = root != nullptr && *root != '\0'
                                     ? std::filesystem::path(root)
                                     : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "db-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  // A copy would remove the same folder a second time.
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
  ~TestDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, as a destructor must not throw.
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvessa::engine::db
