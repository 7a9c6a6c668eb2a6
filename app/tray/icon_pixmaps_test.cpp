/*
 * Checks the rendered tray pictures by sampling pixels where the states differ and by comparing
 * whole pictures with the product symbol rendered separately. The badge coordinates belong to the
 * 32 pixel picture, which `large` returns. The last test checks little and writes all pictures to
 * one sheet for the eye.
 */
#include "app/tray/icon_pixmaps.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/symbol.h"

namespace corvessa::app::tray {
namespace {

struct Argb {
  int a, r, g, b;
};

// Four bytes a pixel, row by row: (24, 24) in a 32 pixel picture starts at (24 * 32 + 24) * 4 =
// 3168. The point must lie inside the picture.
Argb at(const Pixmap& pixmap, int x, int y) {
  const std::uint8_t* p = &pixmap.argb[(static_cast<std::size_t>(y) * pixmap.size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The slack counts on both sides and is inclusive: 0xf2 is 242, so 218 passes and 217 does not.
bool near(int value, int wanted, int slack = 24) { return std::abs(value - wanted) <= slack; }

// A picture in the tray's byte order.
Pixmap to_pixmap(GdkPixbuf* pixbuf, int size) {
  // Repeats the renderer's conversion, which is local to its own source file.
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  Pixmap out{.size = size};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const guint8* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
      out.argb.insert(out.argb.end(), {channels == 4 ? p[3] : guint8{255}, p[0], p[1], p[2]});
    }
  }
  return out;
}

// The largest picture of `icon`.
Pixmap large(int icon) {
  // `kIconSizes` ascends, so the last picture is the 32 pixel one.
  auto pixmaps = render_icon(icon);
  EXPECT_TRUE(pixmaps) << pixmaps.error();
  return pixmaps ? pixmaps->back() : Pixmap{};
}

TEST(AppTrayPicturesTest, EveryPictureComesInEverySize) {
  for (int icon = 0; icon < 5; ++icon) {
    auto pixmaps = render_icon(icon);
    ASSERT_TRUE(pixmaps) << pixmaps.error();
    ASSERT_EQ(pixmaps->size(), kIconSizes.size());
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
      const Pixmap& pixmap = (*pixmaps)[i];
      EXPECT_EQ(pixmap.size, kIconSizes[i]);
      EXPECT_EQ(pixmap.argb.size(), static_cast<std::size_t>(pixmap.size * pixmap.size * 4));
      // The rounded corner is clear, the middle is drawn.
      EXPECT_EQ(at(pixmap, 0, 0).a, 0) << icon;
      // Left of the centre at half height: (4, 8) at 16 pixels, (8, 16) at 32.
      EXPECT_GT(at(pixmap, pixmap.size / 4, pixmap.size / 2).a, 100) << icon;
    }
  }
}

TEST(AppTrayPicturesTest, EachStateHasItsBadge) {
  // The badge's middle, in the lower right quarter.
  const Argb symbol = at(large(0), 24, 24);
  // State 0 has no badge, so the symbol itself shows here, opaque and more blue than red.
  EXPECT_EQ(symbol.a, 255);
  EXPECT_GT(symbol.b, symbol.r);

  const Argb amber = at(large(1), 24, 24);
  EXPECT_TRUE(near(amber.r, 0xf2) && near(amber.g, 0xa5) && near(amber.b, 0x16))
      << amber.r << "," << amber.g << "," << amber.b;

  // Above the pause badge's two bars.
  const Argb slate = at(large(3), 24, 19);
  EXPECT_TRUE(near(slate.r, 0x5b) && near(slate.g, 0x66) && near(slate.b, 0x75))
      << slate.r << "," << slate.g << "," << slate.b;

  const Argb red = at(large(4), 21, 25);
  EXPECT_TRUE(near(red.r, 0x9b) && near(red.g, 0x1c) && near(red.b, 0x1c))
      << red.r << "," << red.g << "," << red.b;
}

TEST(AppTrayPicturesTest, TheUpToDatePictureIsTheProductSymbol) {
  const auto pictures = render_icon(0);
  ASSERT_TRUE(pictures);
  for (const Pixmap& tray : *pictures) {
    auto symbol = render_svg(symbol_svg(), tray.size);
    ASSERT_TRUE(symbol) << symbol.error();
    const Pixmap drawn = to_pixmap(*symbol, tray.size);
    // The pixels have been copied, so the pixbuf can go.
    g_object_unref(*symbol);
    int differing = 0;
    // Compares each byte, alpha included; a single one more than 8 off fails the picture.
    for (std::size_t i = 0; i < tray.argb.size(); ++i) {
      if (!near(tray.argb[i], drawn.argb[i], 8)) ++differing;
    }
    EXPECT_EQ(differing, 0) << tray.size;
  }
}

TEST(AppTrayPicturesTest, TheUnreachablePictureIsTheFadedSymbol) {
  const Argb full = at(large(0), 8, 16);
  const Argb faded = at(large(2), 8, 16);
  EXPECT_EQ(full.a, 255);
  // 115 of 255 is about 45 percent opacity. Alpha is not premultiplied, so fading lowers this byte
  // and leaves the colour bytes alone.
  EXPECT_TRUE(near(faded.a, 115, 8)) << faded.a;
  // Same colour, only less of it; and no badge.
  EXPECT_TRUE(near(faded.b, full.b, 4));
  // The middle of the other states' badge keeps the symbol's red value.
  EXPECT_TRUE(near(at(large(2), 24, 24).r, at(large(0), 24, 24).r, 4));
}

// The five pictures in a row, each size below the last, kept for a look.
TEST(AppTrayPicturesTest, AllPicturesAtOnce) {
  // Fits the largest picture with a margin of 4 on each side: 4 + 32 + 4.
  constexpr int kCell = 40;
  GdkPixbuf* sheet =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kCell * 5, kCell * int(kIconSizes.size()));
  gdk_pixbuf_fill(sheet, 0xd8dde3ff);
  for (int icon = 0; icon < 5; ++icon) {
    auto pixmaps = render_icon(icon);
    ASSERT_TRUE(pixmaps);
    for (std::size_t row = 0; row < pixmaps->size(); ++row) {
      const Pixmap& pixmap = (*pixmaps)[row];
      // GdkPixbuf wants RGBA, so alpha moves from first to last.
      std::vector<guint8> rgba;
      for (std::size_t i = 0; i < pixmap.argb.size(); i += 4) {
        rgba.insert(rgba.end(),
                    {pixmap.argb[i + 1], pixmap.argb[i + 2], pixmap.argb[i + 3], pixmap.argb[i]});
      }
      // The pixbuf borrows `rgba` without copying, so it must be released before the vector goes
      // at the end of the turn.
      GdkPixbuf* picture =
          gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, pixmap.size,
                                   pixmap.size, pixmap.size * 4, nullptr, nullptr);
      // The offset equals the target corner, so the picture's origin lands there: icon 2 in row 1
      // goes to (84, 44).
      gdk_pixbuf_composite(picture, sheet, icon * kCell + 4, int(row) * kCell + 4, pixmap.size,
                           pixmap.size, icon * kCell + 4, int(row) * kCell + 4, 1, 1,
                           GDK_INTERP_NEAREST, 255);
      g_object_unref(picture);
    }
  }
  const std::filesystem::path saved =
      std::filesystem::path(std::getenv("CORVESSA_TEST_TMP")) / "tray-icons.png";
  // Saving does not create a missing directory.
  std::filesystem::create_directories(saved.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(sheet, saved.c_str(), "png", nullptr, nullptr));
  g_object_unref(sheet);
}

}  // namespace
}  // namespace corvessa::app::tray
