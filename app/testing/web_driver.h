#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/patience.h"

namespace corvessa::app::testing {

class ChildProcess;

// One session of WebKit's WebDriver, which starts `binary` with `args`; the
// driver and the program it starts get `env`, the driver's output goes to
// files in `output_dir`. Ends the session and the driver when it goes.
// An element is the W3C element reference id. A command that fails leaves
// the driver's error and message in last_error().
class WebDriver {
 public:
  static std::expected<std::unique_ptr<WebDriver>, std::string> start(
      const std::string& binary, const std::vector<std::string>& args,
      const std::map<std::string, std::string>& env, const std::string& output_dir);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // The first element matching `css` whose text content contains `text`
  // (empty: any) or whose accessible name is `text`, waited for up to
  // `timeout`.
  std::optional<std::string> wait_for(
      std::string_view css, std::string_view text = "",
      std::chrono::milliseconds timeout = base::testing::patience());
  bool click(const std::string& element);
  bool type(const std::string& element, std::string_view keys);

  // Runs `script` as a function body with `args` as its arguments; an element
  // it returns comes back as {"element-6066-11e4-a52e-4f735466cecf": id}.
  std::expected<nlohmann::json, std::string> execute(std::string_view script,
                                                     nlohmann::json args = nlohmann::json::array());
  // As execute, the result being what the script passes to its last
  // argument, a callback.
  std::expected<nlohmann::json, std::string> execute_async(
      std::string_view script, nlohmann::json args = nlohmann::json::array());

  std::vector<std::string> windows();
  bool switch_to(const std::string& window);
  // Writes the current window's picture as a PNG file.
  bool screenshot(const std::string& png_path);

  // Ends the session and waits for the program to end, ending it with
  // SIGTERM when it stays; false when the driver did not end the session.
  bool delete_session();

  const std::string& last_error() const { return last_error_; }
  // The driver's output, for failure messages.
  std::string driver_log() const;

 private:
  WebDriver(std::unique_ptr<ChildProcess> driver, int port);

  // Sends `body` to `path` below the session; the "value" of the answer, else
  // the failure, which also goes to last_error_.
  std::expected<nlohmann::json, std::string> command(std::string_view method,
                                                     const std::string& path,
                                                     const std::optional<nlohmann::json>& body);
  std::expected<nlohmann::json, std::string> run_script(std::string_view kind,
                                                        std::string_view script,
                                                        nlohmann::json args);
  void end_program();

  std::unique_ptr<ChildProcess> driver_;
  int port_;
  std::string session_;
  int program_ = -1;  // pidfd
  std::string last_error_;
};

}  // namespace corvessa::app::testing
