// The sign-in watch natives and the clock native called by guest address.

#include "port/game/script/natives/signin_natives.h"

#include <bit>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/signin_watch.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
using tol::kernel::SigninState;
namespace st = orv::testing::script_type;

// These must equal the addresses given to GUEST_FUNCTION, since the tests reach the natives by
// address and not by C++ name.
constexpr u32 kCloseListener = 0x824CC800;
constexpr u32 kSetEnabled = 0x824CC850;
constexpr u32 kWatchCurrentPad = 0x824CC890;
constexpr u32 kTicksToClockValue = 0x824CB918;

// Puts a watch record, an input manager and the system services into the globals the natives read,
// so each test sets up its case by writing plain fields.
class SigninNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Local users are cleared at both ends of a test, so that users set by one test do not decide
    // the outcome of another.
    tol::kernel::ClearLocalUsers();
    watch_ = image_.Reserve(sizeof(SignInWatcher));
    GetOnlineState().signinWatcher = watch_;
    input_ = image_.Reserve(sizeof(InputManager));
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    // The native gets from the services to the input manager through this field, so a test changes
    // the current pad by writing to input_.
    Translate<SystemServicesBase>(system)->inputManager = input_;
    SystemServicesInstance() = system;
  }
  void TearDown() override {
    tol::kernel::ClearLocalUsers();
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }
  SignInWatcher& W() { return SignInWatcher::At(watch_); }
  // Passes every argument as an int and returns the address of the call record, from which a test
  // reads the result. With first false the record looks like a repeated call.
  u32 Call(u32 native, std::vector<u32> arguments = {}, bool first = true) {
    NativeCallBuilder call(image_);
    for (u32 a : arguments) call.Argument(a, st::kInt);
    call.FirstCall(first);
    return call.Call(native, 0);
  }

  ImageBuilder image_;
  u32 watch_ = 0;
  u32 input_ = 0;
};

// One second is 128 units of the rate: with rate 10, 1280 ticks. The
// factors are powers of two, so every expected value is exact.
TEST_F(SigninNativesTest, TicksBecomeMinutesSecondsAndMillisecondsUpTo100Hours) {
  constexpr f32 kMs = 1.0f / 1024, kS = 1.0f / 64;
  image_.FloatAt(ClockNatives::kMillisecondsFactor, kMs);
  image_.FloatAt(ClockNatives::kSecondsFactor, kS);
  constexpr u32 kSecond = 1280;
  struct Row {
    const char* name;
    u32 rate;
    u32 ticks;
    f32 expected;
  };
  // The second row traced: 359970 seconds are 5999 minutes, so 99 hours, which is still under the
  // cap. 5999 % 60 gives 59 and 359970 % 60 gives 30; the 640 ticks left over give 64000 >> 7 =
  // 500 milliseconds.
  const Row rows[] = {
      {"exactly 100 hours shows 59:59.999", 10, 100 * 3600 * kSecond, 59 + 59 * kS + 999 * kMs},
      {"99:59:30.5 shows 59:30.500", 10, (99 * 3600 + 59 * 60 + 30) * kSecond + kSecond / 2, 59 + 30 * kS + 500 * kMs},
      {"the hours do not show", 10, (3600 + 120) * kSecond, 2.0f},
      {"two minutes", 10, 120 * kSecond, 2.0f},
      {"a quarter second", 10, kSecond / 4, 250 * kMs},
      {"tick rate 0", 0, 123456, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The native loads the rate on each call, so a row can change it without a new set-up.
    image_.WordAt(ClockNatives::kTickRate, row.rate);
    const u32 record = Call(kTicksToClockValue, {row.ticks});
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kFloat);
    // Exact comparison works because sums of 1/64 and 1/1024 steps below 60 fit a float without
    // rounding.
    EXPECT_EQ(std::bit_cast<f32>(NativeCallBuilder::ResultPayload(record)), row.expected);
  }
}

