// The load step of every controller: the class its type code selects, the
// relocation of its value block, and the check against the block it was
// loaded with.
#include <string>

#include <fmt/format.h>

#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/anim/controllers/controller_extents.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/inert_controller.h"
#include "port/game/anim/controllers/keyframe_controller.h"
#include "port/game/anim/controllers/keyframe_sampling.h"
#include "port/game/anim/controllers/sampled_frame_controller.h"
#include "port/game/core/memory/loaded_block.h"

// Turns a stored controller into a usable one, in place. FixupVtableByType finds the allocation
// around the load base and hands its bounds to FixupInBlock, which picks LoadChecked or LoadCurve
// by the type code. Both construct first and check afterwards, so a refusal replaces a class table
// that is already in word 0. Accepted and inert controllers both get an extent recorded under
// their address; those left as stored get none. The type code is gone once a class table
// overwrites it, so the step is meant to run once per controller.
u32 AnimControllerClassTable(u32 typeCode) {
  switch (static_cast<AnimControllerType>(typeCode)) {
    case AnimControllerType::kSampledFrames:
      return SampledFrameClassTable();
    case AnimControllerType::kSequentialCubic:
      return KeyframeClassTable(KeyframeClass::kSequentialCubic);
    case AnimControllerType::kIndexedCubic:
      return KeyframeClassTable(KeyframeClass::kIndexedCubic);
    case AnimControllerType::kCompactPoly:
      return KeyframeClassTable(KeyframeClass::kCompactPoly);
    case AnimControllerType::kIndexedPoly:
      return KeyframeClassTable(KeyframeClass::kIndexedPoly);
    case AnimControllerType::kCurve16x16:
      return CurveControllerClassTable(CurveEncoding::k16x16);
    case AnimControllerType::kCurve8x16:
      return CurveControllerClassTable(CurveEncoding::k8x16);
    case AnimControllerType::kCurve16xFloat:
      return CurveControllerClassTable(CurveEncoding::k16xFloat);
    case AnimControllerType::kCurve16x8:
      return CurveControllerClassTable(CurveEncoding::k16x8);
    case AnimControllerType::kCurve8x8:
      return CurveControllerClassTable(CurveEncoding::k8x8);
  }
  return 0;
}

// The sum wraps at 32 bits and nothing marks the word as done, so a second call would add the base
// again.
void RelocateOffsetWord(u32 address, u32 loadBase) { Store<u32>(address, Load<u32>(address) + loadBase); }

namespace {

// The counts the inert class may write for a refused controller: the
// stored ones when the presence flags they call for fit in the block.
ControllerExtent InertExtent(u32 controller, u32 blockStart, u32 blockEnd) {
  // With both counts zero the inert class has no channel to write; that is the answer when the
  // flags do not fit.
  ControllerExtent extent{blockStart, blockEnd, 0, 0};
  const u32 n = Load<u32>(controller + offsetof(AnimController, channelCount));
  const u32 m = Load<u32>(controller + offsetof(AnimController, auxChannelCount));
  // Both sums are taken in 64 bits. Two counts of 0x80000000 would add up to 0 in 32 bits and pass
  // as a controller without channels.
  if (u64{controller} + 24 + 4 * PresenceWordCount(u64{n} + m, 0) <= blockEnd) {
    extent.channels = n;
    extent.auxChannels = m;
  }
  return extent;
}

// The caller must have shown that the header lies in the block, because the counts at +8 and +12
// are read here. Only word 0 is written: a value address that was already relocated stays
// relocated.
void MakeInert(u32 controller, u32 blockStart, u32 blockEnd) {
  Store<u32>(controller, InertControllerClassTable());
  RecordControllerExtent(controller, InertExtent(controller, blockStart, blockEnd));
}

template <class C>
void LoadChecked(u32 controller, u32 loadBase, u32 blockStart, u32 blockEnd) {
  // Construction comes first because the check runs on the object as class C, with its value word
  // already in its loaded form.
  C::ConstructLoaded(controller, loadBase);
  std::string why;
  if (!Translate<C>(controller)->CheckLoaded(blockStart, blockEnd, &why)) {
    LogRefusedController(controller, blockStart, blockEnd, why);
    MakeInert(controller, blockStart, blockEnd);
    return;
  }
  const AnimController& c = *Translate<AnimController>(controller);
  // The counts go into the record unchanged, since the check has just accepted them.
  RecordControllerExtent(controller, {blockStart, blockEnd, c.channelCount, c.auxChannelCount});
}

template <class Enc>
void LoadCurve(u32 controller, u32 loadBase, u32 blockStart, u32 blockEnd) {
  // ValidateTracks learns the encoding from the class table in word 0, so the table has to be
  // written before the check.
  CurveController<Enc>::ConstructLoaded(controller, loadBase);
  // The curve classes' own check logs its refusals.
  if (!Translate<AnimController>(controller)->ValidateTracks(blockStart, blockEnd)) {
    MakeInert(controller, blockStart, blockEnd);
    return;
  }
  const AnimController& c = *Translate<AnimController>(controller);
  RecordControllerExtent(controller, {blockStart, blockEnd, c.channelCount, c.auxChannelCount});
}

}  // namespace

