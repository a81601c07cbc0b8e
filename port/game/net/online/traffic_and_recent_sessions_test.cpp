// The frame traffic history's totals and ring, and the recent session
// list's ring of ten.

#include <cstring>

#include <gtest/gtest.h>

#include "port/game/net/online/frame_traffic_history.h"
#include "port/game/net/online/recent_session_list.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class TrafficHistoryTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(TrafficHistoryTest, AFrameCountsWholeBytesAndNeverZero) {
  const u32 history = FrameTrafficHistory::Construct(image_.Reserve(FrameTrafficHistory::kSize, 8));
  struct Row {
    const char* what;
    u32 counter0, counter1;
    u32 total, peak;
  };
  // The history is shared by the rows, so peak carries over: the third row totals 1 byte but the
  // peak stays at the 2 of the row before. Bits are rounded up to bytes, 9 giving 2 and 8008
  // giving 1001, with 1 as the least.
  const Row rows[] = {
      {"no traffic", 0, 0, 1, 1},
      {"9 bits", 0, 9, 2, 2},
      {"8 bits", 8, 0, 1, 2},
      {"two counters", 8000, 8, 1001, 1001},
  };
  for (const Row& row : rows) {
    FrameTrafficHistory::BeginFrame(history);
    FrameTrafficEntry& e = *Translate<FrameTrafficEntry>(FrameTrafficHistoryRecord::At(history).current);
    e.counters[0] = row.counter0;
    FrameTrafficHistory::AddToCounter1(history, row.counter1);
    // Taken before EndFrame, which moves the cursor on to another entry.
    const u32 entry = FrameTrafficHistoryRecord::At(history).current;
    EXPECT_EQ(FrameTrafficHistory::TotalBytes(entry), row.total) << row.what;
    const u32 summary = image_.Reserve(28);
    // The filler makes the zero expected at offset 24 a proof that Summarize wrote it.
    for (u32 i = 0; i < 7; ++i) Store<u32>(summary + 4 * i, 0xEEEEEEEE);
    FrameTrafficHistory::Summarize(summary, entry);
    EXPECT_EQ(Load<u32>(summary), row.total) << row.what;
    EXPECT_EQ(Load<u32>(summary + 24), 0u) << row.what;
    FrameTrafficHistory::EndFrame(history);
    EXPECT_EQ(FrameTrafficHistoryRecord::At(history).peakBytes, row.peak) << row.what;
  }
}

TEST_F(TrafficHistoryTest, TwoHundredFramesBringTheCursorBackToTheFirstEntry) {
  const u32 history = FrameTrafficHistory::Construct(image_.Reserve(FrameTrafficHistory::kSize, 8));
  FrameTrafficHistoryRecord& h = FrameTrafficHistoryRecord::At(history);
  // After 199 frames the cursor is on the last entry, index 199; one more has to wrap it to index
  // 0.
  for (u32 i = 0; i < 199; ++i) FrameTrafficHistory::EndFrame(history);
  EXPECT_EQ(h.current, history + 199 * sizeof(FrameTrafficEntry));
  FrameTrafficHistory::EndFrame(history);
  EXPECT_EQ(h.frameCount, 200u);
  EXPECT_EQ(h.current, history) << "the ring wrapped";
  // A cursor outside the entries is never written through.
  h.current = history + 3;
  // An offset of 3 lies within the history but is not the start of an entry.
  FrameTrafficHistory::AddToCounter1(history, 80);
  FrameTrafficHistory::BeginFrame(history);
  FrameTrafficHistory::EndFrame(history);
  EXPECT_EQ(h.frames[0].counters[0], 0u);
  // Entry 1 is where an undamaged cursor would stand one frame after the wrap.
  EXPECT_EQ(h.current, history + sizeof(FrameTrafficEntry)) << "the next frame takes its own entry";
}

class RecentSessionListTest : public orv::testing::GuestTest {
 protected:
  // Each call reserves a new block, so two records with the same tag are equal in content but not
  // in address. With the tag in the last byte, a comparison that stopped early would take
  // different records for equal.
  u32 Record(u8 tag) {
    const u32 r = image_.Reserve(RecentSessionListRecord::kRecordBytes);
    std::memset(Translate<u8>(r), 0x5A, RecentSessionListRecord::kRecordBytes);
    Store<u8>(r + 71, tag);  // differs only in the last byte
    return r;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RecentSessionListTest, TenRecordsThenTheOldestIsReplaced) {
  const u32 list = RecentSessionList::Construct(image_.Reserve(RecentSessionList::kSize, 8));
  RecentSessionListRecord& l = RecentSessionListRecord::At(list);
  EXPECT_EQ(RecentSessionList::Contains(list, Record(0)), 0u) << "empty";
  RecentSessionList::Add(list, Record(1));
  RecentSessionList::Add(list, Record(1));
  EXPECT_EQ(l.count, 1u) << "a record already held is not added twice";
  EXPECT_EQ(l.next, 1u);
  // Tags 2 to 10 fill slots 1 to 9 and bring next back to 0; tag 11 then overwrites tag 1 in slot
  // 0 and leaves next at 1, with the count held at 10.
  for (u8 tag = 2; tag <= 11; ++tag) RecentSessionList::Add(list, Record(tag));
  EXPECT_EQ(l.count, 10u);
  EXPECT_EQ(l.next, 1u);
  EXPECT_EQ(RecentSessionList::Contains(list, Record(1)), 0u) << "the first was overwritten by the eleventh";
  EXPECT_EQ(RecentSessionList::Contains(list, Record(11)), 1u);
  EXPECT_EQ(l.records[0][71], 11u);
  EXPECT_EQ(RecentSessionList::RecordsEqual(Record(4), Record(4)), 1u);
  EXPECT_EQ(RecentSessionList::RecordsEqual(Record(4), Record(5)), 0u);
  // A damaged cursor or count never reaches past the ring.
  l.next = 200;
  l.count = 250;
  // The new record lands in slot 0 and next becomes 1, both inside the ring.
  RecentSessionList::Add(list, Record(12));
  EXPECT_EQ(l.records[0][71], 12u);
  EXPECT_EQ(l.next, 1u);
  RecentSessionList::Clear(list);
  EXPECT_EQ(l.count, 0u);
  EXPECT_EQ(l.next, 0u);
}

}  // namespace
