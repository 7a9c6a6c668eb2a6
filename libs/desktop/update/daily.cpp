/*
 * Alternates the update check with a pause: check_daily holds the bare loop, and
 * spawn_update_checks runs it on a thread with run_check as the check and a sleep on the app's
 * clock as the pause.
 */
#include "desktop/update/daily.h"

#include <cstdio>
#include <cstdlib>

#include "desktop/bridge/spawn.h"
#include "desktop/update/check.h"

namespace corvessa::desktop::update {

void check_daily(const std::function<void()>& check,
                 const std::function<bool(std::chrono::seconds)>& pause) {
  do {
    check();
  } while (pause(kCheckPause));
}

void spawn_update_checks(const std::shared_ptr<App>& app, const UpdaterKey& key) {
  // Captured by value, so the app and the key stay alive on the thread after the caller has
  // returned. The inner lambdas may refer to these copies, since check_daily runs within this one.
  const bool spawned = bridge::spawn([app, key] {
    check_daily([&] { (void)run_check(*app, key); },
                [&](std::chrono::seconds pause) {
                  app->clock->sleep_ms(static_cast<std::uint64_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()));
                  return true;
                });
  });
  if (!spawned) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(101);
  }
}

}  // namespace corvessa::desktop::update
