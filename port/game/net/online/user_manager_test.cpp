/*
 * Exercises the user manager against simulated local users, which the tests sign in through the
 * kernel kit together with their profile settings and privileges. Construction reads the slots and
 * starts the first profile read, so users have to be in place before the manager is built. The
 * values of a read reach the settings in PumpNotifications, which then starts the read of the next
 * signed-in pad. Later changes of users or settings take effect once a notification is posted and
 * pumped. Queries that take just a pad find the manager through the process-wide pointer, which
 * the fixture sets and clears.
 */
#include "port/game/net/online/user_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/net/online/online_state.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
namespace ps = profile_setting;

// Make has to run after the users are set up and before a query such as GetDifficulty, which has
// no manager argument and depends on UserManagerInstance.
class UserManagerTest : public orv::testing::GuestTest {
 protected:
  // The manager as main makes it, in the process-wide pointer.
  UserManager& Make() {
    // Guest memory, because the process-wide pointer holds a guest address. A further Make in the
    // same test reserves a new block and moves the pointer to it, which gives table rows a manager
    // without the state of the row before.
    const u32 memory = image_.Reserve(kUserManagerSize);
    *UserManagerInstance() = UserManager::Construct(memory);
    return *Translate<UserManager>(memory);
  }
  // The pointer names memory of this test's image, so it is cleared before the base tears down and
  // no later test starts with a stale manager.
  void TearDown() override {
    *UserManagerInstance() = 0;
    GuestTest::TearDown();
  }
  orv::testing::ImageBuilder image_;
};

// With four empty slots there is no first user to read, so construction leaves no read pending and
// holds no buffer. The difficulty still answers the default of 2, not 0, because the reset sets it
// without a profile.
TEST_F(UserManagerTest, WithNobodySignedInNothingIsRead) {
  UserManager& m = Make();
  for (u32 pad = 0; pad < 4; ++pad) {
    EXPECT_EQ(m.signinState[pad].value(), 0u);
    EXPECT_EQ(m.userId[pad].value(), 0u);
    EXPECT_EQ(m.name[pad][0], 0);
    EXPECT_EQ(UserManager::GetDifficulty(static_cast<u8>(pad)), kDefaultDifficulty);
  }
  EXPECT_EQ(m.readPending, 0u);
  EXPECT_EQ(m.readBuffer.value(), 0u);
  EXPECT_EQ(UserManager::CountSignedInUsers(), 0u);
  UserManager::PumpNotifications();
  EXPECT_EQ(m.readPending, 0u);
}

// Reads run one at a time in pad order. Make starts pad 1's read, the first pump stores it and
// starts pad 3's, and the second pump stores that and finds nobody after pad 3.
TEST_F(UserManagerTest, TheProfilesOfSignedInPadsAreReadInTurn) {
  k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x0009000000000002ull, "Second");
  k::SetLocalUser(3, k::SigninState::kSignedInToLive, 0x0009000000000004ull, "Fourth");
  // Wider than the u8 region field: 0x1205 has to arrive as 0x05.
  k::SetLocalUserSetting(1, ps::kRegion, 0x1205);
  k::SetLocalUserSetting(1, ps::kTransmission, 1);
  k::SetLocalUserSetting(1, ps::kAcceleratorControl, 3);
  k::SetLocalUserSetting(3, ps::kRegion, 7);
  k::SetLocalUserSetting(3, ps::kAchievementsEarned, 12);
  k::SetLocalUserSetting(3, ps::kCameraLocation, 2);
  UserManager& m = Make();
  EXPECT_EQ(UserManager::CountSignedInUsers(), 2u);
  EXPECT_EQ(m.readUser, 1u);
  EXPECT_EQ(UserManager::IsUserReady(1), 0u) << "a read runs";
  EXPECT_EQ(UserManager::IsProfileReadPending(), 1u);
  EXPECT_EQ(m.region[1], 0u) << "nothing is taken before the pump";

  UserManager::PumpNotifications();
  EXPECT_EQ(m.region[1], 0x05u) << "the low byte";
  EXPECT_EQ(m.transmission[1], 1u);
  EXPECT_EQ(m.acceleratorControl[1], 3u);
  EXPECT_EQ(m.region[3], 0u) << "pad 3's read only starts now";
  EXPECT_EQ(m.readUser, 3u);
  EXPECT_EQ(m.readPending, 1u);

  UserManager::PumpNotifications();
  EXPECT_EQ(m.region[3], 7u);
  EXPECT_EQ(m.achievementsEarned[3], 12u);
  EXPECT_EQ(m.cameraLocation[3], 2u);
  EXPECT_EQ(m.readPending, 0u) << "no signed-in pad follows";
  EXPECT_EQ(m.readBuffer.value(), 0u);
  // Readiness needs a signed-in slot and no read in progress. Pad 1 answered 0 above while its own
  // read ran, pad 3 answers 1 now that the last read is taken, and pad 0 stays at 0 without a
  // user.
  EXPECT_EQ(UserManager::IsUserReady(3), 1u);
  EXPECT_EQ(UserManager::GetRegion(3), 7u);
  EXPECT_EQ(UserManager::IsUserReady(0), 0u) << "nobody on pad 0";
}

