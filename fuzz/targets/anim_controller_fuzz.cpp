// Animation controllers of a loaded model: the input is a time (a big-endian
// float), an options byte, then the block the controller lies at the start
// of, in a guarded block of its own. The load fix-up gives the controller the
// class its type code selects, relocates its value data and checks it
// against the block; one it refuses gets the inert class, and a code of no
// class leaves it as stored and unevaluated. Whatever class it ends with is
// evaluated whole, channel by channel and with its cursors walked, through
// its class table's slots, into outputs sized by its counts. The guards make
// any read past the block fault.

#include <bit>

#include "fuzz/fuzz_support.h"
#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/curve_sampling.h"
#include "port/game/anim/controllers/inert_controller.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_guards.h"

namespace {

// Outputs past these counts are not made; the check still runs.
constexpr u32 kMaxChannels = 1024;
constexpr u32 kMaxScalars = 4096;
constexpr u32 kMaxSingleCalls = 64;

void SetUp() {
  InitGlobalAllocators();
  for (auto& lane : CurveStep16().get()) {
    lane = 1.0f / 65535.0f;
  }
  CurveStep8().get() = 1.0f / 255.0f;
  CurveUnitConstant().get() = 1.0f;
  CurveHalfConstant().get() = 0.5f;
  CurveThreeHalvesConstant().get() = 1.5f;
}

// A zeroed block of allocator A of at least one byte.
u32 Zeroed(u32 bytes) {
  const u32 block = AllocateMemory(bytes != 0 ? bytes : 1);
  if (block != 0) {
    tol::memory::Fill(block, 0, bytes);
  }
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const f32 time = std::bit_cast<f32>(in.U32());
  const u32 options = in.U8();
  orv::testing::GuardedInput block(in.Rest());
  const u32 start = block.address();
  const u32 end = start + block.size();
  if (block.size() < sizeof(AnimController)) {
    return 0;
  }
  const u32 code = Load<u32>(start);
  AnimController::FixupInBlock(start, start, start, end);
  const u32 table = Load<u32>(start);
  if (table == code || (table != AnimControllerClassTable(code) && table != InertControllerClassTable())) {
    return 0;
  }
  AnimController& c = *Translate<AnimController>(start);
  CurveEncoding encoding;
  const bool has_cursor_walk = table == InertControllerClassTable() || CurveEncodingOfClassTable(table, &encoding);

  const u32 channels = c.channelCount;
  const u32 aux = c.auxChannelCount;
  const u32 scalars = c.scalarTrackCount;
  if (channels > kMaxChannels || aux > kMaxChannels || scalars > kMaxScalars) {
    return 0;
  }
  const u32 entries = channels != 0 ? channels : 1;
  const u32 defaults = Zeroed(sizeof(AnimDefaults));
  const u32 poses = Zeroed(sizeof(ChannelPose) * entries + 16);
  const u32 aux_out = Zeroed(sizeof(AuxChannelValue) * (aux != 0 ? aux : 1));
  const u32 scalar_out = Zeroed(4 * (scalars != 0 ? scalars : 1));
  const u32 switches = Zeroed(entries);
  const u32 skip_bits = Zeroed(4 * ((scalars + 31) / 32 + 1));
  const u32 mask_record = Zeroed(sizeof(ScalarMaskRecord));
  const u32 cursors = Zeroed(8);
  u32 arrays[3] = {Zeroed(16 * entries + 16), Zeroed(16 * entries + 16), Zeroed(16 * entries + 16)};
  const u32 aux_defaults = Zeroed(sizeof(AuxChannelValue) * (aux != 0 ? aux : 1));
  const u32 scalar_defaults = Zeroed(4 * (scalars != 0 ? scalars : 1));
  if (defaults == 0 || poses == 0 || aux_out == 0 || scalar_out == 0 || switches == 0 || skip_bits == 0 ||
      mask_record == 0 || cursors == 0 || arrays[0] == 0 || arrays[1] == 0 || arrays[2] == 0 || aux_defaults == 0 ||
      scalar_defaults == 0) {
    return 0;
  }
  // The vector outputs and defaults are 16-byte records.
  const u32 pose_array = (poses + 15) & ~15u;
  AnimDefaults& d = *Translate<AnimDefaults>(defaults);
  d.firstVectorDefaults = (arrays[0] + 15) & ~15u;
  d.rotationDefaults = (arrays[1] + 15) & ~15u;
  d.secondVectorDefaults = (arrays[2] + 15) & ~15u;
  d.auxDefaults = aux_defaults;
  d.scalarDefaults = scalar_defaults;
  Translate<ScalarMaskRecord>(mask_record)->scalarSkipBits = skip_bits;
  // Every other scalar track locked.
  for (u32 w = 0; w < (scalars + 31) / 32; ++w) {
    Store<u32>(skip_bits + 4 * w, 0xAAAAAAAA);
  }

  GuestVirtualCall<void>(start, anim_slot::kEvaluateAll, pose_array, aux_out, scalar_out, switches, defaults, time,
                         mask_record, options);
  // Null outputs still walk the streams.
  GuestVirtualCall<void>(start, anim_slot::kEvaluateAll, 0u, 0u, 0u, 0u, defaults, time, 0u, options);
  for (u32 channel = 0; channel < channels + 1 && channel < kMaxSingleCalls; ++channel) {
    GuestVirtualCall<void>(start, anim_slot::kEvaluateVector, time, pose_array, defaults, channel);
    GuestVirtualCall<void>(start, anim_slot::kEvaluateRotation, time, pose_array + 16, defaults, channel);
    GuestVirtualCall<void>(start, anim_slot::kEvaluatePose, time, pose_array, defaults, channel);
    // Only the curve classes and the inert one have the cursor walk; the
    // keyframe and sampled-frame tables end before it.
    if (has_cursor_walk) {
      Store<u32>(cursors, c.keyStream());
      Store<u32>(cursors + 4, c.valueData);
      GuestVirtualCall<s32>(start, anim_slot::kSkipChannels, c.trackMask(), cursors, cursors + 4, channel);
    }
  }
  return 0;
}
