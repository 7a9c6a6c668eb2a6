#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/local_fs.h"
#include "platform/relpath.h"
#include "platform/rules.h"

// Names for conflict copies, and the engine's UTC time stamps.
namespace corvessa::engine::naming {

// Whether a candidate path is already in use.
using TakenFn = std::function<bool(const platform::RelPath&)>;

// A free sibling name for a copy of `path`: the stem, then "(" label, device,
// UTC date and time of `moment` ")", then a counter from 2 on, then the
// extension. Stems too long for the platform are cut to three quarters until
// the name fits. `taken` is asked only about names the platform accepts;
// after 9999 taken names the last resort "conflitto-<moment>" plus the
// extension is returned unchecked. `root_len` is the byte length of the local
// root's path.
platform::RelPath conflict_copy_path(const platform::PlatformRules& rules, std::string_view label,
                                     std::size_t root_len, const platform::RelPath& path,
                                     bool is_dir, std::string_view device, std::int64_t moment,
                                     const TakenFn& taken);

// The executor's view of a candidate: taken when something exists there, or
// when the file system cannot tell.
bool taken_on_disk(const platform::LocalFs& fs, const platform::RelPath& path);

// "YYYY-MM-DDThh:mm:ssZ" in UTC; negative seconds count back from 1970.
std::string rfc3339_utc(std::int64_t seconds);

// The device name with control characters and the nine characters that some
// platform forbids in names replaced by "-", and dots and blanks trimmed from
// both ends.
std::string sanitize_device(std::string_view text);

}  // namespace corvessa::engine::naming
