// The online-services singleton: construction publishes it, the buffers
// are made (a failed second record leaves +80 at 0 and the base buffers
// still come), destruction clears the game's word and releases; and the
// two local-player checks.
#include "port/game/net/services/game_online_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/online_service_set.h"
#include "port/game/net/services/online_stats.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

// Supplies a constructed services object from allocator A, the allocator that DeletingDestructor
// frees to, and an image builder for plain guest records.
class GameOnlineServicesTest : public orv::testing::GuestTest {
 protected:
  u32 Constructed() {
    const u32 memory = AllocatorA().Allocate(sizeof(GameOnlineServices), 0);
    // The 0xA5 fill makes a field that construction forgets to set visible as nonzero.
    std::memset(Translate<void>(memory), 0xA5, sizeof(GameOnlineServices));
    // Calling by guest address also checks that the function is registered there.
    EXPECT_EQ(GuestCall<u32>(0x824D4538, memory), memory);
    return memory;
  }
  static GameOnlineServices& S(u32 s) { return *Translate<GameOnlineServices>(s); }
  orv::testing::ImageBuilder image_;
};

TEST_F(GameOnlineServicesTest, ConstructionPublishesTheObjectWithItsStartFields) {
  const u32 s = Constructed();
  EXPECT_EQ(GameOnlineServicesInstance().value(), s);
  EXPECT_EQ(S(s).base.classTable.value(), GameOnlineServices::kClassTableAddress);
  // Covers the eight words from +4 to +32 that the base construction clears.
  for (u32 offset = 4; offset <= 32; offset += 4) {
    EXPECT_EQ(Load<u32>(s + offset), 0u) << "+" << offset;
  }
  EXPECT_EQ(S(s).active, 1u);
  EXPECT_EQ(S(s).requestBlock.value(), 0u);
  EXPECT_EQ(S(s).requestByte, 0u);
}

TEST_F(GameOnlineServicesTest, BuffersAreMadeAndDestructionReleasesThemAfterClearingTheWord) {
  const u32 s = Constructed();
  GuestCall<void>(0x824D4468, s);
  // The three addresses are kept now because destruction zeroes the words that hold them, and the
  // heap is asked about the blocks afterwards.
  const u32 second = S(s).requestBlock;
  const u32 statistics = S(s).base.statsRead;
  const u32 first = S(s).base.rankedRead;
  // These stop the test at once, since the loads below go through the second record's address.
  ASSERT_NE(second, 0u);
  ASSERT_NE(statistics, 0u);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Load<u32>(second), 0u);
  // Only the in-flight bit is checked, as the other bits of that byte are not set by
  // CreateBuffers.
  EXPECT_EQ(Load<u8>(second + 20) & 0x08, 0);
  EXPECT_EQ(Load<u8>(second + 28), 0u);
  EXPECT_EQ(Load<u16>(second + 30), 0u);
  // Seven words are the 28 bytes cleared for the platform request, the last one at 8952.
  for (u32 w = 0; w < 7; ++w) {
    EXPECT_EQ(Load<u32>(second + 8928 + w * 4), 0u) << "request word " << w;
  }

  GuestCall<void>(0x824D4518, s);
  EXPECT_EQ(GameOnlineServicesInstance().value(), 0u);
  // Destruction leaves the base class's table in the object, not the derived one.
  EXPECT_EQ(S(s).base.classTable.value(), OnlineServiceSet::kClassTable);
  EXPECT_EQ(S(s).base.statsRead.value(), 0u);
  EXPECT_EQ(S(s).base.rankedRead.value(), 0u);
  EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(statistics));
  EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(first));
}

TEST_F(GameOnlineServicesTest, AFailedSecondRecordLeavesItsWordAtZeroAndTheBaseBuffersStillCome) {
  const u32 s = Constructed();
  {
    // Request 0 is the first one made to allocator A in this scope. CreateBuffers asks for the
    // second record before the base buffers, so the refusal falls on that record alone.
    allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kA);
    GameOnlineServices::CreateBuffers(s);
    // Proves that the refusal really took place; without it the zero below could have another
    // cause.
    EXPECT_TRUE(allocation_failure_testing::Refused());
  }
  EXPECT_EQ(S(s).requestBlock.value(), 0u);
  EXPECT_NE(S(s).base.statsRead.value(), 0u);
  EXPECT_NE(S(s).base.rankedRead.value(), 0u);
  const u32 statistics = S(s).base.statsRead;
  // Flags of 0 destroy the object without freeing its memory.
  GameOnlineServices::DeletingDestructor(s, 0);
  EXPECT_EQ(GameOnlineServicesInstance().value(), 0u);
  EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(statistics));
}

