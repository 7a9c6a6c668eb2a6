#pragma once

#include <string>
#include <string_view>

namespace corvessa::engine::exec {

// Named points of the executor at which a test can end the process at once,
// as a crash or a power cut would: no destructor, flush or rollback runs.
// The entry of a server change is written and nothing was sent.
inline constexpr std::string_view kCrashJournalled = "journalled";
// The server's answer arrived and nothing of it is stored yet.
inline constexpr std::string_view kCrashAnswered = "answered";
// The effect and the entry's removal are written but not committed.
inline constexpr std::string_view kCrashBeforeCommit = "before_commit";
// A download's old file is set aside and the new one not yet in place.
inline constexpr std::string_view kCrashSetAside = "set_aside";
// A download is in place and its base row not yet committed.
inline constexpr std::string_view kCrashPlaced = "placed";

// An evicted local file is deleted and its rows are not retired yet.
inline constexpr std::string_view kCrashEvicted = "evicted";

// The exit status of a process ended at a crash point.
inline constexpr int kCrashExitStatus = 86;

// Ends the process with `kCrashExitStatus` when `name` is the armed point.
void crash_point(std::string_view name);
// Arms one point for this process; the empty name disarms.
void arm_crash_point(std::string name);

}  // namespace corvessa::engine::exec
