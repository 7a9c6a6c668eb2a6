/*
 * Simulates the desktop's windows in memory. Requests go through `change`, which logs them and
 * then alters the state kept under the label; questions about a window's state go through
 * `answering`, which finds that state or gives null. A request for an unknown label is still
 * logged but alters nothing, and a question about one is answered with none. Tests prepare windows
 * with `add` and `at` and monitors with `set_monitors`, then check `requests` and `state`. No lock
 * is taken, so the calls must not overlap between threads.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/ports/windows.h"

namespace corvessa::desktop::testing {

struct FakeWindowState {
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool maximized = false;
  PhysicalPosition position;
  // The content's size, in logical pixels.
  LogicalSize size{940, 640};
  LogicalSize min_size;
  double scale = 1.0;
  // Which of the fake's monitors holds the window; none while off screen.
  std::optional<std::size_t> monitor;
  // The token of the last presentation.
  std::optional<std::string> startup_id;
  Theme theme = Theme::kDefault;
  // False: the desktop answers no question about the window.
  bool answers = true;
};

// Windows that exist only as their state and the requests made of them.
class FakeWindows final : public Windows {
 public:
  using State = FakeWindowState;

  // A window as the shell creates it: visible, not minimized.
  void add(std::string_view label, State state = {}) { windows_[std::string(label)] = state; }
  // Null for an unknown label. Ignores `answers`, so a test can still inspect a window about which
  // the desktop stays silent.
  const State* state(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
  }
  // For a test that plays the user moving or resizing the window, which
  // must exist.
  State& at(std::string_view label) { return windows_.find(label)->second; }
  // Windows refer to monitors by index, so a new list can change which monitor a window is on.
  // `primary` may lie past the end, as 0 does for an empty list; `primary_monitor` then gives
  // none.
  void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary = 0) {
    monitors_ = std::move(monitors);
    primary_ = primary;
  }
  // Every request in order, as "show main", "hide pannello", ...
  const std::vector<std::string>& requests() const { return requests_; }

  bool exists(std::string_view label) override { return windows_.contains(label); }
  void show(std::string_view label) override {
    change(label, "show", [](State& s) { s.visible = true; });
  }
  void hide(std::string_view label) override {
    // Hiding drops the focus and `show` does not give it back; a `focus` or `present` must follow.
    change(label, "hide", [](State& s) { s.visible = false, s.focused = false; });
  }
  void minimize(std::string_view label) override {
    change(label, "minimize", [](State& s) { s.minimized = true, s.focused = false; });
  }
  void unminimize(std::string_view label) override {
    change(label, "unminimize", [](State& s) { s.minimized = false; });
  }
  void focus(std::string_view label) override {
    // A hidden or minimized window ends up unfocused, so `show` and `unminimize` have to come
    // before this.
    change(label, "focus", [](State& s) { s.focused = s.visible && !s.minimized; });
  }
  void request_attention(std::string_view label) override {
    change(label, "request_attention", [](State&) {});
  }
  void present(std::string_view label, std::string_view startup_id) override {
    change(label, "present", [&](State& s) {
      // The token is kept even when the window cannot take the focus.
      s.startup_id = std::string(startup_id);
      s.focused = s.visible && !s.minimized;
    });
  }
  void set_theme(std::string_view label, Theme theme) override {
    change(label, "set_theme", [&](State& s) { s.theme = theme; });
  }

  std::vector<Monitor> monitors() override { return monitors_; }
  std::optional<Monitor> primary_monitor() override { return monitor_at(primary_); }
  std::optional<Monitor> monitor_of(std::string_view label) override {
    const State* s = answering(label);
    return s ? monitor_at(s->monitor) : std::nullopt;
  }

  std::optional<bool> is_minimized(std::string_view label) override {
    return ask(label, [](const State& s) { return s.minimized; });
  }
  std::optional<bool> is_maximized(std::string_view label) override {
    return ask(label, [](const State& s) { return s.maximized; });
  }
  std::optional<bool> has_focus(std::string_view label) override {
    return ask(label, [](const State& s) { return s.focused; });
  }
  std::optional<PhysicalPosition> outer_position(std::string_view label) override {
    return ask(label, [](const State& s) { return s.position; });
  }
  std::optional<PhysicalSize> inner_size(std::string_view label) override {
    return ask(label, [](const State& s) {
      // Logical size times scale, rounded to the nearest pixel with halves away from zero: a width
      // of 941 at scale 1.5 is 1411.5 and gives 1412.
      return PhysicalSize{static_cast<std::uint32_t>(std::lround(s.size.width * s.scale)),
                          static_cast<std::uint32_t>(std::lround(s.size.height * s.scale))};
    });
  }
  std::optional<double> scale_factor(std::string_view label) override {
    return ask(label, [](const State& s) { return s.scale; });
  }

  void set_min_size(std::string_view label, LogicalSize size) override {
    change(label, "set_min_size", [&](State& s) { s.min_size = size; });
  }
  void set_size(std::string_view label, LogicalSize size) override {
    // Not held to `min_size`, which is only recorded.
    change(label, "set_size", [&](State& s) { s.size = size; });
  }
  void set_position(std::string_view label, PhysicalPosition position) override {
    change(label, "set_position", [&](State& s) { s.position = position; });
  }
  void maximize(std::string_view label) override {
    change(label, "maximize", [](State& s) { s.maximized = true; });
  }

 private:
  template <class F>
  void change(std::string_view label, std::string_view request, F apply) {
    // Logged before the lookup, so requests for missing windows show up too. Arguments are left
    // out: resizing "main" logs just "set_size main".
    requests_.push_back(std::string(request) + " " + std::string(label));
    auto it = windows_.find(label);
    if (it != windows_.end()) apply(it->second);
  }

  const State* answering(std::string_view label) const {
    const State* s = state(label);
    return s != nullptr && s->answers ? s : nullptr;
  }
  // Wraps what `read` returns in an optional, so none means no answer, while a false from
  // `is_minimized` is a real one.
  template <class F>
  auto ask(std::string_view label, F read) const -> std::optional<decltype(read(State{}))> {
    const State* s = answering(label);
    if (s == nullptr) return std::nullopt;
    return read(*s);
  }
  std::optional<Monitor> monitor_at(std::optional<std::size_t> index) const {
    // Covers both an unset index and one left over from a longer monitor list.
    if (!index || *index >= monitors_.size()) return std::nullopt;
    return monitors_[*index];
  }

  // The transparent comparison lets `find` and `contains` take a `string_view` without building a
  // string.
  std::map<std::string, State, std::less<>> windows_;
  std::vector<std::string> requests_;
  std::vector<Monitor> monitors_;
  std::optional<std::size_t> primary_;
};

}  // namespace corvessa::desktop::testing