// Runs Release on three starting states and then once more on the emptied object.
TEST_F(GameOnlineServicesTest, ReleaseCancelsAnInFlightRecordBeforeFreeingItAndThenReleasesTheSet) {
  const struct {
    const char* name;
    bool record;
    bool inFlight;
  } cases[] = {
      {"no second record", false, false},
      {"a record at rest is freed without a cancellation", true, false},
      {"a record in flight is cancelled, then freed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 s = Constructed();
    GameOnlineServices::CreateBuffers(s);
    // Builds the state without a record by freeing the one just made and zeroing its word, so that
    // Release does not free it again.
    if (!c.record) {
      AllocatorA().Free(S(s).requestBlock);
      S(s).requestBlock = 0;
    }
    const u32 record = S(s).requestBlock;
    const u32 statistics = S(s).base.statsRead;
    // Without a record this is only the number 8928; it is used as an address in the in-flight
    // case alone.
    const u32 request = record + GameOnlineServices::kRequestRecordRequest;
    if (c.inFlight) {
      // A request that never finishes on its own.
      ASSERT_EQ(PlatformStartRequest({.kind = "test.never", .block = request, .outcome = RequestOutcome::Never()}),
                kOnlineRequestPending);
      // Release looks at this bit and not at the platform's own state, so the test sets it by hand
      // to match the request started above.
      Store<u8>(record + 20, Load<u8>(record + 20) | 0x08);
    }
    // The log starts after the setup, so it holds only what Release does.
    tol::system::ScopedCallLog log;
    GuestCall<void>(0x824D43F8, s);
    EXPECT_EQ(log.Only({"PlatformCancelOverlapped"}).size(), c.inFlight ? 1u : 0u);
    // In the in-flight case the request can end only by being cancelled, so a count of 0 shows
    // that the cancellation took effect.
    EXPECT_EQ(PlatformRunningRequestCount(), 0u);
    if (c.inFlight) {
      EXPECT_EQ(Load<u32>(request + request_block::kStatus), kOnlineRequestCancelled);
    }
    if (c.record) {
      EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(record));
    }
    EXPECT_EQ(S(s).requestBlock.value(), 0u);
    EXPECT_EQ(S(s).base.statsRead.value(), 0u);
    EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(statistics));
    // The object, its table and the game's word stay.
    EXPECT_EQ(S(s).base.classTable.value(), GameOnlineServices::kClassTableAddress);
    EXPECT_EQ(GameOnlineServicesInstance().value(), s);

    // A second release has nothing left to free.
    HeapStatistics before{};
    // The used block count is compared across the call, since a repeated release must leave the
    // heap as it was.
    AllocatorA().GetStatistics(&before);
    log.Clear();
    GameOnlineServices::Release(s);
    HeapStatistics after{};
    AllocatorA().GetStatistics(&after);
    EXPECT_EQ(after.usedBlocks.value(), before.usedBlocks.value());
    EXPECT_TRUE(log.Only({"PlatformCancelOverlapped"}).empty());
  }
}

// The first three rows show that bit 6, bit 7 or both will do. Then 0x09 lacks a top bit, 0x4A has
// the nibble 10, and the last row puts the 9 in the first byte, which must not count.
TEST_F(GameOnlineServicesTest, AFlaggedUserIdHasNineInTheLowNibbleAndATopBitOfItsSecondByte) {
  const struct {
    u8 first;
    u8 second;
    u32 answer;
  } rows[] = {{0x00, 0x49, 1}, {0xFF, 0x89, 1}, {0x00, 0xC9, 1}, {0x00, 0x09, 0}, {0x00, 0x4A, 0}, {0x09, 0x00, 0}};
  for (const auto& row : rows) {
    const u32 record = image_.Reserve(16);
    Store<u8>(record + 8, row.first);
    Store<u8>(record + 9, row.second);
    EXPECT_EQ(GuestCall<u32>(0x824D4588, record), row.answer) << std::hex << int{row.first} << " " << int{row.second};
  }
}

