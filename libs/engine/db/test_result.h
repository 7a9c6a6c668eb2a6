#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <utility>

#include "engine/db/error.h"

namespace corvessa::engine::db {

// The value of a result the test cannot go on without.
template <typename T>
T value(std::expected<T, DbError> result) {
  if (!result) {
    ADD_FAILURE() << result.error().message;
    std::abort();
  }
  return std::move(*result);
}

inline void ok(const std::expected<void, DbError>& result) {
  EXPECT_TRUE(result.has_value()) << result.error().message;
}

}  // namespace corvessa::engine::db
