// Voice between two machines in one guest memory under datagram loss: the
// host's user talks through its relay, and the joined machine's engine
// receives his chat only while the pair's flags let it through.

#include <memory>
#include <string>
#include <vector>

#include "kit/system/voice_engine.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_users.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/online/voice_relay.h"
#include "port/game/script/session/session_fixture.h"
#include "testing/guest_test.h"
#include "testing/machine_harness.h"

namespace {

namespace k = tol::kernel;
using orv::testing::MachineHarness;
using tol::system::VoiceEngine;

class VoiceRelayRunTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0, "Talker");
    k::SetLocalUserPrivilege(0, VoiceChat::kTalkPrivilege, true);
    VoiceEngine::SetHeadset(0, true);
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    machines_ = std::make_unique<MachineHarness>(image_, network_base_);
    capture_ = std::make_unique<orv::testing::ScopedLogCapture>();
  }
  void TearDown() override {
    // The run logs no error.
    const std::vector<int> levels = capture_->Levels();
    const std::vector<std::string> messages = capture_->Messages();
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_LT(levels[i], 4) << messages[i];
    capture_.reset();
    machines_.reset();
    *UserManagerInstance() = 0;
    VoiceEngine::ResetAll();
    PlatformClearRemoteUserRefusals();
    SessionTest::TearDown();
  }
  void AddWithRelay(u8 tag) {
    const u32 m = machines_->Add(tag);
    relays_.push_back(VoiceRelay::Construct(image_.Reserve(VoiceRelay::kSize, 8)));
    machines_->As(m, [&] { GetOnlineState().playerLinkSet = relays_[m]; });
  }
  VoiceEngine* Engine(u32 m) { return VoiceChat::Engine(relays_[m] + VoiceRelay::kEngineHostOffset); }
  // One frame: each machine's relay, then every machine's session; the
  // host's user says two frames of chat numbered by the frame.
  void Frame(u32 n) {
    if (VoiceEngine* talker = Engine(0)) {
      std::vector<u8> chat(20, static_cast<u8>(n));
      talker->localData[0].insert(talker->localData[0].end(), chat.begin(), chat.end());
    }
    for (u32 m = 0; m < machines_->count(); ++m) machines_->As(m, [&] { VoiceRelay::Update(relays_[m]); });
    machines_->FrameAll();
  }
  size_t Heard() {
    VoiceEngine* listener = Engine(1);
    return listener != nullptr && listener->submitted.count(0) != 0 ? listener->submitted[0].size() : 0;
  }

  std::unique_ptr<MachineHarness> machines_;
  std::unique_ptr<orv::testing::ScopedLogCapture> capture_;
  std::vector<u32> relays_;
};

TEST_F(VoiceRelayRunTest, ChatReachesTheOtherEngineOnlyWhileThePairIsOpen) {
  AddWithRelay(1);
  machines_->Host(0);
  AddWithRelay(2);
  machines_->Join(1, 0);
  machines_->SetLoss(0, 0.2f);
  machines_->SetLoss(1, 0.2f);
  u32 frame = 0;
  for (; frame < 300 && Heard() == 0; ++frame) Frame(frame);
  ASSERT_LT(frame, 300u) << "the host's chat reaches the other engine";
  for (u32 i = 0; i < 200; ++i) Frame(frame++);
  const size_t open = Heard();
  EXPECT_GT(open, 200u) << "chat keeps arriving through the loss";
  EXPECT_EQ(open % VoiceEngine::kFrameBytes, 0u) << "whole frames only";

  // The talker blocks the other player: once the flags have crossed, no
  // more chat is heard.
  PlatformSetRemoteUserRefused(0, 0, true);
  for (u32 i = 0; i < 100; ++i) Frame(frame++);
  const size_t closed = Heard();
  for (u32 i = 0; i < 200; ++i) Frame(frame++);
  EXPECT_EQ(Heard(), closed) << "nothing passes a closed pair";

  PlatformSetRemoteUserRefused(0, 0, false);
  for (u32 i = 0; i < 200; ++i) Frame(frame++);
  EXPECT_GT(Heard(), closed) << "the pair open again, chat flows again";
}

}  // namespace
