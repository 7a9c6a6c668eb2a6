#include "protocol/token_store.h"

#include <utility>

namespace corvessa::protocol {

std::optional<StoredCredentials> MemoryTokenStore::load() {
  std::lock_guard lock(mutex_);
  return credentials_;
}

void MemoryTokenStore::save(const StoredCredentials& credentials) {
  // Copy outside the lock so that it is held only for the swap.
  std::optional<StoredCredentials> copy = credentials;
  std::lock_guard lock(mutex_);
  credentials_.swap(copy);
}

void MemoryTokenStore::clear() {
  std::optional<StoredCredentials> old;
  std::lock_guard lock(mutex_);
  credentials_.swap(old);
}

}  // namespace corvessa::protocol
