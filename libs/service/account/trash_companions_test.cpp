#include "service/account/trash_companions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::service::account::trash {
namespace {

using protocol::DeletedFrom;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::TrashItem;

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

TrashItem item(std::string id, NodeKind kind, std::string path, std::string at,
               std::optional<DeletedFrom> from = DeletedFrom::kThisDevice) {
  return TrashItem{.id = NodeId(std::move(id)),
                   .kind = kind,
                   .original_path = std::move(path),
                   .deleted_at = std::move(at),
                   .deleted_from = from};
}

TEST(CompanionsTest, SixtySecondWindowBelowThePath) {
  const TrashItem folder = item("d", NodeKind::kFolder, "Docs/", "2026-01-05T10:00:00Z");
  const std::vector<TrashItem> listed = {
      folder,
      item("deep", NodeKind::kFile, "Docs/a/b/c", "2026-01-05T09:59:30Z"),
      item("edge", NodeKind::kFile, "Docs/x", "2026-01-05T09:59:00Z"),
      item("early", NodeKind::kFile, "Docs/y", "2026-01-05T09:58:59Z"),
      item("late", NodeKind::kFile, "Docs/z", "2026-01-05T10:00:01Z"),
      item("near", NodeKind::kFolder, "Docs/a", "2026-01-05T11:00:00+01:00"),
      item("sibling", NodeKind::kFile, "Docs2/a", "2026-01-05T10:00:00Z"),
      item("web", NodeKind::kFile, "Docs/w", "2026-01-05T10:00:00Z", DeletedFrom::kWeb),
      item("odd", NodeKind::kFile, "Docs/o", "ieri"),
  };
  EXPECT_EQ(companions(folder, listed),
            (std::vector<NodeId>{NodeId("edge"), NodeId("near"), NodeId("deep")}));
}

TEST(CompanionsTest, OnlyFoldersDeletedFromADevice) {
  const std::vector<TrashItem> listed = {
      item("f", NodeKind::kFile, "Docs/f", "2026-01-05T10:00:00Z"),
  };
  for (const std::optional<DeletedFrom> from :
       {std::optional(DeletedFrom::kWeb), std::optional(DeletedFrom::kSystem),
        std::optional(DeletedFrom::kUnknown), std::optional<DeletedFrom>()}) {
    EXPECT_TRUE(
        companions(item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z", from), listed)
            .empty());
  }
  EXPECT_TRUE(
      companions(item("d", NodeKind::kFile, "Docs", "2026-01-05T10:00:00Z"), listed).empty());
  EXPECT_EQ(companions(item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z",
                            DeletedFrom::kOtherDevice),
                       std::vector{item("f", NodeKind::kFile, "Docs/f", "2026-01-05T10:00:00Z",
                                        DeletedFrom::kOtherDevice)}),
            std::vector<NodeId>{NodeId("f")});
}

}  // namespace
}  // namespace corvessa::service::account::trash
