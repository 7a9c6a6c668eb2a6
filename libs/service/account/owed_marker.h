#pragma once

#include <string>
#include <string_view>

namespace corvessa::service::account {

// A new binding whose folder could not take its owner marker for lack of
// room: the service writes it once there is, also after a restart, but only
// into the very folder the binding was made on (a disk away at the restart
// leaves another folder at the path).
inline constexpr std::string_view kOwedMarkerFile = "segno-da-scrivere";

// Remembers in the state directory that `folder`, as it is now, is owed its
// marker. A failure only costs the memory across a restart.
void owe_marker(const std::string& state_dir, const std::string& folder);
// Whether `folder` is still the folder owed its marker.
bool marker_owed(const std::string& state_dir, const std::string& folder);
// The marker is written: nothing is owed any more.
void marker_paid(const std::string& state_dir);

}  // namespace corvessa::service::account
