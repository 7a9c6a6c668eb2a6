#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

#include "http/testing/loopback_server.h"

namespace corvessa::http::testing {

// Large contents for transfer benchmarks: a mebibyte of fixed bytes repeated,
// so that any range of any length can be served without holding the whole.
inline constexpr std::uint64_t kBulkBlock = 1024 * 1024;

// The content's bytes from offset 0 to `kBulkBlock`.
const std::string& bulk_block();

// Writes the content's bytes [from, to) to `sink`; false when the peer went.
bool write_bulk(std::uint64_t from, std::uint64_t to, httplib::DataSink& sink);

// Creates (or replaces) `path` with the first `size` bytes of the content.
void write_bulk_file(const std::string& path, std::uint64_t size);

// Plain routes on `path` outside any API, for `curl`: a PUT whose body is read
// and dropped, and a GET of the first `size` bytes of the content.
void serve_bulk(LoopbackServer& server, const std::string& path, std::uint64_t size);

// Seconds `curl` took for one request with `arguments`; aborts when it fails.
double curl_seconds(const std::string& arguments);

}  // namespace corvessa::http::testing