TEST_F(GameOnlineServicesTest, EveryLocalPlayerMustBeOnlineWithThePrivilegeAndTheFirstRefusalEndsTheAsking) {
  const u32 manager = image_.Reserve(sizeof(UserManager));
  UserManagerInstance().get() = manager;
  auto& m = *Translate<UserManager>(manager);
  // Builds a player list by hand: the count in byte 0, then entries of 40 bytes from +8, each
  // starting with its pad number.
  auto list = [&](std::vector<u8> pads) {
    const u32 l = image_.Reserve(8 + 40 * 4);
    Store<u8>(l, static_cast<u8>(pads.size()));
    for (size_t i = 0; i < pads.size(); ++i) {
      Store<u8>(l + 8 + static_cast<u32>(i) * 40, pads[i]);
    }
    return l;
  };
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x42, "Ann");
  k::SetLocalUser(1, k::SigninState::kSignedInToLive, 0x43, "Bo");
  // Only user 1 gets the privilege at first, so a list that starts with user 0 is refused at its
  // first entry.
  k::SetLocalUserPrivilege(1, kOnlinePlayPrivilege, true);
  // The manager's sign-in states are set apart from the platform's users, because the check
  // depends on both.
  m.signinState[0] = 2;
  m.signinState[1] = 2;
  m.signinState[2] = 1;

  tol::system::ScopedCallLog log;
  EXPECT_EQ(GuestCall<u32>(0x824D46A8, list({})), 1u) << "an empty list";
  EXPECT_TRUE(log.Only({"XamUserCheckPrivilege"}).empty()) << "the platform is not asked";
  EXPECT_EQ(PlayerListAllHavePrivilege(list({0, 1})), 0u);
  // The empty list logged nothing, so this single call belongs to user 0, and user 1 was not
  // reached.
  EXPECT_EQ(log.Only({"XamUserCheckPrivilege"}).size(), 1u) << "the later user is never asked";
  EXPECT_EQ(PlayerListAllHavePrivilege(list({1})), 1u);
  EXPECT_EQ(PlayerListAllHavePrivilege(list({1, 2})), 0u) << "pad 2 is signed in locally only";
  EXPECT_EQ(PlayerListAllHavePrivilege(list({1, 7})), 0u) << "a pad past the four has no user";
  k::SetLocalUserPrivilege(0, kOnlinePlayPrivilege, true);
  // The same list that was refused above passes once user 0 has the privilege too.
  EXPECT_EQ(PlayerListAllHavePrivilege(list({0, 1})), 1u);
  const u32 overfull = list({0, 1, 0, 1});
  // The count claims 200 entries, and pad 7 stands where a fifth would start. Pad 7 refused a list
  // above, so the answer 1 shows that reading stops after four.
  Store<u8>(overfull, 200);
  Store<u8>(overfull + 8 + 4 * 40, 7);  // what lies past the fourth entry
  EXPECT_EQ(PlayerListAllHavePrivilege(overfull), 1u) << "a count past four reads the four entries only";
}

// Compares each forwarding entry with a direct call of its target, then checks the bytes that a
// view read sets.
TEST_F(GameOnlineServicesTest, TheForwardingEntriesAnswerAsTheirTargetsAndTheViewReadSetsItsTwoBytes) {
  const u32 s = Constructed();
  GuestCall<void>(0x824D4468, s);
  StatsRead& stats = *Translate<StatsRead>(S(s).base.statsRead);
  RankedRead& ranked = *Translate<RankedRead>(S(s).base.rankedRead);
  // The two readers get different states, so that polling the wrong kind gives a different answer.
  stats.state = StatsRead::kFailed;
  ranked.state = 2;
  namespace slot = online_services_slot;
  // Through the class table and the entries' own addresses, with the
  // leading argument and the poll's word set so a slip would show.
  struct Case {
    const char* what;
    s32 entry, target;
  };
  const Case cases[] = {
      {"A, statistics kind", GuestVirtualCall<s32>(s, slot::kThreeArgumentsB, 0xDEADu, 0xBEEFu, 0u),
       OnlineServiceSet::PollViews(s, 0)},
      {"A, ranked kind", GuestCall<s32>(orv::addr::kNetSessionHandlerAEntry, s, 0xDEADu, 0xBEEFu, 2u),
       OnlineServiceSet::PollViews(s, 2)},
      {"C, a refused code", GuestCall<s32>(orv::addr::kNetSessionHandlerCEntry, s, 0xDEADu, ~0u, 0u, 0u),
       OnlineServiceSet::StartRowUserQuery(s, -1, 0, 0)},
      {"D, no query", GuestCall<s32>(orv::addr::kNetSessionHandlerDEntry, s, 0xDEADu, 3u),
       OnlineServiceSet::PollRowUserQuery(s, 3)},
  };
  // Pins the direct answers, -1 for statistics and 0 for ranked; the comparison below would prove
  // little if they were equal.
  EXPECT_EQ(cases[0].target, -1);
  EXPECT_EQ(cases[1].target, 0);
  for (const Case& c : cases) EXPECT_EQ(c.entry, c.target) << c.what;

  struct Mode {
    u32 mode;
    u8 second;
  };
  for (const Mode m : {Mode{2, 1}, Mode{3, 0}, Mode{2, 1}, Mode{0, 0}}) {
    // Neither preset is a value the call can leave behind, so both bytes are seen to be written
    // for each mode.
    S(s).active = 0;
    S(s).requestByte = 0xAA;
    // An unknown code: the read itself is refused after the bytes are set.
    EXPECT_EQ(GuestVirtualCall<s32>(s, slot::kThreeArgumentsA, 0xDEADu, ~0u, m.mode), -1) << m.mode;
    EXPECT_EQ(S(s).active, 1u) << m.mode;
    EXPECT_EQ(S(s).requestByte, m.second) << m.mode;
  }
  // The same operation by its own address, with mode 2 and the refused code again.
  EXPECT_EQ(GuestCall<s32>(orv::addr::kNetSessionHandlerBEntry, s, 0u, ~0u, 2u), -1);
  EXPECT_EQ(stats.state.value(), 0u) << "the view read restarted the readers";
  GuestCall<void>(0x824D4518, s);
}

}  // namespace
