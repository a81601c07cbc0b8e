// The per-frame description update: removal by moving the last entry in,
// entries passed over while their requests run, every road (present,
// built-in, random, remote read, copied read) to the ready state, the
// built-in choice from the session word and the player index, and the
// remote read's bounds.
#include "port/game/net/avatar/avatar_update_list.h"

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "platform/online/platform_users.h"
#include "port/game/net/avatar/avatar_test_support.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"

namespace {

using namespace avatar_test;
namespace s = avatar_state;

// Session writes this id into the player in slot 3 and EveryRoadEndsReady stores the profile
// setting under it, so a remote read finds its data only while both use the same value.
constexpr u64 kRemoteId = 0x0009000000C0FFEEull;

class AvatarUpdateListTest : public AvatarTest {
 protected:
  // The list is one global object, so entries left by an earlier test would still be stepped.
  // Resetting the count is enough, as slots at or past it are not in use.
  void SetUp() override {
    AvatarTest::SetUp();
    AvatarUpdateList::Get().count = 0;
  }
  // The session record was reserved for this test alone, so the online state lets go of its
  // address before the base teardown runs.
  void TearDown() override {
    GetOnlineState().netSession = 0;
    AvatarTest::TearDown();
  }
  // The metadata buffer is set before the record is entered, because the update writes a
  // description through it. Add refuses a full list, so a test that enters records in a loop
  // resets the count on each turn.
  u32 Record(u32 state, u32 player_index = 0) {
    const u32 model = image_.Reserve(kAvatarModelSize, 8);
    M(model).metadata = image_.Reserve(kAvatarMetadataSize, 4);
    M(model).metadataState = state;
    M(model).playerIndex = player_index;
    EXPECT_TRUE(AvatarUpdateList::Add(model));
    return model;
  }
  // A session whose settings word's low bits are `low`, with one remote
  // player in slot 3.
  void Session(u32 low) {
    const u32 session = image_.Reserve(sizeof(NetSessionRecord), 16);
    NetSessionRecord& r = NetSessionRecord::At(session);
    // The fixed bits show that the choice uses only low bits: with bit 15 counted, (0x8000 + 5 +
    // 14) mod 17 would be 11, where the test below expects 2.
    r.settings = 0x1234000000008000ull | low;
    r.peerCount = 1;
    r.peers[0] = session + offsetof(NetSessionRecord, peerPool);
    r.peerPool[0].peerId = 0x0004;
    r.peerPool[0].playerCount = 1;
    std::memcpy(Translate<PeerPlayer>(NetPeer::PlayerAt(r.peers[0], 0))->userId, &kRemoteId, 8);
    // be<u64> gives the guest's big-endian order, so userId ends as the bytes 00 09 00 00 00 C0 FF
    // EE.
    be<u64> id = kRemoteId;
    std::memcpy(Translate<PeerPlayer>(NetPeer::PlayerAt(r.peers[0], 0))->userId, &id, 8);
    // A handle is the peer id with the player's index in its low bits; 4 is therefore player 0 of
    // peer 4, the one filled in above.
    r.slots.entries[3].handle = 0x0004;
    GetOnlineState().netSession = session;
  }
  static bool Holds(u32 model, u32 description) {
    return std::memcmp(Translate<u8>(M(model).metadata), Translate<u8>(description), kAvatarDescriptionSize) == 0;
  }
  // The size query the creator of a remote record starts.
  static void StartSizeQuery(u32 model) {
    // No result buffer is passed and the size is written to profileBuffer itself, so in this state
    // the field holds a byte count and not an address. reservedFlag tells the two apart: it is 1
    // once a buffer is there.
    AvatarModel& m = M(model);
    OnlineReadProfileSettingsById(0, 0, 1, model + offsetof(AvatarModel, playerId), 1, AvatarProfileSettingList(),
                                  model + offsetof(AvatarModel, profileBuffer), 0, m.RequestBlock());
    m.metadataState = s::kRemoteSize;
  }
  // Requests advance first, so one that ends in this frame is already seen by the same frame's
  // update.
  static void Frame() {
    PlatformAdvanceRequests();
    AvatarUpdateList::Update();
  }
};

// With leaving, ready and present in slots 0 to 2, removing slot 0 moves present into it and drops
// the count to 2. Slot 0 must then be looked at again before going on; otherwise present would
// miss this frame's step and still be in kPresent.
TEST_F(AvatarUpdateListTest, RemovalMovesTheLastEntryInAndLooksAtItAtOnce) {
  AvatarUpdateList::Update();
  EXPECT_EQ(AvatarUpdateList::Get().count.value(), 0u);
  const u32 leaving = Record(s::kLeave);
  const u32 ready = Record(s::kReady);
  const u32 present = Record(s::kPresent);
  AvatarUpdateList::Update();
  const AvatarUpdateList& list = AvatarUpdateList::Get();
  ASSERT_EQ(list.count.value(), 2u);
  EXPECT_EQ(list.entries[0].value(), present);
  EXPECT_EQ(list.entries[1].value(), ready);
  EXPECT_EQ(M(present).metadataState.value(), s::kReady);
  EXPECT_EQ(M(leaving).metadataState.value(), s::kLeave) << "left as it was, its creator's";
}

TEST_F(AvatarUpdateListTest, ARunningSizeQueryIsPassedOverAndTheEntriesAfterItAreStepped) {
  const u32 waiting = Record(s::kRemoteSize);
  // 997 in the first request word marks the request as still running, so the entry keeps its state
  // while the one behind it is stepped in the same call.
  M(waiting).request[0] = 997;
  const u32 built_in = Record(s::kBuiltIn);
  AvatarUpdateList::Update();
  EXPECT_EQ(M(waiting).metadataState.value(), s::kRemoteSize);
  EXPECT_EQ(M(built_in).metadataState.value(), s::kReady);
}

TEST_F(AvatarUpdateListTest, TheBuiltInDescriptionComesFromTheSessionWordAndThePlayerIndex) {
  Session(5);
  const u32 model = Record(s::kNew, 14);
  AvatarModel::UseBuiltInMetadata(model, 14);
  EXPECT_EQ(M(model).metadataState.value(), s::kBuiltIn);
  EXPECT_TRUE(Holds(model, AvatarBuiltInDescription(2))) << "(5 + 14) mod 17";
  // 5 + 11 is 16, the highest remainder of mod 17, so nothing wraps here, while 5 + 14 above wraps
  // to 2. The second call also replaces the description the first one wrote.
  AvatarModel::UseBuiltInMetadata(model, 11);
  EXPECT_TRUE(Holds(model, AvatarBuiltInDescription(16)));
}

TEST_F(AvatarUpdateListTest, AFailedRandomRequestAsksAgainAndStaysWaiting) {
  const u32 model = Record(s::kRandomAgain);
  M(model).request[0] = 1627;
  // The new request is already finished when this update returns, yet the state is only kRandom:
  // the result is picked up by the next update, not by the one that asked.
  AvatarUpdateList::Update();
  EXPECT_EQ(M(model).metadataState.value(), s::kRandom);
  EXPECT_EQ(M(model).request[0].value(), 0u) << "the kit's random description ends within the call";
  AvatarUpdateList::Update();
  EXPECT_EQ(M(model).metadataState.value(), s::kReady);
}

TEST_F(AvatarUpdateListTest, EveryRoadEndsReady) {
  Session(0);
  std::vector<u8> description(kAvatarDescriptionSize, 0);
  // As 7 is odd, the byte values repeat only every 256 positions, so a copy that starts a few
  // bytes off fails the comparison.
  for (size_t i = 0; i < description.size(); ++i) description[i] = static_cast<u8>(i * 7 + 3);
  PlatformSetRemoteProfileSetting(kRemoteId, kAvatarProfileSettingId, description);
  struct Road {
    const char* name;
    bool online;
    u32 state;
    u32 player;
  };
  // Session fills slot 3 only, so player 2 meets an empty slot and 8 lies past the table. Both
  // must fall back to a built-in description, as the offline read does.
  const Road roads[] = {
      {"present", false, s::kPresent, 0},
      {"built in", false, s::kBuiltIn, 0},
      {"random", false, s::kRandom, 0},
      {"remote read", true, s::kRemoteSize, 3},
      {"offline remote read", false, s::kRemoteSize, 3},
      {"no player in the slot", true, s::kRemoteSize, 2},
      {"slot past the table", true, s::kRemoteSize, 8},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    AvatarUpdateList::Get().count = 0;
    // A success scripted for one road must not reach the next: the offline remote read follows the
    // scripted one and relies on there being no script.
    PlatformClearRequestScripts();
    if (road.online) PlatformScriptRequests("profile.read.remote", RequestOutcome::Success());
    const u32 model = Record(road.state, road.player);
    // The update polls these two states but does not start their first request, so the test does
    // it as a record's creator would.
    if (road.state == s::kRemoteSize) StartSizeQuery(model);
    if (road.state == s::kRandom) AvatarModel::RequestRandomMetadata(model);
    // The limit of four frames turns a record that never gets ready into a failed check below
    // instead of an endless loop.
    for (int frame = 0; frame < 4 && M(model).metadataState != s::kReady; ++frame) Frame();
    EXPECT_EQ(M(model).metadataState.value(), s::kReady);
    if (std::string(road.name) == "remote read") {
      EXPECT_EQ(std::memcmp(Translate<u8>(M(model).metadata), description.data(), kAvatarDescriptionSize), 0)
          << "a description's worth copied";
      EXPECT_EQ(M(model).reservedFlag, 1) << "the buffer is marked as one";
    } else if (road.state == s::kRemoteSize) {
      // Session(0) adds nothing to the player index, so the fallbacks are descriptions 3, 2 and 8.
      EXPECT_TRUE(Holds(model, AvatarBuiltInDescription(road.player % 17)));
    }
    holder_ = image_.Reserve(4);
    // The release frees a buffer the reads allocated, never a size.
    const u32 copy = AllocateMemory(kAvatarModelSize);
    // The copy carries profileBuffer and reservedFlag along, so the release meets the same buffer
    // or size the road ended with.
    std::memcpy(Translate<u8>(copy), Translate<u8>(model), kAvatarModelSize);
    M(copy).targetModel = 0;
    Store<u32>(holder_, copy);
    AvatarModel::Release(holder_);
  }
}

TEST_F(AvatarUpdateListTest, AReadWhoseDataLiesOutsideItsBufferOrIsEmptyTakesTheBuiltInDescription) {
  Session(0);
  for (u32 damage : {0u, 1u, 2u}) {
    SCOPED_TRACE(damage);
    AvatarUpdateList::Get().count = 0;
    const u32 model = Record(s::kRemoteRead, 3);
    const u32 buffer = AllocateMemoryAlt(64);
    AvatarModel& m = M(model);
    m.profileBuffer = buffer;
    m.reservedFlag = 1;
    Store<u32>(buffer, 1);
    // The result starts with a setting count and the address of the first setting, here right
    // behind them at +8. Within that setting the byte count is at +32 and the data address at +36.
    Store<u32>(buffer + 4, buffer + 8);
    Store<u32>(buffer + 8 + 32, damage == 0 ? 0 : 16);                          // byte count
    // Case 1 starts inside the 64-byte buffer, but 60 + 16 is 76 and runs past its end; case 2
    // starts outside it altogether. Case 0 has a byte count of zero.
    Store<u32>(buffer + 8 + 36, damage == 1 ? buffer + 60 : buffer + 0x10000);  // data
    m.request[0] = 0;
    AvatarUpdateList::Update();
    EXPECT_EQ(m.metadataState.value(), s::kBuiltIn);
    // The fallback bytes are in place after the first update, while the state needs a second one
    // to become ready.
    EXPECT_TRUE(Holds(model, AvatarBuiltInDescription(3)));
    AvatarUpdateList::Update();
    EXPECT_EQ(m.metadataState.value(), s::kReady);
    FreeMemory(buffer);
  }
}

}  // namespace

