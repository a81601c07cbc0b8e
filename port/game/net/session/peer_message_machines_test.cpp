// A multiplayer game on two machines of one network session: each runs its
// peer message service over its own platform session handle, the host's
// description and both ready messages travelling over the transport.

#include <algorithm>
#include <memory>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/services/peer_message_service.h"
#include "port/game/net/session/session_fixture.h"
#include "testing/machine_harness.h"

namespace {

using orv::testing::MachineHarness;
using S = PeerMessageServiceRecord;
namespace pms = PeerMessageService;
namespace ps = peer_message_state;

constexpr u64 kHostUser = 0x0009000000000A01ull;
constexpr u64 kClientUser = 0x0009000000000B02ull;
constexpr u64 kTwoPlayers = 0x0800020019800000ull;

class PeerMessageMachinesTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    machines_ = std::make_unique<MachineHarness>(image_);
    host_ = Add(1, kHostUser);
    client_ = Add(2, kClientUser);
    machines_->Host(host_);
    machines_->Join(client_, host_);
    u32 frames = 0;
    for (; frames < 400 && !(Active(host_) && Active(client_)); ++frames) machines_->FrameAll();
    ASSERT_LT(frames, 400u);
    for (u32 i = 0; i < 10; ++i) machines_->FrameAll();
    for (u32 m : {host_, client_}) {
      services_[m] = image_.Reserve(sizeof(S), 8);
      machines_->As(m, [&] {
        pms::Construct(services_[m]);
        // Every player's statistics are at hand, as the statistics exchange
        // leaves them before the service starts.
        // The session's slots hold both players, as the session state
        // machine fills them, and the marks let the game's services run.
        SlotTable& slots = SlotTable::At(NetSession::GetSlotTable(Session(m)));
        u32 slot = 0;
        for (u32 i = 0; i < NetSession::ActivePeerCount(Session(m)); ++i) {
          NetPeer& peer = NetPeer::At(NetSession::ActivePeer(Session(m), i));
          for (u32 k = 0; k < peer.playerCount && k < 2; ++k) {
            PeerPlayer& p = peer.players[k];
            p.present = 1;
            slots.entries[slot].handle = p.playerId;
            slots.entries[slot].word = SlotWord::kValid;
            ++slot;
          }
        }
        N(Session(m)).localMark = 0;
        N(Session(m)).hostMark = 1;
      });
    }
  }
  void TearDown() override {
    machines_.reset();
    tol::kernel::ClearLocalUsers();
    SessionTest::TearDown();
  }
  static NetSessionRecord& N(u32 session) { return NetSessionRecord::At(session); }
  u32 Session(u32 m) const { return machines_->session(m); }
  u32 Add(u8 tag, u64 user_id) {
    const u32 m = machines_->Add(tag);
    Store<u64>(LocalPlayerList::GetUserId(machines_->players(m), 0), user_id);
    N(Session(m)).settings = kTwoPlayers;
    return m;
  }
  bool Active(u32 m) const { return N(Session(m)).state == NetSessionState::kActive; }
  S& Svc(u32 m) { return S::At(services_[m]); }
  // As the machine, with its own player signed in as user 0: the machines
  // share one process's user table.
  void As(u32 m, const std::function<void()>& step) {
    tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInToLive, m == host_ ? kHostUser : kClientUser,
                              m == host_ ? "Host" : "Client");
    machines_->As(m, step);
  }
  void Step(u32 m) {
    As(m, [&] { pms::Update(services_[m]); });
  }
  // One frame of both machines, each service stepped as its machine.
  void Frame() {
    machines_->FrameAll();
    for (u32 m : {host_, client_}) Step(m);
  }
  void Begin(u32 m) {
    As(m, [&] { pms::Begin(services_[m], Session(m), 1); });
  }
  std::unique_ptr<MachineHarness> machines_;
  u32 host_ = 0, client_ = 0;
  u32 services_[2] = {};
};

TEST_F(PeerMessageMachinesTest, BothMachinesPlayAndFinishOnOnePlatformSession) {
  Begin(host_);
  Begin(client_);
  ASSERT_EQ(Svc(host_).state, ps::kAwaitCreated);
  ASSERT_EQ(Svc(client_).state, ps::kAwaitSessionInfo);
  u32 frames = 0;
  for (; frames < 200 && !(Svc(host_).state == ps::kPlaying && Svc(client_).state == ps::kPlaying); ++frames) {
    if (Svc(client_).state == ps::kAwaitSessionInfo) {
      const auto calls = PlatformSessionCalls();
      EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                              [](const std::string& c) { return c.rfind("OnlineSessionCreate flags=0x34", 0) == 0; }),
                0)
          << "the client creates nothing before the description";
    }
    Frame();
  }
  ASSERT_LT(frames, 200u) << "host " << Svc(host_).state << ", client " << Svc(client_).state;
  EXPECT_EQ(Svc(client_).sessionParams.nonce, Svc(host_).sessionParams.nonce) << "the host's nonce, whole";
  EXPECT_EQ(std::memcmp(Svc(client_).sessionParams.sessionInfo, Svc(host_).sessionParams.sessionInfo, 60), 0);

  // The host ends the game; both machines see their network session end.
  for (u32 m : {host_, client_}) N(Session(m)).state = NetSessionState::kEnded;
  for (frames = 0; frames < 60 && !(Svc(host_).state == ps::kFinished && Svc(client_).state == ps::kFinished);
       ++frames) {
    PlatformAdvanceRequests();
    for (u32 m : {host_, client_}) Step(m);
  }
  EXPECT_EQ(Svc(host_).state, ps::kFinished);
  EXPECT_EQ(Svc(client_).state, ps::kFinished);

  // What the platform saw, the closing of handles left out.
  std::vector<std::string> kinds;
  for (const std::string& c : PlatformSessionCalls()) kinds.push_back(c.substr(0, c.find(' ')));
  const auto count = [&](const char* kind) { return std::count(kinds.begin(), kinds.end(), std::string(kind)); };
  EXPECT_GE(count("OnlineSessionCreate"), 2) << "the network session's and the game's";
  EXPECT_EQ(count("OnlineSessionRegister"), 2);
  EXPECT_EQ(count("OnlineSessionEnd"), 2);
  std::vector<u64> written;
  for (const auto& w : PlatformSessionStatsWrites()) written.push_back(w.userId);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<u64>{kHostUser, kHostUser, kClientUser, kClientUser}))
      << "each machine writes both players";
  EXPECT_TRUE(PlatformGameResults().empty()) << "an ended session gives no player bit 0x10";
}

TEST_F(PeerMessageMachinesTest, AClientWhoseSessionEndsBeforeTheStartFails) {
  Begin(host_);
  Begin(client_);
  for (u32 i = 0; i < 200 && Svc(client_).state < ps::kAwaitRegistered; ++i) Frame();
  ASSERT_GE(Svc(client_).state, ps::kAwaitRegistered);
  ASSERT_LE(Svc(client_).state, ps::kAwaitAllReady);
  N(Session(client_)).state = NetSessionState::kEnded;
  Step(client_);
  EXPECT_EQ(Svc(client_).state, ps::kFailed);
}

}  // namespace
