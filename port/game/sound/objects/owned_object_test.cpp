/*
 * Exercises a sound object built in guest memory, with an owner whose class table records calls
 * instead of carrying them out. Tests call the object through its own table or through its static
 * functions, then check the answer, the object's fields and the calls that reached the owner.
 * Where a test needs to see what the object calls on itself, RecordSlots first swaps chosen
 * entries of its table for recording ones. Attach state, the active flag, the timer and the range
 * check are shared between these operations, so tests that loop over cases set the fields they
 * depend on again in each round.
 */
#include "port/game/sound/objects/owned_object.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

// Each test starts with a freshly constructed, detached object of identifier 0x1234 whose owner
// answers through a recorder. Both live as guest addresses in image_, so fields are reached by
// translating the address at each use.
class OwnedObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    owner_calls_ = std::make_unique<RecordingClass>(image_);
    object_calls_ = std::make_unique<RecordingClass>(image_);
    owner_ = image_.Reserve(sizeof(ServiceObject));
    // The first word of the owner is its class table. With the recorder's table there, a virtual
    // call on the owner is logged rather than run, and no real service has to be constructed.
    Store<u32>(owner_, owner_calls_->table());
    object_ = image_.Reserve(sizeof(OwnedObject));
    OwnedObject::Construct(object_, 0x1234, owner_);
  }
  OwnedObject& O() { return *Translate<OwnedObject>(object_); }
  CommonParameters& P() { return O().common.params; }
  ServiceObject& Owner() { return *Translate<ServiceObject>(owner_); }
  // The class's table with the named slots recorded instead.
  void RecordSlots(std::vector<u32> recorded) {
    // Starting from a full copy of the real table keeps the slots that were not named running the
    // class's own code.
    std::vector<u32> slots(owned_object_slot::kSlots);
    for (u32 i = 0; i < slots.size(); ++i) {
      slots[i] = Load<u32>(kOwnedObjectClassTable + i * 4);
    }
    for (u32 slot : recorded) {
      // Slots are byte offsets into a table of 32-bit addresses, so dividing by 4 gives the index:
      // offset 24 is entry 6.
      slots[slot / 4] = Load<u32>(object_calls_->table() + slot);
    }
    // Only this object's table pointer changes. Constructing the object again would put the
    // class's own table back and end the recording.
    O().common.base.classTable = image_.DispatchTable(slots);
  }
  size_t OwnerCalls(u32 slot) const { return owner_calls_->CallsTo(slot).size(); }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> owner_calls_;
  // Takes no part until RecordSlots copies entries from its table; a test that does not call that
  // runs the object's real operations.
  std::unique_ptr<RecordingClass> object_calls_;
  u32 owner_ = 0;
  u32 object_ = 0;
};

TEST_F(OwnedObjectTest, ConstructionGivesTheClassDefaults) {
  EXPECT_EQ(O().common.base.classTable, kOwnedObjectClassTable);
  EXPECT_EQ(O().common.base.typeNameId, OwnedObjectTypeId());
  EXPECT_EQ(O().common.base.identifier, 0x1234u);
  EXPECT_EQ(P().owner, owner_);
  EXPECT_EQ(f32{P().pitchFactorA}, 1.0f);
  EXPECT_EQ(f32{P().pitchBase}, 1.0f);
  const u32 out = image_.Reserve(12);
  // The filler differs from the expected bytes, so the zeros checked at +4 must have been written
  // by the call and are not left over from the reservation.
  for (u32 i = 0; i < 12; ++i) {
    Store<u8>(out + i, 0xEE);
  }
  EXPECT_EQ(GuestVirtualCall<u32>(object_, owned_object_slot::kGetState, out), 0u);
  EXPECT_EQ(Load<u32>(out), 1000u);
  const u8 bytes[5] = {0, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(Translate<u8>(out + 4), bytes, 5), 0);

  const u32 value = image_.Reserve(4);
  // A value that is not the default shows that GetParam really wrote the 0.0 read back. Index 7 is
  // the highest one accepted; the loop below shows 8 refused.
  Store<f32>(value, 9.0f);
  EXPECT_EQ(OwnedObject::GetParam(object_, 7, value), 0u);
  EXPECT_EQ(Load<f32>(value), 0.0f);
  EXPECT_EQ(OwnedObject::SetParam(object_, 3, 2.5f), 0u);
  EXPECT_EQ(OwnedObject::GetParam(object_, 3, value), 0u);
  EXPECT_EQ(Load<f32>(value), 2.5f);
  // Out of range, negative indices included: neither the object nor the
  // output is written.
  for (u32 index : {8u, 0xFFFFFFFFu}) {
    Store<f32>(value, 9.0f);
    EXPECT_EQ(OwnedObject::SetParam(object_, index, 1.0f), 1u);
    EXPECT_EQ(OwnedObject::GetParam(object_, index, value), 1u);
    EXPECT_EQ(Load<f32>(value), 9.0f);
  }
}

