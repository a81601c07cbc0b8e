/*
 * Runs a source object's evaluation into temporary arrays on the guest stack and blends the result
 * into the caller's targets. The three drivers share one path: check the counts, size the scratch,
 * open a frame, carve it, evaluate, then run the kernels. RunA moves the targets toward the
 * evaluation, while RunB and RunC add a weighted difference to a reference. Every refusal comes
 * before the evaluation, so a skipped blend leaves the targets unchanged. The additive drivers
 * keep separate static arrays and guards in guest memory, which persist between calls.
 */
#include "port/game/world/blend/array_batch.h"

#include <array>
#include <optional>

#include "port/game/core/maths/float_array_kernels.h"
#include "port/game/world/blend/record_arrays.h"

namespace {

constexpr u32 kEvaluateSlot = 4;  // the source's second operation
constexpr u32 kContextWord = 36;  // the word after the context's first nine

// Rounds up to a multiple of 16: 20 becomes 32 and 0 stays 0. The cast keeps the low 32 bits, so
// this is called only after the total is known to fit the stack.
u32 Aligned(u64 size) { return static_cast<u32>((size + 15) & ~u64{15}); }

// The four scratch arrays of one call, 16-byte aligned, 0 for a count of 0.
struct Scratch {
  u32 transforms = 0;
  u32 fiveFloats = 0;
  u32 words = 0;
  u32 bytes = 0;
};

// Sizes the arrays; nothing when they would not fit on the guest stack
// (the game took whatever its counts asked for, down past the stack's end).
std::optional<std::array<u32, 4>> ScratchSizes(u32 n0, u32 n1, u32 words, u32 bytes) {
  // The products need 64 bits: 0x10000000 transforms take 0x300000000 bytes, which 32 bits would
  // cut to 0.
  const std::array<u64, 4> sizes{u64{n0} * 48, u64{n1} * 20, u64{words} * 4, u64{bytes}};
  // The extra 16 bytes pay for aligning the start of the frame, and FrameSize adds the same
  // amount.
  u64 total = 16;
  for (u64 s : sizes) {
    total += (s + 15) & ~u64{15};
  }
  const u32 free = tol::cpu::StackBytesFree();
  // The first test keeps the unsigned subtraction in the second from wrapping when less than the
  // reserve is free.
  if (free < kBatchStackReserve || total > free - kBatchStackReserve) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Blend of {} transforms, {} five-float records, {} words and {} bytes needs {} bytes of stack; "
                  "{} are free: the blend is skipped",
                  n0, n1, words, bytes, total, free);
    return std::nullopt;
  }
  return std::array<u32, 4>{Aligned(sizes[0]), Aligned(sizes[1]), Aligned(sizes[2]), Aligned(sizes[3])};
}

// Only the start needs aligning, since all sizes are multiples of 16. For 2 transforms, 1 record,
// 3 words and 5 bytes the sizes are 96, 32, 16 and 16, so a frame at 0x1008 gives 0x1010, 0x1070,
// 0x1090 and 0x10A0.
Scratch Carve(u32 frame, const std::array<u32, 4>& sizes) {
  u32 at = (frame + 15) & ~15u;
  Scratch s;
  u32* fields[4] = {&s.transforms, &s.fiveFloats, &s.words, &s.bytes};
  for (u32 i = 0; i < 4; ++i) {
    if (sizes[i] != 0) {
      *fields[i] = at;
      at += sizes[i];
    }
  }
  return s;
}

u32 FrameSize(const std::array<u32, 4>& sizes) { return sizes[0] + sizes[1] + sizes[2] + sizes[3] + 16; }

void Evaluate(u32 source, u32 transforms, u32 five_floats, u32 words, u32 bytes, u32 context, f32 time) {
  // No counts are passed, so the caller's counts must cover what the source writes. The context
  // must be readable up to its tenth word.
  GuestVirtualCall<void>(source, kEvaluateSlot, transforms, five_floats, words, bytes,
                         Load<u32>(context + kContextWord), context, time);
}

// The additive path without flags: the reference is the source evaluated
// at the reference time into the static arrays, set up once.
bool StaticsHold(u32 n0, u32 n1) {
  if (n0 > kBatchStaticElements || n1 > kBatchStaticElements) {
    // The game evaluated and read past its 256-element static arrays.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Additive blend of {} transforms and {} five-float records exceeds {}: skipped",
                  n0, n1, kBatchStaticElements);
    return false;
  }
  return true;
}

