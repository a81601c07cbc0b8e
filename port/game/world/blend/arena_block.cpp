/*
 * Carves one guest memory block into the arrays of a blend and hands their addresses to the blend
 * drivers. The block's address and size live in two guest globals, which must be set before
 * LayOut; LayOut checks the size, rewrites the header and stores the array addresses that the
 * getters and blend functions read later. The flag array is cleared by each layout but stays
 * hidden from GetFlags until EnableFlags or ApplyMasked switches it on.
 */
#include "port/game/world/blend/arena_block.h"

#include <cstring>

#include "port/game/world/blend/array_batch.h"

namespace {

constexpr u32 kHeaderSize = sizeof(ArenaBlock);
// Slots are byte offsets into a table of four-byte entries, so 4 is the second operation and 8 the
// third.
constexpr u32 kSourceEvaluateSlot = 4;
constexpr u32 kAttachedSlot4 = 4;
constexpr u32 kAttachedSlot8 = 8;

}  // namespace

GuestGlobal<be<u32>>& ArenaBlockPointer() {
  // Built on first use, so callers don't depend on the initialization order of other globals.
  static GuestGlobal<be<u32>> pointer(kArenaBlockPointer);
  return pointer;
}

GuestGlobal<be<u32>>& ArenaBlockSize() {
  static GuestGlobal<be<u32>> size(kArenaBlockSize);
  return size;
}

u64 ArenaBlock::ComputeSizeWide(u32 n0, u32 n1, u32 n2, u32 n3) {
  // Per element: 146 is three 48-byte transforms plus a two-byte flag, 60 is three sets of five
  // floats, 8 is two words and 2 is two bytes. Counts 2, 1, 1, 3 give 80 + 292 + 60 + 8 + 6 = 446.
  return kHeaderSize + u64{146} * n0 + u64{60} * n1 + u64{8} * n2 + u64{2} * n3;
}

// guest 0x82443A58
u32 ArenaBlock::ComputeSize(u32 n0, u32 n1, u32 n2, u32 n3) {
  // Keeps the low 32 bits: a transform count of 0x80000000 alone comes out as 80. LayOut therefore
  // compares the wide total.
  return static_cast<u32>(ComputeSizeWide(n0, n1, n2, n3));
}
GUEST_FUNCTION(0x82443A58, ArenaBlock::ComputeSize);

// guest 0x82443B98
void ArenaBlock::InitHeader(u32 block, u32 n0, u32 n1, u32 n2, u32 n3, u32 context) {
  ArenaBlock& b = At(block);
  b.transformCount = n0;
  b.fiveFloatCount = n1;
  b.wordCount = n2;
  b.byteCount = n3;
  b.context = context;
  // Zeroes the 48 bytes from attached up to marker, which takes in all array addresses. LayOut
  // relies on this for arrays it leaves out, and an attached object has to be set again after each
  // layout.
  std::memset(Translate<u8>(block + offsetof(ArenaBlock, attached)), 0,
              offsetof(ArenaBlock, marker) - offsetof(ArenaBlock, attached));
  b.marker = 0;
  b.flagsEnabled = 0;
}
GUEST_FUNCTION(0x82443B98, ArenaBlock::InitHeader);

// guest 0x82443BF0
u32 ArenaBlock::LayOut(u32 n0, u32 n1, u32 n2, u32 n3, u32 context) {
  const u32 block = ArenaBlockPointer().get();
  if (block == 0) {
    return 0;
  }
  // The game trusted its callers to have grown the block first; counts the
  // block cannot hold would carve past its end, so they lay out nothing.
  if (const u64 size = ComputeSizeWide(n0, n1, n2, n3); size > ArenaBlockSize().get()) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Blend arena of {} bytes cannot hold {} bytes for {}/{}/{}/{} elements",
                  ArenaBlockSize().get(), size, n0, n1, n2, n3);
    // Refused before the header is touched, so an earlier layout of the block stays readable.
    return 0;
  }
  InitHeader(block, n0, n1, n2, n3, context);
  ArenaBlock& b = At(block);
  // The arrays follow the header without gaps. With counts 2, 1, 1, 3 they start at +80
  // (transforms), +368 (five-floats), +428 (words), +436 (flags) and +440 (bytes), and end at
  // +446. The check above bounds the total by a 32-bit size, so the products below cannot wrap.
  u32 at = block + kHeaderSize;
  for (u32 i = 0; i < 3; ++i) {
    b.transforms[i] = at + i * 48 * n0;
  }
  at += 144 * n0;
  for (u32 i = 0; i < 3; ++i) {
    b.fiveFloats[i] = at + i * 20 * n1;
  }
  at += 60 * n1;
  // With no words the two addresses stay 0 from InitHeader instead of pointing at the flags.
  if (n2 != 0) {
    b.words[0] = at;
    b.words[1] = at + 4 * n2;
    at += 8 * n2;
  }
  b.flags = at;
  // Only the flags are cleared; the other arrays keep whatever the block held before.
  std::memset(Translate<u8>(at), 0, 2 * n0);
  if (n3 != 0) {
    b.bytes[0] = at + 2 * n0;
    b.bytes[1] = at + 2 * n0 + n3;
  }
  return block;
}
GUEST_FUNCTION(0x82443BF0, ArenaBlock::LayOut);

// guest 0x82443B08
u32 ArenaBlock::GetTransforms0(u32 block) { return At(block).transforms[0]; }
GUEST_FUNCTION(0x82443B08, ArenaBlock::GetTransforms0);

