// Profiles as files in a test's own user-data folder, signed into the
// kit's pad slots, and the system UI stand-ins that use them.

#include "platform/online/platform_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <stb_image_write.h>

#include "kit/core/guest_memory.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_avatar.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_users.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace fs = std::filesystem;
namespace k = tol::kernel;
using orv::testing::ScopedFileRoots;
using tol::u32;
using tol::u64;
using tol::memory::Load;
using tol::memory::Store;

// The title the tests load for. It is also the key of the title tables in the hand-written texts
// below ("4F520001"), so the two must stay equal.
constexpr u32 kTitle = 0x4F520001;

// Gives a test its own user-data folder and empty pad slots. The slots are cleared before and
// after the test, so a player signed in by one test is not seen by the next.
class PlatformProfilesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    k::ClearLocalUsers();
  }
  void TearDown() override {
    k::ClearLocalUsers();
    // The folder goes before the guest environment does, the reverse of the order in SetUp.
    roots_.reset();
    GuestTest::TearDown();
  }
  fs::path File() const { return roots_->user() / "profiles" / "profiles.toml"; }
  // The name the kit reports for a pad, or an empty string when the call fails. The buffer of 16
  // bytes holds the longest name, 15 bytes, and its terminator.
  std::string NameOf(u32 pad) {
    const u32 buffer = image_.Reserve(16);
    return k::XamUserGetName(pad, buffer, 16) == 0 ? std::string(tol::memory::Translate<char>(buffer)) : "";
  }
  // Takes notifications until none is left and gives them back as (id, parameter) in the order
  // they came, so a test can compare the whole sequence and not just look for one entry.
  std::vector<std::pair<u32, u32>> Drain(u32 listener) {
    const u32 id = image_.Reserve(4, 4);
    const u32 parameter = image_.Reserve(4, 4);
    std::vector<std::pair<u32, u32>> got;
    while (XNotifyGetNext(listener, 0, id, parameter) != 0) {
      got.emplace_back(Load<u32>(id), Load<u32>(parameter));
    }
    return got;
  }
  // A profile with its fields set away from their defaults, except the avatar, which stays empty.
  // The name is exactly 15 bytes, the longest one allowed.
  static UserProfile Full() {
    UserProfile p;
    p.userId = 0x0009000000000BEEull;
    p.name = "Fifteen chars!!";
    p.pad = 2;
    p.signIn = k::SigninState::kSignedInToLive;
    p.privileges = {252, 254};
    p.settings = {{0x10040015, 3}, {0x10040026, 1}};
    p.titles[kTitle].achievements = {1, 50};
    // Only achievement 50 has a time; 1 is earned without one, which the file must be able to
    // express.
    p.titles[kTitle].unlockedAt = {{50, 1767225600}};
    p.titles[kTitle].settings[0x60040010] = {0xAB, 0xCD};
    return p;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
};

TEST_F(PlatformProfilesTest, WithoutAFileThePlayerIsSignedInLocallyOnPadZeroAndTheFileIsWritten) {
  PlatformLoadProfiles(kTitle);
  EXPECT_EQ(k::XamUserGetSigninState(0), static_cast<u32>(k::SigninState::kSignedInLocally));
  EXPECT_EQ(NameOf(0), "Player");
  for (u32 pad = 1; pad < k::kMaxLocalUsers; ++pad) {
    EXPECT_EQ(k::XamUserGetSigninState(pad), 0u) << pad;
  }
  tol::be<u64> xuid{};
  ASSERT_EQ(k::XamUserGetXUID(0, &xuid), 0u);
  const u64 id = xuid;
  // The default id 0009000000000001 has 9 in bits 48 to 51, so the first half holds, but bits 54
  // and 55 are 0, so the whole condition is false.
  EXPECT_FALSE(((id >> 48) & 0xF) == 9 && ((id >> 54) & 3) != 0) << "an id the online checks accept";
  ASSERT_TRUE(fs::exists(File()));
  std::string error;
  auto read = ParseProfiles(ScopedFileRoots::Read(File()), &error);
  ASSERT_TRUE(read.has_value()) << error;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].name, "Player");
}