TEST_F(OwnedObjectTest, StartAttachesEachTimeAndStopDetachesOnce) {
  // Start does not look at whether the object is already attached, so two starts give two attach
  // calls. Stop does look: the first one detaches and answers 0, the second finds the object
  // detached, answers 1 and does not reach the owner again.
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStart), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStart), 0u);
  EXPECT_EQ(OwnerCalls(service_slot::kAttach), 2u);
  // Recorded arguments leave out the receiver, so r[0] is the first argument after the owner: the
  // object being attached.
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kAttach)[0].r[0], object_);
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStop), 0u);
  EXPECT_EQ(OwnerCalls(service_slot::kDetach), 1u);
  EXPECT_EQ(O().attachState, OwnedObject::kDetached);
  EXPECT_EQ(O().active, 0);
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStop), 1u);
  EXPECT_EQ(OwnerCalls(service_slot::kDetach), 1u);
}

TEST_F(OwnedObjectTest, PauseAndResumeInEveryAttachState) {
  struct Case {
    u8 state;
    u32 pause;
    u8 afterPause;
    u32 resume;
    u8 afterResume;
  };
  const Case cases[] = {
      {OwnedObject::kDetached, 1, OwnedObject::kDetached, 1, OwnedObject::kDetached},
      {OwnedObject::kAttached, 0, OwnedObject::kPaused, 0, OwnedObject::kAttached},
      {OwnedObject::kPaused, 1, OwnedObject::kPaused, 0, OwnedObject::kAttached},
  };
  for (const Case& c : cases) {
    O().attachState = c.state;
    // 7 is neither of the values the operations write, so a refused pause that touched the flag
    // would show. A pause that succeeds clears it to 0.
    O().active = 7;
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kPause), c.pause) << int{c.state};
    EXPECT_EQ(O().attachState, c.afterPause) << int{c.state};
    EXPECT_EQ(O().active, c.pause == 0 ? 0 : 7) << int{c.state};
    // Resume runs on the state the pause just left, not on the row's starting state. In the
    // attached row it therefore starts from paused and returns the object to attached, while in
    // the detached row both calls answer 1.
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kResume), c.resume) << int{c.state};
    EXPECT_EQ(O().attachState, c.afterResume) << int{c.state};
  }
  // A paused object counts as attached: stopping it detaches it.
  O().attachState = OwnedObject::kPaused;
  EXPECT_EQ(OwnedObject::Detach(object_), 0u);
  EXPECT_EQ(OwnerCalls(service_slot::kDetach), 1u);
}

