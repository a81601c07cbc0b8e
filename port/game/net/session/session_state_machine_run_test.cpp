// A session's state machine and statistics exchange on three machines in
// one guest memory: the host and two clients step a recording derived
// machine through member lists, turns, a finish and a refresh, and every
// machine sends its players' statistics to the others.

#include <map>
#include <memory>
#include <vector>

#include "kit/system/xam_user.h"
#include "platform/online/platform_stats.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/session_state_machine.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/triple_key_table.h"
#include "port/game/net/session/session_fixture.h"
#include "testing/guest_test.h"
#include "testing/machine_harness.h"
#include "testing/recording_class.h"

namespace {

namespace ssm = SessionStateMachine;
namespace sse = SessionStatsExchange;
using M = SessionStateMachineRecord;
using orv::testing::MachineHarness;
using orv::testing::RecordingClass;

constexpr u32 kFinishBits = 557;
constexpr u32 kTurnsPerCycle = 4;
u32 FinishBit(u32 i) { return (i * 7 + 3) % 5 == 0 ? 1u : 0u; }

class SessionStateMachineRunTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    machines_ = std::make_unique<MachineHarness>(image_, network_base_);
    hooks_ = std::make_unique<RecordingClass>(image_);
    std::vector<u32> slots;
    for (u32 i = 0; i < ssm::kClassSlots; ++i) {
      slots.push_back(Load<u32>((i >= 3 && i <= 10 ? hooks_->table() : ssm::ClassTable()) + 4 * i));
    }
    table_ = image_.DispatchTable(slots);
    capture_ = std::make_unique<orv::testing::ScopedLogCapture>();
  }
  void TearDown() override {
    // A whole run logs no error.
    const std::vector<int> levels = capture_->Levels();
    const std::vector<std::string> messages = capture_->Messages();
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_LT(levels[i], 4) << messages[i];
    capture_.reset();
    machines_.reset();
    hooks_.reset();
    SessionTest::TearDown();
  }
  static NetSessionRecord& S(u32 session) { return NetSessionRecord::At(session); }
  u32 Session(u32 m) const { return machines_->session(m); }
  u32 LocalId(u32 m) const { return NetPeer::At(S(Session(m)).localPeer).peerId; }
  bool Linked(u32 m) const {
    const NetSessionRecord& s = S(Session(m));
    if (s.state != NetSessionState::kActive || NetSession::ActivePeerCount(Session(m)) != machines_->count())
      return false;
    for (u32 i = 0; i < s.peerCount; ++i) {
      const u32 link = NetPeer::At(s.peers[i]).linkState;
      if (link != NetPeerState::kLinked && link != NetPeerState::kLinkedFirst) return false;
    }
    return true;
  }
  void StartLinked(u32 clients) {
    machines_->Add(1);
    machines_->Host(0);
    for (u32 i = 1; i <= clients; ++i) {
      machines_->Add(static_cast<u8>(1 + i));
      machines_->Join(i, 0);
    }
    u32 frame = 0;
    for (; frame < 600; ++frame) {
      bool all = true;
      for (u32 m = 0; m < machines_->count(); ++m) all = all && Linked(m);
      if (all) break;
      machines_->FrameAll();
    }
    ASSERT_LT(frame, 600u) << "the machines link";
  }

  // The recording machine on every machine: the host starts with the
  // clients' first players listed and finished, the clients wait for it.
  void AttachMachines() {
    // A game in progress: the host's mark moves ahead of the local one,
    // and its session state carries both to the clients.
    machines_->As(0, [&] { S(Session(0)).hostMark = 1; });
    for (u32 frame = 0; frame < 200; ++frame) {
      bool all = true;
      for (u32 m = 0; m < machines_->count(); ++m) all = all && NetSession::LocalPrecedesHost(Session(m)) != 0;
      if (all) break;
      machines_->FrameAll();
    }
    for (u32 m = 0; m < machines_->count(); ++m) {
      machines_->As(m, [&] {
        const u32 machine = image_.Reserve(ssm::kSize);
        ssm::Construct(machine);
        // Built as the game that derives the machine builds it: its class,
        // report period and turns per cycle are that owner's.
        M& r = M::At(machine);
        r.classTable = table_;
        r.tick = 1 << 2;  // a report every tick
        r.turnsPerCycle = kTurnsPerCycle;
        if (m == 0) {
          // The other machines' players: each client's list names the host
          // in its own place.
          for (u32 k = 1; k < machines_->count(); ++k) {
            r.members[k - 1].handle = static_cast<u16>(LocalId(k));
            r.members[k - 1].reportedState = ssm::kFinished;
          }
          r.memberCount = static_cast<u8>(machines_->count() - 1);
          r.flags = M::kFlagListEstablished;
          r.state = SessionPhase::kRefreshingList;
        }
        ssm::Attach(machine, Session(m));
        machine_of_[machine] = m;
        state_machines_.push_back(machine);
      });
    }
    // The derived class's game: a new list starts a cycle, a finish ends it.
    hooks_->OnCall(ssm::kOnMemberListChangedSlot, [this](tol::PPCContext&) {
      const u32 machine = Object();
      ssm::Restart(machine);
      M::At(machine).flags |= M::kFlagStart | M::kFlagListEstablished;
    });
    hooks_->OnCall(ssm::kOnFinishSlot, [this](tol::PPCContext&) { ssm::EnterRefresh(Object()); });
    hooks_->OnCall(ssm::kWriteStatusPayloadSlot, [](tol::PPCContext& ctx) { BitWriter::Write(ctx.r[4].u32, 1, 1); });
    hooks_->OnCall(ssm::kReadStatusPayloadSlot, [this](tol::PPCContext& ctx) {
      const u32 machine = Object(), index = ctx.r[5].u32;
      const SessionStateEntry& e = M::At(machine).members[index];
      taken_[{machine, e.handle}].push_back(e.sequence.lastSequence);
      BitReader::ReadBits(ctx.r[4].u32, 1);
    });
    hooks_->Answer(ssm::kMayFinishSlot, 1);
    hooks_->OnCall(ssm::kWriteFinishPayloadSlot, [](tol::PPCContext& ctx) {
      for (u32 i = 0; i < kFinishBits; ++i) BitWriter::Write(ctx.r[4].u32, FinishBit(i), 1);
    });
    hooks_->OnCall(ssm::kReadFinishPayloadSlot, [this](tol::PPCContext& ctx) {
      const u32 reader = ctx.r[4].u32;
      bool intact = BitReader::RemainingBits(reader) == static_cast<s32>(kFinishBits);
      for (u32 i = 0; i < kFinishBits; ++i) intact = intact && BitReader::ReadBits(reader, 1) == FinishBit(i);
      if (intact) ++intact_finishes_[Object()];
    });
  }
  // The machine a hook was called on (r3 holds the answer by then).
  u32 Object() const { return hooks_->calls().back().object; }
  // The owner's part after each frame: a count run out moves to the finish.
  void Frame() {
    machines_->FrameAll();
    for (u32 m = 0; m < machines_->count(); ++m) {
      machines_->As(m, [&] {
        const u32 machine = S(Session(m)).stateMachine;
        if (machine == 0) return;
        if (ssm::IsTurnState(M::At(machine).state) != 0 && M::At(machine).turnsLeft == 0) ssm::EnterFinish(machine);
      });
    }
  }
  // The hooks each machine saw, as letters: L list, T turn, F finish.
  std::string Hooks(u32 machine) const {
    std::string s;
    for (const auto& call : hooks_->calls()) {
      if (call.object != machine) continue;
      if (call.slot == ssm::kOnMemberListChangedSlot) s += 'L';
      if (call.slot == ssm::kOnTurnSlot) s += 'T';
      if (call.slot == ssm::kOnFinishSlot) s += 'F';
    }
    return s;
  }
  size_t Lists(u32 machine) const {
    const std::string h = Hooks(machine);
    return static_cast<size_t>(std::count(h.begin(), h.end(), 'L'));
  }

  std::unique_ptr<MachineHarness> machines_;
  std::unique_ptr<RecordingClass> hooks_;
  std::unique_ptr<orv::testing::ScopedLogCapture> capture_;
  u32 table_ = 0;
  std::vector<u32> state_machines_;
  std::map<u32, u32> machine_of_;
  std::map<std::pair<u32, u32>, std::vector<u32>> taken_;
  std::map<u32, u32> intact_finishes_;
};