// A profile read takes two platform calls: one that asks how large the reply will be, then one
// that fills the buffer. The first names pad 0 even when nobody is signed in there, while the
// second must name the signed-in pad, so pad 2 logs "0" and then "2".
TEST_F(UserManagerTest, TheSizeQueryNamesPadZeroAndTheReadTheSignedInPad) {
  for (const u32 pad : {1u, 2u, 3u}) {
    SCOPED_TRACE(pad);
    // Users outlive a round of this loop. Without the clearing, pad 1 would still be signed in
    // when pad 2 has its turn and would be read first.
    k::ClearLocalUsers();
    k::SetLocalUser(pad, k::SigninState::kSignedInLocally, 0x0009000000000010ull + pad, "Only");
    k::SetLocalUserSetting(pad, ps::kRegion, 9);
    // Opened before Make, since construction itself makes both calls.
    tol::system::ScopedCallLog log;
    UserManager& m = Make();
    std::vector<std::string> reads;
    for (const std::string& call : log.calls()) {
      if (call.starts_with("XamUserReadProfileSettings")) reads.push_back(call);
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"XamUserReadProfileSettings 0",
                                               fmt::format("XamUserReadProfileSettings {}", pad)}))
        << "the size query, then the read";
    UserManager::PumpNotifications();
    EXPECT_EQ(m.region[pad], 9u) << "the read filled the signed-in pad's settings";
  }
}

// Each row gives a profile value, the difficulty expected after the pump and whether that counts
// as a change. The acknowledged difficulty starts at 2 and the pump leaves it alone, so value 0
// maps to 0 and is a change, while value 2 maps to 2 and is none. A value outside the three-entry
// map is logged and leaves the default in place.
TEST_F(UserManagerTest, TheDifficultyGoesThroughTheMapUntilAcknowledged) {
  struct Row {
    const char* what;
    bool has_value;
    u32 value;
    u8 difficulty;
    u32 changed;
  };
  for (const Row& r :
       {Row{"no value in the profile", false, 0, kDefaultDifficulty, 0}, Row{"value 0", true, 0, kDifficultyMap[0], 1},
        Row{"value 1", true, 1, kDifficultyMap[1], 1}, Row{"value 2, as it was", true, 2, kDifficultyMap[2], 0},
        Row{"beyond the map: unchanged", true, 0x40000000, kDefaultDifficulty, 0}}) {
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
    if (r.has_value) {
      k::SetLocalUserSetting(0, ps::kDifficulty, r.value);
    }
    UserManager& m = Make();
    // The message about the map is written when the reply is stored, so the capture has to cover
    // the pump but not the construction.
    orv::testing::ScopedLogCapture log;
    UserManager::PumpNotifications();
    EXPECT_EQ(UserManager::GetDifficulty(0), r.difficulty) << r.what;
    EXPECT_EQ(m.acknowledgedDifficulty[0], kDefaultDifficulty) << r.what;
    EXPECT_EQ(UserManager::HasDifficultyChanged(0), r.changed) << r.what;
    // The map holds bytes, so its sizeof is also its number of entries, 3. The row without a value
    // carries 0 here and therefore expects no message.
    EXPECT_EQ(log.Contains("beyond the difficulty map"), r.value >= sizeof(kDifficultyMap)) << r.what;
    // Acknowledging copies the current difficulty over the acknowledged one. For value 1 the pair
    // goes from 1 against 2 to 1 against 1, and the change is no longer reported.
    UserManager::AcknowledgeDifficulty(0);
    EXPECT_EQ(UserManager::HasDifficultyChanged(0), 0u) << r.what;
    EXPECT_EQ(m.acknowledgedDifficulty[0], r.difficulty) << r.what;
  }
}