TEST_F(PlatformProfilesTest, APlayersPictureIsThePngBesideTheFileNamedByTheUserId) {
  PlatformLoadProfiles(kTitle);
  const std::vector<tol::u8> pattern = k::LocalUserPictureTexels(0);
  ASSERT_EQ(pattern.size(), 64u * 64u * 4u);
  // A 64 x 64 picture of one colour.
  std::vector<tol::u8> png;
  std::vector<tol::u8> rgba(64 * 64 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0x10, rgba[i + 1] = 0x20, rgba[i + 2] = 0x30, rgba[i + 3] = 0xFF;
  }
  // The encoder hands its output to the callback, which appends it to png, so the image is built
  // in memory. The last argument is the row stride, 64 pixels of 4 bytes.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<tol::u8>*>(context);
        out->insert(out->end(), static_cast<tol::u8*>(data), static_cast<tol::u8*>(data) + size);
      },
      &png, 64, 64, 4, rgba.data(), 64 * 4);
  // The file name is the default player's id as 16 hex digits, since that is who the first load
  // signed in.
  ScopedFileRoots::Write(File().parent_path() / "0009000000000001.png", png);
  PlatformLoadProfiles(kTitle);
  const std::vector<tol::u8> picture = k::LocalUserPictureTexels(0);
  ASSERT_EQ(picture.size(), 64u * 64u * 4u);
  EXPECT_NE(picture, pattern);
  for (size_t i = 0; i < picture.size(); i += 4) {
    // The picture went in as R G B A and comes out with alpha first: 10 20 30 FF becomes FF 10 20
    // 30.
    ASSERT_EQ(picture[i], 0xFF) << i;  // A R G B
    ASSERT_EQ(picture[i + 1], 0x10) << i;
    ASSERT_EQ(picture[i + 3], 0x30) << i;
  }
}

TEST_F(PlatformProfilesTest, AProfileReadsBackAsWrittenAndSignsItsPadInWithItsSettings) {
  ASSERT_EQ(PlatformSetProfiles({Full()}), 0u);
  // Loading again after the save makes the checks below depend on what the file holds, not only on
  // the profiles just set.
  PlatformLoadProfiles(kTitle);
  const std::vector<UserProfile> loaded = PlatformProfiles();
  ASSERT_EQ(loaded.size(), 1u);
  const UserProfile& p = loaded[0];
  EXPECT_EQ(p.userId, Full().userId);
  EXPECT_EQ(p.name, Full().name);
  EXPECT_EQ(p.privileges, Full().privileges);
  EXPECT_EQ(p.settings, Full().settings);
  EXPECT_EQ(p.titles.at(kTitle).achievements, (std::set<u32>{1, 50}));
  EXPECT_EQ(p.titles.at(kTitle).unlockedAt, (std::map<u32, u64>{{50, 1767225600}})) << "1 earned at no known time";
  EXPECT_EQ(p.titles.at(kTitle).settings.at(0x60040010), (std::vector<tol::u8>{0xAB, 0xCD}));

  EXPECT_EQ(k::XamUserGetSigninState(0), 0u) << "the player is on pad 2 only";
  EXPECT_EQ(k::XamUserGetSigninState(2), static_cast<u32>(k::SigninState::kSignedInToLive));
  tol::be<u32> held{};
  ASSERT_EQ(k::XamUserCheckPrivilege(2, 254, &held), 0u);
  EXPECT_EQ(held, 1u);
  // One identifier from the profile's own settings and one from the title's binary settings, so a
  // single read has to draw on both tables.
  const u32 ids = image_.Words({0x10040015, 0x60040010});
  const u32 size = image_.Reserve(4, 4);
  // Room for an 8-byte header, two 40-byte records and 4 bytes for the binary value, 92 in all.
  const u32 buffer = image_.Reserve(8 + 80 + 4);
  Store<u32>(size, 8 + 80 + 4);
  ASSERT_EQ(OnlineReadProfileSettings(0, 2, 2, ids, tol::memory::Translate<tol::be<u32>>(size), buffer, 0), 0u);
  // The first record starts at +8 and has its value at +32, so the number 3 is read from +40. The
  // second record starts at +48 and has a pointer at +36, so it is read from +84; the byte after
  // the one it points to is the second of AB CD.
  EXPECT_EQ(Load<u32>(buffer + 8 + 32), 3u);
  EXPECT_EQ(Load<tol::u8>(Load<u32>(buffer + 8 + 40 + 36) + 1), 0xCDu);
}