// guest 0x82443B00
u32 ArenaBlock::GetTransforms2(u32 block) { return At(block).transforms[2]; }
GUEST_FUNCTION(0x82443B00, ArenaBlock::GetTransforms2);

// guest 0x82443AF8
u32 ArenaBlock::GetFiveFloats0(u32 block) { return At(block).fiveFloats[0]; }
GUEST_FUNCTION(0x82443AF8, ArenaBlock::GetFiveFloats0);

// guest 0x82443AF0
u32 ArenaBlock::GetFiveFloats2(u32 block) { return At(block).fiveFloats[2]; }
GUEST_FUNCTION(0x82443AF0, ArenaBlock::GetFiveFloats2);

// guest 0x82443B18
u32 ArenaBlock::GetFiveFloatCount(u32 block) { return At(block).fiveFloatCount; }
GUEST_FUNCTION(0x82443B18, ArenaBlock::GetFiveFloatCount);

// guest 0x82443B20
u32 ArenaBlock::GetTransformCount(u32 block) { return At(block).transformCount; }
GUEST_FUNCTION(0x82443B20, ArenaBlock::GetTransformCount);

// guest 0x82443B10
u32 ArenaBlock::GetContext(u32 block) { return At(block).context; }
GUEST_FUNCTION(0x82443B10, ArenaBlock::GetContext);

// guest 0x82443AC8
u8 ArenaBlock::GetMarker(u32 block) { return At(block).marker; }
GUEST_FUNCTION(0x82443AC8, ArenaBlock::GetMarker);

// guest 0x82443AD0
u32 ArenaBlock::GetFlags(u32 block) {
  const ArenaBlock& b = At(block);
  return b.flagsEnabled != 0 ? u32{b.flags} : 0u;
}
GUEST_FUNCTION(0x82443AD0, ArenaBlock::GetFlags);

// guest 0x82443AA8
void ArenaBlock::SetMarker(u32 block) { At(block).marker = 1; }
GUEST_FUNCTION(0x82443AA8, ArenaBlock::SetMarker);

// guest 0x82443AB8
void ArenaBlock::EnableFlags(u32 block) { At(block).flagsEnabled = 1; }
GUEST_FUNCTION(0x82443AB8, ArenaBlock::EnableFlags);

// guest 0x824439A8
u32 ArenaBlock::ApplyMasked(u32 block, u32 target, u32 argument) {
  ArenaBlock& b = At(block);
  // Stays set after the call, so GetFlags answers the array from here until the header is next
  // initialized.
  b.flagsEnabled = 1;
  return GuestVirtualCall<u32>(target, kSourceEvaluateSlot, u32{b.context}, argument, u32{b.transformCount},
                               u32{b.flags}, 1u);
}
GUEST_FUNCTION(0x824439A8, ArenaBlock::ApplyMasked);

// guest 0x82443B90
void ArenaBlock::SetAttached(u32 block, u32 object) { At(block).attached = object; }
GUEST_FUNCTION(0x82443B90, ArenaBlock::SetAttached);

// guest 0x82443B60
void ArenaBlock::ForwardToAttached4(u32 block, u32 pointer, f64 f1, f64 f2, f64 f3, f64 f4) {
  // A block with nothing attached drops the call silently, which is its state right after a
  // layout.
  if (const u32 attached = At(block).attached; attached != 0) {
    GuestVirtualCall<void>(attached, kAttachedSlot4, block, pointer, f1, f2, f3, f4);
  }
}
GUEST_FUNCTION(0x82443B60, ArenaBlock::ForwardToAttached4);

// guest 0x82443B28
void ArenaBlock::ForwardToAttached8(u32 block, u32 pointer, f32 a, f32 b, u32 word_a, u32 word_b) {
  if (const u32 attached = At(block).attached; attached != 0) {
    GuestVirtualCall<void>(attached, kAttachedSlot8, block, pointer, a, b, word_a, word_b);
  }
}
GUEST_FUNCTION(0x82443B28, ArenaBlock::ForwardToAttached8);

namespace {
// guest 0x824439A0: an empty entry among the block's methods.
void ArenaBlockEmptyEntry() {}
}  // namespace
GUEST_FUNCTION(0x824439A0, ArenaBlockEmptyEntry);

// guest 0x824439D8
void ApplyAdditiveBlendWithReference(u32 holder, u32 block, u32 source, f32 time, f32 weight) {
  const ArenaBlock& b = ArenaBlock::At(block);
  // Reads the first transform and five-float arrays as targets, so the block must have been laid
  // out. The flag argument is 0 while the flags are off.
  ArrayBatch::RunB(source, b.context, Load<u32>(holder + 4), Load<u32>(holder + 8), b.transforms[0], b.fiveFloats[0],
                   b.transformCount, b.fiveFloatCount, b.wordCount, b.transformCount, ArenaBlock::GetFlags(block), time,
                   weight);
}
GUEST_FUNCTION(0x824439D8, ApplyAdditiveBlendWithReference);

// guest 0x82442898
void ApplyAdditiveBlend(u32 /*holder*/, u32 block, u32 source, f32 time, f32 weight) {
  const ArenaBlock& b = ArenaBlock::At(block);
  // No flag array is passed here, even when the block has its flags enabled.
  ArrayBatch::RunC(source, b.context, b.transforms[0], b.fiveFloats[0], b.transformCount, b.fiveFloatCount, b.wordCount,
                   b.transformCount, time, weight);
}
GUEST_FUNCTION(0x82442898, ApplyAdditiveBlend);