// The reply as the platform would have laid it in the buffer: a count, a
// record pointer, then 40-byte records {source, identifier +16, value +32}.
TEST_F(UserManagerTest, TheResultWalkStaysInsideTheBuffer) {
  // One reply record in short form; a source of 0 marks a setting without a value.
  struct Rec {
    u32 source, id, value;
  };
  // The region and brake fields are what pad 0 must hold after the pump; 0 is the reset value that
  // remains when no record was accepted.
  struct Row {
    const char* what;
    u32 count;
    s32 records_offset;  // from the buffer's start
    std::vector<Rec> recs;
    u8 region, brake;
  };
  // The count of 0x7FFFFFFF comes with a single written record. The walk must store its region 5,
  // pass over the zeroed records behind it and stop at the buffer's end. In the last two rows the
  // record pointer itself lies outside the buffer, so nothing may be taken.
  const Row rows[] = {
      {"two records", 2, 8, {{1, ps::kRegion, 3}, {1, ps::kBrakeControl, 4}}, 3, 4},
      {"a record with no value", 2, 8, {{0, ps::kRegion, 3}, {1, ps::kBrakeControl, 4}}, 0, 4},
      {"an unknown identifier", 1, 8, {{1, 0x10040099, 3}}, 0, 0},
      {"a count past the buffer", 0x7FFFFFFF, 8, {{1, ps::kRegion, 5}}, 5, 0},
      {"records before the buffer", 1, -64, {}, 0, 0},
      {"records at the buffer's end", 1, 0x7FFFFFF0, {}, 0, 0},
  };
  for (const Row& r : rows) {
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
    UserManager& m = Make();
    // Both are noted now because the pump gives the buffer back and sets readBuffer to 0. The
    // reply that construction's read left there is rewritten below, before the pump walks it.
    const u32 buffer = m.readBuffer;
    const u32 size = m.readSize;
    ASSERT_NE(buffer, 0u);
    // Room for the 8-byte header and two records, 88 bytes, the longest reply a row writes.
    ASSERT_GE(size, 8u + 40u * 2);
    // An unwritten record then reads as source 0, no value, so a count that is too high cannot
    // pick up remains of the platform's own reply.
    tol::memory::Fill(buffer, 0, size);
    Store<u32>(buffer, r.count);
    // The signed offset is added modulo 2^32, so -64 yields an address 64 bytes below the buffer.
    Store<u32>(buffer + 4, buffer + static_cast<u32>(r.records_offset));
    // Records are written straight behind the header, wherever the record pointer aims. Record i
    // ends at 8 + 40 * (i + 1), and the check keeps the test's own stores inside the buffer.
    for (size_t i = 0; i < r.recs.size() && 8 + 40 * (i + 1) <= size; ++i) {
      const u32 at = buffer + 8 + 40 * static_cast<u32>(i);
      Store<u32>(at, r.recs[i].source);
      Store<u32>(at + 16, r.recs[i].id);
      Store<u32>(at + 32, r.recs[i].value);
    }
    UserManager::PumpNotifications();
    EXPECT_EQ(m.region[0], r.region) << r.what;
    EXPECT_EQ(m.brakeControl[0], r.brake) << r.what;
    EXPECT_EQ(m.readPending, 0u) << r.what;
    EXPECT_EQ(m.readBuffer.value(), 0u) << r.what << ": the buffer is given back";
  }
}

