#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace corvessa::service::testing {

// A named pipe planted where the client expects one of its small files. An
// operation that opened it blocking would wait for a peer forever; here it
// gets one after the patience runs out, so that the test ends and fails.
class PlantedPipe {
 public:
  explicit PlantedPipe(std::string path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
  }

  bool made() const { return made_; }

  // Whether `operation` returned within `patience` by itself.
  bool returns_by_itself(const std::function<void()>& operation,
                         std::chrono::milliseconds patience = std::chrono::seconds(2)) const {
    auto running = std::async(std::launch::async, operation);
    if (running.wait_for(patience) == std::future_status::ready) return true;
    // Opened for both reading and writing, a pipe lets either side on at once.
    const int peer = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    running.wait();
    if (peer >= 0) ::close(peer);
    return false;
  }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace corvessa::service::testing
