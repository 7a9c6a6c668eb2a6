/*
 * Drives a program's web page through WebKitWebDriver, a child process spoken to in JSON over HTTP
 * on a loopback port. start() picks the port, launches the driver, polls /status until it answers,
 * then asks for a session, which makes the driver launch the program under test. Session commands
 * go through command(), which puts the session id in the path, hands the request to exchange() and
 * keeps the latest failure in last_error_. A pidfd taken right after the session request lets
 * delete_session() wait for the program and signal it if it stays.
 */
#include "app/testing/web_driver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/testing/child_process.h"
#include "base/base64.h"
#include "base/testing/patience.h"

namespace corvessa::app::testing {
namespace {

using std::chrono::milliseconds;
using Json = nlohmann::json;

constexpr const char* kDriverBinary = "/usr/bin/WebKitWebDriver";
constexpr std::string_view kElementKey = "element-6066-11e4-a52e-4f735466cecf";
// Kept short so that the loop in start() soon gets back to checking whether the driver has ended.
constexpr milliseconds kStatusTimeout = std::chrono::seconds(1);
constexpr milliseconds kPollInterval{100};
constexpr milliseconds kProgramEndTimeout = std::chrono::seconds(3);
constexpr milliseconds kProgramTermTimeout = std::chrono::seconds(10);

// The texts are arguments, never part of the source, as they may hold quotes.
constexpr std::string_view kFindScript =
    "const [css, text] = arguments;"
    "return [...document.querySelectorAll(css)]"
    ".find(e => (e.textContent || '').includes(text) || e.getAttribute('aria-label') === text)"
    " || null;";

// The first screenshot of a session shows an old frame unless the page has
// drawn since; a hidden window draws no frames, hence the time limit. Drawn
// without the GPU, a page is pictured only once it draws again, which a page
// at rest never does: a pixel in a corner is repainted, unchanged, for a while.
constexpr std::string_view kAwaitFrameScript =
    "const done = arguments[0];"
    "let pixel = document.getElementById('corvessa-test-repaint');"
    "if (!pixel) {"
    "  pixel = document.createElement('div');"
    "  pixel.id = 'corvessa-test-repaint';"
    "  pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;"
    "pointer-events:none';"
    "  document.documentElement.append(pixel);"
    "}"
    "clearInterval(window.__corvessaRepaint);"
    "let times = 0;"
    "window.__corvessaRepaint = setInterval(() => {"
    "  pixel.style.backgroundColor = times % 2 ? 'rgba(0,0,0,0)' : 'rgba(255,255,255,0)';"
    "  if (++times > 100) clearInterval(window.__corvessaRepaint);"
    "}, 20);"
    "setTimeout(done, 500);"
    "requestAnimationFrame(() => requestAnimationFrame(() => done()));";

// A port that was free a moment ago; the driver binds it soon after.
std::optional<int> free_port() {
  // The address below leaves its port at 0, which makes the kernel choose a free one at bind;
  // getsockname then tells which. Closing the socket frees the port again for the driver.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::optional<int> port;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A file that cannot be opened gives an empty text. The /proc readers below count on that, as a
// process may end between being listed and being read.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The children of every thread of process `pid` ("self" for this one).
std::vector<pid_t> children_of(const std::string& pid) {
  // The kernel lists a child under the thread that created it, so looking at the main thread alone
  // would miss children started from others. A process that is already gone gives an empty list.
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + pid + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return children;
  while (const dirent* task = ::readdir(dir)) {
    if (task->d_name[0] == '.') continue;
    std::istringstream listed(read_file(tasks + "/" + task->d_name + "/children"));
    // The file holds process ids parted by spaces: "412 598 " adds 412, then 598, and the failed
    // third read ends the loop.
    for (pid_t child = 0; listed >> child;) children.push_back(child);
  }
  ::closedir(dir);
  return children;
}

// Straight system calls: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool pidfd_signal(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// The program the driver on `port` started, as a pidfd; -1 without one.
// WebKitWebDriver never signals it: it outlives the driver, and the session
// too unless it quits by itself.
int open_program(int port) {
  // Arguments in /proc/<pid>/cmdline each end in a zero byte. With that byte in the search,
  // --port=4100 does not match a driver started with --port=41000.
  const std::string listening = "--port=" + std::to_string(port) + '\0';
  for (const pid_t child : children_of("self")) {
    const std::string command = read_file("/proc/" + std::to_string(child) + "/cmdline");
    if (!command.starts_with(std::string(kDriverBinary) + '\0') ||
        command.find(listening) == std::string::npos) {
      continue;
    }
    const std::vector<pid_t> programs = children_of(std::to_string(child));
    // With no child or several there is no telling which is the program, so none is taken. A pidfd
    // stays bound to this one process even if its number is later given to another.
    return programs.size() == 1 ? open_pidfd(programs.front()) : -1;
  }
  return -1;
}

// A pidfd becomes readable when its process ends, so poll gives 1 then. A timeout (0) and a failed
// poll (-1) both count as not ended.
bool ends_within(int pidfd, milliseconds timeout) {
  pollfd ended{.fd = pidfd, .events = POLLIN, .revents = 0};
  return ::poll(&ended, 1, static_cast<int>(timeout.count())) == 1;
}

// Invalid UTF-8 is replaced; the default handler would throw out of functions that report failures
// as values.
std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// libcurl calls this for each piece of the answer, so the text is appended. Returning any other
// number than the bytes given would make libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request to the driver; the "value" of a success, else the W3C error and
// message, or what kept the answer from coming.
std::expected<Json, std::string> exchange(int port, std::string_view method,
                                          const std::string& path, const std::optional<Json>& body,
                                          milliseconds timeout) {
  const std::string what = std::string(method) + " " + path;
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(what + ": no curl handle");
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  const std::string method_text(method);
  const std::string sent = body ? dump(*body) : std::string();
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
  std::string received;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // The test's environment may name a proxy, which must not see these.
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for its timeouts, which would reach the whole test process
  // and its other threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Set for each request because a body alone would make it a POST and no body a GET; DELETE needs
  // its name given.
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method_text.c_str());
  if (body) {
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the text, so `sent` has to live until the
    // transfer is over, as do the headers.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
  if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) {
    return std::unexpected(what + ": " + curl_easy_strerror(code));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);

  // With exceptions off, text that is not JSON parses to a discarded value. That is no object, so
  // it ends in the error below, which shows the raw answer and the HTTP status.
  const Json answer = Json::parse(received, nullptr, false);
  const auto value = answer.is_object() ? answer.find("value") : answer.end();
  if (!answer.is_object() || value == answer.end()) {
    return std::unexpected(what + ": HTTP " + std::to_string(status) + " " + received);
  }
  if (status == 200) return *value;
  // A missing field, or one that is not a string, reads as empty, so a malformed error still gives
  // a message that names the request.
  const auto field = [&](const char* name) {
    const auto found = value->is_object() ? value->find(name) : value->end();
    return found != value->end() && found->is_string() ? found->get<std::string>() : "";
  };
  return std::unexpected(what + ": " + field("error") + ": " + field("message"));
}

}  // namespace

std::expected<std::unique_ptr<WebDriver>, std::string> WebDriver::start(
    const std::string& binary, const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env, const std::string& output_dir) {
  const std::optional<int> port = free_port();
  if (!port) return std::unexpected("no free port on 127.0.0.1");
  auto process =
      std::make_unique<ChildProcess>(std::vector<std::string>{kDriverBinary, "--host=127.0.0.1",
                                                              "--port=" + std::to_string(*port)},
                                     env, output_dir);
  if (!process->started()) return std::unexpected(std::string("cannot start ") + kDriverBinary);
  // From here on `driver` owns the process, so each early return below runs the destructor. While
  // session_ is empty that sends no DELETE.
  std::unique_ptr<WebDriver> driver(new WebDriver(std::move(process), *port));

  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  std::expected<Json, std::string> status;
  // The first tries usually fail, as the driver has not bound its port yet; only its end or the
  // deadline turns a failure into an error.
  while (!(status = exchange(*port, "GET", "/status", std::nullopt, kStatusTimeout))) {
    if (driver->driver_->wait(milliseconds(0))) {
      return std::unexpected("WebKitWebDriver ended at start: " + driver->driver_log());
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected("WebKitWebDriver does not answer: " + status.error() + "\n" +
                             driver->driver_log());
    }
    std::this_thread::sleep_for(kPollInterval);
  }

  const Json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  const std::expected<Json, std::string> session =
      exchange(*port, "POST", "/session", capabilities, base::testing::patience());
  // Taken before the session's result is looked at, so that a program which started although the
  // session failed is still ended by the destructor. It is found as the driver's child, so the
  // driver must still be running.
  driver->program_ = open_program(*port);
  if (!session) return std::unexpected(session.error() + "\n" + driver->driver_log());
  // An answer that is no object yields end(), so one test below covers both a wrong type and a
  // missing id.
  const auto id = session->is_object() ? session->find("sessionId") : session->end();
  if (id == session->end() || !id->is_string()) {
    return std::unexpected("POST /session: no session id in " + dump(*session));
  }
  driver->session_ = id->get<std::string>();
  return driver;
}

WebDriver::WebDriver(std::unique_ptr<ChildProcess> driver, int port)
    : driver_(std::move(driver)), port_(port) {}

// Runs before the members are destroyed, so driver_ is still there to answer the DELETE.
WebDriver::~WebDriver() { delete_session(); }

std::expected<Json, std::string> WebDriver::command(std::string_view method,
                                                    const std::string& path,
                                                    const std::optional<Json>& body) {
  // An empty id marks a session not yet open or already deleted. The command is refused without a
  // request, since the path would lack its id.
  if (session_.empty()) {
    last_error_ = std::string(method) + " " + path + ": the session has ended";
    return std::unexpected(last_error_);
  }
  // With session id "ab12", a `path` of "/window/handles" is sent to /session/ab12/window/handles;
  // an empty `path` names the session itself.
  std::expected<Json, std::string> value =
      exchange(port_, method, "/session/" + session_ + path, body, base::testing::patience());
  // A success does not clear the text, so last_error_ tells something only right after a failed
  // call.
  if (!value) last_error_ = value.error();
  return value;
}

std::optional<std::string> WebDriver::wait_for(std::string_view css, std::string_view text,
                                               milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Two strings make a JSON array here, which the script takes apart as css and text.
  const Json args = {css, text};
  while (true) {
    // A failure may pass, as while a page loads; the last one stays in
    // last_error_.
    const std::expected<Json, std::string> found = execute(kFindScript, args);
    // The script returns null while nothing matches; that is no object, so the search goes on.
    if (found && found->is_object()) {
      const auto id = found->find(kElementKey);
      if (id != found->end() && id->is_string()) return id->get<std::string>();
    }
    // Checked after the search, so a timeout of zero still looks once.
    if (std::chrono::steady_clock::now() >= deadline) {
      // Written only when the script ran and found nothing. When the last try failed, command()
      // has already stored the reason, which must not be overwritten.
      if (found) {
        last_error_ = "no element matches \"" + std::string(css) + "\" with text \"" +
                      std::string(text) + "\"";
      }
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool WebDriver::click(const std::string& element) {
  // The empty object matters: a WebDriver POST needs a JSON body even when it has no parameters,
  // and exchange() sends none for nullopt.
  return command("POST", "/element/" + element + "/click", Json::object()).has_value();
}

bool WebDriver::type(const std::string& element, std::string_view keys) {
  return command("POST", "/element/" + element + "/value", Json{{"text", keys}}).has_value();
}

std::expected<Json, std::string> WebDriver::execute(std::string_view script, Json args) {
  return run_script("sync", script, std::move(args));
}

std::expected<Json, std::string> WebDriver::execute_async(std::string_view script, Json args) {
  return run_script("async", script, std::move(args));
}

std::expected<Json, std::string> WebDriver::run_script(std::string_view kind,
                                                       std::string_view script, Json args) {
  return command("POST", "/execute/" + std::string(kind),
                 Json{{"script", script}, {"args", std::move(args)}});
}

std::vector<std::string> WebDriver::windows() {
  // An empty result can mean a failed command, with its reason in last_error_, as well as no
  // windows.
  const std::expected<Json, std::string> value = command("GET", "/window/handles", std::nullopt);
  std::vector<std::string> handles;
  if (!value || !value->is_array()) return handles;
  for (const Json& handle : *value) {
    if (handle.is_string()) handles.push_back(handle.get<std::string>());
  }
  return handles;
}

bool WebDriver::switch_to(const std::string& window) {
  return command("POST", "/window", Json{{"handle", window}}).has_value();
}

bool WebDriver::screenshot(const std::string& png_path) {
  (void)execute_async(kAwaitFrameScript);
  // Asked for whatever came of the wait above. If that wait failed, its message stays in
  // last_error_ even when the picture succeeds.
  const std::expected<Json, std::string> value = command("GET", "/screenshot", std::nullopt);
  if (!value) return false;
  const std::optional<std::string> png =
      value->is_string() ? base::base64_decode(value->get<std::string>()) : std::nullopt;
  if (!png) {
    last_error_ = "GET /screenshot: no base64 picture";
    return false;
  }
  std::ofstream out(png_path, std::ios::binary | std::ios::trunc);
  out.write(png->data(), static_cast<std::streamsize>(png->size()));
  // Closed before the stream is tested, as buffered bytes may fail to reach the disk only at the
  // flush.
  out.close();
  if (!out) last_error_ = "cannot write " + png_path;
  return static_cast<bool>(out);
}

bool WebDriver::delete_session() {
  // Without a session this counts as deleted, so the destructor may call it again after an
  // explicit call.
  const bool deleted = session_.empty() || command("DELETE", "", std::nullopt).has_value();
  // Forgotten even when the DELETE failed: later commands are refused, and the destructor does not
  // send a second one.
  session_.clear();
  end_program();
  return deleted;
}

void WebDriver::end_program() {
  if (program_ < 0) return;
  // The program first gets three seconds to quit by itself, then SIGTERM and ten more, so this
  // blocks for about 13 seconds at worst. A signal that cannot be sent skips the second wait.
  // Nothing stronger follows, so a program that ignores SIGTERM is left running.
  if (!ends_within(program_, kProgramEndTimeout) && pidfd_signal(program_, SIGTERM)) {
    ends_within(program_, kProgramTermTimeout);
  }
  ::close(program_);
  // Makes a second call return at once, so the descriptor, whose number may be in use again, is
  // not closed twice.
  program_ = -1;
}

// All standard output comes first, then all standard error, so the order of lines across the two
// is not the order in time.
std::string WebDriver::driver_log() const { return driver_->out() + driver_->err(); }

}  // namespace corvessa::app::testing
