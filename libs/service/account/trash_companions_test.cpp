/*
 * Checks the time parser against a table of texts, then the companion search against small
 * hand-made trash listings. The items carry their deletion times as text, so offsets and
 * unreadable times matter to the search as well. One search test settles which items are picked
 * and in what order, the other which folders have companions at all.
 */
#include "service/account/trash_companions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/testing/trash_item.h"

namespace corvessa::service::account::trash {
namespace {

using protocol::DeletedFrom;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::TrashItem;
using service::testing::trash_item;

// Four spellings reach 1709251200, midnight UTC of 1 March 2024: 23:30 on 29 February at -00:30 is
// half an hour short of midnight locally, and the offset adds that half hour. The fraction is
// dropped, and a time without an offset gives none.
TEST(Rfc3339SecsTest, Table) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> secs;
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T12:00:00Z", 1709208000},
      {"2024-03-01T00:00:00z", 1709251200},
      {"2024-03-01T02:00:00.123456+02:00", 1709251200},
      {"2024-03-01 02:00:00+02:00", 1709251200},
      {"2024-02-29t23:30:00-00:30", 1709251200},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-03-01T00:00:00", std::nullopt},
      {"2024-03-01T00:00:00.5", std::nullopt},
      {"2024-03-01X00:00:00Z", std::nullopt},
      {"2024-03-01T00:00:0Z", std::nullopt},
      {"2024-03-01T00:00:00+0200", std::nullopt},
      {"2024-03-01T00:00:00Q", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_secs(c.text), c.secs) << c.text;
}

TEST(CompanionsTest, SixtySecondWindowBelowThePath) {
  const TrashItem folder = trash_item("d", NodeKind::kFolder, "Docs/", "2026-01-05T10:00:00Z");
  // "edge" lies exactly 60 s before the folder and counts; "early" at 61 s and "late" at 1 s after
  // do not. "near" is 11:00 at +01:00, the folder's own instant.
  const std::vector<TrashItem> listed = {
      folder,
      trash_item("deep", NodeKind::kFile, "Docs/a/b/c", "2026-01-05T09:59:30Z"),
      trash_item("edge", NodeKind::kFile, "Docs/x", "2026-01-05T09:59:00Z"),
      trash_item("early", NodeKind::kFile, "Docs/y", "2026-01-05T09:58:59Z"),
      trash_item("late", NodeKind::kFile, "Docs/z", "2026-01-05T10:00:01Z"),
      trash_item("near", NodeKind::kFolder, "Docs/a", "2026-01-05T11:00:00+01:00"),
      trash_item("sibling", NodeKind::kFile, "Docs2/a", "2026-01-05T10:00:00Z"),
      trash_item("web", NodeKind::kFile, "Docs/w", "2026-01-05T10:00:00Z", DeletedFrom::kWeb),
      trash_item("odd", NodeKind::kFile, "Docs/o", "ieri"),
  };
  // "edge" and "near" are equally deep and keep their listing order, although Docs/a sorts before
  // Docs/x; "deep" was listed before both but comes last.
  EXPECT_EQ(companions(folder, listed),
            (std::vector<NodeId>{NodeId("edge"), NodeId("near"), NodeId("deep")}));
}

TEST(CompanionsTest, OnlyFoldersDeletedFromADevice) {
  const std::vector<TrashItem> listed = {
      trash_item("f", NodeKind::kFile, "Docs/f", "2026-01-05T10:00:00Z"),
  };
  for (const std::optional<DeletedFrom> from :
       {std::optional(DeletedFrom::kWeb), std::optional(DeletedFrom::kSystem),
        std::optional(DeletedFrom::kUnknown), std::optional<DeletedFrom>()}) {
    EXPECT_TRUE(
        companions(trash_item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z", from), listed)
            .empty());
  }
  EXPECT_TRUE(
      companions(trash_item("d", NodeKind::kFile, "Docs", "2026-01-05T10:00:00Z"), listed).empty());
  // A deletion on another device counts too, with folder and file sharing that source.
  EXPECT_EQ(companions(trash_item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z",
                                  DeletedFrom::kOtherDevice),
                       std::vector{trash_item("f", NodeKind::kFile, "Docs/f",
                                              "2026-01-05T10:00:00Z", DeletedFrom::kOtherDevice)}),
            std::vector<NodeId>{NodeId("f")});
}

}  // namespace
}  // namespace corvessa::service::account::trash
