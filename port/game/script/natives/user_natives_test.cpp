/*
 * Calls the user, idle-counter and button natives by guest address and checks their answers, or
 * what they change in real manager objects. Call builds the native's record and seeds its result
 * with an old value, so a native that writes nothing can be told from one that answers 0. The
 * fixture connects two pads and publishes the input manager, while the tests that need signed-in
 * users call Users to build the user manager. Tests set manager fields directly between calls, so
 * later steps in a test depend on the state earlier ones left.
 */
#include "port/game/script/natives/user_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/core/guest_abi.h"
#include "kit/system/xam_user.h"
#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_test_support.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "testing/native_calls.h"

namespace {

// The old result is seeded with this same type, so a type of kInt alone does not prove that a
// native wrote anything.
constexpr u32 kInt = 2;
constexpr u32 kCountedText = 5;
// Differs from the 0 and 1 the yes-or-no natives answer, so an untouched payload stands out.
constexpr u32 kOldResult = 77;

// The real input manager and gamepads, fed by the scripted pad source, and
// the real user manager over the kit's users.
class UserNativesTest : public input_test::InputTest {
 protected:
  // Both pads are connected and entered in the controller table before the manager's first update,
  // so every test starts from a manager that has been updated with them.
  void SetUp() override {
    InputTest::SetUp();
    system_object_ = image_.Reserve(kSystemServicesBaseSize, 16);
    SystemServicesInstance() = system_object_;
    manager_ = &NewManager();
    Translate<SystemServicesBase>(system_object_)->inputManager = manager_->address();
    for (u32 pad = 0; pad < 2; ++pad) {
      pads_->Connect(pad);
      manager_->controllers[pad] = NewPad(pad).base.address();
    }
    manager_->controllerCount = 2;
    manager_->Update(0, 0);
    // The natives read the default name and the press value from image addresses, so both must be
    // planted here; the injection test later reads the 1.0 back from a pad.
    image_.TextAt(kDefaultPadUserName, "Player One");
    image_.FloatAt(kInjectedButtonValue, 1.0f);
  }

  // User 0 is fixed and only the second one varies. The kit's users are set before the manager is
  // constructed over them, and each call reserves and publishes a new manager.
  void Users(u64 second_id, tol::kernel::SigninState second_state) {
    tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, 0x0009000000000001ull, "Alice");
    tol::kernel::SetLocalUser(1, second_state, second_id, "Bob");
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
  }
  UserManager& U() { return *Translate<UserManager>(UserManagerInstance()->value()); }

  // The text is filled only when the type is kCountedText and stays empty otherwise.
  struct Result {
    u32 payload;
    u32 type;
    std::string text;
  };
  // Passes the arguments as integers and copies the result out of the record, so the caller needs
  // no guest address.
  Result Call(u32 native, std::initializer_list<u32> arguments = {}) {
    orv::testing::NativeCallBuilder call(image_);
    for (u32 a : arguments) {
      call.Int(static_cast<s32>(a));
    }
    const u32 record = call.Build();
    // The result's payload is at +20 and its type at +24. The seed goes in after Build and before
    // the call, or it would not survive to show what the native did.
    tol::memory::Store<u32>(record + 20, kOldResult);
    tol::memory::Store<u32>(record + 24, kInt);
    // The VM argument is 0, so the natives under test have to work without one.
    tol::abi::GuestCall<void>(native, 0u, record);
    Result r{orv::testing::NativeCallBuilder::ResultPayload(record),
             orv::testing::NativeCallBuilder::ResultType(record),
             {}};
    // For text the payload is a guest address; it is translated and copied up to the terminator.
    if (r.type == kCountedText) {
      r.text = Translate<const char>(r.payload);
    }
    return r;
  }

  InputController& Pad(u32 slot) { return *manager_->ControllerAt(static_cast<s32>(slot)); }

  u32 system_object_ = 0;
  InputManager* manager_ = nullptr;
};

TEST_F(UserNativesTest, PrimaryPadUserIsALocalUserAnOnlineUserOrAGuest) {
  struct Case {
    const char* what;
    u32 primary;
    u64 second_id;
    tol::kernel::SigninState second_state;
    u32 has_user;
    u32 online_guest;
  };
  using tol::kernel::SigninState;
  // The ordinary user's and the guest's ids differ only in bit 0x0040 of their top 16 bits. Index
  // 0x101 has a low byte of 1, so a lookup that cut it to a byte would find the guest in slot 1
  // and answer 1 and 1 instead of 0 and 0.
  for (const Case& c : {
           Case{"a local user", 0, 0x0009000000000002ull, SigninState::kSignedInToLive, 1, 0},
           Case{"an ordinary online user", 1, 0x0009000000000002ull, SigninState::kSignedInToLive, 1, 0},
           Case{"a guest", 1, 0x0049000000000002ull, SigninState::kSignedInToLive, 1, 1},
           Case{"nobody in the slot", 2, 0x0049000000000002ull, SigninState::kSignedInToLive, 0, 0},
           Case{"pad 4 and above have no user slot", 4, 0, SigninState::kNotSignedIn, 0, 0},
           Case{"an index word of 16 or more is an empty slot", 0x101, 0x0049000000000002ull,
                SigninState::kSignedInToLive, 0, 0},
       }) {
    // Users left from the previous case are dropped first, so each row depends on its own values
    // alone.
    tol::kernel::ClearLocalUsers();
    Users(c.second_id, c.second_state);
    manager_->primaryController = static_cast<s32>(c.primary);
    const Result has = Call(0x82437E78);
    EXPECT_EQ(has.payload, c.has_user) << c.what;
    EXPECT_EQ(has.type, kInt);
    EXPECT_EQ(Call(0x82437DC0).payload, c.online_guest) << c.what;
  }
  *UserManagerInstance() = 0;
  EXPECT_EQ(Call(0x82437E78).payload, 0u) << "no user manager";
}

