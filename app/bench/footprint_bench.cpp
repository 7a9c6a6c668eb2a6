#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/bench/home.h"
#include "app/bench/process_tree.h"
#include "app/bench/report.h"
#include "app/bench/window_watch.h"
#include "app/testing/child_process.h"
#include "app/testing/watcher_thread.h"
#include "desktop/start/app_config.h"
#include "desktop/text/ui_text.h"
#include "platform/testing/temp_dir.h"
#include "service/account/folder_owner.h"
#include "service/signin/client_options.h"
#include "service/signin/keychain_token_store.h"
#include "service/signin/password_login.h"
#include "service/testing/loopback_archive.h"

// What the program costs a user at rest and while it syncs, against the
// minimal GTK and WebKit program showing the same page: the memory of the
// whole process tree (PSS, and its anonymous part) and its CPU time (user
// and system, read from /proc, so that the machine's other work does not
// count). The real program runs signed in to a loopback archive, its
// credentials in the keyring of the session.
namespace corvessa::app::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kEmail = "banco@corvessa.test";
constexpr const char* kPassword = "banco-di-prova";
constexpr auto kGiveUp = 60s;
constexpr auto kSyncGiveUp = 30min;
// After a start or a show, the web processes settle before a look.
constexpr auto kSettle = 10s;
constexpr auto kIdle = 120s;
constexpr auto kAfterSync = 10s;
constexpr auto kAfterSyncWindow = 60s;
constexpr int kFirstBatch = 2'000;
constexpr int kAllFiles = 10'000;

bool wait_for(const std::function<bool()>& done, Clock::duration limit) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Which process spent the CPU since `before`.
void print_cpu_since(const std::map<pid_t, CpuPart>& before, pid_t root) {
  for (const auto& [pid, part] : cpu_by_process(root)) {
    auto it = before.find(pid);
    const double spent = part.seconds - (it != before.end() ? it->second.seconds : 0);
    std::printf("  %-16s CPU %7.2f s\n", part.name.c_str(), spent);
  }
  std::fflush(stdout);
}

// Percent of one core over `window`.
double idle_cpu_percent(const char* what, pid_t root, Clock::duration window) {
  const std::map<pid_t, CpuPart> before = cpu_by_process(root);
  const double total_before = cpu_seconds(root);
  std::this_thread::sleep_for(window);
  const double percent =
      100 * (cpu_seconds(root) - total_before) / std::chrono::duration<double>(window).count();
  std::printf("%s: CPU %.2f %% of one core\n", what, percent);
  print_cpu_since(before, root);
  return percent;
}

void print_footprint(const char* what, const Footprint& f) {
  std::printf("%s: PSS %.1f MB, anonymous %.1f MB\n", what, f.pss_mb, f.anon_mb);
  // Which process holds it.
  for (const Footprint::Part& part : f.parts) {
    std::printf("  %-16s PSS %6.1f MB, anonymous %6.1f MB\n", part.name.c_str(), part.pss_mb,
                part.anon_mb);
  }
  std::fflush(stdout);
}

// The program's environment: a home of its own, English texts, and the
// loopback archive allowed.
std::map<std::string, std::string> program_env(const Home& home) {
  std::map<std::string, std::string> env = home.env();
  env["LANG"] = "C.UTF-8";
  env["NO_AT_BRIDGE"] = "1";
  env["CORVESSA_LOOPBACK_HTTP"] = "1";
  return env;
}

// Signs in as the program would, into the session's keyring, and leaves
// the settings of a finished setup.
std::optional<std::string> sign_in(const service::testing::LoopbackArchive& archive,
                                   const Home& home, const std::string& root) {
  service::signin::set_loopback_http_allowed(true);
  const std::string app_id(desktop::app_config::kIdentifier);
  auto login = service::signin::login(
      archive.url(), kEmail, protocol::Secret(kPassword),
      {.device_id = "banco", .name = "banco", .os_version = "", .client_version = ""},
      service::signin::KeychainTokenStore::create(app_id, archive.url(), kEmail));
  if (!login || !login->logged_in()) return "the sign-in failed";
  if (!service::account::FolderOwner::normalised(archive.url(), kEmail).write(root)) {
    return "the folder's owner could not be written";
  }
  const fs::path config = fs::path(home.config()) / app_id;
  fs::create_directories(config);
  std::ofstream(config / "impostazioni.json")
      << R"({"server_url": ")" << archive.url() << R"(", "email": ")" << kEmail
      << R"(", "local_root": ")" << root << R"("})";
  return std::nullopt;
}

