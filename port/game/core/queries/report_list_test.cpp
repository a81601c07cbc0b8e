/*
 * Checks the report list and the scratch-word query against entries and a dispatch table built in
 * guest memory.
 */
#include "port/game/core/queries/report_list.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ReportListTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(ReportListTest, TheReportListAppendsAtItsEndAndCountsFromTheHead) {
  EXPECT_EQ(ReportList::Count(), 0u);
  EXPECT_EQ(ReportList::GetAt(0), 0u);
  // The second word starts as 0xFFFF, a stale link that Append must overwrite with 0 for the walks
  // to end.
  const u32 a = image_.Words({0, 0xFFFF}), b = image_.Words({0, 0xFFFF});
  ReportList::Append(a);
  EXPECT_EQ(ReportList::Head(), a);
  EXPECT_EQ(Load<u32>(a + 4), 0u);
  EXPECT_EQ(ReportList::GetAt(0), a);
  EXPECT_EQ(ReportList::Count(), 1u);
  ReportList::Append(b);
  EXPECT_EQ(ReportList::GetAt(1), b);
  EXPECT_EQ(ReportList::GetAt(2), 0u);
  EXPECT_EQ(ReportList::GetAt(-1), 0u);
  EXPECT_EQ(ReportList::Count(), 2u);
}

// Lives outside the test because Query is a plain function with no fixture to write to.
u32 g_scratch = 0;
u32 Query(u32 /*object*/, u32 scratch) {
  g_scratch = scratch;
  Store<u32>(scratch, 0xABCD);
  return 77;
}

TEST_F(ReportListTest, QueryThroughScratchWordAnswersTheFourthOperation) {
  // Three zero slots come first, so byte offset 12 selects Query.
  const u32 table = image_.DispatchTable({0, 0, 0, ImageBuilder::Bind(::GuestEntry<&Query>, "Query")});
  EXPECT_EQ(QueryThroughScratchWord(image_.Object(table, 8)), 77u);
  EXPECT_NE(g_scratch, 0u);
}

}  // namespace
