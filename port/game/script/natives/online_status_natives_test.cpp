// The online status natives called by guest address, on the online state
// block's watch and settings records, a system object's input manager and
// the kit's local users.

#include "port/game/script/natives/online_status_natives.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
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

// The tests reach the natives through these addresses, so each must equal the one in the matching
// GUEST_FUNCTION line.
constexpr u32 kSetLocalPlayerMask = 0x824CC908;
constexpr u32 kAnswerOne = 0x824CCA60;
constexpr u32 kTakeStatusFlagB = 0x824CCAA0;
constexpr u32 kTakeStatusFlagA = 0x824CCB10;
constexpr u32 kGetStatusValue = 0x824CCB80;
constexpr u32 kIsStatusCodeTwo = 0x824CCBE0;
constexpr u32 kAnswerZero = 0x824CCC48;
constexpr u32 kIsStatusCodePositive = 0x824CCC88;
constexpr u32 kIsStatusCodePositiveNotTwo = 0x824CCCF0;

// Builds a world in which all the records exist, so a test changes only the fields it is about.
// The helpers translate the stored guest addresses on each use.
class OnlineStatusNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Local users live outside the fixture, so they are cleared here and again in TearDown to keep
    // one test's sign-ins out of the next.
    tol::kernel::ClearLocalUsers();
    watch_ = image_.Reserve(sizeof(SignInWatcher));
    settings_ = image_.Reserve(124);
    GetOnlineState().signinWatcher = watch_;
    GetOnlineState().signinTask = settings_;
    input_ = image_.Reserve(sizeof(InputManager));
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = input_;
    SystemServicesInstance() = system;
  }
  void TearDown() override {
    tol::kernel::ClearLocalUsers();
    // The instance address refers to memory reserved for this test, so it is dropped before the
    // base class tears down.
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }
  SignInWatcher& W() { return SignInWatcher::At(watch_); }
  InputManager& Input() { return *Translate<InputManager>(input_); }
  // Builds a new call record each time, so no result carries over. It also checks that the native
  // wrote an integer, and returns the payload as signed so that -1 compares directly.
  s32 Call(u32 native, std::vector<u32> arguments = {}) {
    NativeCallBuilder call(image_);
    for (u32 a : arguments) call.Argument(a, st::kInt);
    const u32 record = call.Call(native, 0);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kInt);
    return static_cast<s32>(NativeCallBuilder::ResultPayload(record));
  }

  ImageBuilder image_;
  u32 watch_ = 0;
  u32 settings_ = 0;
  u32 input_ = 0;
};

TEST_F(OnlineStatusNativesTest, LatchedFlagsAreReadAndClearedOnRequest) {
  for (const auto& [native, flag] : {std::pair{kTakeStatusFlagA, &SignInWatcher::lostEvent},
                                     std::pair{kTakeStatusFlagB, &SignInWatcher::regainedEvent}}) {
    SCOPED_TRACE(fmt::format("{:08X}", native));
    // A value other than 1 shows that the native passes the byte through and does not reduce it to
    // 0 or 1.
    W().*flag = 5;
    EXPECT_EQ(Call(native, {0}), 5);
    EXPECT_EQ(Call(native, {0}), 5) << "not cleared without the request";
    // The clearing call must still answer 5; only the call after it sees 0.
    EXPECT_EQ(Call(native, {1}), 5);
    EXPECT_EQ(Call(native, {1}), 0);
  }
  EXPECT_EQ(Call(kAnswerOne), 1);
  EXPECT_EQ(Call(kAnswerZero), 0);
}