// Without memory for the reply the read is given up, but construction still succeeds and the user
// counts as ready. A plain pump does not try again; a sign-in change does.
TEST_F(UserManagerTest, NoBufferForTheReplyStartsNoRead) {
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
  k::SetLocalUserSetting(0, ps::kRegion, 8);
  UserManager* m = nullptr;
  {
    // The refusal ends with this scope, so the buffer request after the posted change can succeed.
    // The pointer is declared outside because the manager is still needed then.
    allocation_failure_testing::ScopedRequestFailure refuse(0, AllocatorKind::kA);
    m = &Make();
    // Shows that a request really was refused; otherwise the checks below could pass or fail for
    // another reason.
    EXPECT_TRUE(allocation_failure_testing::Refused());
  }
  EXPECT_EQ(m->readPending, 0u);
  EXPECT_EQ(m->readBuffer.value(), 0u);
  EXPECT_EQ(UserManager::IsUserReady(0), 1u) << "nothing to wait for";
  UserManager::PumpNotifications();
  EXPECT_EQ(m->region[0], 0u);
  PlatformPostNotification(user_notification::kSigninChanged, 1);
  // One pump is enough here: it drains the change, starts the read and takes the result, because
  // the kit completes a read within its start.
  UserManager::PumpNotifications();
  EXPECT_EQ(m->region[0], 8u) << "the next change reads again";
}

// The slot changes its user while its sign-in state stays 1, so a refresh that compared states
// alone would miss the new name and identifier.
TEST_F(UserManagerTest, AnotherUserOnTheSameSlotBringsTheirNameTerminated) {
  // Sixteen characters, one more than the record can hold beside its terminating zero.
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "A rather long nm");
  UserManager& m = Make();
  EXPECT_EQ(std::strlen(m.name[0]), kUserNameSize - 1) << "cut to 15 bytes and a zero";
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000005ull, "Bo");
  PlatformPostNotification(user_notification::kSigninChanged, 1);
  UserManager::PumpNotifications();
  EXPECT_EQ(m.signinState[0].value(), 1u) << "the same sign-in state";
  EXPECT_STREQ(Translate<char>(UserManager::GetUserRecord(0)), "Bo");
  // The string comparison above stops at the zero in byte 2. Without clearing, bytes 3 to 14 would
  // still hold the middle of the old name.
  for (u32 i = 2; i < kUserNameSize; ++i) {
    EXPECT_EQ(m.name[0][i], 0) << "the old name's tail is cleared, byte " << i;
  }
  EXPECT_EQ(UserManager::GetUserXuid(0), 0x0009000000000005ull);
}

// Pad 4 is the first past the arrays and 0xFF the largest a u8 can carry. Pad 0 is signed in
// online, so an index wrapped to two bits (4 & 3 = 0) would show up as a wrong hit.
TEST_F(UserManagerTest, PadsOfFourOrMoreAnswerNone) {
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x0009000000000001ull, "First");
  UserManager& m = Make();
  for (u8 pad : {u8{4}, u8{7}, u8{0xFF}}) {
    EXPECT_EQ(UserManager::GetUserRecord(pad), 0u) << int{pad};
    EXPECT_EQ(UserManager::GetUserXuid(pad), ~u64{0}) << int{pad};
    EXPECT_EQ(UserManager::GetDifficulty(pad), kDefaultDifficulty) << int{pad};
    EXPECT_EQ(UserManager::HasDifficultyChanged(pad), 0u) << int{pad};
    EXPECT_EQ(UserManager::IsUserReady(pad), 0u) << int{pad};
    EXPECT_EQ(UserManager::IsSlotSignedIn(m.address(), pad), 0u) << int{pad};
    EXPECT_EQ(UserManager::IsSlotOnline(m.address(), pad), 0u) << int{pad};
    // This call stores and has no answer to compare. By the layout, an unchecked pad 4 would write
    // to 0x94 + 4 = 0x98, which is readUser.
    UserManager::AcknowledgeDifficulty(pad);
  }
  EXPECT_EQ(UserManager::IsSlotSignedIn(m.address(), 0), 1u);
  EXPECT_EQ(UserManager::IsSlotOnline(m.address(), 0), 1u);
  // The record is the name inside the manager, not a copy: for slot 0 the manager's address plus
  // 0x38.
  EXPECT_EQ(UserManager::GetUserRecord(0), m.address() + offsetof(UserManager, name));
}