TEST_F(PlatformProfilesTest, ADamagedFileIsReportedAndKeptUntilTheNextSaveMovesItAside) {
  const std::string good = FormatProfiles({Full()});
  // In order: a short user id, a 16-byte name, a name that is no string, pad 4, two players on one
  // pad, privilege 256, an unknown sign-in word, a number for a binary setting, five bytes for
  // setting 60040010, a digit that is not hex, a 2-byte avatar, a time for an achievement not
  // earned, a negative time, a malformed time entry, a profile that is no table array, and text
  // that is not TOML.
  const std::string damaged_files[] = {
      "[[profile]]\nuser_id = \"0009\"\nname = \"A\"\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"Sixteen chars!!!\"\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = 7\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\npad = 4\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\npad = 1\n"
      "[[profile]]\nuser_id = \"0009000000000002\"\nname = \"B\"\npad = 1\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\nprivileges = [256]\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\nsign_in = \"maybe\"\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\n[profile.settings]\n\"60040010\" = 1\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\n[profile.titles.\"4F520001\".settings]\n"
      "\"60040010\" = \"0102030405\"\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\n[profile.titles.\"4F520001\".settings]\n"
      "\"60040010\" = \"0g\"\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\navatar = \"0102\"\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\n[profile.titles.\"4F520001\"]\n"
      "achievements = [1]\nunlocked_at = { \"2\" = 5 }\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\n[profile.titles.\"4F520001\"]\n"
      "achievements = [1]\nunlocked_at = { \"1\" = -5 }\n",
      "[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\n[profile.titles.\"4F520001\"]\n"
      "achievements = [1]\nunlocked_at = { \"x1\" = \"soon\" }\n",
      "profile = 3\n",
      "this is not toml",
  };
  for (const std::string& text : damaged_files) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseProfiles(text, &error).has_value());
    EXPECT_FALSE(error.empty());
    // The text goes through the parser alone first and then through a load from disk, because the
    // load must also fall back to the default player and leave the file unchanged.
    ScopedFileRoots::Write(File(), text);
    PlatformLoadProfiles(kTitle);
    EXPECT_EQ(NameOf(0), "Player") << "the default player stands in";
    EXPECT_EQ(ScopedFileRoots::Read(File()), text) << "the damaged file is kept";
  }
  // The loop leaves its last text on disk, which is why the file moved aside is compared with the
  // last array element.
  ASSERT_EQ(PlatformSaveProfiles(), 0u);
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "profiles" / "profiles.toml.damaged"),
            damaged_files[std::size(damaged_files) - 1]);
  std::string error;
  EXPECT_TRUE(ParseProfiles(ScopedFileRoots::Read(File()), &error).has_value()) << error;
}

TEST_F(PlatformProfilesTest, TheSignInOverlaySignsTheConfiguredProfileInAndSaysSo) {
  UserProfile away = Full();
  // With pad -1 the profile is configured but signed in nowhere, which leaves the overlay
  // something to do.
  away.pad = -1;
  ASSERT_EQ(PlatformSetProfiles({away}), 0u);
  EXPECT_EQ(k::XamUserGetSigninState(2), 0u);
  // Created after the profiles are set and before the overlay is shown, so that the exact list
  // below covers the overlay's own notifications.
  const u32 listener = PlatformCreateNotificationListener(1);
  EXPECT_EQ(PlatformShowSigninUI(1, 0), 0u);
  // The sign-in is told between the two notifications with id 9, so the order matters as much as
  // the content.
  EXPECT_EQ(Drain(listener), (std::vector<std::pair<u32, u32>>{{9, 1}, {10, 1}, {9, 0}}));
  EXPECT_EQ(NameOf(0), Full().name) << "signed in on pad 0";
  PlatformCloseHandle(listener);
}

