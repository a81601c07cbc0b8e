/*
 * Evaluates a whole pose from frames stored as plain big-endian floats, blending linearly between
 * two neighbouring frames. After the 24-byte header come presence nibbles, one per channel and
 * then one per planar item, and then the frames, which hold values only for the parts whose bits
 * are set. EvaluateAll walks nibbles and values in step, so the two must agree on order and size;
 * CheckLoaded tests that agreement at load. ConstructLoaded makes the object dispatch through the
 * class table defined at the end.
 */
#include "port/game/anim/controllers/sampled_frame_controller.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "port/game/anim/controllers/controller_extents.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/keyframe_sampling.h"
#include "port/game/core/maths/quaternion.h"
#include "port/generated/default/port_addresses.h"

namespace {

// `entry` is a byte offset into the guest array, not an index: channel 2 passes 32.
void CopyDefault(void* out, u32 array, u64 entry, u32 size) {
  std::memcpy(out, Translate<u8>(static_cast<u32>(array + entry)), size);
}

// The two frames of one evaluation, read value by value.
class FramePair {
 public:
  FramePair(const u8* a, const u8* b, f32 frac, bool hold) : a_(a), b_(b), frac_(frac), hold_(hold) {}
  // Both cursors advance even when holding, so each call moves on one float in the frame layout.
  f32 Next() {
    f32 a = ReadBeF32(a_);
    f32 b = ReadBeF32(b_);
    a_ += 4;
    b_ += 4;
    return hold_ ? a : a + (b - a) * frac_;
  }

 private:
  const u8* a_;
  const u8* b_;
  f32 frac_;
  bool hold_;
};

}  // namespace

// The flags are ignored: an absent part takes its default whenever its output array is given.
// Float and switch outputs are left untouched.
void SampledFrameController::EvaluateAll(ChannelPose* poseOut, AuxChannelValue* planarOut, be<f32>* /*floatOut*/,
                                         u8* /*switchOut*/, const AnimDefaults* defaults, f32 time,
                                         const ScalarMaskRecord* /*floatMask*/, u32 /*flags*/) {
  const u64 n = channelCount;
  const u64 m = auxChannelCount;
  const u64 f = frameSize();
  const u64 presence = address() + 24;
  // Eight nibbles fill a word, rounded up: 9 items take 2 words, so the frames start 8 bytes after
  // the flags.
  const u64 first = presence + 4 * ((n + m + 7) / 8);

  // The frames that lie wholly inside the block; none without a record of it.
  ControllerExtent extent;
  u64 frames = 0;
  if (FindControllerExtent(address(), &extent) && f != 0 && first <= extent.end) {
    // The count comes from the space up to the extent's end, and a partial last frame is dropped:
    // 100 bytes of 28-byte frames give 3.
    frames = (extent.end - first) / f;
  }
  // Frame A at fi, frame B after it; past the last pair the last frame holds.
  const f32 x = (time >= 0.0f ? time : 0.0f) * Load<f32>(kQuaternionAngleFactor);
  // With a factor of 0.5, time 5 gives x = 2.5: frames 2 and 3 blended half and half. Negative and
  // NaN times have already become 0.
  const s32 fi = TruncateToS32(x);
  const f32 frac = x - static_cast<f32>(fi);
  u64 frameA = static_cast<u64>(fi < 0 ? 0 : fi);
  // The last frame has no successor to blend with: of 3 frames, index 2 or above holds frame 2.
  const bool hold = frames == 0 || frameA + 1 >= frames;
  if (hold && frames != 0) {
    frameA = frames - 1;
  }
  const u8* a = Translate<u8>(static_cast<u32>(first + frameA * f));
  FramePair values(a, hold ? a : a + f, frac, hold);
  // Without a frame every sub-track is taken as absent.
  LoadedExtent inside = frames != 0 ? extent.loaded() : LoadedExtent{};
  PresenceBits bits(inside, presence);

  for (u64 c = 0; c < n; ++c) {
    const u32 nibble = bits.Take(4);
    const u64 entry = 16 * c;
    f32 v[4];
    // Values are consumed even when there is no slot to fill; skipping them would shift every
    // later part of the frame. They also stay in `v` for the caller.
    auto vector = [&](be<f32>* slot, u32 count) {
      for (u32 j = 0; j < count; ++j) {
        v[j] = values.Next();
      }
      if (slot == nullptr) {
        return;
      }
      for (u32 j = 0; j < count; ++j) {
        slot[j] = v[j];
      }
    };
    ChannelPose* pose = poseOut != nullptr ? &poseOut[c] : nullptr;
    if (nibble & 1) {
      vector(pose ? pose->firstVector.value : nullptr, 3);
      if (pose) pose->firstVector.value[3] = 0.0f;
    } else if (pose) {
      CopyDefault(&pose->firstVector, defaults->firstVectorDefaults, entry, 16);
    }
    if (nibble & 2) {
      vector(nullptr, 4);
      // A linear blend shortens a unit quaternion, so it is normalised after blending: halfway
      // between (1,0,0,0) and (0,1,0,0) the length is about 0.71.
      NormaliseKeyframeRotation(v, 0.5f, 1.5f);
      if (pose) {
        for (u32 j = 0; j < 4; ++j) {
          pose->rotation.value[j] = v[j];
        }
      }
    } else if (pose) {
      CopyDefault(&pose->rotation, defaults->rotationDefaults, entry, 16);
    }
    if (nibble & 4) {
      vector(pose ? pose->secondVector.value : nullptr, 3);
      if (pose) pose->secondVector.value[3] = 0.0f;
    } else if (pose) {
      CopyDefault(&pose->secondVector, defaults->secondVectorDefaults, entry, 16);
    }
  }

  for (u64 p = 0; p < m; ++p) {
    const u32 nibble = bits.Take(4);
    AuxChannelValue* out = planarOut != nullptr ? &planarOut[p] : nullptr;
    const u64 def = 20 * p;
    if (nibble & 1) {
      // Read before `out` is tested, to keep the cursor aligned for the items that follow.
      f32 x0 = values.Next();
      f32 y0 = values.Next();
      if (out) out->firstPair[0] = x0, out->firstPair[1] = y0;
    } else if (out) {
      CopyDefault(out->firstPair, defaults->auxDefaults, def + offsetof(AuxChannelValue, firstPair), 8);
    }
    if (nibble & 2) {
      f32 r = values.Next();
      if (out) out->middleValue = r;
    } else if (out) {
      CopyDefault(&out->middleValue, defaults->auxDefaults, def + offsetof(AuxChannelValue, middleValue), 4);
    }
    if (nibble & 4) {
      f32 x0 = values.Next();
      f32 y0 = values.Next();
      if (out) out->secondPair[0] = x0, out->secondPair[1] = y0;
    } else if (out) {
      CopyDefault(out->secondPair, defaults->auxDefaults, def + offsetof(AuxChannelValue, secondPair), 8);
    }
  }
}

