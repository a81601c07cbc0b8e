/*
 * Checks friends enumeration from the guest's side: lists are set for a pad, an enumerator is
 * created, and its batches are read through requests and compared byte by byte in guest memory.
 * The fixture supplies the users and guest buffers, and its Batch helper takes one request from
 * start to result.
 */
#include "platform/online/platform_friends.h"

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_requests.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;
using tol::u64;
using tol::u8;
using tol::memory::Load;
namespace k = tol::kernel;

class PlatformFriendsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    // Pad 0 is online and pad 1 only signed in locally; the other pads have no user. The refusal
    // cases depend on these three kinds.
    k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x10, "Ann");
    k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x11, "Bo");
    // Two words: the handle goes to the first, while the second takes the buffer size and later
    // each batch's record count.
    cells_ = image_.Reserve(8);
    request_ = image_.Reserve(28);
    buffer_ = image_.Reserve(kFriendRecordBytes * kFriendsPerBatch);
  }
  void TearDown() override {
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  // Runs one batch to its end: its status and record count.
  std::pair<u32, u32> Batch(u32 handle) {
    PlatformEnumerate(handle, buffer_, kFriendRecordBytes * kFriendsPerBatch, 0, request_);
    PlatformAdvanceRequests();
    u32 count_cell = cells_ + 4;
    // Cleared so that a batch that ends without records cannot show the count of the one before.
    tol::memory::Store<u32>(count_cell, 0);
    return {PlatformGetAsyncRequestResult(request_, count_cell, 0), Load<u32>(count_cell)};
  }
  orv::testing::ImageBuilder image_;
  u32 cells_ = 0, request_ = 0, buffer_ = 0;
};

TEST_F(PlatformFriendsTest, BatchesHoldAtMostAHundredRecordsThenEndWith18) {
  std::vector<PlatformFriend> friends;
  // 130 friends make one full batch of 100 and a rest of 30. Each state word equals the friend's
  // index, which shows the order of the records.
  for (u32 i = 0; i < 130; ++i) friends.push_back({0x100 + i, "F" + std::to_string(i), i, {}, 0x4D5307E6});
  friends[0].session = {1, 2, 3, 4, 5, 6, 7, 8};
  PlatformSetFriendList(0, friends);
  ASSERT_EQ(OnlineCreateFriendsEnumerator(0, 0, 100, cells_ + 4, cells_), 0u);
  // 100 records of 196 bytes.
  EXPECT_EQ(Load<u32>(cells_ + 4), 19600u);
  const u32 handle = Load<u32>(cells_);
  EXPECT_EQ(Batch(handle), std::make_pair(0u, 100u));
  EXPECT_EQ(Load<u64>(buffer_), 0x100u);
  EXPECT_EQ(Load<u8>(buffer_ + 8), 'F');
  // The last byte of the session id, at +35, directly before the title at +36.
  EXPECT_EQ(Load<u8>(buffer_ + 28 + 7), 8);
  EXPECT_EQ(Load<u32>(buffer_ + 36), 0x4D5307E6u);
  EXPECT_EQ(Load<u32>(buffer_ + kFriendRecordBytes + 24), 1u) << "the second record's state word";
  EXPECT_EQ(Batch(handle), std::make_pair(0u, 30u));
  EXPECT_EQ(Batch(handle).first, kEnumerationNoMoreRecords);
  EXPECT_NE(PlatformCloseHandle(handle), 0u);
  EXPECT_EQ(PlatformEnumerate(handle, buffer_, 19600, 0, request_), kOnlineBadArguments) << "a closed enumerator";
}

TEST_F(PlatformFriendsTest, CreationRefusesBadArgumentsAndUsersNotOnline) {
  struct Case {
    u32 pad, most;
    u32 answer;
  };
  // 0 and 101 lie just outside the allowed batch sizes, and pad 4 is past the last pad. Pads 1 and
  // 2 have good arguments but no online user, so they get the other code.
  for (const Case& c :
       {Case{0, 0, kOnlineBadArguments}, Case{0, 101, kOnlineBadArguments}, Case{4, 10, kOnlineBadArguments},
        Case{1, 10, kOnlineServiceUnavailable}, Case{2, 10, kOnlineServiceUnavailable}}) {
    EXPECT_EQ(OnlineCreateFriendsEnumerator(c.pad, 0, c.most, 0, cells_), c.answer) << c.pad << " " << c.most;
  }
}

}  // namespace
