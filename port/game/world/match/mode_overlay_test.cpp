#include <gtest/gtest.h>

#include <string>

#include "kit/system/call_log.h"
#include "port/game/world/match/overlay_test_support.h"

namespace {

using namespace match_flow;
using tol::system::ScopedCallLog;

// Started keeps the loop count as u32, as it was read from the register, so the constant is
// converted to match.
constexpr u32 kForever = static_cast<u32>(kRepeatForever);

// Compares whole entries: a call logged with an argument must be named with it, and a prefix
// counts as 0.
u32 Count(const ScopedCallLog& log, const std::string& name) {
  const auto calls = log.calls();
  return static_cast<u32>(std::count(calls.begin(), calls.end(), name));
}

class ModeOverlayTest : public match_test::StageFixture {
 protected:
  ModeOverlay& O() { return M().overlay; }
  // The overlay loaded from a scene without the given slots' models.
  void LoadOverlay(const std::vector<u32>& missing = {}) {
    ModeOverlay::Init(&O());
    ModeOverlay::Load(&O(), OverlayScene(missing));
    StandInModels(O());
  }
  u32 Model(u32 slot) { return O().slots[slot].model; }
  // Every slot with a model shown, the overlay open.
  void OpenFully() {
    // One Update is enough, because a player that was never given to SetBusy answers that it is
    // not playing. Each started slot therefore goes from 1 to 2 in that pass, and the mode follows
    // in the same call.
    ModeOverlay::Open(&O());
    ModeOverlay::Update(&O());
    ASSERT_EQ(O().mode, 2);
    // Drops the opening plays, so a test that continues from here sees only what it causes itself.
    players_->Clear();
  }
};

TEST_F(ModeOverlayTest, LoadMakesASlotModelPerNameAndLeavesMissingOnesEmpty) {
  ScopedCallLog log;
  // This value and the phase below differ from the defaults, so the later checks for 1.0 and 1
  // show that loading resets them.
  M().overlay.firstMeterShown = 0.25f;
  M().overlay.pairPhase[3] = 5;
  LoadOverlay({7, 20});
  u32 listed = 0;
  // The limit of 100 ends the walk if the chain ever loops, and the count check then fails instead
  // of the test hanging.
  for (u32 m = O().liveModels; m != 0 && listed < 100; m = ModelObject::At(m).next) {
    ++listed;
  }
  EXPECT_EQ(listed, kOverlaySlotCount - 2) << "the block owns every created model";
  for (u32 i = 0; i < kOverlaySlotCount; ++i) {
    EXPECT_EQ(Model(i) == 0, i == 7 || i == 20) << "slot " << i;
    // A slot without a model is enabled too, so this flag does not tell whether a model exists.
    EXPECT_EQ(O().slots[i].enabled, 1);
    EXPECT_EQ(O().slots[i].state, 0);
  }
  EXPECT_EQ(O().mode, 0);
  EXPECT_EQ(O().firstMeterShown, 1.0f);
  EXPECT_EQ(O().secondMeterShown, 1.0f);
  EXPECT_EQ(O().pairPhase[3], 1);
  EXPECT_EQ(Count(log, "ObjectLists::InstantiateGroup 8AB16D64"), 1u);

  // A scene without the child entry still gives the slot models.
  ScopedCallLog again;
  // Counted in a log of its own, so the 0 below concerns this load alone.
  ModeOverlay::Load(&O(), OverlayScene({}, false));
  EXPECT_NE(Model(0), 0u);
  EXPECT_NE(Model(35), 0u);
  EXPECT_EQ(Count(again, "ObjectLists::InstantiateGroup 8AB16D64"), 0u);
}

TEST_F(ModeOverlayTest, ClearDestroysTheReplacementModelsAndTheInstances) {
  LoadOverlay();
  // A replacement chain, which takes the place of the live one at destruction.
  const u32 extra = InstantiateByName(OverlayScene(), SlotName(0), OverlayInstanceName());
  ASSERT_NE(extra, 0u);
  // No slot refers to this model, so StandInModels did not reach it; without this call its
  // destruction would not be recorded.
  StandIn(extra);
  O().pendingModels = extra;
  // The addresses are gathered before Clear, which zeroes the list head they are reached from.
  std::vector<u32> live;
  for (u32 m = O().liveModels; m != 0; m = ModelObject::At(m).next) {
    live.push_back(m);
  }
  O().mode = 2;
  ModeOverlay::Clear(&O());
  EXPECT_EQ(O().liveModels, 0u);
  EXPECT_EQ(O().pendingModels, 0u);
  EXPECT_EQ(O().instances, 0u);
  EXPECT_EQ(O().mode, 0);
  for (u32 m : live) {
    EXPECT_EQ(CallsOn(*models_, model_slot::kDestroy, m), 0u) << "the replaced chain is dropped, not destroyed";
  }
  EXPECT_EQ(CallsOn(*models_, model_slot::kDestroy, extra), 1u) << "the replacement chain is destroyed";
  EXPECT_EQ(O().slots[5].model, 0u);
}

TEST_F(ModeOverlayTest, OpenStartsEnabledSlotsWithModelsInEveryMode) {
  LoadOverlay({2});
  // Three slots must not start, each for its own reason: 2 has no model, 9 is disabled and 10 is
  // already shown.
  O().slots[9].enabled = 0;
  for (s32 mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    // The previous round left the started slots in state 1, so they are put back to 0 for each
    // mode.
    for (OverlaySlot& s : O().slots) {
      s.state = 0;
    }
    O().slots[10].state = 2;  // already shown: not restarted
    O().mode = mode;
    players_->Clear();
    ModeOverlay::Open(&O());
    EXPECT_EQ(O().mode, 1);
    for (u32 i = 0; i < kOverlaySlotCount; ++i) {
      const bool starts = i != 2 && i != 9 && i != 10;
      // Slot 10 keeps state 2, slots 2 and 9 stay at 0, and a slot such as 0 goes to 1.
      EXPECT_EQ(O().slots[i].state, i == 10 ? 2 : (starts ? 1 : 0)) << "slot " << i;
      if (Model(i) != 0) {
        EXPECT_EQ(PlaysOf(Model(i)).size(), starts ? 1u : 0u) << "slot " << i;
      }
    }
    EXPECT_EQ(PlaysOf(Model(0)), (std::vector<Started>{{kOpenAnimation, 1.0f, 0, 0.0f}}));
  }
}

TEST_F(ModeOverlayTest, CloseIsIgnoredWhileClosedOrClosingAndReversesTheRest) {
  LoadOverlay();
  struct Row {
    s32 mode;
    bool closes;
  };
  for (const Row& r : {Row{0, false}, Row{3, false}, Row{1, true}, Row{2, true}}) {
    SCOPED_TRACE(r.mode);
    for (OverlaySlot& s : O().slots) {
      s.state = 2;
    }
    // One slot is off among shown ones, to tell a close that touches open slots from one that
    // touches every slot.
    O().slots[6].state = 0;
    O().mode = r.mode;
    players_->Clear();
    ModeOverlay::Close(&O());
    EXPECT_EQ(O().mode, r.closes ? 3 : r.mode);
    EXPECT_EQ(O().slots[1].state, r.closes ? 3 : 2);
    EXPECT_EQ(O().slots[6].state, 0) << "a slot that is off stays off";
    EXPECT_EQ(PlaysOf(Model(1)).size(), r.closes ? 1u : 0u);
    if (r.closes) {
      // Closing has no clip of its own: it plays the opening clip at rate -1.
      EXPECT_EQ(PlaysOf(Model(1))[0], (Started{kOpenAnimation, -1.0f, 0, 0.0f}));
    }
  }
}

TEST_F(ModeOverlayTest, SlotsFinishOpeningOneByOneAndTheModeWaitsForTheLast) {
  LoadOverlay({8});
  // With every player busy no slot with a model can finish, so the test releases them in the order
  // it wants.
  for (u32 i = 0; i < kOverlaySlotCount; ++i) {
    if (Model(i) != 0) {
      SetBusy(Model(i), true);
    }
  }
  ModeOverlay::Open(&O());
  // Open passes over a slot without a model, so the state is forced here to reach this case.
  O().slots[8].state = 1;  // a slot without a model in the opening state
  ModeOverlay::Update(&O());
  EXPECT_EQ(O().slots[8].state, 0) << "a slot without a model leaves the opening at once";
  EXPECT_EQ(O().mode, 1);
  SetBusy(Model(0), false);
  ModeOverlay::Update(&O());
  EXPECT_EQ(O().slots[0].state, 2);
  EXPECT_EQ(O().slots[1].state, 1);
  EXPECT_EQ(O().mode, 1);
  // The plain slot's shown request plays the idle animation for ever.
  EXPECT_EQ(PlaysOf(Model(0)).back(), (Started{kIdleAnimation, 1.0f, kForever, 0.0f}));
  for (u32 i = 1; i < kOverlaySlotCount; ++i) {
    if (Model(i) != 0) {
      SetBusy(Model(i), false);
    }
  }
  ModeOverlay::Update(&O());
  EXPECT_EQ(O().mode, 2);
  // A gauge holds its idle animation at rate zero from its length; a
  // counter plays nothing on being shown.
  EXPECT_EQ(PlaysOf(Model(kClockSlot)).back(),
            (Started{kIdleAnimation, 0.0f, kForever, static_cast<f32>(kIdleLength)}));
  // The play log has not been cleared since Open, so the single entry is the opening itself.
  EXPECT_EQ(PlaysOf(Model(kFirstCounterSlot)).size(), 1u) << "only the opening";

  // Closing ends in mode 0 once every closing slot is done.
  ModeOverlay::Close(&O());
  // Only slot 3 is held back: slot 4 reaches 0 in the next Update while the mode stays at 3.
  SetBusy(Model(3), true);
  ModeOverlay::Update(&O());
  EXPECT_EQ(O().mode, 3);
  EXPECT_EQ(O().slots[3].state, 3);
  EXPECT_EQ(O().slots[4].state, 0);
  SetBusy(Model(3), false);
  ModeOverlay::Update(&O());
  EXPECT_EQ(O().mode, 0);
}

TEST_F(ModeOverlayTest, SlotsWithoutAPlayerOpenAndCloseWithoutAnimations) {
  LoadOverlay();
  // Removes the player but keeps the model, so the slot still counts as one that can open.
  ModelObject::At(Model(5)).component = 0;
  ModeOverlay::Open(&O());
  ModeOverlay::Update(&O());
  EXPECT_EQ(O().slots[5].state, 2) << "no player is not busy";
  EXPECT_EQ(O().mode, 2);
}

TEST_F(ModeOverlayTest, CountersStepOnePipAtATimeWaitingForEachAnimation) {
  LoadOverlay();
  OpenFully();
  const u32 counter = Model(kFirstCounterSlot);
  O().actionCount[0] = 3;
  // The log is not cleared between steps, so each row lists everything so far. Going 0 to 1 plays
  // the release clip backwards, 1 to 2 the idle clip backwards, and 2 to 3 adds nothing.
  const std::vector<Started> expected[] = {
      {{kReleaseAnimation, -1.0f, 0, 0.0f}},
      {{kReleaseAnimation, -1.0f, 0, 0.0f}, {kIdleAnimation, -1.0f, 0, 0.0f}},
      {{kReleaseAnimation, -1.0f, 0, 0.0f}, {kIdleAnimation, -1.0f, 0, 0.0f}},
  };
  for (s32 step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    SetBusy(counter, true);
    ModeOverlay::Update(&O());
    EXPECT_EQ(O().actionsShown[0], step) << "waits while the last animation plays";
    SetBusy(counter, false);
    ModeOverlay::Update(&O());
    EXPECT_EQ(O().actionsShown[0], step + 1);
    EXPECT_EQ(PlaysOf(counter), expected[step]);
  }
  // And back down: 3 to 2 silently, 2 to 1 and 1 to 0 forwards.
  O().actionCount[0] = 0;
  players_->Clear();
  // The player was left not busy, so each Update takes one step and three of them bring 3 down to
  // 0.
  for (s32 i = 0; i < 3; ++i) {
    ModeOverlay::Update(&O());
  }
  EXPECT_EQ(O().actionsShown[0], 0);
  EXPECT_EQ(PlaysOf(counter),
            (std::vector<Started>{{kIdleAnimation, 1.0f, 0, 0.0f}, {kReleaseAnimation, 1.0f, 0, 0.0f}}));
  EXPECT_EQ(O().actionsShown[1], 0) << "the second counter was not asked";
}

TEST_F(ModeOverlayTest, GaugesFollowClampedFractionsOnlyWhileShown) {
  LoadOverlay();
  OpenFully();
  struct Row {
    f32 fraction;
    f32 track;
  };
  // The track is the fraction clamped to 0..1 times the length of 30: 0.5 gives 15, -0.5 gives 0
  // and 2.0 gives 30.
  for (const Row& r : {Row{0.5f, 15.0f}, Row{-0.5f, 0.0f}, Row{2.0f, 30.0f}}) {
    SCOPED_TRACE(r.fraction);
    O().firstMeterShown = r.fraction;
    O().secondMeterShown = r.fraction;
    O().clockFraction = r.fraction;
    ModeOverlay::Update(&O());
    for (s32 slot : {kFirstMeterSlot, kSecondMeterSlot, kClockSlot}) {
      EXPECT_EQ(TrackOf(Model(slot)), r.track) << "slot " << slot;
    }
  }
  O().slots[kClockSlot].state = 3;
  // Would move the track to 15 if the gauge still followed; the 30 expected below is left from the
  // last row.
  O().clockFraction = 0.5f;
  ModeOverlay::Update(&O());
  EXPECT_EQ(TrackOf(Model(kClockSlot)), 30.0f) << "a gauge that is not shown keeps its place";
  // Indices outside the slots are refused.
  ModeOverlay::SetGaugePosition(&O(), -1, 0.5f);
  // One past the last slot, 35. Neither call has an expectation after it; the test only needs them
  // to return.
  ModeOverlay::SetGaugePosition(&O(), 36, 0.5f);
}

TEST_F(ModeOverlayTest, LanePairsRunTheirPhasesOnlyWhenBothModelsAreShown) {
  LoadOverlay();
  OpenFully();
  const u32 a = Model(kPairFirstSlot + 5);
  const u32 b = Model(kPairSecondSlot + 5);
  // Pairs 0 to 3 belong to the first side and 4 to 7 to the second, so pair 5 reads the second
  // side's lane 1.
  u8& available = O().secondAvailable[1];
  u8& placed = O().secondPlaced[1];
  // A reference into the overlay, so each check below reads the phase as the last Update left it.
  be<s32>& phase = O().pairPhase[5];
  ASSERT_EQ(phase, 1);
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 1) << "waits for the lane";
  available = 1;
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 4);
  EXPECT_EQ(PlaysOf(a).back(), (Started{kIdleAnimation, 0.0f, kForever, 0.0f}));
  // Nothing is busy, so phase 4 lasts a single Update before the pair rests in phase 2.
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 2);
  placed = 1;
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 3);
  EXPECT_EQ(placed, 0) << "the request is taken";
  EXPECT_EQ(PlaysOf(b).back(), (Started{kIdleAnimation, 1.0f, 0, 0.0f}));
  // Phase 3 lasts as long as the second model's player is busy, and that alone holds the pair
  // here.
  SetBusy(b, true);
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 3);
  SetBusy(b, false);
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 2);
  EXPECT_EQ(PlaysOf(b).back(), (Started{kIdleAnimation, 0.0f, 0, 0.0f}));
  available = 0;
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 5);
  EXPECT_EQ(PlaysOf(a).back(), (Started{kReleaseAnimation, 1.0f, 0, 0.0f}));
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 1);

  // A pair with one slot not shown keeps its phase.
  O().slots[kPairSecondSlot + 5].state = 3;
  // The lane is available again, which would take phase 1 to 4 if both slots were shown.
  available = 1;
  ModeOverlay::Update(&O());
  EXPECT_EQ(phase, 1);
  // Pairs of the first side read the first side's bytes.
  O().firstAvailable[2] = 1;
  ModeOverlay::Update(&O());
  EXPECT_EQ(O().pairPhase[2], 4);
}

