/*
 * Runs both pad calls against a scripted pad source, with the records in guest memory, and checks
 * the bytes written there and the motor speeds that reach the source.
 */
#include "platform/input/platform_input.h"

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "kit/system/input_system.h"
#include "kit/system/xam_input.h"
#include "testing/guest_test.h"
#include "testing/scripted_pad_source.h"

namespace {

using tol::u32;

class PlatformInputTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    auto source = std::make_unique<orv::testing::ScriptedPadSource>();
    // The raw pointer is taken before the move because the input system owns the source
    // afterwards; it stays usable until system_ is reset.
    pads_ = source.get();
    system_ = std::make_unique<tol::input::InputSystem>(std::move(source));
    tol::input::SetCurrentInputSystem(system_.get());
  }
  void TearDown() override {
    // The global registration is cleared before the system dies, so it does not point at a
    // destroyed object.
    tol::input::SetCurrentInputSystem(nullptr);
    system_.reset();
    GuestTest::TearDown();
  }
  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> system_;
};

TEST_F(PlatformInputTest, CapabilitiesAndVibrationTravelInGuestRecords) {
  pads_->Connect(1, {1, 2, 1});
  constexpr u32 kCaps = 0x40000000;
  EXPECT_EQ(PlatformGetInputCapabilities(1, 0, kCaps), tol::kernel::kErrorSuccess);
  EXPECT_EQ(tol::memory::Load<tol::u8>(kCaps + 1), 2) << "subtype at +1";
  EXPECT_EQ(tol::memory::Load<tol::u16>(kCaps + 2), 1) << "flags big-endian at +2";
  // Only user 1 was connected, so user 0 gets the not-connected answer.
  EXPECT_EQ(PlatformGetInputCapabilities(0, 0, kCaps), tol::kernel::kErrorDeviceNotConnected);

  constexpr u32 kVibration = 0x40000100;
  tol::memory::Store<tol::u16>(kVibration, 0x1234);
  tol::memory::Store<tol::u16>(kVibration + 2, 0xFFFF);
  EXPECT_EQ(PlatformSetInputState(1, kVibration), tol::kernel::kErrorSuccess);
  auto sent = pads_->vibrations();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].left, 0x1234);
  EXPECT_EQ(sent[0].right, 0xFFFF);

  EXPECT_NE(PlatformSetInputState(1, 0), tol::kernel::kErrorSuccess) << "no record, no call";
  // The count is still 1, so the refused call did not reach the source.
  EXPECT_EQ(pads_->vibrations().size(), 1u);
}

}  // namespace
