/*
 * Produces a deterministic content of any length from one repeated block, and serves, stores and
 * times transfers of it. `write_bulk` and `write_bulk_file` both read from `bulk_block`, so a
 * served range and a file on disk agree byte for byte.
 */
#include "http/testing/bulk_content.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace corvessa::http::testing {

const std::string& bulk_block() {
  static const std::string block = [] {
    std::string bytes(kBulkBlock, '\0');
    // Bytes 0 to 3 are 0, 131, 11 and 142; the pattern repeats every 251 bytes and starts anew
    // with each block.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    return bytes;
  }();
  return block;
}

bool write_bulk(std::uint64_t from, std::uint64_t to, httplib::DataSink& sink) {
  while (from < to) {
    // From 1048570 to 1048580 this writes 6 bytes up to the block's end, then 4 from its start.
    const std::uint64_t in_block = from % kBulkBlock;
    const auto n = static_cast<std::size_t>(std::min(kBulkBlock - in_block, to - from));
    if (!sink.write(bulk_block().data() + in_block, n)) return false;
    from += n;
  }
  return true;
}

void write_bulk_file(const std::string& path, std::uint64_t size) {
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) std::abort();
  for (std::uint64_t written = 0; written < size;) {
    const auto n = static_cast<std::size_t>(std::min(kBulkBlock, size - written));
    // A short write aborts too, since the next one assumes it starts on a block boundary.
    if (::write(out, bulk_block().data(), n) != static_cast<ssize_t>(n)) std::abort();
    written += n;
  }
  ::close(out);
}

void serve_bulk(LoopbackServer& server, const std::string& path, std::uint64_t size) {
  server.on_stream(
      "PUT", path,
      [](const httplib::Request&, httplib::Response& r, const httplib::ContentReader& reader) {
        // Returning true asks for the next piece until the body is drained.
        reader([](const char*, std::size_t) { return true; });
        r.status = 201;
      });
  server.on("GET", path, [size](const httplib::Request&, httplib::Response& r) {
    r.set_content_provider(size, "application/octet-stream",
                           [size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             // At most one block per call; httplib calls again with the advanced
                             // offset.
                             return write_bulk(offset, std::min(offset + kBulkBlock, size), sink);
                           });
  });
}

double curl_seconds(const std::string& arguments) {
  const std::string command = "curl -sS --fail " + arguments;
  const auto start = std::chrono::steady_clock::now();
  // With --fail an HTTP error status also makes curl exit nonzero.
  if (std::system(command.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace corvessa::http::testing