// A sign-in change abandons the read in progress and begins again with the first signed-in pad.
// The second pump refreshes the slots, reads pad 0, stores its region 4 and starts pad 1 once
// more, which is why readUser ends at 1 with a read pending.
TEST_F(UserManagerTest, ASignInChangeDuringAReadStartsOverAtPadZero) {
  k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x0009000000000002ull, "Second");
  k::SetLocalUserSetting(1, ps::kRegion, 9);
  UserManager& m = Make();
  // The sign-in change also sets usersChanged on the sign-in task. The task lies in this test's
  // image, so the online state lets go of it at the end.
  GetOnlineState().signinTask = image_.Reserve(sizeof(SignInTask));
  SignInTask::Init(GetOnlineState().signinTask);
  // The platform is still filling the buffer.
  m.readRequest[0] = kOnlineRequestPending;
  UserManager::PumpNotifications();
  EXPECT_EQ(m.readPending, 1u) << "a running read is left to run";
  EXPECT_EQ(m.region[1], 0u);

  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
  k::SetLocalUserSetting(0, ps::kRegion, 4);
  PlatformPostNotification(user_notification::kSigninChanged, 3);
  UserManager::PumpNotifications();
  EXPECT_STREQ(m.name[0], "First");
  EXPECT_EQ(m.region[0], 4u) << "pad 0 read, in the same pump";
  EXPECT_EQ(m.readUser, 1u) << "then pad 1 again";
  EXPECT_EQ(m.readPending, 1u);
  EXPECT_NE(m.readBuffer.value(), 0u);
  EXPECT_EQ(SignInTask::At(GetOnlineState().signinTask).usersChanged, 1u);
  GetOnlineState().signinTask = 0;
}

// The user stays signed in while a setting changes. The manager keeps the value it has read, 1,
// through an unrelated notification and fetches the 2 once the settings notification arrives.
TEST_F(UserManagerTest, AProfileSettingsChangeIsReadAgain) {
  k::SetLocalUser(2, k::SigninState::kSignedInLocally, 0x0009000000000003ull, "Third");
  k::SetLocalUserSetting(2, ps::kBrakeControl, 1);
  UserManager& m = Make();
  UserManager::PumpNotifications();
  EXPECT_EQ(m.brakeControl[2], 1u);
  k::SetLocalUserSetting(2, ps::kBrakeControl, 2);
  PlatformPostNotification(kNotifySystemUi, 1);
  UserManager::PumpNotifications();
  EXPECT_EQ(m.brakeControl[2], 1u) << "other notifications are dropped";
  PlatformPostNotification(user_notification::kProfileSettingsChanged, 0);
  UserManager::PumpNotifications();
  EXPECT_EQ(m.brakeControl[2], 2u) << "the kit's read finishes within its start, taken in the same pump";
  EXPECT_EQ(m.readPending, 0u);
}

// A right needs an online sign-in as well as a privilege. Either 252 or 251 is enough to
// communicate and 247 gives user content; the last row grants all three to a user signed in
// locally and still expects neither right.
TEST_F(UserManagerTest, RightsNeedAnOnlineUserAndThePrivilege) {
  struct Row {
    const char* what;
    k::SigninState state;
    std::vector<u32> privileges;
    u32 communicate, content;
  };
  const Row rows[] = {
      {"both communication privileges", k::SigninState::kSignedInToLive, {252, 251}, 1, 0},
      {"friends only", k::SigninState::kSignedInToLive, {251}, 1, 0},
      {"user content only", k::SigninState::kSignedInToLive, {247}, 0, 1},
      {"no privileges", k::SigninState::kSignedInToLive, {}, 0, 0},
      {"signed in locally", k::SigninState::kSignedInLocally, {252, 251, 247}, 0, 0},
  };
  for (const Row& r : rows) {
    k::ClearLocalUsers();
    k::SetLocalUser(1, r.state, 0x0009000000000002ull, "Second");
    // The three privileges are denied first and the row's own granted afterwards, so the result
    // does not depend on what a new user starts with.
    for (u32 p : {247u, 251u, 252u}) {
      k::SetLocalUserPrivilege(1, p, false);
    }
    for (u32 p : r.privileges) {
      k::SetLocalUserPrivilege(1, p, true);
    }
    // No notification is posted for the new user, so a new manager is built to pick up the row's
    // sign-in state.
    Make();
    EXPECT_EQ(UserManager::CanCommunicate(1), r.communicate) << r.what;
    EXPECT_EQ(UserManager::CanUseUserContent(1), r.content) << r.what;
  }
}

