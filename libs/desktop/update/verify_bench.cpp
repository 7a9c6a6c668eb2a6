/*
 * Times the verification of a signed 200 MiB package against a bare OpenSSL run over the same
 * file. The setup writes the package, signs it with minisign and takes the raw key and signature
 * out of their text forms. Each iteration then runs the yardstick and UpdaterKey::verify_file in
 * turn, and the counters report throughput and the ratio of the two times. Without minisign it
 * reports an error and measures nothing.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "base/base64.h"
#include "desktop/update/testing/minisign_tool.h"
#include "desktop/update/updater_key.h"
#include "platform/testing/temp_dir.h"
#include "platform/unique_fd.h"

namespace corvessa::desktop::update {
namespace {

constexpr std::size_t kPackageSize = 200 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void write_package(const std::string& path) {
  // The fixed seed gives the same bytes on every run. A piece is 2^17 words of 8 bytes, 1 MiB, so
  // 200 full writes make the package.
  std::mt19937_64 generator(42);
  std::vector<std::uint64_t> piece(1 << 17);
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  for (std::size_t written = 0; written < kPackageSize; written += piece.size() * 8) {
    for (std::uint64_t& word : piece) word = generator();
    if (::write(fd.get(), piece.data(), piece.size() * 8) < 0) return;
  }
}

std::string second_line(const std::string& text) {
  // Without a newline, npos + 1 wraps to 0 and the whole text comes back.
  const std::size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// What `openssl dgst -blake2b512` does to the file, in this process, plus the
// one Ed25519 check of the digest that a minisign verification adds.
bool yardstick(const std::string& path, EVP_PKEY* key, const std::string& signature) {
  EVP_MD_CTX* hash = EVP_MD_CTX_new();
  EVP_DigestInit_ex(hash, EVP_blake2b512(), nullptr);
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<char> buffer(1 << 20);
  // A read error ends the loop just as the end of the file does; the digest of a partial file then
  // fails the check below.
  for (ssize_t n; (n = ::read(fd.get(), buffer.data(), buffer.size())) > 0;) {
    EVP_DigestUpdate(hash, buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[64];
  unsigned int size = 0;
  EVP_DigestFinal_ex(hash, digest, &size);
  EVP_MD_CTX_free(hash);

  EVP_MD_CTX* check = EVP_MD_CTX_new();
  // Ed25519 takes no separate digest type, hence the null; the message verified is the 64-byte
  // BLAKE2b digest itself.
  EVP_DigestVerifyInit(check, nullptr, nullptr, nullptr, key);
  const bool ok = EVP_DigestVerify(check, reinterpret_cast<const unsigned char*>(signature.data()),
                                   signature.size(), digest, size) == 1;
  EVP_MD_CTX_free(check);
  return ok;
}

void BM_VerifyPackageAgainstOpenSslDigest(benchmark::State& state) {
  if (!testing::Minisign::available()) {
    state.SkipWithError("minisign is not installed");
    return;
  }
  platform::testing::TempDir dir;
  const std::string package = dir.at("Corvessa.AppImage");
  write_package(package);
  const testing::Minisign signer;
  const std::string file = signer.sign_file(package, "timestamp:1\tversion:1.8.0");
  const std::string text = testing::signature_text(file);
  const UpdaterKey key = *UpdaterKey::from_config(signer.public_key_text());

  // The raw key and signature for the yardstick's own check: the second
  // line of each file, past the algorithm and the key id.
  const std::string raw_key =
      base::base64_decode(second_line(*base::base64_decode(signer.public_key_text())))->substr(10);
  const std::string raw_signature = base::base64_decode(second_line(file))->substr(10);
  EVP_PKEY* openssl_key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw_key.data()),
      raw_key.size());

  double ours = 0;
  double theirs = 0;
  bool all_verified = true;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    // &= does not short-circuit, so both sides are still timed after a failure.
    all_verified &= yardstick(package, openssl_key, raw_signature);
    theirs += seconds_since(start);

    start = Clock::now();
    all_verified &= key.verify_file(package, text).has_value();
    const double elapsed = seconds_since(start);
    ours += elapsed;
    // UseManualTime makes this the only time the benchmark counts; the yardstick's goes into the
    // ratio alone.
    state.SetIterationTime(elapsed);
  }
  EVP_PKEY_free(openssl_key);
  if (!all_verified) state.SkipWithError("a verification failed");
  // The 200 is kPackageSize in MiB and has to change with it. Five iterations in 2 seconds give
  // 500; a ratio of 1.1 means 10 % slower than the yardstick.
  state.counters["MiB_per_s"] = static_cast<double>(state.iterations()) * 200 / ours;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_VerifyPackageAgainstOpenSslDigest)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
}  // namespace corvessa::desktop::update