void AnimController::FixupInBlock(u32 controller, u32 loadBase, u32 blockStart, u32 blockEnd) {
  // Advanced ahead of every return, so positions cached for an earlier controller at this address
  // lapse even when this one is refused.
  AdvanceAnimControllerGeneration();
  // Widened to 64 bits: a controller at 0xFFFFFFF0 plus 24 would wrap to 8 and seem to end inside
  // the block.
  if (controller < blockStart || u64{controller} + sizeof(AnimController) > blockEnd) {
    LogRefusedController(controller, blockStart, blockEnd, "its header does not lie inside the block; left as stored");
    return;
  }
  const u32 code = Load<u32>(controller);
  if (code > 10 || code == static_cast<u32>(5)) {
    return;  // no class: the object stays as stored
  }
  // Tested after the code, so an object without a class is left as stored at any address.
  if ((controller & 3) != 0) {
    // Its fields cannot be read as the classes read them; the inert class
    // reads none.
    LogRefusedController(controller, blockStart, blockEnd, "it is not 4-byte aligned");
    MakeInert(controller, blockStart, blockEnd);
    return;
  }
  // Codes 5 and above 10 have returned already, which leaves a case for every value that gets
  // here.
  switch (static_cast<AnimControllerType>(code)) {
    case AnimControllerType::kSampledFrames:
      return LoadChecked<SampledFrameController>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kSequentialCubic:
      return LoadChecked<SequentialCubicController>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kIndexedCubic:
      return LoadChecked<IndexedCubicController>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kCompactPoly:
      return LoadChecked<CompactPolyController>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kIndexedPoly:
      return LoadChecked<IndexedPolyController>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kCurve16x16:
      return LoadCurve<Encoding16x16>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kCurve8x16:
      return LoadCurve<Encoding8x16>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kCurve16xFloat:
      return LoadCurve<Encoding16xFloat>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kCurve16x8:
      return LoadCurve<Encoding16x8>(controller, loadBase, blockStart, blockEnd);
    case AnimControllerType::kCurve8x8:
      return LoadCurve<Encoding8x8>(controller, loadBase, blockStart, blockEnd);
  }
}

void AnimController::FixupVtableByType(u32 controller, u32 loadBase) {
  // The block is looked up by the load base, not by the controller. A controller outside that
  // allocation is caught by the header test in FixupInBlock.
  HoldingAllocation block;
  if (!FindHoldingAllocation(loadBase, &block)) {
    // Nothing to check the controller against: it is left as stored.
    TOL_LOG_WARN(GetAnimLogCategory(),
                 "Animation controller at {:#x} not loaded: no allocation holds its load base {:#x}", controller,
                 loadBase);
    return;
  }
  FixupInBlock(controller, loadBase, block.start, static_cast<u32>(block.end()));
}
