#include "service/signin/keychain_token_store.h"

#include <fmt/format.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "base/json/json.h"
#include "service/log/logfile.h"
#include "service/signin/system_keychain.h"

namespace corvessa::service::signin {
namespace {

using protocol::StoredCredentials;
using Clock = std::chrono::steady_clock;

// Process-wide knowledge of the keyring entries. Lock order: `cache` before
// `unsaved`; `inflight` is always taken alone.
struct Tables {
  std::mutex cache_mutex;
  std::map<std::string, std::optional<StoredCredentials>> cache;
  std::mutex unsaved_mutex;
  std::set<std::string> unsaved;
  std::mutex inflight_mutex;
  std::set<std::string> inflight;
};

// Never destroyed: keyring threads may still run while the process exits.
Tables& tables() {
  static Tables* const kTables = new Tables;
  return *kTables;
}

std::optional<std::optional<StoredCredentials>> cached(const std::string& entry_key) {
  Tables& t = tables();
  std::lock_guard lock(t.cache_mutex);
  auto it = t.cache.find(entry_key);
  if (it == t.cache.end()) return std::nullopt;
  return it->second;
}

void mark_unsaved(const std::string& entry_key, bool unsaved) {
  Tables& t = tables();
  std::lock_guard lock(t.unsaved_mutex);
  if (unsaved) {
    t.unsaved.insert(entry_key);
  } else {
    t.unsaved.erase(entry_key);
  }
}

template <class T>
struct Mailbox {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> result;
};

// Runs `call` on a detached thread and waits for it at most `timeout`. A
// repeat of an operation still running on the same entry is refused at once.
template <class T>
std::expected<T, std::string> timed(std::string_view operation, const std::string& entry_key,
                                    std::chrono::milliseconds timeout,
                                    std::function<std::expected<T, std::string>()> call) {
  std::string inflight_key = fmt::format("{}\n{}", operation, entry_key);
  {
    Tables& t = tables();
    std::lock_guard lock(t.inflight_mutex);
    if (!t.inflight.insert(inflight_key).second) {
      return std::unexpected(std::string(kKeyringWaiting));
    }
  }
  using Result = std::expected<T, std::string>;
  auto mailbox = std::make_shared<Mailbox<Result>>();
  std::thread([mailbox, inflight_key, call = std::move(call)] {
    Result result = call();
    {
      Tables& t = tables();
      std::lock_guard lock(t.inflight_mutex);
      t.inflight.erase(inflight_key);
    }
    std::lock_guard lock(mailbox->mutex);
    mailbox->result = std::move(result);
    mailbox->ready.notify_all();
  }).detach();

  std::unique_lock lock(mailbox->mutex);
  if (!mailbox->ready.wait_for(lock, timeout, [&] { return mailbox->result.has_value(); })) {
    return std::unexpected(std::string(kKeyringWaiting));
  }
  return std::move(*mailbox->result);
}

// A secret that is not credentials JSON counts as no credentials.
std::optional<StoredCredentials> parse_credentials(const std::string& secret) {
  auto value = base::json::parse(secret);
  if (!value) return std::nullopt;
  auto credentials = base::json::read_record<StoredCredentials>(*value);
  if (!credentials) return std::nullopt;
  return std::move(*credentials);
}

}  // namespace

std::shared_ptr<KeychainTokenStore> KeychainTokenStore::create(std::string service,
                                                               std::string_view server_url,
                                                               std::string_view email) {
  return with_backend(std::move(service), server_url, email, std::make_shared<SystemKeychain>());
}

std::shared_ptr<KeychainTokenStore> KeychainTokenStore::with_backend(
    std::string service, std::string_view server_url, std::string_view email,
    std::shared_ptr<KeyBackend> backend, std::chrono::milliseconds timeout) {
  return std::make_shared<KeychainTokenStore>(
      std::move(service), fmt::format("{} {}", server_url, email), std::move(backend), timeout);
}

KeychainTokenStore::KeychainTokenStore(std::string service, std::string account,
                                       std::shared_ptr<KeyBackend> backend,
                                       std::chrono::milliseconds timeout)
    : service_(std::move(service)),
      account_(std::move(account)),
      entry_key_(fmt::format("{}\n{}", service_, account_)),
      backend_(std::move(backend)),
      timeout_(timeout) {}

bool KeychainTokenStore::cleared() {
  std::lock_guard lock(clear_mutex_);
  return cleared_;
}

protocol::TokenStore::LoadResult KeychainTokenStore::reload() {
  const Clock::time_point start = Clock::now();
  if (cleared()) return std::nullopt;
  return timed<std::optional<StoredCredentials>>(
      "get", entry_key_, timeout_,
      [backend = backend_, service = service_, account = account_, entry_key = entry_key_, start,
       timeout = timeout_]() -> LoadResult {
        auto secret = backend->get(service, account);
        if (!secret) return std::unexpected(std::move(secret.error()));
        std::optional<StoredCredentials> credentials;
        if (*secret) credentials = parse_credentials(**secret);

        Tables& t = tables();
        std::lock_guard cache_lock(t.cache_mutex);
        // A late answer must not undo what a save, a clear or a newer read
        // recorded meanwhile.
        const bool late = Clock::now() - start >= timeout;
        if (!(late && t.cache.contains(entry_key))) {
          t.cache[entry_key] = credentials;
          std::lock_guard unsaved_lock(t.unsaved_mutex);
          t.unsaved.erase(entry_key);
        }
        return credentials;
      });
}

protocol::TokenStore::LoadResult KeychainTokenStore::try_load() {
  if (cleared()) return std::nullopt;
  if (auto known = cached(entry_key_)) return std::move(*known);
  return reload();
}

std::optional<StoredCredentials> KeychainTokenStore::load() {
  auto loaded = try_load();
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

void KeychainTokenStore::save(const StoredCredentials& credentials) {
  {
    // A clear either comes first, and nothing is saved, or records its
    // "none" after these credentials, and the write below undoes itself.
    std::lock_guard cleared(clear_mutex_);
    if (cleared_) return;
    if (auto known = cached(entry_key_); known && *known == credentials && !last_save_failed()) {
      return;
    }
    {
      Tables& t = tables();
      std::lock_guard lock(t.cache_mutex);
      t.cache[entry_key_] = credentials;
    }
    mark_unsaved(entry_key_, true);
  }

  std::string secret = base::json::write_compact(base::json::to_value(credentials));
  // The outcome shows only through `last_save_failed`.
  (void)timed<std::monostate>(
      "set", entry_key_, timeout_,
      [backend = backend_, service = service_, account = account_, entry_key = entry_key_,
       secret = std::move(secret), credentials]() -> std::expected<std::monostate, std::string> {
        if (auto written = backend->set(service, account, secret); !written) {
          return std::unexpected(std::move(written.error()));
        }
        const std::optional<std::optional<StoredCredentials>> now = cached(entry_key);
        if (now && !*now) {
          // Cleared while the write ran: take the entry away again.
          (void)backend->remove(service, account);
        } else if (now && *now == credentials) {
          mark_unsaved(entry_key, false);
        }
        return std::monostate{};
      });
}

void KeychainTokenStore::clear() {
  {
    std::lock_guard cleared(clear_mutex_);
    cleared_ = true;
    {
      Tables& t = tables();
      std::lock_guard lock(t.cache_mutex);
      t.cache[entry_key_] = std::nullopt;
    }
    mark_unsaved(entry_key_, false);
  }
  auto removed =
      timed<std::monostate>("delete", entry_key_, timeout_,
                            [backend = backend_, service = service_,
                             account = account_]() -> std::expected<std::monostate, std::string> {
                              if (auto done = backend->remove(service, account); !done) {
                                return std::unexpected(std::move(done.error()));
                              }
                              return std::monostate{};
                            });
  if (!removed) {
    logfile::warn(fmt::format(
        "disconnessione: voce del portachiavi non tolta subito ({}); si riprova da sola",
        removed.error()));
  }
}

bool KeychainTokenStore::last_save_failed() {
  Tables& t = tables();
  std::lock_guard lock(t.unsaved_mutex);
  return t.unsaved.contains(entry_key_);
}

}  // namespace corvessa::service::signin
