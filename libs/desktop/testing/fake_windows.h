#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ports/windows.h"

namespace corvessa::desktop::testing {

struct FakeWindowState {
  bool visible = true;
  bool minimized = false;
  bool focused = false;
};

// Windows that exist only as their state and the requests made of them.
class FakeWindows final : public Windows {
 public:
  using State = FakeWindowState;

  // A window as the shell creates it: visible, not minimized.
  void add(std::string_view label, State state = {}) { windows_[std::string(label)] = state; }
  const State* state(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
  }
  // Every request in order, as "show main", "hide pannello", ...
  const std::vector<std::string>& requests() const { return requests_; }

  bool exists(std::string_view label) override { return windows_.contains(label); }
  void show(std::string_view label) override {
    change(label, "show", [](State& s) { s.visible = true; });
  }
  void hide(std::string_view label) override {
    change(label, "hide", [](State& s) { s.visible = false, s.focused = false; });
  }
  void minimize(std::string_view label) override {
    change(label, "minimize", [](State& s) { s.minimized = true, s.focused = false; });
  }
  void unminimize(std::string_view label) override {
    change(label, "unminimize", [](State& s) { s.minimized = false; });
  }
  void focus(std::string_view label) override {
    change(label, "focus", [](State& s) { s.focused = s.visible && !s.minimized; });
  }

 private:
  template <class F>
  void change(std::string_view label, std::string_view request, F apply) {
    requests_.push_back(std::string(request) + " " + std::string(label));
    auto it = windows_.find(label);
    if (it != windows_.end()) apply(it->second);
  }

  std::map<std::string, State, std::less<>> windows_;
  std::vector<std::string> requests_;
};

}  // namespace corvessa::desktop::testing
