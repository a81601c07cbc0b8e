// The console queries the kit answers: video mode, region, language, time
// bases, the command line, users and profiles, avatars, and the call log.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/clock.h"
#include "kit/core/guest_memory.h"
#include "kit/system/call_log.h"
#include "kit/system/command_line.h"
#include "kit/system/system_settings.h"
#include "kit/system/video_mode.h"
#include "kit/system/xam_user.h"
#include "kit/system/xtime.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::be;
using tol::u32;
using tol::u64;
using tol::memory::Load;
using tol::memory::Translate;
namespace k = tol::kernel;

class SystemQueriesTest : public orv::testing::GuestTest {
 protected:
  // These settings outlive a test, so each goes back to its default here. The test of the region
  // and language defaults depends on that, whatever order the tests run in.
  void TearDown() override {
    k::SetVideoModeSettings({});
    k::SetGameRegion(k::kGameRegionNorthAmerica);
    k::SetLanguage(k::kLanguageEnglish);
    k::SetTitleCommandLine("");
    GuestTest::TearDown();
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(SystemQueriesTest, VideoModeRecordCarriesTheHostModeInTheGuestLayout) {
  struct Row {
    const char* name;
    k::VideoModeSettings mode;
  };
  const Row rows[] = {
      {"default 720p wide", {}},
      {"640x480 4:3 at 50 Hz", {640, 480, false, true, false, 50.0f, 2}},
  };
  for (const Row& row : rows) {
    k::SetVideoModeSettings(row.mode);
    u32 record = image_.Reserve(48);
    // The non-zero fill shows that reserved words are really written as zero and not merely left
    // alone.
    tol::memory::Fill(record, 0xCC, 48);
    k::XGetVideoMode(Translate<k::X_VIDEO_MODE>(record));
    // Reading by byte offset through guest loads checks the layout and byte order the title sees,
    // not just the host's struct.
    EXPECT_EQ(Load<u32>(record + 0), row.mode.width) << row.name;
    EXPECT_EQ(Load<u32>(record + 4), row.mode.height) << row.name;
    EXPECT_EQ(Load<u32>(record + 12), row.mode.wide_screen ? 1u : 0u) << row.name;
    EXPECT_EQ(Load<float>(record + 20), row.mode.refresh_rate) << row.name;
    EXPECT_EQ(Load<u32>(record + 44), 0u) << row.name << ": reserved words are cleared";
  }
}

TEST_F(SystemQueriesTest, RegionAndLanguageDefaultToNorthAmericaAndEnglish) {
  EXPECT_EQ(k::XGetGameRegion(), 0x00FFu);
  EXPECT_EQ(k::XGetLanguage(), 1u);
  k::SetGameRegion(0x0101);
  k::SetLanguage(6);
  EXPECT_EQ(k::XGetGameRegion(), 0x0101u);
  EXPECT_EQ(k::XGetLanguage(), 6u);
}

TEST_F(SystemQueriesTest, TimeBasesAgreeWithTheGuestTickCount) {
  EXPECT_EQ(k::KeQueryPerformanceFrequency(), 50'000'000u);
  // At 50,000,000 ticks a second a millisecond is 50,000 ticks. The millisecond count is read
  // between two tick readings, so it must lie between their quotients however slowly the test
  // runs.
  u64 ticks_before = tol::chrono::Clock::QueryGuestTickCount();
  u32 millis = k::KeQueryTimeStampMillis();
  u64 ticks_after = tol::chrono::Clock::QueryGuestTickCount();
  EXPECT_GE(millis, static_cast<u32>(ticks_before / 50'000));
  EXPECT_LE(millis, static_cast<u32>(ticks_after / 50'000));
  u64 counter = k::KeQueryPerformanceCounter();
  EXPECT_GE(counter, ticks_after);
}

TEST_F(SystemQueriesTest, CommandLineIsWritableGuestTextCutAtItsCapacity) {
  k::SetTitleCommandLine("game:\\default.xex -a");
  u32 text = k::ExLoadedCommandLine();
  EXPECT_STREQ(Translate<char>(text), "game:\\default.xex -a");
  // "game:\default.xex" is 17 characters long, so offset 17 is the space before "-a".
  tol::memory::Store<tol::u8>(text + 17, 0);  // the title's tokenizer writes terminators
  EXPECT_STREQ(Translate<char>(text), "game:\\default.xex");

  std::string long_line(3000, 'x');
  // The text address from before is used again below, so the new command line has to land in the
  // same guest buffer. One byte of the capacity goes to the terminator.
  k::SetTitleCommandLine(long_line);
  EXPECT_EQ(std::strlen(Translate<char>(text)), k::kCommandLineCapacity - 1);
}

TEST_F(SystemQueriesTest, ProfileReadsAnswerNoProfileAfterTheSizeQuery) {
  u32 ids = image_.Words({0x10040003});
  u32 size_word = image_.Reserve(4);
  auto* size = Translate<be<u32>>(size_word);
  *size = 0;
  // A zero size with no buffer is the size query: the call fails, but writes the bytes needed, 48
  // here, to the size word.
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 0, 1, ids, size, 0, nullptr), k::kErrorInsufficientBuffer);
  EXPECT_EQ(size->value(), 8u + 40u) << "a count, a pointer and one 40-byte setting";

  u32 results = image_.Reserve(48);
  // The size word still holds 48 from the query, so the buffer is large enough and the missing
  // profile becomes the answer.
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 0, 1, ids, size, results, nullptr), k::kErrorNotLoggedOn);
  *size = 20;
  // Nobody is signed in here either, so this answer shows that the size is checked before the
  // profile is looked up.
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 0, 1, ids, size, results, nullptr), k::kErrorInsufficientBuffer)
      << "a buffer too small is answered with the size";
  EXPECT_EQ(size->value(), 48u);

