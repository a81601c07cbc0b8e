/*
 * Pins the memory layout of MatchMode and of the records used with it, using only sizes and
 * offsets known at compile time, so no mode is ever built. One test checks the block's size, a few
 * fixed offsets and the order of the fields; the other checks the record sizes, on which the
 * offsets of the fields behind them depend.
 */
#include "port/game/world/match/match_mode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace {

TEST(MatchModeLayout, TheRecordFillsItsBlockWithTheMatchFieldsInTheirOrder) {
  // 0xE30 is 3632 bytes, the size the header also asserts for the game state's allocation.
  EXPECT_EQ(sizeof(MatchMode), 0xE30u);
  // The slot record's code reaches the node set and the record at these two offsets, so they are
  // checked as exact numbers and not just by order.
  EXPECT_EQ(offsetof(MatchMode, nodeSet), 1140u);
  EXPECT_EQ(offsetof(MatchMode, slotRecord), 1480u);
  // The game-object part and the sink first, then the match's own fields in
  // the order the match names them.
  const std::vector<std::pair<const char*, size_t>> order = {
      {"classTable", offsetof(MatchMode, classTable)},
      {"eventSink", offsetof(MatchMode, eventSink)},
      {"transform", offsetof(MatchMode, transform)},
      {"inverseTransform", offsetof(MatchMode, inverseTransform)},
      {"scale", offsetof(MatchMode, scale)},
      {"nodeSet", offsetof(MatchMode, nodeSet)},
      {"phase", offsetof(MatchMode, phase)},
      {"spriteBank", offsetof(MatchMode, spriteBank)},
      {"frameTarget", offsetof(MatchMode, frameTarget)},
      {"backgroundTarget", offsetof(MatchMode, backgroundTarget)},
      {"lastWholeSeconds", offsetof(MatchMode, lastWholeSeconds)},
      {"holdAtGo", offsetof(MatchMode, holdAtGo)},
      {"stageShown", offsetof(MatchMode, stageShown)},
      {"altLayout", offsetof(MatchMode, altLayout)},
      {"countResultPending", offsetof(MatchMode, countResultPending)},
      {"backgroundDirty", offsetof(MatchMode, backgroundDirty)},
      {"meterTimeRate", offsetof(MatchMode, meterTimeRate)},
      {"unitCostScale", offsetof(MatchMode, unitCostScale)},
      {"shake", offsetof(MatchMode, shake)},
      {"swayPhase", offsetof(MatchMode, swayPhase)},
      {"aimActivity", offsetof(MatchMode, aimActivity)},
      {"aimWeight", offsetof(MatchMode, aimWeight)},
      {"cameraSource", offsetof(MatchMode, cameraSource)},
      {"camera", offsetof(MatchMode, camera)},
      {"stageNodes", offsetof(MatchMode, stageNodes)},
      {"firstSlot", offsetof(MatchMode, firstSlot)},
      {"secondSlot", offsetof(MatchMode, secondSlot)},
      {"firstSelection", offsetof(MatchMode, firstSelection)},
      {"firstMeter", offsetof(MatchMode, firstMeter)},
      {"secondMeter", offsetof(MatchMode, secondMeter)},
      {"firstCharge", offsetof(MatchMode, firstCharge)},
      {"firstChargedDone", offsetof(MatchMode, firstChargedDone)},
      {"secondCharge", offsetof(MatchMode, secondCharge)},
      {"secondChargedDone", offsetof(MatchMode, secondChargedDone)},
      {"firstCooldown", offsetof(MatchMode, firstCooldown)},
      {"secondCooldown", offsetof(MatchMode, secondCooldown)},
      {"secondDecisionCount", offsetof(MatchMode, secondDecisionCount)},
      {"viewport", offsetof(MatchMode, viewport)},
      {"content", offsetof(MatchMode, content)},
      {"screenRect", offsetof(MatchMode, screenRect)},
      {"borderX", offsetof(MatchMode, borderX)},
      {"borderY", offsetof(MatchMode, borderY)},
      {"viewportInts", offsetof(MatchMode, viewportInts)},
      {"playTime", offsetof(MatchMode, playTime)},
      {"countdown", offsetof(MatchMode, countdown)},
      {"slotRecord", offsetof(MatchMode, slotRecord)},
      {"firstAim", offsetof(MatchMode, firstAim)},
      {"secondAim", offsetof(MatchMode, secondAim)},
      {"firstAction", offsetof(MatchMode, firstAction)},
      {"secondAction", offsetof(MatchMode, secondAction)},
      {"overlay", offsetof(MatchMode, overlay)},
      {"soundVoices", offsetof(MatchMode, soundVoices)},
      {"soundCounts", offsetof(MatchMode, soundCounts)},
      {"soundCursor", offsetof(MatchMode, soundCursor)},
      {"effectArrays", offsetof(MatchMode, effectArrays)},
      {"effectCounts", offsetof(MatchMode, effectCounts)},
      {"effectModelIds", offsetof(MatchMode, effectModelIds)},
      {"effectActive", offsetof(MatchMode, effectActive)},
      {"effectIdle", offsetof(MatchMode, effectIdle)},
      {"focusPoint", offsetof(MatchMode, focusPoint)},
      {"resetBytes", offsetof(MatchMode, resetBytes)},
      {"clockCuesMuted", offsetof(MatchMode, clockCuesMuted)},
      {"resetFloat", offsetof(MatchMode, resetFloat)},
      {"sprites", offsetof(MatchMode, sprites)},
  };
  // Each field is compared with the one before it, so the loop starts at 1. Strictly rising
  // neighbours prove the whole order, while gaps stay allowed: unlisted fields such as unplaced492
  // and unnamed1440 do not fail it. A new field belongs in the list at its place in the struct.
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(order[i - 1].second, order[i].second) << order[i - 1].first << " before " << order[i].first;
  }
  // The sprites begin at 3196 and take 37 * 4 = 148 bytes, ending at 3344; the 288 bytes of
  // tail3344 then fill the block to 3632.
  EXPECT_LE(offsetof(MatchMode, sprites) + sizeof(MatchMode::sprites), sizeof(MatchMode));
  // The fields the start and teardown keep lie below the state-machine
  // component, which every game object keeps at +916.
  EXPECT_EQ(offsetof(MatchMode, stateMachineComponent), 916u);
  EXPECT_LT(offsetof(MatchMode, secondBlockModel), 916u);
}

TEST(MatchModeLayout, TheEmbeddedRecordsHaveTheirSizes) {
  // A wrong size here would shift what follows: firstMeter at 1228 plus 28 gives secondMeter at
  // 1256.
  EXPECT_EQ(sizeof(SideMeter), 28u);
  // Two aim blocks from 1524 end at 1524 + 2 * 92 = 1708, where firstAction starts.
  EXPECT_EQ(sizeof(SideAimBlock), 92u);
  // Two action states from 1708 end at 1708 + 2 * 56 = 1820, the start of the overlay.
  EXPECT_EQ(sizeof(SideActionState), 56u);
  EXPECT_EQ(sizeof(OverlaySlot), 12u);
  // 1820 + 524 = 2344, where soundVoices begins.
  EXPECT_EQ(sizeof(ModeOverlay), 524u);
  // The mode holds just one 32-bit word per sound group in soundVoices, so its own offsets would
  // not reveal a change in this record's size.
  EXPECT_EQ(sizeof(SoundGroupVoice), 20u);
  // 1480 + 44 = 1524, so the two padding bytes are needed to bring firstAim to its offset.
  EXPECT_EQ(sizeof(SlotRecord), 44u) << "42 bytes and their padding";
}

}  // namespace
