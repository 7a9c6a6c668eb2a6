/*
 * Tallies removal outcomes by testing success first, because error() is valid only on failure.
 */
#include "service/wipe/counts.h"

namespace corvessa::service::wipe {

void count(const Removal& result, Counts& counts) {
  if (result) {
    ++counts.removed;
  } else if (result.error() != std::errc::no_such_file_or_directory) {
    ++counts.errors;
  }
}

}  // namespace corvessa::service::wipe