TEST_F(AvatarUpdateListTest, AFinishedCopyReadTakesItsBytesAndAFailedOneAsksForARandomDescription) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    AvatarUpdateList::Get().count = 0;
    const u32 model = Record(s::kCopyRead);
    const u32 buffer = AllocateMemoryAlt(64);
    AvatarModel& m = M(model);
    m.profileBuffer = buffer;
    m.reservedFlag = 1;
    Store<u32>(buffer, 1);
    Store<u32>(buffer + 4, buffer + 8);
    Store<u32>(buffer + 8 + 32, 8);
    // The setting at +8 is 40 bytes long, so its data can follow at +48; the 8 bytes end at 56,
    // inside the buffer.
    Store<u32>(buffer + 8 + 36, buffer + 48);
    Store<u64>(buffer + 48, 0x0123456789ABCDEFull);
    // The buffer is well formed in both passes, so the request's result alone decides whether its
    // bytes are used.
    m.request[0] = ok ? 0 : 1245;
    AvatarUpdateList::Update();
    EXPECT_EQ(m.metadataState.value(), ok ? s::kReady : s::kRandom);
    if (ok) {
      EXPECT_EQ(Load<u64>(m.metadata), 0x0123456789ABCDEFull);
    }
    // The failed pass needs this second update to collect the random description it asked for; the
    // finished one is ready already and must stay so.
    AvatarUpdateList::Update();
    EXPECT_EQ(m.metadataState.value(), s::kReady);
    FreeMemory(buffer);
  }
}
