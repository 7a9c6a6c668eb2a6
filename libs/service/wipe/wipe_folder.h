#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/reports.h"
#include "service/account/folder_owner.h"
#include "service/wipe/counts.h"
#include "service/wipe/remove.h"

namespace corvessa::service::wipe {

// Why a folder was not emptied, in the order the checks run.
enum class Refused {
  // Missing, unresolvable or not a folder.
  kMissing,
  // No owner marker naming this account.
  kNoMarker,
  // A folder that may never be the synchronised one.
  kNotAllowed,
};

// "Missing", "NoMarker" or "NotAllowed", as the log shows it.
std::string_view display_name(Refused refused);

using Outcome = std::expected<Counts, Refused>;

// Runs once everything but the owner marker was walked, with the counts.
using BeforeMarker = std::function<void(const Counts&)>;

// Empties `folder` when its owner marker, itself a regular file, names
// `owner`. The marker goes last, and only when nothing else failed.
Outcome wipe_folder(const std::string& folder, const account::FolderOwner& owner,
                    const std::optional<std::string>& home,
                    const std::vector<std::string>& protected_paths,
                    const BeforeDescend& before_descend = nullptr,
                    const BeforeMarker& before_marker = nullptr);

// What the server hears: the counts; nothing for a missing folder, one
// error for a refused one.
protocol::WipeDoneReport report_of(const Outcome& outcome);

void log_outcome(const Outcome& outcome);

}  // namespace corvessa::service::wipe
