#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rules.h"
#include "service/layout/workspace_names.h"

// Names of the folders the client makes at the top of the local root and
// inside its spaces and shares folders. Every name given out is one path
// component: never empty, "." or "..", and without "/" or NUL.
namespace corvessa::service::layout {

// Whether a name key (`PlatformRules::name_key`) is already in use.
using TakenFn = std::function<bool(std::string_view key)>;

// Not empty, "." or "..", and free of "/" and NUL.
bool is_single_component(std::string_view name);

// A local folder name for a server-side name. Characters that some platform
// forbids become "_", white space is trimmed, the name is cut to 100
// characters and loses trailing dots and blanks and leading "~" and ".". A
// name left empty or ignored by the rules becomes "_" and the fallback (a
// server id), cleaned of forbidden characters in the same way. A name the
// rules still refuse gets up to four "_" appended.
std::string sanitize_space_name(const platform::PlatformRules& rules, std::string_view name,
                                std::string_view fallback);

// `base`, or the first of "base (2)", "base (3)", ... whose key is free.
std::string unique_name(const platform::PlatformRules& rules, std::string_view base,
                        const TakenFn& taken);

// `preferred` when no entry of the folder has its key, else the first free of
// "preferred (label)", "preferred (label) (2)", ... A folder that cannot be
// listed counts as empty.
std::string choose_free_name(const platform::PlatformRules& rules, const std::string& folder,
                             std::string_view preferred, std::string_view label);

// The share's folder name from the names' template, its parts and the whole
// cleaned as by `sanitize_space_name`.
std::string share_base_name(const platform::PlatformRules& rules, std::string_view name,
                            std::string_view owner, const WorkspaceNames& names,
                            std::string_view fallback);

// `base`, or "base [tail]" with the last six characters of the share id
// (cleaned of forbidden characters), numbered when that is taken too.
std::string share_folder_name(const platform::PlatformRules& rules, std::string_view base,
                              std::string_view share_id, const TakenFn& taken);

// Share ids are decimal numbers; a share listed with any other id is skipped
// before anything is named after it.
bool is_share_id(std::string_view id);

// The UTC date of a moment as "YYYY-MM-DD".
std::string today(std::uint64_t unix_ms);

// `prefix` + "/" + `rel` without its leading slashes; `prefix` alone when
// nothing is left of `rel`.
std::string join_rel(std::string_view prefix, std::string_view rel);

}  // namespace corvessa::service::layout
