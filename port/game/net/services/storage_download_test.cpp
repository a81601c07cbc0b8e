// One item of the online storage fetched into a caller buffer.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_storage.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/user_query_step.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// The file's owner and the asking player have different ids, and the tests store their files under
// the owner's, so a download that built its path from the player's id would find nothing.
constexpr u64 kOwner = 0x0009000000000D44ull;
constexpr u64 kPlayer = 0x0009000000000E55ull;
constexpr u64 kRefusedId = 0x00C9000000000B22ull;  // a guest's id

// Lays out in guest memory what a download takes: the record, the owner's id, a list of one local
// player, the item and the buffer. Tests change single parts of it before calling Begin.
class StorageDownloadTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    d_ = image_.Reserve(sizeof(StorageDownload), 8);
    // Begin refuses a record that is running or already refused, so the record has to start with
    // both bits clear.
    std::memset(&D(), 0, sizeof(StorageDownload));
    owner_ = image_.Reserve(8, 8);
    Store<u64>(owner_, kOwner);
    players_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    Player(kPlayer);
    item_ = image_.Reserve(sizeof(StorageItem), 4);
    std::memset(Translate<u8>(item_), 0, sizeof(StorageItem));
    // The item has no name yet, which makes it a game clip, and number 7 becomes the 7/clip part
    // of the path.
    Translate<StorageItem>(item_)->clip = 7;
    buffer_ = image_.Reserve(StorageDownload::kBufferBytes, 16);
    // The fill value lets a test tell bytes the download wrote from bytes it left alone.
    std::memset(Translate<u8>(buffer_), 0xEE, StorageDownload::kBufferBytes);
    count_ = image_.Reserve(4);
  }
  void TearDown() override {
    // Scripted outcomes live in the platform layer rather than the fixture, so they are dropped
    // here before another test can meet them.
    PlatformClearRequestScripts();
    GuestTest::TearDown();
  }
  // Replaces the whole list, so a test can change the player midway. The id is stored highest byte
  // first: kPlayer becomes 00 09 00 00 00 00 0E 55.
  void Player(u64 id) {
    LocalPlayerList& l = LocalPlayerList::At(players_);
    std::memset(&l, 0, sizeof(l));
    l.count = 1;
    l.entries[0].userIndex = 1;
    for (u32 b = 0; b < 8; ++b) l.entries[0].userId[b] = static_cast<u8>(id >> (56 - 8 * b));
  }
  void Begin() { StorageDownload::Begin(d_, owner_, players_, item_, buffer_); }
  // The platform advances before each Poll, so that Poll has a new result to see. Five rounds are
  // the limit, which keeps a request that never completes from hanging the test.
  void RunToEnd() {
    for (u32 i = 0; i < 5 && (D().downloadFlags & StorageDownload::kRunning) != 0; ++i) {
      PlatformAdvanceRequests();
      StorageDownload::Poll(d_);
    }
  }
  StorageDownload& D() { return StorageDownload::At(d_); }
  orv::testing::ImageBuilder image_;
  u32 d_ = 0, owner_ = 0, players_ = 0, item_ = 0, buffer_ = 0, count_ = 0;
};

TEST_F(StorageDownloadTest, AGameClipLandsInTheBufferAndTheResultCountsIt) {
  std::vector<u8> clip(1000);
  // Multiplying by 7 repeats the pattern only after 256 bytes, so data shifted by less than that
  // fails the comparison; index 37 gives 259, stored as 3.
  for (u32 i = 0; i < clip.size(); ++i) clip[i] = static_cast<u8>(i * 7);
  PlatformSetStorageFile(PlatformStoragePath(kOwner, kStorageFacilityGameClip, "7/clip"), clip);
  PlatformScriptRequests("storage.download", RequestOutcome::Success());
  Begin();
  // Checked before the platform has advanced: Begin alone makes the record busy.
  EXPECT_EQ(StorageDownload::IsBusy(d_), 1u);
  RunToEnd();
  ASSERT_EQ(StorageDownload::Succeeded(d_), 1u);
  EXPECT_EQ(StorageDownload::IsBusy(d_), 0u);
  EXPECT_EQ(StorageDownload::GetResult(d_, count_), buffer_);
  EXPECT_EQ(Load<u32>(count_), 1000u);
  EXPECT_EQ(std::memcmp(Translate<u8>(buffer_), clip.data(), clip.size()), 0);
  EXPECT_EQ(Load<u8>(buffer_ + 1000), 0xEE) << "nothing past the file";
}