TEST_F(ModeOverlayTest, SideListsStopAtTheirEndAndSmallSettersCheckLanes) {
  LoadOverlay();
  ModeOverlay::SetSecondSideEnabled(&O(), 0);
  EXPECT_EQ(O().slots[kSecondMeterSlot].enabled, 0);
  EXPECT_EQ(O().slots[kSecondCounterSlot].enabled, 0);
  EXPECT_EQ(O().slots[kFirstMeterSlot].enabled, 1);
  ModeOverlay::SetFirstSideEnabled(&O(), 0);
  EXPECT_EQ(O().slots[kPairFirstSlot].enabled, 0);
  EXPECT_EQ(ModeOverlay::SetClockEnabled(&O(), 0), 0);
  EXPECT_EQ(O().slots[kClockSlot].enabled, 0);

  // A list whose second value is past the slots stops there.
  const u8 saved = Load<u8>(SideSlotsFirst() + 1);
  // 200 lies past the last slot. The first value is still applied, so the meter is enabled while
  // the counter keeps the 0 from the earlier call.
  Store<u8>(SideSlotsFirst() + 1, 200);
  ModeOverlay::SetFirstSideEnabled(&O(), 1);
  EXPECT_EQ(O().slots[kFirstMeterSlot].enabled, 1);
  EXPECT_EQ(O().slots[kFirstCounterSlot].enabled, 0);
  // The list lies in memory that the overlay code reads directly, so the changed byte is put back.
  Store<u8>(SideSlotsFirst() + 1, saved);

  // True selects the first side and false the second; lanes run from 0 to 3.
  ModeOverlay::SetLaneAvailable(&O(), true, 2, 1);
  ModeOverlay::SetLaneAvailable(&O(), false, 3, 1);
  ModeOverlay::MarkLanePlaced(&O(), false, 0);
  ModeOverlay::SetLaneAvailable(&O(), true, 4, 1);
  ModeOverlay::SetLaneAvailable(&O(), true, -1, 1);
  ModeOverlay::MarkLanePlaced(&O(), true, 4);
  EXPECT_EQ(O().firstAvailable[2], 1);
  EXPECT_EQ(O().secondAvailable[3], 1);
  EXPECT_EQ(O().secondPlaced[0], 1);
  EXPECT_EQ(O().secondAvailable[0], 0) << "lane 4 of the first side is not the second side's lane 0";
  EXPECT_EQ(O().firstPlaced[0] + O().firstPlaced[1] + O().firstPlaced[2] + O().firstPlaced[3], 0);
}

