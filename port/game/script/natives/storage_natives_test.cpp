#include "port/game/script/natives/storage_natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/net/storage/state_block_test_support.h"
#include "port/game/net/storage/storage_manager.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Planted in messageId, so that a reported failure can be told from 0 and from the done and
// pending identifiers.
constexpr u32 kFailure = 0xCBB1EA4E;

// The real sign-in monitor, on the class table its construction installs.
class StorageNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The block must be constructed before a native touches it, because requests are carried out
    // through its class table.
    StateBlock::Construct(kStateBlockAddress);
    // The natives hash these texts out of the image. Their lengths, 7 and 4, have to match the
    // length constants, or the identifiers would differ from Done() and Pending().
    image_.TextAt(kStorageDoneName, "Success");
    image_.TextAt(kStoragePendingName, "Busy");
    vm_ = image_.Reserve(sizeof(ScriptVm), 16);
    record_ = image_.Reserve(sizeof(NativeCallRecord), 8);
    types_ = image_.Reserve(4, 4);
    payloads_ = image_.Reserve(4, 4);
  }

  StateBlock& M() { return GetStateBlock(); }

  // The id is the raw payload whatever the type, so integer results are compared as unsigned
  // numbers too; the type is checked separately where it matters.
  struct Result {
    u32 id;
    s32 type;
    bool waits;
  };
  Result Call(NativeFunction native, std::vector<u32> arguments = {}, bool first_call = true) {
    // Only one argument slot is reserved, so one value at most is stored, while argumentCount
    // below takes the full size. Tests must therefore pass no more than one argument.
    for (u32 i = 0; i < arguments.size() && i < 1; ++i) {
      Store<u8>(types_, static_cast<u8>(ScriptType::UInt));
      Store<u32>(payloads_, arguments[i]);
    }
    NativeCallRecord& r = *Translate<NativeCallRecord>(record_);
    r.firstCall = first_call ? 1 : 0;
    r.argumentTypes = types_;
    r.argumentPayloads = payloads_;
    r.argumentCount = static_cast<u32>(arguments.size());
    // The record is reused, so an answer left from the previous call could otherwise pass for this
    // one's.
    r.result = ScriptValue{};
    // Reset for the same reason: a CallAgain left by an earlier waiting native would make this
    // call look as if it waited.
    Vm()->runState = ScriptRunState::Running;
    native(Vm(), &r);
    return {r.result.payload, r.result.type, Vm()->runState == ScriptRunState::CallAgain};
  }
  ScriptVm* Vm() { return Translate<ScriptVm>(vm_); }

  static u32 Done() { return NameId("Success"); }
  static u32 Pending() { return NameId("Busy"); }

  orv::testing::ImageBuilder image_;
  u32 vm_ = 0, record_ = 0, types_ = 0, payloads_ = 0;
};

TEST_F(StorageNativesTest, RequestsWaitUntilTheStatusIsDoneOrFailed) {
  // Set beforehand so that its clearing is visible evidence of the message being handled.
  M().messagePending = 1;
  Result r = Call(&NativeRunStorageRequest, {monitor_message::kCheckSaveTime});
  EXPECT_TRUE(r.waits) << "the first call always waits";
  EXPECT_EQ(r.id, 0u);
  EXPECT_EQ(r.type, ScriptType::UInt);
  EXPECT_EQ(M().status, 1) << "the request was sent";
  EXPECT_EQ(M().messagePending, 0u);
  EXPECT_EQ(M().state, StateBlockState::kOpenContent) << "and carried out by the monitor";

  M().messageId = kFailure;
  // The outcome is what both waiting natives answer; status_id is what the status query answers.
  // They differ only while a request runs, where the first is 0 and the second the pending
  // identifier.
  struct Step {
    u32 status;
    bool waits;
    u32 outcome;
    u32 status_id;
  };
  // 0xEF and 0xF0 sit on either side of the failure limit: 239 still waits, 240 has failed.
  // 0xFFFFFFFF is stored as -1 and must count as failed, which holds only if the natives compare
  // without sign.
  for (const Step& s : {Step{1, true, 0, Pending()}, Step{3, true, 0, Pending()}, Step{0xEF, true, 0, Pending()},
                        Step{0xF0, false, kFailure, kFailure}, Step{0xFFFFFFFF, false, kFailure, kFailure},
                        Step{2, false, Done(), Done()}}) {
    M().status = static_cast<s32>(s.status);
    // Passed as a repeated call; as a first call it would send the request again and overwrite the
    // status under test.
    r = Call(&NativeRunStorageRequest, {monitor_message::kCheckSaveTime}, false);
    EXPECT_EQ(r.waits, s.waits) << "status " << s.status;
    EXPECT_EQ(r.id, s.outcome) << "status " << s.status;
    r = Call(&NativeWaitStorageRequest);
    EXPECT_EQ(r.waits, s.waits) << "status " << s.status;
    EXPECT_EQ(r.id, s.outcome) << "status " << s.status;
    r = Call(&NativeGetStorageStatusId);
    EXPECT_FALSE(r.waits);
    EXPECT_EQ(r.id, s.status_id) << "status " << s.status;
    EXPECT_EQ(r.type, ScriptType::UInt);
  }
  EXPECT_EQ(M().state, StateBlockState::kOpenContent) << "repeated calls send nothing";
}