TEST_F(OwnedObjectTest, DestructionDetachesOnlyAnAttachedObject) {
  const struct {
    u8 state;
    size_t detaches;
  } cases[] = {{OwnedObject::kDetached, 0}, {OwnedObject::kAttached, 1}, {OwnedObject::kPaused, 1}};
  for (const auto& c : cases) {
    // Clearing before construction means the total checked below also covers Construct, which must
    // not call the owner.
    owner_calls_->Clear();
    // The previous round's destruction left the base class's table and a zero identifier, so the
    // object has to be built again before its destroy slot can be called through the table.
    OwnedObject::Construct(object_, 0x1234, owner_);
    O().attachState = c.state;
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kDestroy, 0u), object_);
    EXPECT_EQ(OwnerCalls(service_slot::kDetach), c.detaches) << int{c.state};
    // Comparing the total as well as the detach count shows that destruction makes no other call
    // on the owner.
    EXPECT_EQ(owner_calls_->calls().size(), c.detaches);
    EXPECT_EQ(O().common.base.classTable, kNamedObjectClassTable);
    EXPECT_EQ(O().common.base.identifier, 0u);
  }
}

TEST_F(OwnedObjectTest, AGroupsDestructionDetachesItAndLeavesItsMembers) {
  const u32 group = image_.Reserve(sizeof(OwnedObject) + 16);
  for (u8 state : {OwnedObject::kDetached, OwnedObject::kAttached, OwnedObject::kPaused}) {
    owner_calls_->Clear();
    OwnedObject::Construct(group, 0x77, owner_);
    // The word is a marker and not a usable list. Finding it unchanged afterwards shows that
    // destroying the group neither clears nor rewrites the list that follows the object part.
    Store<u32>(group + sizeof(OwnedObject), 0xABCD);  // the member list
    Translate<OwnedObject>(group)->attachState = state;
    // Called by address because the group was built with the plain object's constructor, so its
    // table holds that class's destroy and not the group's.
    EXPECT_EQ(GuestCall<u32>(orv::addr::kOwnedObjectGroupDestroy, group, 0u), group);
    EXPECT_EQ(OwnerCalls(service_slot::kDetach), state == OwnedObject::kDetached ? 0u : 1u) << int{state};
    if (state != OwnedObject::kDetached) {
      EXPECT_EQ(owner_calls_->CallsTo(service_slot::kDetach)[0].r[0], group);
    }
    EXPECT_EQ(Translate<NamedObject>(group)->classTable, kNamedObjectClassTable);
    EXPECT_EQ(Translate<NamedObject>(group)->identifier, 0u);
    EXPECT_EQ(Load<u32>(group + sizeof(OwnedObject)), 0xABCDu);
  }
}

TEST_F(OwnedObjectTest, MirrorNegatesTheFlaggedAxesThroughSetPosition) {
  RecordSlots({framework_slot::kSetPosition, framework_slot::kStop});
  P().position[0] = 1.0f;
  P().position[1] = 2.0f;
  P().position[2] = 3.0f;
  P().velocity[0] = 4.0f;
  // With no axis flagged, Mirror answers 0 by itself and makes no SetPosition call.
  EXPECT_EQ(OwnedObject::Mirror(object_, 0, 0, 0), 0u);
  EXPECT_TRUE(object_calls_->calls().empty());

  // An answer other than 0 lets the next line prove that Mirror hands back what SetPosition
  // returned.
  object_calls_->Answer(framework_slot::kSetPosition, 5);
  EXPECT_EQ(OwnedObject::Mirror(object_, 1, 0, 1), 5u);
  ASSERT_EQ(object_calls_->calls().size(), 1u);
  const auto call = object_calls_->calls()[0];
  // Flags 1, 0, 1 turn the position (1, 2, 3) into (-1, 2, -3), passed by address as the first
  // argument. The second argument is an address inside the object itself, 24 bytes from its start.
  EXPECT_EQ(Load<f32>(call.r[0]), -1.0f);
  EXPECT_EQ(Load<f32>(call.r[0] + 4), 2.0f);
  EXPECT_EQ(Load<f32>(call.r[0] + 8), -3.0f);
  EXPECT_EQ(call.r[1], object_ + 24);
  // The recording slot stores nothing, so the old coordinate shows that Mirror works on a copy and
  // leaves the update to SetPosition.
  EXPECT_EQ(f32{P().position[0]}, 1.0f);

  // The stop that answers zero goes through the object's own Stop.
  EXPECT_EQ(GuestVirtualCall<u32>(object_, owned_object_slot::kStopAndAnswerZero), 0u);
  EXPECT_EQ(object_calls_->CallsTo(framework_slot::kStop).size(), 1u);
}