TEST_F(SessionStateMachineRunTest, ThreeMachinesRunTenCyclesInStep) {
  StartLinked(2);
  AttachMachines();
  const u32 host = state_machines_[0];
  u32 frame = 0;
  for (; frame < 4000 && Lists(host) < 11; ++frame) Frame();
  ASSERT_GE(Lists(host), 11u) << "ten refreshes after the first list, in " << frame << " frames";
  Frame();
  const std::string cycle = "L" + std::string(kTurnsPerCycle, 'T') + "F";
  for (u32 machine : state_machines_) {
    const std::string hooks = Hooks(machine);
    SCOPED_TRACE(machine_of_[machine]);
    ASSERT_GE(hooks.size(), 10 * cycle.size());
    for (u32 c = 0; c < 10; ++c) EXPECT_EQ(hooks.substr(c * cycle.size(), cycle.size()), cycle) << "cycle " << c;
    EXPECT_EQ(M::At(machine).memberCount, 2);
    if (machine != host) {
      EXPECT_GE(intact_finishes_[machine], 10u) << "the 557-bit finish payload arrived whole";
    }
  }
  // Every machine shares the host's list value.
  for (u32 machine : state_machines_) EXPECT_EQ(M::At(machine).sharedValue, M::At(host).sharedValue);
  // Reports are taken in sequence order: never one older than the last.
  ASSERT_FALSE(taken_.empty());
  for (const auto& [key, sequences] : taken_) {
    for (size_t i = 1; i < sequences.size(); ++i) {
      const s32 d = FoldChannelDistance(sequences[i], sequences[i - 1]);
      EXPECT_GE(d, 0) << "report " << i;
    }
  }
}