void SampledFrameController::ConstructLoaded(u32 object, u32 /*loadBase*/) {
  Store<u32>(object, SampledFrameClassTable());
}

// Fills `why` only on failure. The flags must be known to fit in the block before their bits are
// read.
bool SampledFrameController::CheckLoaded(u32 blockStart, u32 blockEnd, std::string* why) const {
  const LoadedExtent extent{blockStart, blockEnd};
  const u64 self = address();
  const u64 n = channelCount;
  const u64 m = auxChannelCount;
  const u64 presence = self + 24;
  const u64 first = presence + 4 * ((n + m + 7) / 8);
  if (first > blockEnd) {
    *why = fmt::format(
        "{} channels and {} planar items need {} bytes of presence flags, past the block end {:#x} "
        "bytes on",
        n, m, first - presence, blockEnd - self);
    return false;
  }
  const u64 f = frameSize();
  PresenceBits bits(extent, presence);
  u64 floats = 0;
  for (u64 c = 0; c < n; ++c) {
    floats += ChannelFrameFloats(bits.Take(4));
  }
  for (u64 p = 0; p < m; ++p) {
    floats += PlanarFrameFloats(bits.Take(4));
  }
  // A channel with bits 1 and 2 set consumes 3 + 4 floats, so alone it needs a 28-byte frame. Any
  // other size would make the second frame start at the wrong value.
  if (f % 4 != 0 || f != 4 * floats) {
    *why = fmt::format("frame size {} does not match the {} bytes its presence bits call for", f, 4 * floats);
    return false;
  }
  // Only frame 0 has to fit; EvaluateAll bounds the later ones itself. A frame size of 0 means
  // nothing is animated.
  if (f != 0 && !extent.Holds(first, f)) {
    *why = fmt::format("frame 0 at offset {:#x} of {} bytes crosses the block end", first - blockStart, f);
    return false;
  }
  return true;
}

namespace {

namespace a = orv::addr;

GUEST_FUNCTION(a::kSampledFrameControllerEvaluateAll, SampledFrameController::EvaluateAll);

using ClassTable = std::array<be<u32>, anim_slot::kSlotCount - 1>;

// Entries stand in slot order, since virtual calls pick them by position. The single-channel
// getters are the base class's.
GuestGlobal<ClassTable> g_table("SampledFrameController class table",
                                ClassTable{a::kAnimControllerDestruct, a::kSampledFrameControllerEvaluateAll,
                                           a::kAnimControllerGetChannelTranslation,
                                           a::kAnimControllerGetChannelRotation,
                                           a::kAnimControllerGetChannelTransform});

}  // namespace

u32 SampledFrameClassTable() { return g_table.address(); }
