#pragma once

#include <string>
#include <string_view>

#include "base/json/value.h"

namespace corvessa::http::compat {

// Fills in what the entry readers and the engine need from a node object
// that the server left incomplete; anything but an object is left alone.
void fix_entry(base::json::Value& entry, std::string_view root_id);

// Repairs every entry of a tree page and, on a first page that does not list
// the scope's root folder, puts a root folder entry in front.
void fix_tree_page(base::json::Value& page, std::string_view root_id, bool first_page);

// The revision inside an entity tag: weak marker and quotes removed.
std::string etag_revision(std::string_view tag);

}  // namespace corvessa::http::compat
