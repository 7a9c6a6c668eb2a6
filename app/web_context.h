#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace corvessa::app {

// The one web context of both windows: the "app" scheme, and the pages'
// storage in "webview" below `data_dir`, kept across runs. Without a data
// folder the storage lasts for the run only. The caller owns the reference.
WebKitWebContext* new_web_context(const std::optional<std::filesystem::path>& data_dir);

}  // namespace corvessa::app