void AddAgainstOwnReference(const ArrayBatchStatics& statics, u32 source, u32 context, const Scratch& s, u32 target_t,
                            u32 target_f, u32 n0, u32 n1, f32 weight) {
  if (const u32 guard = Load<u32>(statics.guard); (guard & 1) == 0) {
    // Only bit 0 marks the set-up as done, and the other bits of the guard are kept.
    Store<u32>(statics.guard, guard | 1);
    FillVectorTripleRecords(statics.transforms, kBatchStaticElements);
    FillFloat5Records(statics.fiveFloats, kBatchStaticElements);
  }
  // The fill above happens once, but the reference is evaluated anew on each call, because source
  // and context can differ.
  Evaluate(source, statics.transforms, statics.fiveFloats, 0, 0, context, Load<f32>(kBatchReferenceTimeConstant));
  const s32 c0 = static_cast<s32>(n0);
  const s32 c1 = static_cast<s32>(n1);
  // The scratch arrays become the difference in place, so this must precede the weighted add. An
  // evaluation of 3 and a reference of 1 leave 2, and weight 0.5 adds 1 to the target.
  FloatArrayKernelVec(s.transforms, s.transforms, statics.transforms, c0);
  FloatArrayKernelB(s.fiveFloats, s.fiveFloats, statics.fiveFloats, c1);
  FloatArrayKernelScaled(target_t, target_t, s.transforms, c0, weight);
  FloatArrayKernelA(target_f, target_f, s.fiveFloats, c1, weight);
}

}  // namespace

// guest 0x82437450
void ArrayBatch::RunA(u32 source, u32 context, u32 target_t, u32 target_f, u32 n0, u32 n1, u32 words, u32 bytes,
                      f32 time, f32 weight) {
  const auto sizes = ScratchSizes(n0, n1, words, bytes);
  if (!sizes) {
    return;
  }
  // The scratch addresses point into this frame, so it has to stay in scope until the last kernel
  // has run.
  GuestStackFrame frame(FrameSize(*sizes));
  const Scratch s = Carve(frame.address(), *sizes);
  Evaluate(source, s.transforms, s.fiveFloats, s.words, s.bytes, context, time);
  FloatArrayKernelVecLerp(target_t, s.transforms, static_cast<s32>(n0), weight);
  // The evaluation comes first because the weight applies to the first input: 4 at weight 0.5 over
  // a target of 0 gives 2.
  FloatArrayKernelLerp(target_f, s.fiveFloats, target_f, static_cast<s32>(n1), weight);
}
GUEST_FUNCTION(0x82437450, ArrayBatch::RunA);

// guest 0x82437580
void ArrayBatch::RunB(u32 source, u32 context, u32 reference_t, u32 reference_f, u32 target_t, u32 target_f, u32 n0,
                      u32 n1, u32 words, u32 bytes, u32 flags, f32 time, f32 weight) {
  // With flags the static arrays are not used, so their limit of 256 does not apply.
  if (flags == 0 && !StaticsHold(n0, n1)) {
    return;
  }
  const auto sizes = ScratchSizes(n0, n1, words, bytes);
  if (!sizes) {
    return;
  }
  GuestStackFrame frame(FrameSize(*sizes));
  const Scratch s = Carve(frame.address(), *sizes);
  Evaluate(source, s.transforms, s.fiveFloats, s.words, s.bytes, context, time);
  if (flags == 0) {
    // The caller's reference arrays are ignored on this path and may be null.
    AddAgainstOwnReference(kBatchStaticsB, source, context, s, target_t, target_f, n0, n1, weight);
    return;
  }
  const s32 c0 = static_cast<s32>(n0);
  const s32 c1 = static_cast<s32>(n1);
  // One flag array serves both kinds with opposite sense: a set flag subtracts the reference from
  // a transform but leaves a five-float record as evaluated.
  FloatArrayKernelVecFlagged(s.transforms, s.transforms, reference_t, c0, flags);
  FloatArrayKernelBFlagged(s.fiveFloats, s.fiveFloats, reference_f, c1, flags);
  // The flags are needed again because the scratch now mixes differences with plain evaluations.
  // The five-float add below takes no flags and weights every record alike.
  FloatArrayKernelScaledFlagged(target_t, target_t, s.transforms, c0, weight, flags);
  FloatArrayKernelA(target_f, target_f, s.fiveFloats, c1, weight);
}
GUEST_FUNCTION(0x82437580, ArrayBatch::RunB);

// guest 0x824377C0
void ArrayBatch::RunC(u32 source, u32 context, u32 target_t, u32 target_f, u32 n0, u32 n1, u32 words, u32 bytes,
                      f32 time, f32 weight) {
  if (!StaticsHold(n0, n1)) {
    return;
  }
  const auto sizes = ScratchSizes(n0, n1, words, bytes);
  if (!sizes) {
    return;
  }
  GuestStackFrame frame(FrameSize(*sizes));
  const Scratch s = Carve(frame.address(), *sizes);
  Evaluate(source, s.transforms, s.fiveFloats, s.words, s.bytes, context, time);
  // These statics are separate from RunB's, so a set-up by one driver does not mark the other's
  // arrays as ready.
  AddAgainstOwnReference(kBatchStaticsC, source, context, s, target_t, target_f, n0, n1, weight);
}
GUEST_FUNCTION(0x824377C0, ArrayBatch::RunC);