TEST_F(UserManagerTest, ConstructionReadsTheSlotsAndResetsTheSettings) {
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
  tol::kernel::SetLocalUser(2, tol::kernel::SigninState::kSignedInToLive, 0x0009000000000003ull, "Third");
  u32 memory = image_.Reserve(kUserManagerSize);
  // Construct must not rely on zeroed memory: a field it left alone would show up as 0xAB bytes
  // instead of 0 or the default.
  tol::memory::Fill(memory, 0xAB, kUserManagerSize);
  // The process-wide pointer is not set here, so construction has to work from the address it is
  // given.
  auto* users = Translate<UserManager>(UserManager::Construct(memory));
  EXPECT_EQ(users->address(), memory);
  const u32 states[4] = {1, 0, 2, 0};
  for (u32 pad = 0; pad < 4; ++pad) {
    EXPECT_EQ(users->signinState[pad].value(), states[pad]) << pad;
    EXPECT_EQ(users->SlotFilled(pad), states[pad] != 0) << pad;
    EXPECT_EQ(users->difficulty[pad], kDefaultDifficulty) << pad;
    EXPECT_EQ(users->region[pad], 0u) << pad;
  }
  EXPECT_FALSE(users->SlotFilled(4));
  EXPECT_STREQ(users->name[2], "Third");
  EXPECT_EQ(users->name[1][0], 0) << "an empty slot has an empty name";
  EXPECT_EQ(users->userId[2].value(), 0x0009000000000003ull);
  EXPECT_EQ(users->userId[3].value(), 0u);
  EXPECT_EQ(users->readUser, 0u) << "the first signed-in user's profile is read first";
  EXPECT_EQ(users->readPending, 1u);
  EXPECT_NE(users->readBuffer.value(), 0u);
  EXPECT_NE(users->listener.value(), 0u);
}

// Shifted down by 48 bits, 0x0049 has 9 in its low four bits and 1 in bits 54 and 55, 0x0089 has 9
// and 2, and 0x0009 has 9 and 0, so the first two are guests' identifiers. Pad 0 carries one of
// them but is signed in locally, which shows that the identifier alone is not enough.
TEST_F(UserManagerTest, OnlineGuestIsAnOnlineSlotUnderAGuestsIdentifier) {
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, 0x0049000000000001ull, "Local");
  tol::kernel::SetLocalUser(1, tol::kernel::SigninState::kSignedInToLive, 0x0009000000000002ull, "Online");
  tol::kernel::SetLocalUser(2, tol::kernel::SigninState::kSignedInToLive, 0x0049000000000003ull, "Guest");
  tol::kernel::SetLocalUser(3, tol::kernel::SigninState::kSignedInToLive, 0x0089000000000004ull, "Guest two");
  const u32 memory = image_.Reserve(kUserManagerSize);
  *UserManagerInstance() = UserManager::Construct(memory);
  struct Case {
    u8 pad;
    u32 guest;
    const char* what;
  };
  for (const Case& c : {Case{0, 0, "signed in locally, whatever the identifier"}, Case{1, 0, "an ordinary online user"},
                        Case{2, 1, "online, bit 54"}, Case{3, 1, "online, bit 55"}, Case{4, 0, "no such slot"},
                        Case{0xFF, 0, "no such slot"}}) {
    EXPECT_EQ(UserManager::IsOnlineGuest(c.pad), c.guest) << c.what;
  }
  // Bit 54 is set but bits 48 to 51 are 0, the half of the rule that the four users above do not
  // vary.
  EXPECT_FALSE(IsRefusedUserId(0x0040000000000000ull)) << "bits 48 to 51 must be 9";
  *UserManagerInstance() = 0;
  // Pad 2 answered 1 above; without the pointer there is no slot to look at.
  EXPECT_EQ(UserManager::IsOnlineGuest(2), 0u) << "no manager";
}

}  // namespace
