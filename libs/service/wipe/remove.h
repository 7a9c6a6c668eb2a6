#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/wipe/counts.h"

// Deletion relative to opened folders: every step names an entry by its
// folder's descriptor and its own name, and no link is ever followed, so a
// folder swapped for a link while the walk runs cannot lead it elsewhere.
namespace corvessa::service::wipe {

// Runs after an entry was seen to be a folder and before it is opened; a
// test seam for swapping the folder in between.
using BeforeDescend = std::function<void(int folder, const std::string& name)>;

// Adds owner read and write (and search, for a folder) to the entry `name`
// of `folder`; links and failures are left alone.
void make_writable(int folder, const std::string& name);
// The same for the opened folder itself.
void make_writable(int folder);

// Removes the non-folder `name`; refused for lack of permission, it tries
// once more after making it and `folder` writable.
Removal remove_file(int folder, const std::string& name);

// Removes `name` and, for a folder, everything below it; folders removed
// are not counted.
void remove_entry(int folder, const std::string& name, Counts& counts,
                  const BeforeDescend& before_descend = nullptr);

// The names in an opened folder, "." and ".." left out; none when it cannot
// be listed.
std::optional<std::vector<std::string>> list_names(int folder);

}  // namespace corvessa::service::wipe