  u32 request = image_.Reserve(28);
  // With a request block the call itself only answers pending, and the real outcome goes into the
  // block's first word.
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 1, 1, ids, size, results, Translate<k::XOVERLAPPED>(request)),
            k::kErrorIoPending);
  EXPECT_EQ(Load<u32>(request), k::kErrorNotLoggedOn) << "the request has already finished with no profile";

  EXPECT_EQ(k::XamUserReadProfileSettings(0, 4, 1, ids, size, results, nullptr), 87u) << "user index 4";
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 0, 1, ids, nullptr, results, nullptr), 87u) << "no size word";
}

TEST_F(SystemQueriesTest, ASignedInUsersProfileReadLaysOutRecordsAndDataWithinTheSize) {
  k::SetLocalUser(2, k::SigninState::kSignedInLocally, 0x0009000000000002ull, "Bo");
  k::SetLocalUserSetting(2, 0x10040015, 3);
  // Three bytes are stored, but the size counts the four that the setting may take, so three
  // settings need 8 + 120 + 4 = 132 bytes.
  k::SetLocalUserBinarySetting(2, 0x60040010, {7, 8, 9});  // 4 data bytes at most
  u32 ids = image_.Words({0x10040015, 0x60040010, 0x10040026});
  u32 size_word = image_.Reserve(4);
  auto* size = Translate<be<u32>>(size_word);
  *size = 0;
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 0, 3, ids, size, 0, nullptr), k::kErrorInsufficientBuffer);
  const u32 needed = size->value();
  EXPECT_EQ(needed, 8u + 3 * 40u + 4u) << "the same size for every pad";
  *size = 0;
  // Pad 2 has a user and pad 0 has none, yet both get the same size: it follows from the settings
  // asked for, not from who is signed in.
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 2, 3, ids, size, 0, nullptr), k::kErrorInsufficientBuffer);
  EXPECT_EQ(size->value(), needed);

  // Four bytes more than needed are reserved and filled, so that a write past the size shows up
  // without touching other guest data.
  u32 results = image_.Reserve(needed + 4);
  tol::memory::Fill(results, 0xEE, needed + 4);
  u32 request = image_.Reserve(28);
  EXPECT_EQ(k::XamUserReadProfileSettings(0, 2, 3, ids, size, results, Translate<k::XOVERLAPPED>(request)),
            k::kErrorIoPending);
  EXPECT_EQ(Load<u32>(request), 0u);
  EXPECT_EQ(Load<u32>(results), 3u);
  const u32 first = Load<u32>(results + 4);
  EXPECT_EQ(first, results + 8);
  EXPECT_EQ(Load<u32>(first + 0), 1u) << "a value from the profile";
  EXPECT_EQ(Load<u32>(first + 16), 0x10040015u);
  EXPECT_EQ(Load<u32>(first + 32), 3u);
  EXPECT_EQ(Load<u32>(first + 40 + 32), 3u) << "the binary setting's byte count";
  // The second record's data address sits at its offset 36. Data follows the header and all three
  // records, so it starts at 8 + 3 * 40 = 128 bytes into the buffer.
  const u32 data = Load<u32>(first + 40 + 36);
  EXPECT_EQ(data, results + 8 + 120);
  EXPECT_EQ(Load<tol::u8>(data + 2), 9u);
  // The third record starts at 2 * 40 = 80. Its first word is 0, which tells the title that the
  // setting was asked for but has no value.
  EXPECT_EQ(Load<u32>(first + 80), 0u) << "no value for the last setting";
  EXPECT_EQ(Load<tol::u8>(results + needed), 0xEEu) << "nothing past the size";
  k::ClearLocalUsers();
}