TEST_F(SigninNativesTest, DisablingClearsTheFlagsAndClosingForgetsTheListener) {
  W().lostEvent = W().regainedEvent = W().onlineLatch = 1;
  // 5 instead of 1 shows that the argument is reduced to 0 or 1 before it is stored.
  Call(kSetEnabled, {5});
  EXPECT_EQ(W().enabled, 1);
  // Each flag was set to 1, so a sum of 3 means none was cleared.
  EXPECT_EQ(W().lostEvent + W().regainedEvent + W().onlineLatch, 3) << "enabling leaves the flags";
  Call(kSetEnabled, {0});
  EXPECT_EQ(W().enabled + W().lostEvent + W().regainedEvent + W().onlineLatch, 0);

  // A real listener is created so that the look-up after the close can tell a closed handle from a
  // field merely set to 0.
  const u32 listener = PlatformCreateNotificationListener(1);
  W().listener = listener;
  W().watchStatus = SignInWatchStatus::kWatching;
  Call(kCloseListener);
  EXPECT_EQ(W().listener, 0u);
  EXPECT_EQ(W().watchStatus, SignInWatchStatus::kIdle);
  EXPECT_EQ(PlatformFindNotificationListener(listener), nullptr) << "closed";
  // Starting from lost with the listener already 0 shows that the status reset does not depend on
  // a handle.
  W().watchStatus = SignInWatchStatus::kLost;
  Call(kCloseListener);  // no listener: only the state
  EXPECT_EQ(W().watchStatus, SignInWatchStatus::kIdle);
}

TEST_F(SigninNativesTest, WatchingTheCurrentPadKeepsItsOnlineUserOrFails) {
  // User 1 is online and user 2 only signed in locally, so the pad chosen below decides whether
  // the watch holds or is lost.
  tol::kernel::SetLocalUser(1, SigninState::kSignedInToLive, 0x0009000000000001ull, "one");
  tol::kernel::SetLocalUser(2, SigninState::kSignedInLocally, 0x0009000000000002ull, "two");
  InputManager& input = *Translate<InputManager>(input_);

  input.primaryController = 1;
  // The pad is valid and its user online, so the first-call flag alone keeps the watch idle here.
  Call(kWatchCurrentPad, {}, false);
  EXPECT_EQ(W().watchStatus, SignInWatchStatus::kIdle) << "a repeated call does nothing";
  Call(kWatchCurrentPad);
  EXPECT_EQ(W().watchStatus, SignInWatchStatus::kWatching);
  EXPECT_EQ(W().watchedIds[1], 0x0009000000000001ull);
  // Pad 1 becomes 1 << 1.
  EXPECT_EQ(W().watchMask, 0x02);
  ASSERT_NE(W().listener, 0u);
  EXPECT_NE(PlatformFindNotificationListener(W().listener), nullptr);
  const u32 listener = W().listener;

  // 35 is 0x23; if its high bit were ignored, the low five bits would give pad 3 and mask 0x08.
  input.primaryController = 35;  // bit 0x20: no pad
  Call(kWatchCurrentPad);
  EXPECT_EQ(W().watchMask, 0x00);
  EXPECT_EQ(W().listener, listener) << "the listener is kept";

  // A nonzero reason is planted so that the 0 expected after the failed watch must have been
  // written by it.
  W().lostReason = 7;
  input.primaryController = 2;  // signed in, but not online
  Call(kWatchCurrentPad);
  EXPECT_EQ(W().watchStatus, SignInWatchStatus::kLost);
  EXPECT_EQ(W().lostReason, 0);
  // Pad 1 still has its online user, so the status stays lost because of the earlier failure and
  // not because of the pad.
  input.primaryController = 1;
  Call(kWatchCurrentPad);
  EXPECT_EQ(W().watchStatus, SignInWatchStatus::kLost) << "a failed watch stays failed";
}

}  // namespace
