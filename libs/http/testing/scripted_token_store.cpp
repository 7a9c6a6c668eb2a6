/*
 * Credentials live in memory under one mutex, next to the scripted keyring faults. `held_` is what
 * loads return, while `behind_` is an outside change that waits for `reload`; a save or clear
 * discards it.
 */
#include "http/testing/scripted_token_store.h"

namespace corvessa::http::testing {

using protocol::StoredCredentials;

ScriptedTokenStore::ScriptedTokenStore(std::optional<StoredCredentials> held)
    : held_(std::move(held)) {}

std::optional<StoredCredentials> ScriptedTokenStore::load() {
  std::lock_guard lock(mutex_);
  // This result has no room for the failure text, so a failing load looks like an empty store;
  // `try_load` tells the two apart.
  if (load_failure_) return std::nullopt;
  return held_;
}

void ScriptedTokenStore::save(const StoredCredentials& credentials) {
  std::lock_guard lock(mutex_);
  ++saves_;
  held_ = credentials;
  behind_.reset();
  // The outcome is fixed at save time: a later `fail_saves` does not alter it until the next save.
  last_failed_ = fail_saves_;
}

void ScriptedTokenStore::clear() {
  std::lock_guard lock(mutex_);
  ++clears_;
  held_.reset();
  behind_.reset();
}

bool ScriptedTokenStore::last_save_failed() {
  std::lock_guard lock(mutex_);
  return last_failed_;
}

protocol::TokenStore::LoadResult ScriptedTokenStore::try_load() {
  std::lock_guard lock(mutex_);
  if (load_failure_) return std::unexpected(*load_failure_);
  return held_;
}

protocol::TokenStore::LoadResult ScriptedTokenStore::reload() {
  std::lock_guard lock(mutex_);
  if (load_failure_) return std::unexpected(*load_failure_);
  if (behind_) held_ = *behind_;
  behind_.reset();
  return held_;
}

void ScriptedTokenStore::fail_saves(bool fail) {
  std::lock_guard lock(mutex_);
  fail_saves_ = fail;
}

void ScriptedTokenStore::fail_loads(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  load_failure_ = std::move(text);
}

void ScriptedTokenStore::store_behind(std::optional<StoredCredentials> credentials) {
  std::lock_guard lock(mutex_);
  // Passing nullopt still fills the outer optional, so the next `reload` empties `held_`, as if
  // another program had signed out.
  behind_ = std::move(credentials);
}

std::optional<StoredCredentials> ScriptedTokenStore::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

int ScriptedTokenStore::saves() const {
  std::lock_guard lock(mutex_);
  return saves_;
}

int ScriptedTokenStore::clears() const {
  std::lock_guard lock(mutex_);
  return clears_;
}

}  // namespace corvessa::http::testing
