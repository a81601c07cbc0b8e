/*
 * Fills float blocks, vectors and matrices in guest memory with copies of image words. The
 * addresses are fixed in the header's tables, so the initialisers take no arguments. Two constant
 * objects at namespace scope act through their constructors: one registers default contents for a
 * few image words, the other registers the initialisers under their guest addresses. Sources are
 * read when an initialiser runs, so an image word changed before that point shows in the copies,
 * and one changed later does not.
 */
#include "port/game/core/maths/float_constants.h"

#include <cstring>

#include "port/game/core/statics/static_initialisers.h"

namespace {

// A copy of a float goes through a double and back, as the image's code
// does (a signalling NaN comes out quiet).
void CopyFloat(u32 to, u32 from) {
  // volatile keeps the compiler from folding the widening and narrowing into a plain move, which
  // would leave a signalling NaN as it was. 0x7F800001 becomes 0x7FC00001.
  const volatile f64 wide = Load<f32>(from);
  Store<f32>(to, static_cast<f32>(wide));
}

// Moves the 16 bytes as they stand, so unlike CopyFloat it leaves NaN bits alone.
void CopyVector(u32 to, u32 from) { std::memmove(Translate<u8>(to), Translate<u8>(from), 16); }

template <size_t N>
void StoreTail(u32 record, const std::array<ParameterTailWord, N>& tail) {
  // A kUntouched word matches neither branch, so the record keeps whatever memory held at that
  // offset.
  for (const ParameterTailWord& w : tail) {
    if (w.kind == ParameterTailWord::kCopy) {
      CopyFloat(record + w.offset, w.value);
    } else if (w.kind == ParameterTailWord::kImmediate) {
      // Stored as an integer, not as a float: 30 is written as 0x0000001E.
      Store<u32>(record + w.offset, w.value);
    }
  }
}

// The block number is a template argument so that each block gets its own function without
// parameters, the form the entry table below needs.
template <u32 Block>
void InitParameterBlock() {
  const ParameterBlockInfo& b = kParameterBlocks[Block];
  for (u32 k = 0; k < kParameterRecordCount; ++k) {
    // Record 3 of block 2 starts at 0x83081D00 + 160 * 3 = 0x83081EE0, and its second half 64
    // bytes further on.
    const u32 record = b.address + b.recordSize * k;
    for (u32 half = 0; half < 2; ++half) {
      for (u32 i = 0; i < kParameterHalfSources.size(); ++i) {
        CopyFloat(record + 64 * half + 4 * i, kParameterHalfSources[i]);
      }
    }
    // Block 0 has no tail: its 128-byte records are filled by the two halves.
    if constexpr (Block == 1) StoreTail(record, kParameterTailB);
    if constexpr (Block == 2) StoreTail(record, kParameterTailC);
    if constexpr (Block == 3) StoreTail(record, kParameterTailD);
  }
  RegisterExitRoutine(b.destructor);
}

// guest 0x824DE960
void InitEightFloatBlock() {
  for (u32 i = 0; i < 8; ++i) CopyFloat(kEightFloatBlock + 4 * i, kImageZero);
}

// guest 0x824DEAD8
void InitReplicatedVector() {
  for (u32 i = 0; i < 4; ++i) CopyVector(kReplicatedVectors + 16 * i, kImageReplicatedVector);
}

// guest 0x824E02B8
void InitStaticMatrixB() {
  for (u32 i = 0; i < 4; ++i) CopyVector(kStaticMatrixB + 16 * i, kStaticMatrixBRows[i]);
}

// The fourth lane is not the image code's: 0.
void StoreLanes(u32 at, u32 x, u32 y, u32 z) {
  // x, y and z are addresses of image words, not values, so these lanes follow the image.
  CopyFloat(at, x);
  CopyFloat(at + 4, y);
  CopyFloat(at + 8, z);
  Store<f32>(at + 12, 0.0f);
}

// guest 0x824E1788
void InitSplatVectors() {
  for (u32 i = 0; i < 3; ++i) StoreLanes(kSplatVectors + 16 * i, kImageZero, kImageZero, kImageZero);
}

// guest 0x824E17F0
void InitAxisVectors() {
  StoreLanes(kAxisVectors, kImageOne, kImageZero, kImageZero);
  StoreLanes(kAxisVectors + 16, kImageZero, kImageOne, kImageZero);
  StoreLanes(kAxisVectors + 32, kImageZero, kImageZero, kImageOne);
}

// The port's image: zero, one and the identity's rows, until a loaded image
// brings its own.
struct ImageValues {
  ImageValues() {
    const be<f32> zero = 0.0f;
    const be<f32> one = 1.0f;
    tol::memory::RegisterGlobalInitializer(kImageZero, &zero, sizeof(zero));
    tol::memory::RegisterGlobalInitializer(kImageOne, &one, sizeof(one));
    // Rows 0 to 2 get 1.0 in the lane of their own number. The address of row 2 is also in
    // kStaticMatrixBRows, so this default reaches static matrix B too.
    for (u32 row = 0; row < 3; ++row) {
      std::array<be<f32>, 4> v{};
      v[row] = 1.0f;
      tol::memory::RegisterGlobalInitializer(kDefaultItemMatrixRows[row], v.data(), sizeof(v));
    }
  }
};
const ImageValues g_image_values;

// One routine in two forms: function is the wrapper for guest calls, initialiser the plain pointer
// for the start-up list.
struct Entry {
  u32 address;
  PPCFunc* function;
  const char* name;
  StaticInitialiser initialiser;
};

struct FloatConstantEntries {
  FloatConstantEntries() {
    const Entry entries[] = {
        {kParameterBlocks[0].initialiser, ::GuestEntry<&InitParameterBlock<0>>, "InitParameterBlockA",
         &InitParameterBlock<0>},
        {kParameterBlocks[1].initialiser, ::GuestEntry<&InitParameterBlock<1>>, "InitParameterBlockB",
         &InitParameterBlock<1>},
        {kParameterBlocks[2].initialiser, ::GuestEntry<&InitParameterBlock<2>>, "InitParameterBlockC",
         &InitParameterBlock<2>},
        {kParameterBlocks[3].initialiser, ::GuestEntry<&InitParameterBlock<3>>, "InitParameterBlockD",
         &InitParameterBlock<3>},
        {0x824DE960, ::GuestEntry<&InitEightFloatBlock>, "InitEightFloatBlock", &InitEightFloatBlock},
        {0x824DEAD8, ::GuestEntry<&InitReplicatedVector>, "InitReplicatedVector", &InitReplicatedVector},
        {0x824DEB18, ::GuestEntry<&InitDefaultItemMatrix>, "InitDefaultItemMatrix", &InitDefaultItemMatrix},
        {0x824E02B8, ::GuestEntry<&InitStaticMatrixB>, "InitStaticMatrixB", &InitStaticMatrixB},
        {0x824E1788, ::GuestEntry<&InitSplatVectors>, "InitSplatVectors", &InitSplatVectors},
        {0x824E17F0, ::GuestEntry<&InitAxisVectors>, "InitAxisVectors", &InitAxisVectors},
    };
    for (const Entry& e : entries) {
      // Both objects last for one iteration, so what counts is the effect of their constructors.
      // The names are string literals and outlive the local table.
      const tol::runtime::GuestFunctionRegistrar registered(e.address, e.function, e.name);
      const StaticInitialiserRegistrar registrar(e.address, e.initialiser);
    }
  }
};
const FloatConstantEntries g_float_constants;

}  // namespace

void InitDefaultItemMatrix() {
  // The rows do not lie together in the image, so each is copied from its own address.
  for (u32 i = 0; i < 4; ++i) CopyVector(kDefaultItemMatrix + 16 * i, kDefaultItemMatrixRows[i]);
}