TEST_F(StorageNativesTest, ARequestDoneDuringTheFirstCallStillWaitsOnce) {
  // The check-and-report request finishes at once: the port's class table
  // answers no valid record, so the status becomes failed.
  Result r = Call(&NativeRunStorageRequest, {monitor_message::kCheckAndReport});
  EXPECT_TRUE(r.waits);
  EXPECT_EQ(M().status, static_cast<s32>(kRequestResultMessage));
  // The status was already failed after the first call, yet the script gets the identifier only
  // now, on the repeated call.
  r = Call(&NativeRunStorageRequest, {monitor_message::kCheckAndReport}, false);
  EXPECT_FALSE(r.waits);
  EXPECT_EQ(r.id, M().messageId);

  // Starts from done, so the 1 found afterwards can only come from the newly posted request.
  M().status = 2;
  r = Call(&NativePostStorageRequest, {monitor_message::kCheckSaveTime});
  EXPECT_FALSE(r.waits) << "posting does not wait";
  EXPECT_EQ(r.type, ScriptType::Int);
  EXPECT_EQ(M().status, 1);
  EXPECT_TRUE(Call(&NativeWaitStorageRequest).waits);
  M().messageId = kFailure;
  EXPECT_EQ(Call(&NativeGetStorageResultId).id, kFailure);
}

TEST_F(StorageNativesTest, TheSignInUiStateIsWaitedOut) {
  M().state = StateBlockState::kSignInUi;
  Result r = Call(&NativeWaitMonitorStateNot7);
  EXPECT_TRUE(r.waits);
  EXPECT_EQ(r.id, 0u);
  // Any state other than the sign-in UI would do here; the native tests for that one alone.
  M().state = StateBlockState::kHold;
  r = Call(&NativeWaitMonitorStateNot7);
  EXPECT_FALSE(r.waits);
  EXPECT_EQ(r.id, 1u);
}

TEST_F(StorageNativesTest, FlagNativesReadAndWriteTheirBytes) {
  // One row per setter or clearer. The byte starts at the opposite of its expected value, so a
  // native that does nothing, or writes another byte, fails its row.
  struct Case {
    NativeFunction native;
    std::vector<u32> arguments;
    u8 StateBlock::*field;
    u8 before;
    u8 after;
    const char* what;
  };
  const Case cases[] = {
      {&NativeSetMonitorFlag6, {}, &StateBlock::byte6, 0, 1, "set 6"},
      {&NativeClearMonitorFlag6, {}, &StateBlock::byte6, 1, 0, "clear 6"},
      {&NativeSetMonitorFlag7, {5}, &StateBlock::activeFlag, 0, 1, "set 7 with 5 stores 1"},
      {&NativeSetMonitorFlag7, {0}, &StateBlock::activeFlag, 1, 0, "set 7 with 0"},
      {&NativeClearMonitorFlag7, {}, &StateBlock::activeFlag, 1, 0, "clear 7"},
      {&NativeClearMonitorFlag9, {}, &StateBlock::messageFlag, 1, 0, "clear 9"},
      {&NativeSetMonitorFlagE, {}, &StateBlock::byte14, 0, 1, "set E"},
      {&NativeClearMonitorFlagE, {}, &StateBlock::byte14, 1, 0, "clear E"},
  };
  for (const Case& c : cases) {
    M().*c.field = c.before;
    const Result r = Call(c.native, c.arguments);
    EXPECT_EQ(M().*c.field, c.after) << c.what;
    EXPECT_EQ(r.type, ScriptType::Int) << c.what;
    EXPECT_EQ(r.id, 0u) << c.what;
  }
  // Three different values, none of them 1, catch a getter that reads the wrong byte or reduces
  // its answer to a flag.
  M().byte6 = 3;
  M().activeFlag = 4;
  M().messageFlag = 5;
  EXPECT_EQ(Call(&NativeGetMonitorFlag6).id, 3u);
  EXPECT_EQ(Call(&NativeGetMonitorFlag7).id, 4u);
  EXPECT_EQ(Call(&NativeGetMonitorFlag9).id, 5u);
  // All four combinations, of which only 1 and 1 may answer 1.
  for (u8 e : {0, 1}) {
    for (u8 six : {0, 1}) {
      M().byte14 = e;
      M().byte6 = six;
      EXPECT_EQ(Call(&NativeGetMonitorFlagsEAnd6).id, e != 0 && six != 0 ? 1u : 0u) << +e << +six;
    }
  }
}