// The settings read copies each record into the caller's buffer: one that
// is not on a word boundary gets the same records, byte for byte.
TEST_F(SystemQueriesTest, AProfileReadIntoABufferOffItsWordBoundaryLaysOutTheSameRecords) {
  k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "Ann");
  k::SetLocalUserSetting(1, 0x10040015, 5);
  k::SetLocalUserBinarySetting(1, 0x60040010, {1, 2});
  const u32 ids = image_.Words({0x10040015, 0x60040010});
  const u32 size_word = image_.Reserve(4);
  auto* size = Translate<be<u32>>(size_word);
  constexpr u32 kNeeded = 8 + 2 * 40 + 4;
  struct Case {
    const char* name;
    u32 offset;
  };
  // The block is aligned to 16, so the offset alone decides the misalignment. The 16 spare bytes
  // take the shift of up to 3 and the byte checked past the end.
  const u32 block = image_.Reserve(kNeeded + 16, 16);
  std::vector<tol::u8> aligned;
  for (const Case& c :
       {Case{"on its word", 0}, Case{"one byte off", 1}, Case{"two bytes off", 2}, Case{"three bytes off", 3}}) {
    SCOPED_TRACE(c.name);
    const u32 results = block + c.offset;
    tol::memory::Fill(block, 0xEE, kNeeded + 16);
    *size = kNeeded;
    ASSERT_EQ(k::XamUserReadProfileSettings(0, 1, 2, ids, size, results, nullptr), 0u);
    EXPECT_EQ(Load<u32>(results + 4), results + 8);
    EXPECT_EQ(Load<u32>(results + 8 + 40 + 36), results + 8 + 80) << "the binary setting's data";
    // The records with their two address words taken out.
    std::vector<tol::u8> bytes(kNeeded);
    tol::memory::Read(bytes.data(), results, kNeeded);
    // The words at 4 and 84 hold guest addresses that move with the buffer. They are checked above
    // and zeroed here, so the remaining bytes can be compared between offsets.
    for (const u32 at : {4u, 8u + 40u + 36u}) std::fill_n(bytes.begin() + at, 4, 0);
    if (c.offset == 0) {
      // The case at offset 0 has to stay first in the list, since its bytes are what the later
      // cases are compared with.
      aligned = bytes;
    }
    EXPECT_EQ(bytes, aligned);
    EXPECT_EQ(Load<u32>(results + 8 + 32), 5u);
    EXPECT_EQ(Load<tol::u8>(results + 8 + 80 + 1), 2u);
    EXPECT_EQ(Load<tol::u8>(results + kNeeded), 0xEEu) << "nothing past the size";
  }
  k::ClearLocalUsers();
}