TEST_F(OwnedObjectTest, TheTimerFiresOncePerUpdateAndKeepsItsTimeWhilePaused) {
  RecordSlots({owned_object_slot::kOnTimer});
  OwnedObject::SetTimeFlag(object_, 1);
  OwnedObject::SetTime(object_, 1000);
  OwnedObject::Start(object_);
  // 5000 covers the period of 1000 five times, yet the timer fires once and restarts from 0; the
  // surplus 4000 is dropped, not carried over.
  OwnedObject::Update(object_, 5000);
  EXPECT_EQ(object_calls_->CallsTo(owned_object_slot::kOnTimer).size(), 1u);
  EXPECT_EQ(f32{O().timeElapsed}, 0.0f);

  OwnedObject::Update(object_, 600);
  OwnedObject::Pause(object_);
  // Time passed while paused does not count, so the 600 from before the pause stays.
  OwnedObject::Update(object_, 5000);
  EXPECT_EQ(f32{O().timeElapsed}, 600.0f);
  OwnedObject::Resume(object_);
  // 600 + 399 = 999 is still short of the period. The single unit that follows reaches exactly
  // 1000 and fires, so the limit itself counts as elapsed.
  OwnedObject::Update(object_, 399);
  EXPECT_EQ(object_calls_->CallsTo(owned_object_slot::kOnTimer).size(), 1u);
  OwnedObject::Update(object_, 1);
  EXPECT_EQ(object_calls_->CallsTo(owned_object_slot::kOnTimer).size(), 2u);

  // Without the flag the timer stands.
  OwnedObject::SetTimeFlag(object_, 0);
  // The second firing left the elapsed time at 0, and with the flag off an update adds nothing to
  // it.
  OwnedObject::Update(object_, 5000);
  EXPECT_EQ(f32{O().timeElapsed}, 0.0f);
}

TEST_F(OwnedObjectTest, TheRangeCheckStartsAndStopsAtTheRadius) {
  // Recording both slots keeps the attach state as each case set it, so a case shows the decision
  // of Update alone.
  RecordSlots({framework_slot::kStart, framework_slot::kStop});
  struct Case {
    const char* what;
    u8 state;
    f32 x;
    size_t starts;
    size_t stops;
  };
  // Listener at the origin, radius 10.
  const Case cases[] = {
      {"stopped and inside", OwnedObject::kDetached, 9.0f, 1, 0},
      {"paused and inside", OwnedObject::kPaused, 9.0f, 1, 0},
      {"playing and outside", OwnedObject::kAttached, 11.0f, 0, 1},
      {"playing inside", OwnedObject::kAttached, 9.0f, 0, 0},
      {"stopped outside", OwnedObject::kDetached, 11.0f, 0, 0},
      {"playing at the radius", OwnedObject::kAttached, 10.0f, 0, 0},
      {"stopped at the radius", OwnedObject::kDetached, 10.0f, 0, 0},
  };
  for (const Case& c : cases) {
    // Rows differ in state and distance. Start is called strictly inside the radius unless the
    // object is already attached, Stop strictly outside it when it is attached; at exactly 10
    // neither is called, so an object resting on the edge does not switch back and forth.
    object_calls_->Clear();
    P().positioningMode = 1;
    P().maximumDistance = 10.0f;
    P().position[0] = c.x;
    P().listenerDistance = 7.0f;
    O().attachState = c.state;
    O().rangeCheck = 1;
    O().active = 1;
    OwnedObject::Update(object_, 16);
    EXPECT_EQ(object_calls_->CallsTo(framework_slot::kStart).size(), c.starts) << c.what;
    EXPECT_EQ(object_calls_->CallsTo(framework_slot::kStop).size(), c.stops) << c.what;
    EXPECT_EQ(O().active, 1) << c.what;
    // Update saves the previous distance before it writes the new one, so the 7.0 set above ends
    // up in the copy.
    EXPECT_EQ(f32{P().listenerDistanceCopy}, 7.0f) << c.what;
    // The distance is kept squared: x = 9 gives 81 and x = 11 gives 121, to be weighed against a
    // radius of 10, whose square is 100.
    EXPECT_EQ(f32{P().listenerDistance}, c.x * c.x) << c.what;
  }

  // Not positioned, not checked, not active, or without an owner: no step.
  const struct {
    u8 mode, rangeCheck, active;
    bool owner;
  } off[] = {{0, 1, 1, true}, {1, 0, 1, true}, {1, 1, 0, true}, {1, 1, 1, false}};
  for (const auto& c : off) {
    object_calls_->Clear();
    P().positioningMode = c.mode;
    P().owner = c.owner ? owner_ : 0u;
    // Detached at distance 1, with the radius still 10 from the loop above, would be a start if
    // the other conditions held. Each row breaks just one of them.
    P().position[0] = 1.0f;
    O().attachState = OwnedObject::kDetached;
    O().rangeCheck = c.rangeCheck;
    O().active = c.active;
    OwnedObject::Update(object_, 16);
    EXPECT_TRUE(object_calls_->calls().empty());
  }
}