TEST_F(StorageNativesTest, UserReadyNeedsFlag7TheActivePadsUserAndFlag6) {
  const u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
  const u32 manager = image_.Reserve(kInputManagerSize, 16);
  SystemServicesInstance() = system;
  Translate<SystemServicesBase>(system)->inputManager = manager;
  Translate<InputManager>(manager)->primaryController = 1;
  // Only user 1 is signed in; making pad 2 the active one therefore points at a user who is not.
  tol::kernel::SetLocalUser(1, tol::kernel::SigninState::kSignedInLocally, 0x0009000000000001ull, "Pad1");
  struct Case {
    u8 seven, six;
    u32 pad;
    u32 ready;
  };
  // The first case meets every condition, and each of the others breaks exactly one: flag 7, flag
  // 6, then the pad's user.
  for (const Case& c : {Case{1, 1, 1, 1}, Case{0, 1, 1, 0}, Case{1, 0, 1, 0}, Case{1, 1, 2, 0}}) {
    M().activeFlag = c.seven;
    M().byte6 = c.six;
    Translate<InputManager>(manager)->primaryController = static_cast<s32>(c.pad);
    EXPECT_EQ(Call(&NativeIsMonitorUserReady).id, c.ready) << +c.seven << +c.six << " pad " << c.pad;
  }
}

TEST_F(StorageNativesTest, SignInWatchPollsTheMonitorFirst) {
  const u32 game = image_.Reserve(kGameAppSize, 16);
  GameAppInstance() = game;
  // The poll writes the active user's eligibility: nobody is signed in.
  struct Case {
    std::vector<u32> arguments;
    u8 watch;
  };
  for (const Case& c : {Case{{}, 1}, Case{{0}, 0}, Case{{9}, 1}}) {
    // Starts the watch at the opposite of the expected value, so the native has to write it for
    // the check to pass.
    Translate<GameApp>(game)->signInWatch = 1 - c.watch;
    // A 5 cannot survive a poll here: with nobody signed in the poll writes 0, which makes the
    // poll visible.
    M().activeFlag = 5;
    EXPECT_EQ(Call(&NativeSetSignInWatch, c.arguments).type, ScriptType::Int);
    EXPECT_EQ(Translate<GameApp>(game)->signInWatch, c.watch) << c.arguments.size();
    EXPECT_EQ(M().activeFlag, 0u) << "polled";
  }
  // The last poll left this at 0, so it is set again to show first that the update leaves it alone
  // and then that it polls.
  M().activeFlag = 5;
  M().status = 0;
  EXPECT_EQ(Call(&NativeUpdateSignInMonitor).type, ScriptType::UInt);
  EXPECT_EQ(M().activeFlag, 5u) << "before the save names are set the update does nothing";
  EXPECT_EQ(M().status, 0);
  // Supplies the save name the update looks for; from now on it goes through to the poll and the
  // step.
  Store<u32>(kSaveFileNameWord, kSaveFileNameText);
  Call(&NativeUpdateSignInMonitor);
  EXPECT_EQ(M().activeFlag, 0u) << "the update polls";
  EXPECT_EQ(M().status, 240) << "then steps the block, which waits for an eligible user";
  GameAppInstance() = 0;
  // There is no result to compare: the point is that the call completes without touching a game
  // object at address 0.
  Call(&NativeSetSignInWatch);  // outside the frame loop: only the poll
}

}  // namespace