// Writes the files `first` to `last` into `folder` and waits until the
// archive holds them all; the CPU seconds the program's tree spent, and
// when the last one arrived.
struct Synced {
  double cpu_s = 0;
  Clock::time_point done;
};
std::optional<Synced> sync_files(const service::testing::LoopbackArchive& archive,
                                 const fs::path& folder, pid_t program, int first, int last) {
  const std::map<pid_t, CpuPart> parts_before = cpu_by_process(program);
  const double before = cpu_seconds(program);
  std::set<std::string> waiting;
  for (int i = first; i <= last; ++i) {
    const std::string name = "file/" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt";
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name) << "contenuto " << i << "\n";
    waiting.insert(name);
  }
  const bool all = wait_for(
      [&] {
        std::erase_if(waiting, [&](const std::string& name) {
          return archive.model->find(name).has_value();
        });
        return waiting.empty();
      },
      kSyncGiveUp);
  if (!all) return std::nullopt;
  const Synced synced{.cpu_s = cpu_seconds(program) - before, .done = Clock::now()};
  std::printf("files %d to %d synced: CPU %.1f s\n", first, last, synced.cpu_s);
  print_cpu_since(parts_before, program);
  return synced;
}

void BM_Footprint(benchmark::State& state) {
  if (const char* keyring = std::getenv("CORVESSA_KEYRING_SESSION");
      keyring == nullptr || std::string(keyring) != "1") {
    state.SkipWithError("needs a keyring: run under libs/service/testing/keyring_session.sh");
    return;
  }
  WindowWatch watch;
  testing::WatcherThread tray;
  if (!watch.ok() || !tray.owned()) {
    state.SkipWithError("no X display or no session bus: run under xvfb-run and dbus-run-session");
    return;
  }
  const std::string main_title(desktop::app_config::kMainTitle);
  const std::string panel_title = desktop::ui_text::tr(desktop::ui_text::Lang::kEn, "panel.title");

  for (auto _ : state) {
    // The yardstick alone first, showing the page.
    Footprint yardstick;
    {
      const Home home;
      testing::ChildProcess minimal({CORVESSA_YARDSTICK}, program_env(home), home.output());
      // Its page draws nothing without the program's native side to answer
      // it, so only the window is waited for; its web process loads the page
      // all the same.
      if (!wait_for([&] { return watch.shown(main_title); }, kGiveUp)) {
        state.SkipWithError("the yardstick showed no window");
        return;
      }
      std::this_thread::sleep_for(kSettle);
      yardstick = footprint(minimal.pid());
      print_footprint("minimal GTK+WebKit, page shown", yardstick);
    }
    std::this_thread::sleep_for(kSettle);

    service::testing::LoopbackArchive archive(kEmail, kPassword);
    archive.model->put_file("pronto.txt", "pronto");
    const Home home;
    const platform::testing::TempDir synced;
    const fs::path root = synced.path();
    if (auto failed = sign_in(archive, home, root.string())) {
      state.SkipWithError(failed->c_str());
      return;
    }
    const std::map<std::string, std::string> env = program_env(home);
    testing::ChildProcess program({CORVESSA_BINARY, "--minimized"}, env, home.output());
    if (!wait_for([&] { return fs::exists(root / "pronto.txt") && tray.item(); }, kGiveUp)) {
      std::fprintf(stderr, "%s", program.err().c_str());
      state.SkipWithError("the program did not sync its first file");
      return;
    }
    std::this_thread::sleep_for(kSettle);
    const Footprint closed = footprint(program.pid());
    print_footprint("corvessa, window closed, idle after start", closed);
    const double closed_cpu = idle_cpu_percent("closed, idle", program.pid(), kIdle);

    // The tray's click opens the panel, whose page is made then.
    const Clock::time_point activate = Clock::now();
    testing::ChildProcess click(
        {"/usr/bin/gdbus", "call", "--session", "--dest", *tray.item(), "--object-path",
         "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate", "100", "100"},
        env, home.output());
    const bool panel_painted = wait_for([&] { return watch.painted(panel_title); }, kGiveUp);
    const double panel_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - activate).count();

    // A second launch brings the main window back.
    const Clock::time_point launch = Clock::now();
    testing::ChildProcess again({CORVESSA_BINARY}, env, home.output());
    const bool main_painted = wait_for([&] { return watch.painted(main_title); }, kGiveUp);
    const double main_ms = std::chrono::duration<double, std::milli>(Clock::now() - launch).count();
    std::this_thread::sleep_for(kSettle);
    const Footprint shown = footprint(program.pid());
    print_footprint("corvessa, window shown", shown);
    const double shown_cpu = idle_cpu_percent("shown, idle", program.pid(), kIdle);

    watch.close(main_title);
    if (!wait_for([&] { return !watch.painted(main_title); }, kGiveUp)) {
      state.SkipWithError("the main window did not close");
      return;
    }
    std::this_thread::sleep_for(kSettle);
    // The start into the tray made no page; from here on both pages exist,
    // so the growth of the work is measured from here.
    const Footprint before_sync = footprint(program.pid());
    print_footprint("corvessa, window closed again, before the files", before_sync);

    const auto first = sync_files(archive, root, program.pid(), 1, kFirstBatch);
    if (!first) {
      state.SkipWithError("the first files did not reach the archive");
      return;
    }
    std::this_thread::sleep_until(first->done + kAfterSync);
    const double after_cpu =
        idle_cpu_percent("10 s after the last file", program.pid(), kAfterSyncWindow);
    const Footprint after_first = footprint(program.pid());
    print_footprint("corvessa, window closed, 2,000 files synced", after_first);

    const auto rest = sync_files(archive, root, program.pid(), kFirstBatch + 1, kAllFiles);
    if (!rest) {
      state.SkipWithError("the other files did not reach the archive");
      return;
    }
    std::this_thread::sleep_until(rest->done + kAfterSync + kAfterSyncWindow);
    const Footprint after_all = footprint(program.pid());
    print_footprint("corvessa, window closed, 10,000 files synced", after_all);
    const double ms_per_file = 1000 * (first->cpu_s + rest->cpu_s) / kAllFiles;

    // Shown again after the sync it missed, it shows the state of now.
    const Clock::time_point reshow = Clock::now();
    testing::ChildProcess once_more({CORVESSA_BINARY}, env, home.output());
    const bool reshown = wait_for([&] { return watch.painted(main_title); }, kGiveUp);
    const double reshow_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - reshow).count();

    // Every target, each with its measured figure and its limit.
    auto row = [&](const char* name, double measured, double limit, const char* unit) {
      state.counters[name] = measured;
      return print_verdict(name, measured, limit, unit);
    };
    bool holds = true;
    holds &= row("closed idle PSS vs minimal", closed.pss_mb / yardstick.pss_mb, 1.0, "x");
    holds &= row("shown PSS vs minimal", shown.pss_mb / yardstick.pss_mb, 1.5, "x");
    holds &= row("closed after 10,000 files, growth over closed before the files",
                 after_all.pss_mb - before_sync.pss_mb, 30, " MB");
    holds &= row("PSS after 10,000 files vs after 2,000", after_all.pss_mb / after_first.pss_mb,
                 1.1, "x");
    holds &= row("CPU while 10,000 files sync", ms_per_file, 2, " ms/file");
    holds &= row("CPU from 10 s after the last file, over 60 s", after_cpu, 1, " % core");
    holds &= row("idle CPU, closed, over 120 s", closed_cpu, 0.1, " % core");
    holds &= row("idle CPU, shown, over 120 s", shown_cpu, 0.5, " % core");
    holds &= row("tray Activate to the panel painted", panel_painted ? panel_ms : 1e9, 1000, " ms");
    holds &=
        row("second launch to the main window painted", main_painted ? main_ms : 1e9, 1000, " ms");
    holds &= row("shown again after being closed, launch to painted", reshown ? reshow_ms : 1e9,
                 1000, " ms");
    state.counters["holds"] = holds;
  }
}
BENCHMARK(BM_Footprint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvessa::app::bench