TEST_F(SystemQueriesTest, NobodyIsSignedInUntilATestSignsAUserIn) {
  // Index 4 lies past the four pads and still answers as not signed in.
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(k::XamUserGetSigninState(i), 0u) << i;
  }
  // The name has 17 characters, one more than fits even without a terminator in the 16-byte buffer
  // used below.
  k::SetLocalUser(2, k::SigninState::kSignedInToLive, 0x0009000000000042ull, "Averyverylongname");
  EXPECT_EQ(k::XamUserGetSigninState(2), 2u);
  be<u64> xuid = 0;
  EXPECT_EQ(k::XamUserGetXUID(2, &xuid), 0u);
  EXPECT_EQ(xuid.value(), 0x0009000000000042ull);
  EXPECT_EQ(k::XamUserGetXUID(1, &xuid), k::kErrorNoSuchUser);
  u32 name = image_.Reserve(16);
  tol::memory::Fill(name, 0xCC, 16);
  EXPECT_EQ(k::XamUserGetName(2, name, 16), 0u);
  EXPECT_STREQ(Translate<char>(name), "Averyverylongna") << "15 characters and the terminator";
  EXPECT_EQ(k::XamUserGetName(3, name, 16), k::kErrorNoSuchUser);
}

TEST_F(SystemQueriesTest, PrivilegesAreHeldOnlyAsGrantedAndGoWhenTheUserSignsInAgain) {
  // Starting from 7, which is neither held nor not held, shows that the word is written even when
  // the call fails.
  be<u32> held = 7;
  EXPECT_EQ(k::XamUserCheckPrivilege(0, 249, &held), k::kErrorNoSuchUser) << "nobody signed in";
  EXPECT_EQ(held.value(), 0u);
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x42, "Ann");
  k::SetLocalUserPrivilege(0, 248, true);
  struct Row {
    u32 user;
    u32 privilege;
    u32 answer;
    u32 held;
  };
  // Lacking a privilege is not an error: the call answers 0 and the held word is 0. Only a missing
  // user changes the answer itself.
  for (const Row& r : {Row{0, 248, 0, 1},                       // granted
                       Row{0, 249, 0, 0},                       // never granted
                       Row{1, 248, k::kErrorNoSuchUser, 0},     // another pad's user is not signed in
                       Row{4, 248, k::kErrorNoSuchUser, 0}}) {  // past the four pads
    held = 7;
    EXPECT_EQ(k::XamUserCheckPrivilege(r.user, r.privilege, &held), r.answer) << r.user << "/" << r.privilege;
    EXPECT_EQ(held.value(), r.held) << r.user << "/" << r.privilege;
  }
  k::SetLocalUserPrivilege(0, 248, false);
  EXPECT_EQ(k::XamUserCheckPrivilege(0, 248, &held), 0u);
  EXPECT_EQ(held.value(), 0u) << "withdrawn";
  k::SetLocalUserPrivilege(0, 249, true);
  // The user id and name are the same as before, so it is the sign-in itself that drops the grant,
  // not a change of user.
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x42, "Ann");
  EXPECT_EQ(k::XamUserCheckPrivilege(0, 249, &held), 0u);
  EXPECT_EQ(held.value(), 0u) << "signing in again clears the privileges";
}