TEST_F(OnlineStatusNativesTest, StatusCodesCountAsSignedBytes) {
  struct Row {
    u8 code;
    s32 two, positive, positive_not_two;
  };
  // 0x7F is the largest positive code and 0x80 the most negative, so these rows would fail if the
  // byte were read as unsigned.
  const Row rows[] = {
      {0, 0, 0, 0}, {1, 0, 1, 1}, {2, 1, 1, 0}, {3, 0, 1, 1}, {0x7F, 0, 1, 1}, {0x80, 0, 0, 0}, {0xFF, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("status code {:02X}", row.code));
    W().watchStatus = static_cast<s8>(row.code);
    EXPECT_EQ(Call(kIsStatusCodeTwo), row.two);
    EXPECT_EQ(Call(kIsStatusCodePositive), row.positive);
    EXPECT_EQ(Call(kIsStatusCodePositiveNotTwo), row.positive_not_two);
  }
  // A negative reason must keep its sign on the way through the integer result.
  W().lostReason = -1;
  EXPECT_EQ(Call(kGetStatusValue), -1);
  W().lostReason = 0x7F;
  EXPECT_EQ(Call(kGetStatusValue), 0x7F);
}

TEST_F(OnlineStatusNativesTest, TheMaskHoldsThePresentSignedInPlayers) {
  struct Row {
    const char* name;
    u8 mode;
    bool primary, secondary;
    s32 primary_pad, secondary_pad;
    std::vector<u32> signed_in;  // pads with a user signed in
    u8 mask;
  };
  // Pad n gives bit n of the mask, so pads 0 and 3 give 0x01 + 0x08 = 0x09. A bit needs both a
  // present player and a signed-in user on that pad.
  const Row rows[] = {
      {"mode 6 ignores the second pad", 6, true, true, 0, 1, {0, 1}, 0x01},
      {"mode 2 takes both pads", 2, true, true, 0, 3, {0, 3}, 0x09},
      {"mode 7 takes both pads", 7, true, true, 2, 1, {1, 2}, 0x06},
      {"a signed-out pad gives no bit", 2, true, true, 0, 1, {1}, 0x02},
      {"no primary pad", 2, false, true, 0, 1, {0, 1}, 0x02},
      {"a pad index past the four marks nothing", 2, true, true, 4, 1, {0, 1, 2, 3}, 0x02},
      {"a negative pad index marks nothing", 7, true, true, -1, 1, {0, 1, 2, 3}, 0x02},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tol::kernel::ClearLocalUsers();
    // Users are set up afresh for each row, since a sign-in left from the row before would add a
    // bit.
    for (u32 pad : row.signed_in) tol::kernel::SetLocalUser(pad, SigninState::kSignedInLocally, 0x9000 + pad, "p");
    Store<u8>(settings_ + OnlineSettings::kModeByte, row.mode);
    // The old mask has bits that no row expects, so the check fails if the native adds to the mask
    // instead of replacing it.
    Store<u8>(settings_ + OnlineSettings::kPlayerMaskByte, 0xF0);
    // This word lies directly behind the 124 reserved bytes and must survive the call, which shows
    // that nothing is written past the end.
    Store<u32>(settings_ + 124, 0xABABABAB);  // the word after the record
    Input().hasPrimary = row.primary ? 1 : 0;
    Input().hasSecondary = row.secondary ? 1 : 0;
    Input().primaryController = row.primary_pad;
    Input().secondaryController = row.secondary_pad;
    // The argument is wider than a byte on purpose: only its low byte, 0x34, is kept in the
    // settings.
    EXPECT_EQ(Call(kSetLocalPlayerMask, {0x1234}), 1);
    EXPECT_EQ(Load<u8>(settings_ + OnlineSettings::kPlayerMaskByte), row.mask);
    EXPECT_EQ(Load<u8>(settings_ + OnlineSettings::kArgumentByte), 0x34);
    EXPECT_EQ(Load<u32>(settings_ + 124), 0xABABABABu);
  }
}

TEST_F(OnlineStatusNativesTest, WithoutTheRecordsTheNativesAnswerZero) {
  // Zero addresses stand for the time before online start-up. Each native gets the argument 1, so
  // the flag natives are also asked to clear a record that does not exist.
  GetOnlineState().signinWatcher = 0;
  GetOnlineState().signinTask = 0;
  for (u32 native : {kTakeStatusFlagA, kTakeStatusFlagB, kGetStatusValue, kIsStatusCodeTwo, kIsStatusCodePositive,
                     kIsStatusCodePositiveNotTwo, kSetLocalPlayerMask}) {
    EXPECT_EQ(Call(native, {1}), 0) << fmt::format("{:08X}", native);
  }
}

}  // namespace