TEST_F(SessionStateMachineRunTest, AMachineThatLeavesMidCycleIsDroppedAtTheNextRefresh) {
  StartLinked(2);
  AttachMachines();
  const u32 host = state_machines_[0];
  u32 frame = 0;
  for (; frame < 2000 && Lists(host) < 3; ++frame) Frame();
  ASSERT_EQ(Lists(host), 3u);
  for (u32 i = 0; i < 3; ++i) Frame();  // into the turns
  machines_->As(2, [&] { NetSession::Reset(Session(2)); });
  for (frame = 0; frame < 2000 && Lists(host) < 5; ++frame) Frame();
  ASSERT_GE(Lists(host), 5u) << "the cycles go on without the machine that left";
  EXPECT_EQ(M::At(host).memberCount, 1);
  EXPECT_EQ(M::At(host).members[0].handle, LocalId(1));
  EXPECT_EQ(M::At(state_machines_[1]).memberCount, 1);
  EXPECT_EQ(M::At(state_machines_[1]).members[0].handle, LocalId(0)) << "the host in the client's place";
}

TEST_F(SessionStateMachineRunTest, UnderLossEveryMachineStoresEveryPlayersStatistics) {
  tol::kernel::ClearLocalUsers();
  *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInToLive, 0x0009000000000A01ull, "Ada");
  Translate<UserManager>(UserManagerInstance()->value())->RefreshSlots();
  StartLinked(2);
  std::array<u8, kStatsRowBytes> row{};
  row[3] = 7;                      // rank
  row[11] = 0x12, row[15] = 0x34;  // value: its two halves differ
  row[23] = 1;                     // stamp
  for (u32 i = 0; i < 8; ++i) row[40 + i] = static_cast<u8>(0x0009000000000A01ull >> (56 - 8 * i));
  PlatformSetStatisticsRow(0, row);
  PlatformScriptOnlineService(1, 0);
  // The service's replies carry no stamp: each machine's row cache keeps
  // the row as held.
  const u32 cached = image_.Reserve(sizeof(StatsRow), 8);
  std::memcpy(Translate<u8>(cached), row.data(), sizeof(StatsRow));
  std::vector<u32> exchanges;
  for (u32 m = 0; m < machines_->count(); ++m) {
    machines_->SetLoss(m, 0.2f);
    machines_->As(m, [&] {
      const u32 exchange = sse::Construct(image_.Reserve(sse::kSize));
      GetOnlineState().peerMessageHost = exchange;
      // Each machine's first player is the signed-in user.
      LocalPlayerList& local = LocalPlayerList::At(NetSession::GetLocalPlayers(Session(m)));
      local.count = 0;
      LocalPlayerList::Add(NetSession::GetLocalPlayers(Session(m)), 0);
      TripleKeyTable::Clear();
      TripleKeyTable::Store(TripleKeyTable::Global(), 0, 0, cached);
      SessionStatsRead::Begin(exchange, Session(m), TripleKeyTable::Global());
      exchanges.push_back(exchange);
    });
  }
  auto stored = [&](u32 m) {
    for (u32 i = 0; i < NetSession::ActivePeerCount(Session(m)); ++i) {
      const u32 peer = NetSession::ActivePeer(Session(m), i);
      const PeerPlayer& p = NetPeer::At(peer).players[0];
      const StatsRow& r = *Translate<StatsRow>(NetPeer::PlayerAt(peer, 0) + offsetof(PeerPlayer, rows));
      if (p.present == 0 || r.rank != 7u || r.rating != 0x0000001200000034ll) return false;
    }
    return true;
  };
  u32 frame = 0;
  for (; frame < 1500; ++frame) {
    bool all = true;
    for (u32 m = 0; m < machines_->count(); ++m) all = all && stored(m);
    if (all) break;
    machines_->FrameAll();
    for (u32 m = 0; m < machines_->count(); ++m) machines_->As(m, [&] { sse::Step(exchanges[m]); });
  }
  EXPECT_LT(frame, 1500u) << "every machine holds every player's record";
  for (u32 m = 0; m < machines_->count(); ++m) {
    EXPECT_NE(SessionStatsExchangeRecord::At(exchanges[m]).state, sse::kDone) << m;
    machines_->As(m, [&] { GetOnlineState().peerMessageHost = 0; });
  }
  PlatformScriptOnlineService(0, 1245);
  *UserManagerInstance() = 0;
  tol::kernel::ClearLocalUsers();
}

}  // namespace
