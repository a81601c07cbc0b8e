/*
 * Exercises the roster log inside a constructed net session, with peers, slots and the session
 * state set by hand. A test changes the session, runs one update through Tick and compares the
 * events that Fresh returns. Fresh has to follow the tick it asks about, since the next tick
 * lowers the timers it looks at. The roster taken by one tick is what the next tick's joins and
 * leaves are measured against, so the order of changes and ticks matters throughout.
 */
#include "port/game/net/online/session_roster_log.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using News = std::vector<std::pair<u32, std::string>>;

using R = NetSessionRecord;

class SessionRosterLogTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    GetOnlineState().netSession = session_;
    S().state = NetSessionState::kActive;
    // The log lives inside the session record, so its address stays usable after the online state
    // stops naming the session.
    log_ = session_ + offsetof(R, rosterLog);
  }
  R& S() { return R::At(session_); }
  SessionRosterLog& L() { return SessionRosterLog::At(log_); }
  u32 Add(u16 id, const char* name) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer::SetId(peer, id);
    NetPeer::At(peer).playerCount = 1;
    std::strncpy(NetPeer::At(peer).players[0].name, name, 15);
    NetSession::SortPeers(session_);
    return peer;
  }
  // The kinds and names of the events added since the last call.
  std::vector<std::pair<u32, std::string>> Fresh() {
    std::vector<std::pair<u32, std::string>> news;
    const s32 last = L().lastSequence;
    for (const RosterEvent& e : L().events) {
      // A full timer marks an event logged by the latest tick, because Update lowers timers before
      // it logs. The sequence test keeps a second call without a tick from returning the same
      // event twice.
      if (e.timer == SessionRosterLog::kShowTicks && static_cast<s32>(e.sequence.value()) > seen_ && last >= 0) {
        news.emplace_back(e.kind, std::string(e.name, strnlen(e.name, 16)));
      }
    }
    seen_ = last;
    return news;
  }
  void Tick() { SessionRosterLog::Update(log_); }
  void HoldSlot(u32 slot, u16 handle) {
    S().slots.entries[slot].handle = handle;
    S().slots.entries[slot].word = SlotWord::kValid;
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0;
  u32 log_ = 0;
  // Starts below 0 so that the first event, numbered 0, counts as new.
  s32 seen_ = -1;
};

TEST_F(SessionRosterLogTest, EventsAreNumberedFromZeroKeepTheLastSixteenAndTerminateTheirNames) {
  const u32 name = image_.Reserve(32);
  const char* long_name = "abcdefghijklmnopqrstuvwxyz";
  for (u32 i = 0; i < 26; ++i) Store<u8>(name + i, static_cast<u8>(long_name[i]));
  SessionRosterLog::AddEvent(log_, 0, name);
  EXPECT_EQ(L().events[15].sequence, 0u);
  EXPECT_EQ(L().events[15].timer, 200u);
  EXPECT_EQ(std::string(L().events[15].name), "abcdefghijklmno") << "within 16 bytes, terminated";
  for (u32 i = 1; i < 17; ++i) SessionRosterLog::AddEvent(log_, i % 5, name);
  EXPECT_EQ(L().lastSequence, 16);
  EXPECT_EQ(L().events[0].sequence, 1u) << "the first event was pushed out";
  EXPECT_EQ(L().events[15].sequence, 16u);
  SessionRosterLog::Reset(log_);
  SessionRosterLog::AddEvent(log_, 0, name);
  EXPECT_EQ(L().events[15].sequence, 0u) << "numbered from 0 again after a reset";
}