TEST_F(ModeOverlayTest, DrawAndVectorReachShownSlotModelsOnly) {
  LoadOverlay({4});
  // One attachment on slot 0's first instance.
  const u32 instance = ModelObject::At(Model(0)).firstInstance;
  ASSERT_NE(instance, 0u);
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  const u32 attachment = image_.Object(attachments_->table(), 16);
  // The attachment count is stored on the definition but the table on the instance, so both are
  // filled in for the attachment to be found.
  Store<u32>(definition + kDefinitionAttachmentCountOffset, 1);
  Store<u32>(instance + kRenderInstanceAttachmentTableOffset, image_.Words({attachment}));
  O().slots[0].state = 2;
  O().slots[1].state = 1;
  O().slots[4].state = 2;  // no model

  ScopedCallLog log;
  ModeOverlay::Draw(&O());
  EXPECT_EQ(Count(log, "DrawNodeChildren"), 0u) << "a closed overlay draws nothing";
  O().mode = 1;
  ModeOverlay::Draw(&O());
  // Slots 0 and 1 are drawn, since opening counts as well as shown; slot 4 is shown but has no
  // model.
  EXPECT_EQ(Count(log, "DrawNodeChildren"), 2u);

  // The vector lives on the guest stack because the calls receive its guest address, which is
  // compared below.
  GuestStackFrame frame(sizeof(GuestVector4));
  GuestVector4* v = frame.as<GuestVector4>();
  *v = GuestVector4{1.0f, 2.0f, 3.0f, 4.0f};
  ModeOverlay::ApplyVector(&O(), v);
  const auto advance = models_->CallsTo(model_slot::kAdvance);
  ASSERT_EQ(advance.size(), 2u);
  EXPECT_EQ(advance[0].object, Model(0));
  EXPECT_EQ(advance[0].r[0], 0u);
  EXPECT_EQ(advance[0].r[1], frame.address());
  EXPECT_EQ(advance[1].object, Model(1));
  const auto attached = attachments_->CallsTo(kAttachmentVectorSlot);
  // Slot 1's model is advanced too, but only slot 0's instance was given an attachment.
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].r[0], frame.address());
}

}  // namespace
