/*
 * Exercises an InputManager and its controllers as objects in emulated guest memory, checking
 * manager fields, controller flag bytes and recorded calls. A test builds a fresh manager, places
 * controller addresses in its slots, sets flags or bindings directly, then calls one operation.
 * The active layer lives in a global outside the manager, so construction and every layer switch
 * are checked against it as well. Where the order or target of a virtual call matters, plain
 * objects with hand-made dispatch tables replace the controllers and their entries append to a
 * static list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "testing/guest_guards.h"

namespace {

using input_test::InputTest;

class InputManagerTest : public InputTest {
 protected:
  // Puts a recording controller into each slot listed.
  void Fill(InputManager& m, std::initializer_list<s32> slots, s32 count) {
    // The count is passed separately from the slots so that a test can leave holes below it or put
    // a controller past it. Slots not listed keep the manager's empty value.
    for (s32 slot : slots) {
      m.controllers[slot] = NewController().address();
    }
    m.controllerCount = count;
  }
  // ControllerAt answers null for an empty slot or an index outside the sixteen, so call this only
  // for slots that were filled.
  InputController& At(InputManager& m, s32 slot) { return *m.ControllerAt(slot); }
  // A one-node game-state variable tree holding the idle limit.
  void SetIdleLimitValue(s32 payload, u32 type = 2) {
    // The node carries the name's id at +0, the payload at +4 and the type at +8.
    u32 node = image_.Reserve(28, 4);
    Store<u32>(node, NameId(kIdleLimitValueName));
    Store<u32>(node + 4, static_cast<u32>(payload));
    Store<u32>(node + 8, type);
    // This fixed guest address holds the tree's root. Each call overwrites it, so a later value
    // replaces the earlier one.
    Store<u32>(0x8307E444, node);
  }
};

TEST_F(InputManagerTest, FreshManagerHasNoControllersAndLayerZero) {
  // A nonzero layer is planted first; otherwise the check for 0 below would pass even if
  // construction left the global untouched.
  ActiveInputLayer() = 2;
  InputManager& m = NewManager();
  EXPECT_EQ(m.classTable, InputManagerClassTable());
  EXPECT_EQ(m.controllerCount, 0);
  EXPECT_EQ(m.layerMask, 1);
  EXPECT_EQ(ActiveInputLayer(), 0) << "whatever the global held";
  for (s8 binding : m.layerController) {
    EXPECT_EQ(binding, kLayerEveryController);
  }
  EXPECT_EQ(m.idleLimit, kNeverIdle) << "no global value";
  m.idleTracking = 1;
  m.Update(0, 0);
  EXPECT_EQ(m.idleFrames, 1) << "only the idle step runs";
}

TEST_F(InputManagerTest, IdleLimitComesFromTheGlobalValueInSeconds) {
  struct Row {
    s32 payload;
    u32 type;
    s32 limit;
  };
  // The limit is seconds times 50: 12 gives 600 for type 1 and type 2 alike. Zero and negative
  // values mean never. 50,000,000 seconds would need 2,500,000,000 frames, more than an s32 holds,
  // so it also becomes never, while 42,949,672 gives 2,147,483,600, the largest multiple of 50
  // that fits.
  for (Row r : {Row{12, 2, 600}, Row{12, 1, 600}, Row{0, 2, kNeverIdle}, Row{-5, 2, kNeverIdle},
                Row{50'000'000, 2, kNeverIdle}, Row{42'949'672, 2, 42'949'672 * 50}}) {
    // The value has to be in place before the manager is built, because construction turns it into
    // idleLimit.
    SetIdleLimitValue(r.payload, r.type);
    EXPECT_EQ(NewManager().idleLimit, r.limit) << "payload " << r.payload << " (a long limit used to wrap negative)";
  }
}

TEST_F(InputManagerTest, LayerSwitchesFollowTheHighestEnabledLayer) {
  InputManager& m = NewManager();
  struct Row {
    s32 layer;
    u8 enable;
    u8 mask;
    s32 active;
  };
  // The rows build on each other: each starts from the mask the previous one left, beginning with
  // 0x01. Layer 3 ranks below the others, so mask 0x0B (layers 0, 1 and 3) selects layer 1, and
  // layer 3 becomes active only at 0x08. Layer 64 shifts by 0 and therefore sets layer 0's bit
  // again, turning 0x08 into 0x09.
  const Row rows[] = {
      {1, 1, 0x03, 1},  {2, 1, 0x07, 2}, {2, 0, 0x03, 1},
      {3, 1, 0x0B, 1},  {1, 0, 0x09, 0}, {9, 1, 0x09, 0},  // no bit for layers 8 to 31
      {0, 0, 0x08, 3},                                     // nothing of 0 to 2 left
      {64, 1, 0x09, 0},                                    // the shift count is taken modulo 64
      {-1, 1, 0x09, 0},                                    // a count of 63 shifts the bit out
  };
  for (const Row& r : rows) {
    m.SetLayerEnabled(r.layer, r.enable);
    EXPECT_EQ(m.layerMask, r.mask) << "layer " << r.layer << " enable " << int{r.enable};
    EXPECT_EQ(ActiveInputLayer(), r.active) << "layer " << r.layer << " enable " << int{r.enable};
  }
}

TEST_F(InputManagerTest, SwitchingToTheActiveLayerReleasesNothing) {
  InputManager& m = NewManager();
  Fill(m, {0}, 1);
  // A release would turn this held byte into 0xCC, and a reselection would replace the marker in
  // readBuffer, so either side effect would show.
  At(m, 0).buttonFlags[0][5] = 0x01;
  At(m, 0).readBuffer = 0x1234u;
  m.SetActiveLayer(0);
  EXPECT_EQ(At(m, 0).buttonFlags[0][5], 0x01);
  EXPECT_EQ(At(m, 0).readBuffer, 0x1234u) << "no reselection";
}

TEST_F(InputManagerTest, LayerChangeReleasesTheBoundControllers) {
  struct Row {
    const char* what;
    s8 bindings[4];
    u8 has_primary;
    s32 primary;
    s32 from;
    s32 to;
    std::vector<s32> released;
  };
  // A switch releases the controllers bound to the layer being left and to the one being entered.
  // In the first row layer 0 is bound to slot 0 and layer 2 to slot 1, giving {0, 1}. In the
  // second, layer 1 is bound to the primary, here slot 3, and layer 0 to slot 0, giving {0, 3}.
  const Row rows[] = {
      {"slot and primary without a primary", {0, -1, 1, -3}, 0, 0, 0, 2, {0, 1}},
      {"primary resolved", {0, -1, 1, -3}, 1, 3, 1, 0, {0, 3}},
      {"every controller", {0, -1, 1, -3}, 0, 0, 1, 3, {0, 1, 2, 3}},
      {"the construction's bindings", {-3, -3, -3, -3}, 0, 0, 0, 1, {0, 1, 2, 3}},
  };
  for (const Row& r : rows) {
    InputManager& m = NewManager();
    Fill(m, {0, 1, 2, 3}, 4);
    for (int i = 0; i < 4; ++i) {
      m.layerController[i] = r.bindings[i];
    }
    m.hasPrimary = r.has_primary;
    m.primaryController = r.primary;
    // Written straight to the global, since going through SetActiveLayer would already release
    // controllers before the switch under test.
    ActiveInputLayer() = r.from;
    for (s32 k = 0; k < 4; ++k) {
      At(m, k).buttonFlags[0][5] = 0x01;
    }
    m.SetActiveLayer(r.to);
    EXPECT_EQ(ActiveInputLayer(), r.to) << r.what;
    std::vector<s32> released;
    for (s32 k = 0; k < 4; ++k) {
      // 0xCC is what a held 0x01 becomes on release; controllers the switch did not touch still
      // read 0x01.
      if (At(m, k).buttonFlags[0][5] == 0xCC) {
        released.push_back(k);
      }
    }
    EXPECT_EQ(released, r.released) << r.what;
  }
}

TEST_F(InputManagerTest, LayerTwoReadsThePeakBuffers) {
  InputManager& m = NewManager();
  Fill(m, {0, 1}, 2);
  // Enabling layer 2 also makes it active, as it outranks layer 0. Disabling it below falls back
  // to layer 0, which must move both controllers back to their current buffers.
  m.SetLayerEnabled(2, 1);
  for (s32 k = 0; k < 2; ++k) {
    EXPECT_EQ(At(m, k).readBuffer, At(m, k).StateBuffer(At(m, k).peakIndex));
  }
  m.SetLayerEnabled(2, 0);
  for (s32 k = 0; k < 2; ++k) {
    EXPECT_EQ(At(m, k).readBuffer, At(m, k).StateBuffer(At(m, k).currentIndex));
  }
}

TEST_F(InputManagerTest, LayersOutsideTheFourAreRefused) {
  InputManager& m = NewManager();
  Fill(m, {0}, 1);
  At(m, 0).buttonFlags[0][5] = 0x01;
  // The capture has to exist before the refused calls, as it is what sees their trap messages.
  orv::testing::ScopedLogCapture log;
  m.SetActiveLayer(4);
  m.SetActiveLayer(-2);
  m.SetActiveLayer(1000);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(ActiveInputLayer(), 0);
  EXPECT_EQ(At(m, 0).buttonFlags[0][5], 0x01);
}

TEST_F(InputManagerTest, QueriesAnswerTheFirstMatchingSlotAndSkipEmptyOnes) {
  InputManager& m = NewManager();
  EXPECT_EQ(m.FindControllerWithButtonFlag(5, 0), -1) << "no controllers";
  EXPECT_EQ(m.FindControllerHolding(5), -1);
  Fill(m, {1, 2, 3}, 3);  // slot 0 empty below the count; slot 3 past it
  // Only slot 2 should match bit 0x10 on row 1: slot 1 has a different bit there, and slot 3
  // carries the right one but lies past the count of 3.
  At(m, 2).buttonFlags[1][9] = 0x10;
  At(m, 3).buttonFlags[1][9] = 0x10;
  At(m, 1).buttonFlags[1][9] = 0x01;
  At(m, 2).buttonFlags[0][9] = 0x01;
  EXPECT_EQ(m.FindControllerWithButtonFlag(9, 1), 2);
  // Slot 2's row 0 byte is 0x01, which lacks the 0x10 bit this query looks for.
  EXPECT_EQ(m.FindControllerWithButtonFlag(9, 0), -1);
  EXPECT_EQ(m.FindControllerHolding(9), 2) << "row 0 only";
  At(m, 1).connectedReported = 1;
  At(m, 3).connectedReported = 1;
  EXPECT_EQ(m.CountConnectedControllers(), 1) << "slots below the count";

  orv::testing::ScopedLogCapture log;
  // Channels run from 0 to 45 and rows from 0 to 2, so 46 and row 3 are the first values past each
  // end. A refused query answers -1, the same as no match.
  EXPECT_EQ(m.FindControllerWithButtonFlag(46, 0), -1);
  EXPECT_EQ(m.FindControllerWithButtonFlag(9, 3), -1);
  EXPECT_EQ(m.FindControllerHolding(-1), -1);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
}

TEST_F(InputManagerTest, ConsumingButtonsBlocksEveryRowOfEveryController) {
  InputManager& m = NewManager();
  Fill(m, {0, 1}, 2);
  At(m, 0).buttonFlags[0][5] = 0x01;
  At(m, 0).buttonFlags[2][5] = 0x03;
  At(m, 1).buttonFlags[1][7] = 0x44;
  m.ConsumeButtons();
  // Consuming sets bit 7 on every byte, even an idle 0x00, which becomes 0x80. If bit 0 was set it
  // is cleared and bits 2, 3 and 6 are added: 0x01 becomes 0xCC and 0x03 becomes 0xCE, keeping bit
  // 1. 0x44 has no bit 0 and only gains bit 7, giving 0xC4.
  EXPECT_EQ(At(m, 0).buttonFlags[0][5], 0xCC);
  EXPECT_EQ(At(m, 0).buttonFlags[2][5], 0xCE);
  EXPECT_EQ(At(m, 1).buttonFlags[1][7], 0xC4);
  EXPECT_EQ(At(m, 1).buttonFlags[0][0], 0x80);
}

TEST_F(InputManagerTest, IdleCountingSeesRowZeroHoldsOfItsChannels) {
  InputManager& m = NewManager();
  Fill(m, {0}, 1);
  m.SetIdleTimerEnabled(1);
  for (int i = 0; i < 3; ++i) {
    // Calling the idle step directly keeps controller updates from changing the flags set by hand.
    m.UpdateIdle();
  }
  EXPECT_EQ(m.idleFrames, 3);
  At(m, 0).buttonFlags[0][13] = 0x01;
  m.UpdateIdle();
  EXPECT_EQ(m.idleFrames, 4) << "channel 13 is not watched";
  At(m, 0).buttonFlags[1][1] = 0x01;
  m.UpdateIdle();
  EXPECT_EQ(m.idleFrames, 5) << "layer 1 does not count";
  At(m, 0).buttonFlags[0][1] = 0x01;
  m.UpdateIdle();
  EXPECT_EQ(m.idleFrames, 0);

  m.idleFrames = 7;
  m.SetIdleTimerEnabled(1);
  EXPECT_EQ(m.idleFrames, 7) << "switching on while on keeps the count";
  m.idleLimit = 6;
  EXPECT_EQ(m.IsIdleTimeoutReached(), 1u);
  m.idleLimit = 7;
  EXPECT_EQ(m.IsIdleTimeoutReached(), 0u) << "equal is not idle";
  m.ResetIdleTimer();
  EXPECT_EQ(m.idleFrames, 0);
  m.idleFrames = 9;
  // Switching off zeroes the count, so the query then compares 0 with the limit of 7 and answers
  // no.
  m.SetIdleTimerEnabled(0);
  EXPECT_EQ(m.idleFrames, 0);
  EXPECT_EQ(m.IsIdleTimeoutReached(), 0u);
}

TEST_F(InputManagerTest, UpdateSkipsEmptySlotsUpdatesBBeforeAAndLeavesUnmanagedOnesAlone) {
  // Static because the recording lambda must stay captureless to be bound as a guest function. It
  // outlives the test body, hence the clear.
  static std::vector<u32> updated;
  updated.clear();
  auto record = [](PPCContext& ctx, u8*) { updated.push_back(ctx.r[3].u32); };
  auto nothing = [](PPCContext&, u8*) {};
  // Every entry gets a harmless function first, so other virtual calls made during the update do
  // not disturb the record.
  std::vector<u32> slots(controller_slot::kCount, orv::testing::ImageBuilder::Bind(nothing, "nothing"));
  // Slot constants are byte offsets and table entries are four bytes wide, so dividing by 4 gives
  // the index.
  slots[controller_slot::kUpdate / 4] = orv::testing::ImageBuilder::Bind(record, "record update");
  const u32 table = image_.DispatchTable(slots);
  auto make = [&](u8 connected) {
    u32 c = image_.Object(table, sizeof(InputController));
    Translate<InputController>(c)->connected = connected;
    return c;
  };
  InputManager& m = NewManager();
  m.controllers[1] = make(1);
  m.controllerCount = 2;  // slot 0 empty: the game called through it
  m.auxControllerA = make(1);
  m.auxControllerB = make(1);
  m.Update(0, 0);
  EXPECT_EQ(updated, (std::vector<u32>{u32{m.controllers[1]}, u32{m.auxControllerB}, u32{m.auxControllerA}}));
  updated.clear();
  // Each addition now fails a different condition: A is connected but unmanaged, B is managed but
  // disconnected.
  m.auxAUnmanaged = 1;
  Translate<InputController>(m.auxControllerB)->connected = 0;
  m.Update(0, 1);
  EXPECT_EQ(updated, (std::vector<u32>{u32{m.controllers[1]}})) << "unmanaged and disconnected additions";
}

TEST_F(InputManagerTest, CountPastTheSlotTableReadsNoFurther) {
  InputManager& m = NewManager();
  Fill(m, {15}, 16);
  // auxControllerA sits at +0x04C, directly behind slot 15, so it is what an unchecked index 16
  // would read. With a count of 20, a walk that trusted the count would treat it as another slot.
  m.auxControllerA = NewController().address();
  m.controllerCount = 20;
  m.Update(0, 0);
  EXPECT_EQ(m.CountConnectedControllers(), 0);
  // Drops whatever the update sent, leaving only the output of the single vibration call below.
  outputs().clear();
  m.UpdateVibration(15);
  EXPECT_EQ(outputs().size(), 2u);
}

TEST_F(InputManagerTest, ClearDeletesManagedControllersAndKeepsTheCount) {
  static std::vector<std::pair<u32, u32>> deleted;
  deleted.clear();
  auto record = [](PPCContext& ctx, u8*) { deleted.push_back({ctx.r[3].u32, ctx.r[4].u32}); };
  std::vector<u32> slots(controller_slot::kCount, 0);
  slots[controller_slot::kDeletingDestructor / 4] = orv::testing::ImageBuilder::Bind(record, "record delete");
  const u32 table = image_.DispatchTable(slots);
  InputManager& m = NewManager();
  const u32 pad5 = image_.Object(table, sizeof(InputController));
  const u32 aux_a = image_.Object(table, sizeof(InputController));
  const u32 aux_b = image_.Object(table, sizeof(InputController));
  // Slot 5 lies past the count of 1, so its deletion shows that clearing walks all the slots
  // instead of stopping at the count.
  m.controllers[5] = pad5;
  m.controllerCount = 1;
  m.auxControllerA = aux_a;
  m.auxControllerB = aux_b;
  m.auxAUnmanaged = 1;
  m.controllersCreated = 1;
  m.Clear();
  // The order matters here too: the slot's controller goes first, then B. The 1 in each pair is
  // the flags argument handed to the deleting destructor.
  EXPECT_EQ(deleted, (std::vector<std::pair<u32, u32>>{{pad5, 1}, {aux_b, 1}}));
  EXPECT_EQ(m.controllerCount, 1);
  EXPECT_EQ(m.controllers[5], 0u);
  EXPECT_EQ(m.auxControllerA, 0u) << "unmanaged: not deleted, but emptied";
  EXPECT_EQ(m.auxControllerB, 0u);
  EXPECT_EQ(m.controllersCreated, 0);
}

TEST_F(InputManagerTest, SuspensionReachesEverySlotThatAsksForIt) {
  static std::vector<std::pair<u32, u32>> suspended;
  suspended.clear();
  // Only the low byte of the answer counts. 0x101 is a yes, while 0x100 is a no even though the
  // whole register is nonzero.
  auto yes = [](PPCContext& ctx, u8*) { ctx.r[3].u64 = 0x100 | 1; };
  auto no = [](PPCContext& ctx, u8*) { ctx.r[3].u64 = 0x100; };
  auto record = [](PPCContext& ctx, u8*) { suspended.push_back({ctx.r[3].u32, ctx.r[4].u32}); };
  std::vector<u32> slots(controller_slot::kCount, 0);
  slots[controller_slot::kSetSuspended / 4] = orv::testing::ImageBuilder::Bind(record, "record suspend");
  slots[controller_slot::kSuspendQuery / 4] = orv::testing::ImageBuilder::Bind(yes, "answer yes");
  const u32 willing = image_.DispatchTable(slots);
  // The two tables differ only in the query's answer, so the answer alone decides which controller
  // is suspended.
  slots[controller_slot::kSuspendQuery / 4] = orv::testing::ImageBuilder::Bind(no, "answer no (low byte)");
  const u32 unwilling = image_.DispatchTable(slots);
  InputManager& m = NewManager();
  m.controllers[0] = image_.Object(unwilling, sizeof(InputController));
  m.controllers[9] = image_.Object(willing, sizeof(InputController));
  m.controllerCount = 1;
  m.SetSuspended(1);
  EXPECT_EQ(m.suspended, 1);
  EXPECT_EQ(suspended, (std::vector<std::pair<u32, u32>>{{u32{m.controllers[9]}, 1}}))
      << "slot 9 lies past the count but is reached";
}

TEST_F(InputManagerTest, VirtualOperationsAreReachableThroughTheClassTable) {
  InputManager& m = NewManager();
  Fill(m, {0}, 1);
  At(m, 0).buttonFlags[0][4] = 0x01;
  // These calls find their target through the table address stored in the object, so a wrong entry
  // order in the class table would reach the wrong operation.
  EXPECT_EQ(GuestVirtualCall<s32>(m.address(), manager_slot::kFindControllerHolding, 4), 0);
  EXPECT_EQ(GuestVirtualCall<s32>(m.address(), manager_slot::kCreateControllers), 1);
  GuestVirtualCall<void>(m.address(), manager_slot::kSetIdleTimerEnabled, 1u);
  EXPECT_EQ(m.idleTracking, 1);
  GuestVirtualCall<void>(m.address(), manager_slot::kUpdate, 0u, 0u);
  EXPECT_EQ(m.idleFrames, 0) << "channel 4 held on row 0";
  GuestVirtualCall<void>(m.address(), manager_slot::kSetActiveLayer, 1);
  EXPECT_EQ(ActiveInputLayer(), 1);
}

}  // namespace

TEST_F(InputManagerTest, AnalogChannelIsThePrimaryControllersHeldValue) {
  InputManager& m = NewManager();
  Fill(m, {1, 3}, 4);
  InputController& primary = At(m, 3);
  InputController& other = At(m, 1);
  // Both controllers get the same map and flags but different values for index 5, so reading the
  // wrong slot would give 0.5 instead of -0.75.
  for (InputController* c : {&primary, &other}) {
    c->channelMap[11] = 5;
    c->channelMap[12] = 0;  // unmapped
    c->channelMap[45] = 7;
    SetLive(*c, 5, c == &primary ? -0.75f : 0.5f);
    SetLive(*c, 7, 0.25f);
    // Channel values are read through readBuffer, so it must be pointed at the live data before
    // any query.
    c->SelectReadBuffer();
    c->buttonFlags[0][11] = button_flag::kHeld;
    c->buttonFlags[0][12] = button_flag::kHeld;
    c->buttonFlags[0][45] = button_flag::kHeld;
  }
  EXPECT_EQ(m.GetAnalogChannel(11), 0.0f) << "no primary controller";
  m.hasPrimary = 1;
  m.primaryController = 3;
  struct Row {
    const char* what;
    u32 channel;
    f32 value;
  };
  for (Row r : {Row{"held and mapped", 11, -0.75f}, Row{"map entry 0", 12, 0.0f}, Row{"last channel", 45, 0.25f},
                Row{"one past the 46 channels", 46, 0.0f}, Row{"far past them", 0xFFFFFFFF, 0.0f}}) {
    EXPECT_EQ(m.GetAnalogChannel(r.channel), r.value) << r.what;
  }
  primary.buttonFlags[0][11] = button_flag::kRelease;
  EXPECT_EQ(m.GetAnalogChannel(11), 0.0f) << "a released channel (bit 0 clear) reads rest";
  // Slot 2 lies below the count but was never filled, so the lookup must cope with a null
  // controller.
  m.primaryController = 2;
  EXPECT_EQ(m.GetAnalogChannel(45), 0.0f) << "the primary slot is empty";
  m.primaryController = 99;
  EXPECT_EQ(m.GetAnalogChannel(45), 0.0f) << "a primary index outside the slots";
}

TEST_F(InputManagerTest, ChannelValueReadsTheSlotsControllerOnlyWhileTheChannelCarriesAValue) {
  InputManager& m = NewManager();
  Fill(m, {2}, 3);
  InputController& c = At(m, 2);
  c.channelMap[5] = 4;
  c.channelMap[6] = 0;  // unmapped
  SetLive(c, 4, -0.5f);
  c.SelectReadBuffer();
  c.buttonFlags[0][5] = button_flag::kHeld;
  // The flag says held, so the 0.0 expected for channel 6 can only come from its map entry of 0.
  c.buttonFlags[0][6] = button_flag::kHeld;
  EXPECT_EQ(m.GetChannelValue(2, 5), -0.5f);
  EXPECT_EQ(m.GetChannelValue(2, 6), 0.0f) << "a mapped channel without a value index";

  struct Row {
    const char* what;
    s32 slot;
    s32 channel;
  };
  // Point the value table at no-access memory: an answer of rest must come
  // before any read of it.
  c.readBuffer = orv::testing::kGuardedInputStart;
  c.buttonFlags[0][5] = button_flag::kPressed;  // bit 4 without bit 0
  for (Row r : {Row{"a channel without a value", 2, 5}, Row{"an empty slot", 1, 5}, Row{"slot -1", -1, 5},
                Row{"slot 16", 16, 5}, Row{"a channel past the table", 2, static_cast<s32>(kInputChannelCount)},
                Row{"a negative channel", 2, -1}}) {
    EXPECT_EQ(m.GetChannelValue(r.slot, r.channel), 0.0f) << r.what;
  }
}

TEST_F(InputManagerTest, CurrentChannelValueFollowsThePrimarySlot) {
  InputManager& m = NewManager();
  Fill(m, {0, 1}, 2);
  // The same channel reads 0.25 in slot 0 and 0.75 in slot 1, so the result tells which slot was
  // used. Changing primaryController alone must redirect the next read.
  for (s32 slot : {0, 1}) {
    InputController& c = At(m, slot);
    c.channelMap[11] = 3;
    SetLive(c, 3, slot == 0 ? 0.25f : 0.75f);
    c.SelectReadBuffer();
    c.buttonFlags[0][11] = button_flag::kHeld;
  }
  EXPECT_EQ(m.GetCurrentChannelValue(11), 0.0f) << "no current controller";
  m.hasPrimary = 1;
  m.primaryController = 1;
  EXPECT_EQ(m.GetCurrentChannelValue(11), 0.75f);
  m.primaryController = 0;
  EXPECT_EQ(m.GetCurrentChannelValue(11), 0.25f);
}
