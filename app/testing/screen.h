#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace corvessa::app::testing {

// The test display's root window, kept with the run's other files for a look.
inline void save_screen(std::string_view name) {
  const std::filesystem::path file = std::filesystem::path(std::getenv("CORVESSA_TEST_TMP")) / name;
  std::filesystem::create_directories(file.parent_path());
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                  gdk_window_get_height(root));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);
}

}  // namespace corvessa::app::testing