TEST_F(PlatformProfilesTest, TheKeyboardHandsBackTheDefaultTextWithinTheResultsRoom) {
  const u32 listener = PlatformCreateNotificationListener(1);
  const u32 text = image_.Reserve(16, 2);
  const char16_t typed[] = u"Racer";
  // Six units are stored: the five letters and the terminator. Store is used for each unit because
  // guest memory has its own byte order.
  for (u32 i = 0; i < 6; ++i) {
    Store<tol::u16>(text + 2 * i, typed[i]);
  }
  const u32 result = image_.Reserve(16, 2);
  // The filler makes a write beyond the result's room visible.
  tol::memory::Fill(result, 0xEE, 16);
  const u32 request = image_.Reserve(28, 8);
  // The room is 4 units, or 8 bytes: "Racer" becomes R, a, c and a terminator at +6, and the byte
  // at +8 must still be filler. The text arrives with the tick below, not with this call.
  ASSERT_EQ(PlatformShowKeyboardUI(0, 0, text, 0, 0, result, 4, request), kOnlineRequestPending);
  PlatformAdvanceRequests();
  EXPECT_EQ(Load<u32>(request), 0u);
  EXPECT_EQ(Load<tol::u16>(result), u'R');
  EXPECT_EQ(Load<tol::u16>(result + 4), u'c');
  EXPECT_EQ(Load<tol::u16>(result + 6), 0u) << "cut to three units and the terminator";
  EXPECT_EQ(Load<tol::u8>(result + 8), 0xEEu) << "nothing past the result's room";
  EXPECT_EQ(Drain(listener), (std::vector<std::pair<u32, u32>>{{9, 1}, {9, 0}}));
  // Without a result buffer the call fails at once, and the error also lands in the request block,
  // so code that polls the block does not wait for a request that never started.
  EXPECT_EQ(PlatformShowKeyboardUI(0, 0, text, 0, 0, 0, 4, request), kOnlineBadArguments);
  EXPECT_EQ(Load<u32>(request), kOnlineBadArguments);
  PlatformCloseHandle(listener);
}

}  // namespace

TEST_F(PlatformProfilesTest, APadsAvatarDescriptionIsTheProfilesAndAPadWithoutOneHasNone) {
  UserProfile with = Full();
  with.avatar.resize(kProfileAvatarBytes);
  // The step of 13 repeats only after 256 bytes, so neighbouring bytes differ and a shifted or cut
  // copy shows. Index 20, for example, gives 261, stored as 5.
  for (size_t i = 0; i < with.avatar.size(); ++i) with.avatar[i] = static_cast<tol::u8>(i * 13 + 1);
  UserProfile without = Full();
  without.userId = 0x0009000000000C0Dull;
  // The second profile needs a pad of its own, since the parser refuses two players on one pad.
  without.pad = 1;
  ASSERT_EQ(PlatformSetProfiles({with, without}), 0u);
  std::string error;
  const auto read = ParseProfiles(ScopedFileRoots::Read(File()), &error);
  ASSERT_TRUE(read.has_value()) << error;
  EXPECT_EQ(read->at(0).avatar, with.avatar) << "written and read back";
  EXPECT_TRUE(read->at(1).avatar.empty());

  const u32 buffer = image_.Reserve(kAvatarMetadataSize, 4);
  tol::memory::Fill(buffer, 0xEE, kAvatarMetadataSize);
  // Pad 1 has a player without an avatar and pad 0 has no player; both get the same answer, and
  // the buffer must keep its filler.
  EXPECT_EQ(AvatarGetLocalUserManifest(1, buffer), kAvatarNoManifest);
  EXPECT_EQ(AvatarGetLocalUserManifest(0, buffer), kAvatarNoManifest) << "no profile on the pad";
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer), 0xEE) << "left alone";
  EXPECT_EQ(AvatarGetLocalUserManifest(2, buffer), 0u);
  for (u32 i = 0; i < kAvatarMetadataSize; ++i) {
    // Bytes past the 1000 of the description must read 0. As the buffer was full of EE, that shows
    // they were written and not just skipped.
    const tol::u8 expected = i < kProfileAvatarBytes ? with.avatar[i] : 0;
    ASSERT_EQ(tol::memory::Load<tol::u8>(buffer + i), expected) << i;
  }
}
