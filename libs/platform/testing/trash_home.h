#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/testing/temp_dir.h"

namespace corvessa::platform::testing {

// The home and data folder of every test that reaches the desktop trash.
// GLib reads them once, at its first use, so such a test calls this before
// touching the trash. The trash has to lie on the file system of the items
// trashed, as the temporary folders do.
inline const TempDir& trash_home() {
  static const TempDir home;
  static const bool set = ::setenv("HOME", home.path().c_str(), 1) == 0 &&
                          ::setenv("XDG_DATA_HOME", home.path().c_str(), 1) == 0;
  EXPECT_TRUE(set);
  return home;
}

}  // namespace corvessa::platform::testing