TEST_F(UserNativesTest, PadUserNamesAreTheirUsersOrTheDefaultText) {
  Users(0x0009000000000002ull, tol::kernel::SigninState::kSignedInToLive);
  std::memcpy(U().name[1], "ABCDEFGHIJKLMNOP", kUserNameSize);  // no terminator in the slot
  // The state alone makes pad 2 a pad with a user, so its empty name is answered as it is and not
  // replaced by the default text.
  U().signinState[2] = 1;                                       // a user with an empty name
  struct Case {
    u32 pad;
    const char* name;
  };
  // The 16 letters of pad 1 come back as 15, the P giving way to the terminator. Pad 0x100 would
  // answer Alice if the index were cut to a byte.
  for (const Case& c : {Case{0, "Alice"}, Case{1, "ABCDEFGHIJKLMNO"}, Case{2, ""}, Case{3, "Player One"},
                        Case{4, "Player One"}, Case{0x100, "Player One"}}) {
    const Result r = Call(0x82438220, {c.pad});
    EXPECT_EQ(r.type, kCountedText) << c.pad;
    EXPECT_EQ(r.text, c.name) << "pad " << c.pad;
  }
}

TEST_F(UserNativesTest, IdleCountingResetsOnlyWhenItStarts) {
  manager_->idleFrames = 40;
  Call(0x82438940, {1});
  EXPECT_EQ(manager_->idleTracking, 1);
  EXPECT_EQ(manager_->idleFrames, 0) << "turned on";
  manager_->idleFrames = 40;
  // Any nonzero value means on; 7 finds counting already on, so the 40 stays.
  Call(0x82438940, {7});
  EXPECT_EQ(manager_->idleFrames, 40) << "already on";
  Call(0x82438940, {0});
  EXPECT_EQ(manager_->idleTracking, 0);
  EXPECT_EQ(manager_->idleFrames, 0);
  manager_->idleFrames = 40;
  Call(0x82438940, {0});
  EXPECT_EQ(manager_->idleFrames, 0) << "turning off always resets";
  manager_->idleFrames = 12;
  const Result r = Call(0x82438928);
  EXPECT_EQ(manager_->idleFrames, 0);
  EXPECT_EQ(r.payload, kOldResult) << "no result written";
}

TEST_F(UserNativesTest, ButtonNamesMapToChannels) {
  struct Case {
    u32 name;
    u32 channel;
  };
  // Two rows share channel 35, which is also the answer for an unknown name, so 35 does not tell
  // whether the name was known.
  for (const Case& c : {Case{0x968C33F1, 23}, Case{0x4693E81D, 24}, Case{0x5FFD3187, 25}, Case{0xD299A608, 26},
                        Case{0xEA28739C, 28}, Case{0x54A02EFC, 36}, Case{0x782D9A7D, 35}, Case{0x12345678, 35}}) {
    EXPECT_EQ(tol::abi::GuestCall<u32>(0x82438878, c.name), c.channel) << std::hex << c.name;
  }
}

TEST_F(UserNativesTest, InjectedPressesReachTheChosenPad) {
  constexpr u32 kA = 0x968C33F1;  // channel 23
  ActiveInputLayer() = 0;
  auto pressed = [&](u32 slot, u32 channel) { return Pad(slot).buttonFlags[0][channel] != 0; };

  Call(0x82438998, {kA});
  EXPECT_FALSE(pressed(0, 23)) << "one argument, no primary pad: nothing";

  Call(0x82438998, {kA, 1});
  EXPECT_TRUE(pressed(1, 23)) << "two arguments: argument 1 is the pad, chosen or not";
  // A press sets the flag and also writes the planted 1.0 to the read buffer, at the index the
  // channel is mapped to.
  EXPECT_EQ(Pad(1).Word(Pad(1).readBuffer, Pad(1).MappedIndex(23)), 1.0f);
  EXPECT_FALSE(pressed(0, 23));

  manager_->hasPrimary = 1;
  manager_->primaryController = 0;
  Call(0x82438998, {0x12345678});
  EXPECT_TRUE(pressed(0, 35)) << "unknown name: channel 35 of the primary pad";

  // Channel 24 is cleared first, so a flag found set afterwards could only come from the refused
  // press.
  Pad(0).ResetChannels();
  Pad(0).buttonFlags[0][24] = 0;
  Translate<SystemServicesBase>(system_object_)->promptShown = 1;
  Call(0x82438998, {0x4693E81D});
  EXPECT_FALSE(pressed(0, 24)) << "the input gate refuses presses";
  // The gate is opened again, or the calls below would be refused before their pad index mattered.
  Translate<SystemServicesBase>(system_object_)->promptShown = 0;

  for (u32 pad : {16u, 0xFFFFFFFFu, 5u}) {
    Call(0x82438998, {kA, pad});  // no controller slot, or an empty one: ignored
  }
  // The bad index now comes from the manager, which still says it has a primary pad. As with the
  // pads above, it is enough that the call returns.
  manager_->primaryController = 40;
  Call(0x82438998, {kA});
}

TEST_F(UserNativesTest, EmptyNativesLeaveTheResult) {
  // The range spans 0x90 bytes, which in steps of 8 with both ends included makes nineteen
  // entries.
  for (u32 native = 0x824387E0; native <= 0x82438870; native += 8) {
    EXPECT_EQ(Call(native, {1, 2}).payload, kOldResult) << std::hex << native;
  }
}

}  // namespace