TEST_F(OwnedObjectTest, TheRangeCheckSetterNeedsAPositionedObject) {
  const struct {
    u8 mode, value;
    u32 answer;
    u8 rangeCheck, active;
  } cases[] = {{0, 1, 1, 1, 0}, {3, 0, 1, 1, 0}, {1, 0, 0, 0, 0}, {2, 1, 0, 1, 1}, {1, 2, 0, 2, 0}};
  // Modes 0 and 3 are refused with 1 and change nothing; modes 1 and 2 are accepted. The value is
  // stored as given, so 2 stays 2, but of the values tried only 1 also sets the active flag.
  for (const auto& c : cases) {
    // Starting from 1 makes a wrong write visible in the refused row that passes 0.
    O().rangeCheck = 1;
    O().active = 0;
    P().positioningMode = c.mode;
    EXPECT_EQ(OwnedObject::SetRangeCheck(object_, c.value), c.answer);
    EXPECT_EQ(O().rangeCheck, c.rangeCheck);
    EXPECT_EQ(O().active, c.active);
  }
}

TEST_F(OwnedObjectTest, ByteGroupsReverseTheTimerAndParametersOnly) {
  O().timeElapsed = 12.5f;
  for (u32 i = 0; i < OwnedObject::kParamCount; ++i) {
    // The quarter makes each parameter non-zero and different, so a reversal that is skipped or
    // lands on the wrong word changes the comparison. Zero would look the same either way round.
    O().params[i] = static_cast<f32>(i) + 0.25f;
  }
  const OwnedObject before = O();
  OwnedObject::ReverseByteGroups(object_);
  EXPECT_EQ(Load<u32>(object_ + 132), tol::ByteSwap(std::bit_cast<u32>(12.5f)));
  // Parameters start at 136 with 4 bytes each, so +28 is the one at index 7, holding 7.25.
  EXPECT_EQ(Load<u32>(object_ + 136 + 28), tol::ByteSwap(std::bit_cast<u32>(7.25f)));
  EXPECT_EQ(std::memcmp(&O(), &before, 132), 0);
  // Reversal is its own inverse, so a second pass must restore the whole object, the untouched
  // first 132 bytes included.
  OwnedObject::ReverseByteGroups(object_);
  EXPECT_EQ(std::memcmp(&O(), &before, sizeof(OwnedObject)), 0);
}

}  // namespace
