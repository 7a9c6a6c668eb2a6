/*
 * Carries the window's geometry between the desktop, the tracker in the application state and the
 * file. place runs first and either restores the file's geometry or centres the window; track then
 * follows moves and resizes, and save_now writes what the interval in track held back. The
 * tracker's current and written values decide whether a write is needed, so an unchanged geometry
 * costs no file access.
 */
#include "desktop/window_size/window_size.h"

#include <system_error>

#include "desktop/window_size/placement.h"
#include "service/layout/file_io.h"

namespace corvessa::desktop::window_size {
namespace {

constexpr std::uint64_t kWriteIntervalMs = 1000;

std::optional<Geometry> read_saved(const App& app) {
  const std::optional<std::filesystem::path> file = path(app);
  if (!file) return std::nullopt;
  auto bytes = service::layout::read_file(file->string());
  // Tested twice, for the read itself and for the content it may hold; either one missing counts
  // as nothing saved.
  if (!bytes || !*bytes) return std::nullopt;
  return from_file_text(**bytes);
}

// Maximizing comes last, so that the normal size and position are already set underneath.
void apply(Windows& windows, const Placement& placement) {
  windows.set_min_size(kMainWindow, placement.min_size);
  windows.set_size(kMainWindow, placement.size);
  windows.set_position(kMainWindow, placement.position);
  if (placement.maximized) windows.maximize(kMainWindow);
}

bool place_saved(App& app) {
  const std::optional<Geometry> saved = read_saved(app);
  if (!saved) return false;
  const std::optional<Placement> placement = restored(*saved, app.windows->monitors());
  if (!placement) return false;
  apply(*app.windows, *placement);
  // Records the corrected placement, not the file's values. written stays as it was, so the next
  // save_now stores the correction even if the window never moves.
  app.state.window_geometry.with([&](Tracker& tracker) {
    tracker.current = Geometry{.x = placement->position.x,
                               .y = placement->position.y,
                               .width = placement->size.width,
                               .height = placement->size.height,
                               .maximized = placement->maximized};
  });
  return true;
}

// Leaves the tracker alone: a default placement is not saved until track has seen the window.
// Without a monitor the window stays where it is.
void place_default(App& app) {
  std::optional<Monitor> monitor = app.windows->monitor_of(kMainWindow);
  if (!monitor) monitor = app.windows->primary_monitor();
  if (!monitor) return;
  apply(*app.windows, centred(*monitor));
}

// The window's geometry now; none when the desktop does not tell.
std::optional<Geometry> observed(Windows& windows, const Tracker& tracker) {
  if (windows.is_maximized(kMainWindow).value_or(false)) {
    // The file keeps the normal geometry under a maximized window.
    if (!tracker.current) return std::nullopt;
    Geometry geometry = *tracker.current;
    geometry.maximized = true;
    return geometry;
  }
  const std::optional<PhysicalPosition> position = windows.outer_position(kMainWindow);
  const std::optional<PhysicalSize> size = windows.inner_size(kMainWindow);
  const std::optional<double> scale = windows.scale_factor(kMainWindow);
  if (!position || !size || !scale) return std::nullopt;
  // Physical size over scale: 1400 pixels at scale 2 are kept as 700. The position stays physical.
  return Geometry{.x = position->x,
                  .y = position->y,
                  .width = size->width / *scale,
                  .height = size->height / *scale};
}

// tracker.current must hold a value; both callers make sure of it first.
void write_recorded(const App& app, Tracker& tracker) {
  write(app, *tracker.current);
  tracker.written = tracker.current;
  tracker.last_write_ms = app.clock->monotonic_ms();
}

}  // namespace

std::optional<std::filesystem::path> path(const App& app) {
  std::optional<std::filesystem::path> dir = app.paths->config_dir();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

void place(App& app) {
  if (!place_saved(app)) place_default(app);
}

void track(App& app) {
  if (app.windows->is_minimized(kMainWindow).value_or(false)) return;
  app.state.window_geometry.with([&](Tracker& tracker) {
    const std::optional<Geometry> now = observed(*app.windows, tracker);
    if (!now) return;
    // Updated before the interval check, so a move that comes too early for a write is still there
    // for save_now.
    tracker.current = now;
    // The first write has no earlier time to wait for. After that, 999 ms is too soon and 1000 ms
    // is enough.
    if (tracker.last_write_ms &&
        app.clock->monotonic_ms() - *tracker.last_write_ms < kWriteIntervalMs) {
      return;
    }
    if (tracker.written != tracker.current) write_recorded(app, tracker);
  });
}

void save_now(App& app) {
  app.state.window_geometry.with([&](Tracker& tracker) {
    if (tracker.current && tracker.written != tracker.current) write_recorded(app, tracker);
  });
}

void write(const App& app, const Geometry& geometry) {
  const std::optional<std::filesystem::path> file = path(app);
  if (!file) return;
  std::error_code ignored;
  // The overload with an error code does not throw for file system errors; if the folder is still
  // missing, the replacement below has to fail.
  std::filesystem::create_directories(file->parent_path(), ignored);
  (void)service::layout::replace_file(file->parent_path().string(), kFileName, file_text(geometry));
}

}  // namespace corvessa::desktop::window_size