TEST_F(StorageDownloadTest, ANamedFileLargerThanTheBufferIsCutToIt) {
  const u32 name = image_.Reserve(16, 2);
  const char16_t text[] = u"save";
  // Five units are stored, the fifth being the terminator.
  for (u32 i = 0; i < 5; ++i) Store<u16>(name + i * 2, text[i]);
  // A name turns the item from a clip into a per-user title file, hence the other facility in the
  // path below.
  Translate<StorageItem>(item_)->name = name;
  PlatformSetStorageFile(PlatformStoragePath(kOwner, kStorageFacilityPerUserTitle, "save"),
                         std::vector<u8>(StorageDownload::kBufferBytes + 100, 3));
  PlatformScriptRequests("storage.download", RequestOutcome::Success());
  Begin();
  RunToEnd();
  // A file 100 bytes too long still counts as a success; the reported count is then the buffer's
  // size, not the file's.
  ASSERT_EQ(StorageDownload::Succeeded(d_), 1u);
  StorageDownload::GetResult(d_, count_);
  EXPECT_EQ(Load<u32>(count_), StorageDownload::kBufferBytes);
  EXPECT_EQ(Load<u8>(buffer_ + StorageDownload::kBufferBytes - 1), 3);
}

TEST_F(StorageDownloadTest, OfflineTheDownloadFails) {
  // The file exists, so the failure comes from the missing script for storage.download and not
  // from a wrong path.
  PlatformSetStorageFile(PlatformStoragePath(kOwner, kStorageFacilityGameClip, "7/clip"), std::vector<u8>(10, 1));
  Begin();
  RunToEnd();
  EXPECT_EQ(StorageDownload::Succeeded(d_), 0u);
  EXPECT_EQ(D().downloadFlags & StorageDownload::kStateBits, 0) << "failed: bits 7-5 clear";
  EXPECT_EQ(Load<u8>(buffer_), 0xEE);
}

TEST_F(StorageDownloadTest, BeginningWhileRunningOrForARefusedUserRefuses) {
  // A request that never completes holds the record in its running state for the checks that
  // follow.
  PlatformScriptRequests("storage.download", RequestOutcome::Never());
  Begin();
  {
    tol::system::ScopedCallLog log;
    Begin();
    EXPECT_TRUE(log.Only({"OnlineDownloadStorage"}).empty()) << "the running download is left alone";
  }
  // Refused and running are now both set, and refused wins: IsBusy answers 0 and Poll leaves the
  // running bit as it was. Reset is what ends the platform's request.
  EXPECT_EQ(StorageDownload::WasRefused(d_), 1u);
  EXPECT_EQ(StorageDownload::IsBusy(d_), 0u) << "refused, though the platform still runs it";
  StorageDownload::Poll(d_);
  EXPECT_NE(D().downloadFlags & StorageDownload::kRunning, 0) << "a refused record is not polled";
  StorageDownload::Reset(d_);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u) << "reset cancels the download";
  EXPECT_EQ(D().downloadFlags & StorageDownload::kStateBits, 0);

  Player(kRefusedId);
  // This log stays open to the end of the test, so the single call counted last covers three
  // Begins: one for the refused user, one on the still refused record and one after ClearFlags.
  tol::system::ScopedCallLog log;
  Begin();
  EXPECT_EQ(StorageDownload::WasRefused(d_), 1u);
  EXPECT_TRUE(log.Only({"OnlineBuildStoragePath", "OnlineDownloadStorage"}).empty()) << "no platform call";
  Player(kPlayer);
  Begin();
  EXPECT_TRUE(log.Only({"OnlineDownloadStorage"}).empty()) << "refused stays until reset";
  StorageDownload::ClearFlags(d_);
  Begin();
  EXPECT_EQ(log.Only({"OnlineDownloadStorage"}).size(), 1u);
  // The last download would never complete either, so it is cancelled before the fixture goes
  // away.
  StorageDownload::Reset(d_);
}

