#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "base/json/json.h"
#include "protocol/server_info.h"
#include "protocol/tree.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

constexpr int kEntries = 10'000;

// A listing page as a server sends it: every key of every entry present.
const std::string& tree_page_text() {
  static const std::string text = [] {
    std::string out = R"({"entries":[)";
    for (int i = 0; i < kEntries; ++i) {
      if (i > 0) out += ',';
      out += fmt::format(
          R"({{"id":"n{0}","parent_id":"n{1}","name":"file {0}.txt","path":"/docs/sub/file {0}.txt",)"
          R"("kind":"{2}","size":{3},"sha256":"{4:064x}","revision":"r{0}","status":"available",)"
          R"("read_only":null,"downloadable":true,"modified_at":"2026-01-02T03:04:05Z",)"
          R"("shared_with_others":{5},"web_url":"https://archive.example/n/{0}"}})",
          i, i / 10, i % 7 == 0 ? "folder" : "file", i * 1000, i, i % 3 == 0 ? "true" : "false");
    }
    out += R"(],"next_page_token":"page-2","snapshot_cursor":"c-123456"})";
    return out;
  }();
  return text;
}

constexpr std::string_view kServerInfo = R"({
  "api_version": "1",
  "server_version": "1.25.0",
  "min_client_version": "1.0.0",
  "features": ["trash", "shared", "workspaces", "direct_upload", "device_wipe", "browser_login"],
  "auth_methods": [
    {"id": "password", "kind": "password", "label": "Email e password", "start_url": null,
     "requires_external_browser": false},
    {"id": "sso", "kind": "web_flow", "label": "Accesso aziendale",
     "start_url": "https://archive.example/sso/start", "requires_external_browser": true}
  ],
  "password_reset_url": "https://archive.example/reset",
  "upload": {"tus_endpoint": "/tus", "max_chunk_size": 8388608, "max_file_size": 53687091200,
             "direct_max_size": 8388608, "direct_endpoint": "/uploads/direct"},
  "longpoll_max_wait_s": 30,
  "tenant_name": "Esempio S.r.l.",
  "max_parallel_transfers": 4,
  "trash": {"list_endpoint": "/trash", "restore_endpoint": "/trash/restore", "page_max": 500,
            "restore_max_items": 100, "permanent_delete": true,
            "operation_id_header": "X-Operation-Id", "operation_id_ttl_s": 600},
  "account_settings_url": "https://archive.example/account",
  "limits": {"max_folder_depth": 64},
  "delete": {"recursive_default": false, "explicit_recursive_from_version": "1.20.0"},
  "legal_pages": true,
  "legal_urls": {"terms": "https://archive.example/terms", "privacy": "https://archive.example/privacy",
                 "cookies": "https://archive.example/cookies",
                 "acceptable_use": "https://archive.example/aup",
                 "acceptance": "https://archive.example/accept"},
  "shared": {"list_endpoint": "/shared", "read_only": false},
  "device_wipe": true,
  "browser_login": true,
  "ransomware_list": true,
  "security_pause": true
})";

void BM_ReadTreePageFromText(benchmark::State& state) {
  const std::string& text = tree_page_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::read_text<TreePage>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTreePageFromText)->Unit(benchmark::kMillisecond);

void BM_ReadTreePageFromValue(benchmark::State& state) {
  const std::string& text = tree_page_text();
  const json::Value value = json::parse(text).value();
  for (auto _ : state) benchmark::DoNotOptimize(json::read<TreePage>(value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTreePageFromValue)->Unit(benchmark::kMillisecond);

// The entries as the web UI receives them.
void BM_WriteTreePageEntries(benchmark::State& state) {
  const TreePage page = json::read_text<TreePage>(tree_page_text()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = json::write_compact(json::to_value(page.entries));
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteTreePageEntries)->Unit(benchmark::kMillisecond);

void BM_ReadServerInfoFromText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::read_text<ServerInfo>(kServerInfo));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kServerInfo.size()));
}
BENCHMARK(BM_ReadServerInfoFromText);

void BM_ReadServerInfoFromValue(benchmark::State& state) {
  const json::Value value = json::parse(kServerInfo).value();
  for (auto _ : state) benchmark::DoNotOptimize(json::read<ServerInfo>(value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kServerInfo.size()));
}
BENCHMARK(BM_ReadServerInfoFromValue);

}  // namespace
}  // namespace corvessa::protocol
