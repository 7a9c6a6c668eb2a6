/*
 * Checks the tray's tooltip in English and Italian, with and without files to check, as whole
 * strings, so that separators and word order count too.
 */
#include "desktop/tray/tooltip.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::tray {
namespace {

using Lang = ui_text::Lang;

TEST(Tooltip, NamesTheApplicationAndTheState) {
  EXPECT_EQ(tooltip(Lang::kEn, "Up to date", 0), "Corvessa: Up to date");
  EXPECT_EQ(tooltip(Lang::kIt, "Tutto aggiornato", 0), "Corvessa: Tutto aggiornato");
}

TEST(Tooltip, CountsTheFilesToCheck) {
  EXPECT_EQ(tooltip(Lang::kEn, "Up to date", 3), "Corvessa: Up to date · files to check: 3");
  EXPECT_EQ(tooltip(Lang::kIt, "Tutto aggiornato", 3),
            "Corvessa: Tutto aggiornato · file da controllare: 3");
}

TEST(Tooltip, AStatusFromTheServerFillsNoPlaceholder) {
  // A filled placeholder would make the address end in `/2`; the braces have to survive.
  EXPECT_EQ(tooltip(Lang::kEn, "moved to https://b.example/{count}", 2),
            "Corvessa: moved to https://b.example/{count} · files to check: 2");
}

}  // namespace
}  // namespace corvessa::desktop::tray