TEST_F(SystemQueriesTest, APictureReadWritesAtMostTheAskedRowsAndPitch) {
  k::ClearLocalUsers();
  k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x0009000000000042ull, "P");
  const std::vector<tol::u8> picture = k::LocalUserPictureTexels(1);
  ASSERT_EQ(picture.size(), 64u * 64u * 4u) << "a pattern without a PNG";
  // The largest height times the largest pitch in the table, 24000 bytes, so a write that ignored
  // the picture's 64 rows would still stay in the buffer and be counted.
  constexpr u32 kRoom = 80 * 300;
  struct Row {
    const char* what;
    u32 kind, user, pitch, height, answer;
    u32 rows, rowBytes;  // what is written of each row
  };
  // A row gets the smaller of the pitch and 256 bytes: a pitch of 300 leaves 44 bytes untouched
  // after each row, and a pitch of 100 cuts each row to 25 texels.
  const Row rows[] = {
      {"the whole picture", 2, 1, 256, 64, 0, 64, 256},
      {"two rows of a wide pitch", 2, 1, 300, 2, 0, 2, 256},
      {"a narrow pitch and too many rows", 2, 1, 100, 80, 0, 64, 100},
      {"another tile kind", 1, 1, 256, 64, 87, 0, 0},
      {"nobody on the pad", 2, 0, 256, 64, 1168, 0, 0},
  };
  for (const Row& r : rows) {
    const u32 texels = image_.Reserve(kRoom, 16);
    tol::memory::Fill(texels, 0xEE, kRoom);
    EXPECT_EQ(k::WriteUserPicture(r.kind, r.user, texels, r.pitch, r.height), r.answer) << r.what;
    u32 written = 0;
    // A picture byte that happens to equal the fill looks untouched, so the expected count below
    // leaves such bytes out as well.
    for (u32 i = 0; i < kRoom; ++i) written += Load<tol::u8>(texels + i) != 0xEE ? 1 : 0;
    u32 expected = 0;
    for (u32 y = 0; y < r.rows; ++y) {
      for (u32 x = 0; x < r.rowBytes; ++x) expected += picture[y * 256 + x] != 0xEE ? 1 : 0;
    }
    EXPECT_EQ(written, expected) << r.what;
    if (r.rows != 0) {
      // The count alone would not notice rows put in the wrong place. Rows lie a pitch apart in
      // guest memory but 256 bytes apart in the picture: for the wide pitch, byte 300 + 255 = 555
      // must equal picture byte 511.
      const u32 last = texels + (r.rows - 1) * r.pitch;
      EXPECT_EQ(Load<tol::u8>(last + r.rowBytes - 1), picture[(r.rows - 1) * 256 + r.rowBytes - 1]) << r.what;
    }
  }
  k::ClearLocalUsers();
}

TEST_F(SystemQueriesTest, AGamerCardRequestIsRecordedAndRefusedPastTheFourPads) {
  tol::system::ScopedCallLog log;
  EXPECT_EQ(k::XamShowGamerCardUIForXUID(3, 0x0009000000000042ull), 0u);
  EXPECT_EQ(k::XamShowGamerCardUIForXUID(4, 1), 87u);
  // The refused call is in the log too, so recording does not depend on the answer.
  EXPECT_EQ(log.Only({"XamShowGamerCardUIForXUID"}).size(), 2u);
}

TEST_F(SystemQueriesTest, TheCallLogKeepsCallsInOrderOnlyWhileItRecords) {
  k::XGetVideoMode(nullptr);  // not recorded: no recording runs
  // Recording starts with this object, so the call above leaves no entry.
  tol::system::ScopedCallLog log;
  k::XGetGameRegion();
  k::XamAvatarInitialize(1, 0, 5, 0, 0);
  k::KeQueryPerformanceFrequency();
  EXPECT_EQ(log.calls(),
            (std::vector<std::string>{"XGetGameRegion", "XamAvatarInitialize", "KeQueryPerformanceFrequency"}));
  // The names are given in the opposite order to the calls, which shows that Only filters the log
  // and keeps the order of the calls.
  EXPECT_EQ(log.Only({"KeQueryPerformanceFrequency", "XGetGameRegion"}),
            (std::vector<std::string>{"XGetGameRegion", "KeQueryPerformanceFrequency"}));
}

}  // namespace