TEST_F(StorageDownloadTest, AResetDuringADownloadCancelsItAndNothingIsWrittenAfterwards) {
  PlatformSetStorageFile(PlatformStoragePath(kOwner, kStorageFacilityGameClip, "7/clip"), std::vector<u8>(64, 9));
  RequestOutcome later = RequestOutcome::Success();
  // Two ticks leave the request unfinished when it is cancelled, yet would let it complete within
  // the four advances below.
  later.ticks = 2;
  PlatformScriptRequests("storage.download", later);
  // Reset and ClearFlags must both cancel. The second round also shows that Reset leaves a record
  // that can begin again.
  for (bool clear : {false, true}) {
    Begin();
    if (clear)
      StorageDownload::ClearFlags(d_);
    else
      StorageDownload::Reset(d_);
    // Poll is not called here: the platform alone must not write to the buffer or the result after
    // the cancel.
    for (u32 i = 0; i < 4; ++i) PlatformAdvanceRequests();
    EXPECT_EQ(Load<u8>(buffer_), 0xEE) << clear;
    EXPECT_EQ(Load<u32>(d_ + offsetof(StorageDownload, result)), 0u) << clear;
  }
}

TEST_F(StorageDownloadTest, PathsAreBuiltWithinTheirLength) {
  const u32 name = image_.Reserve(8, 2);
  Store<u16>(name, 'a');
  Store<u16>(name + 2, 0);
  const u32 path = image_.Reserve(64);
  const u32 length = image_.Reserve(4);
  const u32 info = image_.Reserve(4);
  Store<u32>(info, 3);
  const std::string want = PlatformStoragePath(kOwner, kStorageFacilityPerUserTitle, "a");
  struct Case {
    const char* what;
    u32 facility, info, info_size, room, answer;
  };
  // The room counts the terminator: a path of n characters fits in n + 1 bytes, and n bytes give
  // 122. A clip without its info word and facility 2 both give 87.
  for (const Case& c : {Case{"fits", 3, 0, 0, 64, 0}, Case{"exactly", 3, 0, 0, u32(want.size() + 1), 0},
                        Case{"one short", 3, 0, 0, u32(want.size()), 122}, Case{"clip without info", 1, 0, 0, 64, 87},
                        Case{"unknown facility", 2, 0, 0, 64, 87}, Case{"clip", 1, info, 4, 64, 0}}) {
    // No byte of the fill is zero, so the string comparison also proves that the terminator was
    // written.
    std::memset(Translate<u8>(path), 0x7F, 64);
    Store<u32>(length, c.room);
    EXPECT_EQ(OnlineBuildStoragePath(kOwner, c.facility, c.info, c.info_size, name, path, length), c.answer) << c.what;
    if (c.answer == 122) {
      EXPECT_EQ(Load<u8>(path), 0x7F) << c.what << ": nothing written";
    }
    if (c.answer == 0 && c.facility == 3) {
      EXPECT_STREQ(Translate<char>(path), want.c_str()) << c.what;
    }
  }
  // Relies on the clip case being the last in the table, since each case overwrites the path. Its
  // info word 3 is the clip number in front of the name.
  EXPECT_STREQ(Translate<char>(path), PlatformStoragePath(kOwner, 1, "3/a").c_str());
}

}  // namespace
