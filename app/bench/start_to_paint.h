#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/bench/window_watch.h"

namespace corvessa::app::bench {

// Milliseconds from the spawn of `args` to its main window showing its page,
// timed from outside by looking at the X server; none when the program ended
// or did not show it in time. `on_page` runs once the page shows, while the
// program still runs. The program is then ended and its web processes given
// a moment to follow.
std::optional<double> start_to_paint(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& output, WindowWatch& watch,
                                     const std::function<void()>& on_page = {});

}  // namespace corvessa::app::bench