TEST_F(SessionRosterLogTest, JoinsAreAnnouncedUnlessTheyHoldASlotAndAStatusChangeOnce) {
  const u32 local = Add(0x40, "me");
  S().localPeer = local;
  Tick();
  EXPECT_EQ(Fresh(), News{}) << "the local machine is never announced";
  EXPECT_EQ(L().rosterCount, 1u) << "but it has its roster entry";

  const u32 ann = Add(0x20, "ann");
  const u32 bob = Add(0x10, "bob");
  // Handle 0x11 is bob's second player: clearing the low two bits gives peer id 0x10, so a slot
  // held by a player other than the first also counts.
  HoldSlot(3, 0x11);
  NetPeer::At(bob).playerCount = 2;
  const u32 nameless = Add(0x0C, "");
  Tick();
  EXPECT_EQ(Fresh(), (News{{0, "ann"}})) << "bob holds a slot; the nameless peer is skipped";
  EXPECT_EQ(L().rosterCount, 3u);

  NetPeer::At(ann).peerFlags |= NetPeer::kFlagLinkBit4;
  Tick();
  EXPECT_EQ(Fresh(), (News{{4, "ann"}}));
  Tick();
  EXPECT_EQ(Fresh(), News{}) << "the rebuilt roster holds the status bit";

  std::strcpy(NetPeer::At(nameless).players[0].name, "cy");
  Tick();
  EXPECT_EQ(Fresh(), (News{{0, "cy"}})) << "announced once it has a name";
}

TEST_F(SessionRosterLogTest, LeavesAreKindOneOnlyForASlotOverConnectionThreeWithoutStatus) {
  struct Row {
    bool slot, connection, status;
    u32 kind;
  };
  // Only the first row meets all three conditions; the others each break at least one and expect
  // kind 2.
  const Row rows[] = {{true, true, false, 1},  {true, true, true, 2},    {true, false, false, 2},
                      {false, true, false, 2}, {false, false, false, 2}, {false, false, true, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.slot << row.connection << row.status);
    NetSession::Reset(session_);
    SessionRosterLog::Reset(log_);
    // Numbering restarts at 0 after the reset, so a mark kept from the previous row would hide
    // this row's events.
    seen_ = -1;
    S().state = NetSessionState::kActive;
    const u32 local = Add(0x40, "me");
    S().localPeer = local;
    const u32 peer = Add(0x20, "dee");
    if (row.slot) HoldSlot(0, 0x20);
    if (row.connection) NetPeer::At(peer).connectionKind = 3;
    if (row.status) NetPeer::At(peer).peerFlags |= NetPeer::kFlagLinkBit4;
    // This tick puts dee in the roster, without which the release below would have nothing to be
    // compared with. The Fresh call after it discards the join that rows without a slot produce.
    Tick();
    Fresh();
    NetSession::ReleasePeer(session_, peer);
    Tick();
    EXPECT_EQ(Fresh(), (News{{row.kind, "dee"}}));
    EXPECT_EQ(L().rosterCount, 1u);
  }
}

TEST_F(SessionRosterLogTest, AnInactiveSessionOnlyCountsTheTimersDown) {
  S().localPeer = Add(0x40, "me");
  Tick();
  const u32 other = Add(0x20, "eve");
  S().state = NetSessionState::kConnecting;
  const u32 name = image_.Reserve(4);
  Store<u8>(name, 'x');
  SessionRosterLog::AddEvent(log_, 5, name);
  Tick();
  EXPECT_EQ(L().events[15].timer, 199u);
  EXPECT_EQ(L().lastSequence, 0) << "nothing logged";
  EXPECT_EQ(L().rosterCount, 1u) << "the roster keeps its contents";
  // Starting from 199, 300 ticks run well past zero and would show a timer that wrapped around.
  for (u32 i = 0; i < 300; ++i) Tick();
  EXPECT_EQ(L().events[15].timer, 0u) << "down to 0, no further";
  S().state = NetSessionState::kActive;
  // The kept roster holds just the local machine, so eve, added while the session was inactive,
  // now appears as a join.
  Tick();
  EXPECT_EQ(L().events[15].kind, 0u);
  EXPECT_EQ(std::string(L().events[15].name), "eve") << "compared with the roster kept";
  (void)other;
  GetOnlineState().netSession = 0;
  // The join logged one tick earlier had a timer of 200, so a single countdown leaves 199.
  Tick();
  EXPECT_EQ(L().events[15].timer, 199u) << "no session: timers only";
}

}  // namespace
