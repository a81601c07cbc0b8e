#pragma once

// The graphics runtime's records as the game sees them: the device record,
// the creation parameters, viewports, gamma ramps, present rectangles and
// the headers of its resources. Guest memory, big-endian.

#include <array>
#include <cstddef>
#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

inline constexpr tol::u32 kGpuFetchSlotCount = 32;
inline constexpr tol::u32 kGpuFloatConstantCount = 256;

// A texture fetch constant, six words in the GPU's layout. Vertex fetch
// constant v is the two words at byte (v % 3) * 8 of slot v / 3.
struct GpuFetchConstant {
  tol::be<tol::u32> words[6];
};
static_assert(sizeof(GpuFetchConstant) == 24);

// Bit fields of a texture fetch constant that the game edits in place.
namespace gpu_fetch {
inline constexpr tol::u32 kClampXShift = 10;     // word 0, 3 bits
inline constexpr tol::u32 kClampYShift = 13;     // word 0, 3 bits
inline constexpr tol::u32 kClampZShift = 16;     // word 0, 3 bits
inline constexpr tol::u32 kMipFilterShift = 23;  // word 3, 2 bits
inline constexpr tol::u32 kClampClampToEdge = 2;
// Word 2 holds width - 1 (13 bits), height - 1 (13 bits) and, for array
// textures, the slice count - 1 (6 bits); word 5 the last mip level at
// bits 6..8 and the dimension at bits 9..10.
inline constexpr tol::u32 kSlicesShift = 26;
inline constexpr tol::u32 kLastLevelShift = 6;
inline constexpr tol::u32 kLastLevelMask = 7;
inline constexpr tol::u32 kDimensionShift = 9;
inline constexpr tol::u32 kDimension2D = 1;
inline constexpr tol::u32 kDimensionArray = 2;
inline constexpr tol::u32 kDimensionCube = 3;
inline constexpr tol::u32 kTypeTexture = 2;
// Word 1 holds the texel data's address, 4 KiB aligned, over the low six
// bits of the format code (0x06 of 0x18280186: 8:8:8:8, each texel one
// big-endian word A R G B).
inline constexpr tol::u32 kFormatMask = 0x3F;
inline constexpr tol::u32 kFormat8888 = 0x06;
inline constexpr tol::u32 kDataAlignment = 4096;
inline constexpr tol::u32 kTypeVertex = 3;
}  // namespace gpu_fetch

// The device record. Only the parts the game reads or writes directly are
// named; the runtime keeps the rest of its state to itself. Pending word w
// (a 64-bit dirty word) lies at +8 * w; a draw sends what its words mark and
// clears them.
struct GpuDevice {
  tol::be<tol::u64> vertexConstantDirty;  // +0x00, word 0: bit 63 - g for vertex registers 4g..4g+3
  tol::be<tol::u64> pixelConstantDirty;   // +0x08, word 1: bit 63 - g for pixel registers 4g..4g+3
  tol::be<tol::u64> pendingWord2;         // +0x10
  tol::be<tol::u64> fetchConstantDirty;   // +0x18, word 3: bit 31 - s for fetch slot s
  tol::be<tol::u64> stateDirty;           // +0x20, word 4
  tol::u8 reserved0[0x480 - 0x28];
  GpuFetchConstant fetchConstants[kGpuFetchSlotCount];           // +0x480
  tol::be<tol::f32> vertexConstants[kGpuFloatConstantCount][4];  // +0x780: the vertex shadow
  tol::be<tol::f32> pixelConstants[kGpuFloatConstantCount][4];   // +0x1780: the pixel shadow
  tol::u8 reserved1[0x29C0 - 0x2780];
  tol::be<tol::u32> flagWord;      // +0x29C0: bit 0 is the device flag
  tol::be<tol::u32> frameCounter;  // +0x29C4: presents so far; the game picks its rotating buffers by it
  tol::u8 reserved2[0x3000 - 0x29C8];

  // Ends the draw that GpuBeginDrawFromMemory began: the vertices written
  // into its room are drawn (and recorded) now.
  static void RestoreSavedWord(tol::u32 device);
  // ORs `mask` into pending word `word` (below kGpuPendingWordCount).
  static void MarkPending(tol::u32 device, tol::u32 word, tol::u64 mask);
};
inline constexpr tol::u32 kGpuPendingVertexConstants = 0;
inline constexpr tol::u32 kGpuPendingPixelConstants = 1;
inline constexpr tol::u32 kGpuPendingFetchConstants = 3;
inline constexpr tol::u32 kGpuPendingState = 4;
inline constexpr tol::u32 kGpuPendingWordCount = 5;
static_assert(offsetof(GpuDevice, vertexConstantDirty) == 8 * kGpuPendingVertexConstants);
static_assert(offsetof(GpuDevice, pixelConstantDirty) == 8 * kGpuPendingPixelConstants);
static_assert(offsetof(GpuDevice, pendingWord2) == 0x10);
static_assert(offsetof(GpuDevice, fetchConstantDirty) == 8 * kGpuPendingFetchConstants);
static_assert(offsetof(GpuDevice, stateDirty) == 8 * kGpuPendingState);
static_assert(offsetof(GpuDevice, fetchConstants) == 0x480);
static_assert(offsetof(GpuDevice, vertexConstants) == 0x780);
static_assert(offsetof(GpuDevice, pixelConstants) == 0x1780);
static_assert(offsetof(GpuDevice, reserved1) == 0x2780);
static_assert(offsetof(GpuDevice, flagWord) == 0x29C0);
static_assert(offsetof(GpuDevice, frameCounter) == 0x29C4);
static_assert(sizeof(GpuDevice) == 0x3000);
static_assert(std::is_trivially_copyable_v<GpuDevice>);

// The state bit that the device flag (bit 0 of the flag word) marks.
inline constexpr tol::u64 kGpuDeviceFlagDirtyBit = 0x800000000ull;

// The dirty bit of a texture fetch slot in the fetch-constant dirty word.
constexpr tol::u64 GpuFetchSlotDirtyBit(tol::u32 slot) { return tol::u64{0x80000000u} >> (slot & 31); }
// The dirty bit of the vertex fetch constant that stream s uses (95 - s).
constexpr tol::u64 GpuStreamDirtyBit(tol::u32 stream) { return 0x8000000000000000ull >> (32 + (95 - stream) / 3); }
// The dirty bit of constant group g (registers 4g..4g+3) in a constant
// pending word; none past group 63.
constexpr tol::u64 GpuConstantGroupDirtyBit(tol::u32 group) { return group < 64 ? 0x8000000000000000ull >> group : 0; }

// A blend-control word: per half (colour in bits 0..15, alpha in 16..31)
// the source factor in the low five bits, the operation in the next three
// and the destination factor in the five bits from bit 8.
struct GpuBlendControl {
  tol::u32 colorSource = 0;
  tol::u32 colorOp = 0;
  tol::u32 colorDest = 0;
  tol::u32 alphaSource = 0;
  tol::u32 alphaOp = 0;
  tol::u32 alphaDest = 0;

  static constexpr GpuBlendControl FromWord(tol::u32 word) {
    return {word & 0x1F,         (word >> 5) & 7,  (word >> 8) & 0x1F,
            (word >> 16) & 0x1F, (word >> 21) & 7, (word >> 24) & 0x1F};
  }
  constexpr tol::u32 Word() const {
    return (colorSource & 0x1F) | (colorOp & 7) << 5 | (colorDest & 0x1F) << 8 | (alphaSource & 0x1F) << 16 |
           (alphaOp & 7) << 21 | (alphaDest & 0x1F) << 24;
  }
  bool operator==(const GpuBlendControl&) const = default;
};

// Blend factor and operation codes.
namespace gpu_blend {
inline constexpr tol::u32 kZero = 0;
inline constexpr tol::u32 kOne = 1;
inline constexpr tol::u32 kSourceColor = 4;
inline constexpr tol::u32 kInverseSourceColor = 5;
inline constexpr tol::u32 kSourceAlpha = 6;
inline constexpr tol::u32 kInverseSourceAlpha = 7;
inline constexpr tol::u32 kDestColor = 8;
inline constexpr tol::u32 kInverseDestColor = 9;
inline constexpr tol::u32 kDestAlpha = 10;
inline constexpr tol::u32 kInverseDestAlpha = 11;
inline constexpr tol::u32 kConstantColor = 12;
inline constexpr tol::u32 kInverseConstantColor = 13;
inline constexpr tol::u32 kConstantAlpha = 14;
inline constexpr tol::u32 kInverseConstantAlpha = 15;
inline constexpr tol::u32 kSourceAlphaSaturate = 16;
inline constexpr tol::u32 kAdd = 0;
inline constexpr tol::u32 kSubtract = 1;
inline constexpr tol::u32 kMin = 2;
inline constexpr tol::u32 kMax = 3;
inline constexpr tol::u32 kReverseSubtract = 4;
// Source one, destination zero, add, for colour and alpha: no blending.
inline constexpr tol::u32 kOpaqueWord = 0x00010001;
}  // namespace gpu_blend
static_assert(GpuBlendControl::FromWord(gpu_blend::kOpaqueWord).Word() == gpu_blend::kOpaqueWord);

// Primitive types of the draws.
inline constexpr tol::u32 kGpuPrimitivePointList = 1;
inline constexpr tol::u32 kGpuPrimitiveLineList = 2;
inline constexpr tol::u32 kGpuPrimitiveTriangleList = 4;
inline constexpr tol::u32 kGpuPrimitiveTriangleStrip = 6;
inline constexpr tol::u32 kGpuPrimitiveRectangleList = 8;
inline constexpr tol::u32 kGpuPrimitiveQuadList = 13;

// The creation record handed to GpuCreateDevice (124 bytes).
struct GpuPresentParameters {
  tol::be<tol::u32> backBufferWidth;     // +0
  tol::be<tol::u32> backBufferHeight;    // +4
  tol::be<tol::u32> backBufferFormat;    // +8
  tol::be<tol::u32> word12;              // +12
  tol::be<tol::u32> backBufferCount;     // +16
  tol::be<tol::u32> words20[4];          // +20
  tol::be<tol::u32> flag36;              // +36
  tol::be<tol::u32> depthStencilFormat;  // +40
  tol::be<tol::u32> word44;              // +44
  tol::be<tol::u32> refreshRate;         // +48, hertz
  tol::be<tol::u32> flag52;              // +52
  tol::be<tol::u32> flag56;              // +56
  tol::be<tol::u32> flag60;              // +60
  tol::be<tol::u32> frontBufferFormat;   // +64
  tol::be<tol::u32> words68[4];          // +68
  tol::be<tol::u32> bufferSize;          // +84, bytes
  tol::be<tol::u32> words88[9];          // +88
};
static_assert(sizeof(GpuPresentParameters) == 124);
static_assert(offsetof(GpuPresentParameters, depthStencilFormat) == 40);
static_assert(offsetof(GpuPresentParameters, frontBufferFormat) == 64);
static_assert(offsetof(GpuPresentParameters, bufferSize) == 84);

struct GpuViewport {
  tol::be<tol::u32> x;
  tol::be<tol::u32> y;
  tol::be<tol::u32> width;
  tol::be<tol::u32> height;
  tol::be<tol::f32> minDepth;
  tol::be<tol::f32> maxDepth;
};
static_assert(sizeof(GpuViewport) == 24);

// Source and output sizes of a present: {0, 0, source width, source
// height, output width, output height, filter}.
struct GpuPresentRect {
  tol::be<tol::u32> left;
  tol::be<tol::u32> top;
  tol::be<tol::u32> sourceWidth;
  tol::be<tol::u32> sourceHeight;
  tol::be<tol::u32> outputWidth;
  tol::be<tol::u32> outputHeight;
  tol::be<tol::u32> filter;
};
static_assert(sizeof(GpuPresentRect) == 28);

// Three arrays of 256 entries: red, green, blue.
struct GpuGammaRamp {
  tol::be<tol::u16> red[256];
  tol::be<tol::u16> green[256];
  tol::be<tol::u16> blue[256];
};
static_assert(sizeof(GpuGammaRamp) == 1536);

// The common header of every graphics object.
struct GpuResource {
  tol::be<tol::u32> type;      // +0
  tol::be<tol::u32> refCount;  // +4
  tol::be<tol::u32> fence;     // +8

  // One reference more, one less; the last release frees what the runtime
  // made. Both accept 0.
  static void AddRef(tol::u32 resource);
  static void Release(tol::u32 resource);
};
static_assert(sizeof(GpuResource) == 12);

inline constexpr tol::u32 kGpuResourceSurface = 1;
inline constexpr tol::u32 kGpuResourceTexture = 3;
inline constexpr tol::u32 kGpuResourceVertexShader = 4;
inline constexpr tol::u32 kGpuResourcePixelShader = 5;

// A shader made by GpuCreateVertexShader or GpuCreatePixelShader; the
// runtime keeps its copy of the microcode (or, for a pixel shader made
// without a size, the microcode's address).
struct GpuShader {
  GpuResource common;      // +0
  tol::be<tol::u32> size;  // +12: bytes of microcode
};
static_assert(sizeof(GpuShader) == 16);

// A texture header in the caller's memory (52 bytes): two-dimensional,
// cube and array textures alike, told apart by the fetch constant's
// dimension.
struct GpuTextureHeader {
  GpuResource common;            // +0
  tol::be<tol::u32> readFence;   // +12
  tol::be<tol::u32> identifier;  // +16
  tol::be<tol::u32> baseFlush;   // +20
  tol::be<tol::u32> mipFlush;    // +24
  GpuFetchConstant fetch;        // +28
};
static_assert(sizeof(GpuTextureHeader) == 52);
static_assert(offsetof(GpuTextureHeader, fetch) == 28);

// An EDRAM surface made by GpuCreateSurface.
struct GpuSurface {
  GpuResource common;             // +0
  tol::be<tol::u32> width;        // +12
  tol::be<tol::u32> height;       // +16
  tol::be<tol::u32> format;       // +20
  tol::be<tol::u32> multisample;  // +24
  tol::be<tol::u32> edramOffset;  // +28, in tiles of 5120 bytes
  tol::be<tol::u32> reserved[3];  // +32
  tol::be<tol::u32> edramSize;    // +44, bytes: whole tiles
};
static_assert(offsetof(GpuSurface, edramSize) == 44);
static_assert(sizeof(GpuSurface) == 48);

inline constexpr tol::u32 kGpuResourceVertexBuffer = 6;
inline constexpr tol::u32 kGpuResourceVertexLayout = 10;

// A buffer made by GpuCreateBuffer, or a buffer header in the caller's
// memory (GpuInitBufferHeader). Its vertex fetch constant follows the
// header: the data's address in bits 2..31 with the fetch type in bits
// 0..1, then the data's size in bytes in bits 2..25.
struct GpuBuffer {
  GpuResource common;            // +0
  tol::be<tol::u32> readFence;   // +12
  tol::be<tol::u32> identifier;  // +16
  tol::be<tol::u32> baseFlush;   // +20
  tol::be<tol::u32> fetch0;      // +24
  tol::be<tol::u32> fetch1;      // +28
};
static_assert(sizeof(GpuBuffer) == 32);
static_assert(offsetof(GpuBuffer, fetch0) == 24 && offsetof(GpuBuffer, fetch1) == 28);
inline constexpr tol::u32 kGpuBufferSizeMask = 0x03FFFFFC;

// A scissor rectangle: left, top, right, bottom. An inverted one is kept
// as it is (it lets nothing through).
struct GpuRect {
  tol::be<tol::s32> left;
  tol::be<tol::s32> top;
  tol::be<tol::s32> right;
  tol::be<tol::s32> bottom;
};
static_assert(sizeof(GpuRect) == 16);

// One element of a vertex layout; a list of them ends with the record whose
// stream is kGpuVertexElementEndStream.
struct GpuVertexElement {
  tol::be<tol::u16> stream;  // +0
  tol::be<tol::u16> offset;  // +2: bytes into the vertex
  tol::be<tol::u32> type;    // +4: the low six bits are the fetch format
  tol::u8 method;            // +8
  tol::u8 usage;             // +9
  tol::u8 usageIndex;        // +10
  tol::u8 zero;              // +11
};
static_assert(sizeof(GpuVertexElement) == 12);
static_assert(offsetof(GpuVertexElement, type) == 4 && offsetof(GpuVertexElement, usage) == 9);
static_assert(std::is_trivially_copyable_v<GpuVertexElement>);
inline constexpr tol::u16 kGpuVertexElementEndStream = 0x00FF;
inline constexpr tol::u32 kGpuVertexElementEndType = 0xFFFFFFFF;
// Element types the game's layouts use.
inline constexpr tol::u32 kGpuElementFloat1 = 0x002C83A4;
inline constexpr tol::u32 kGpuElementFloat2 = 0x002C23A5;
inline constexpr tol::u32 kGpuElementFloat3 = 0x002A23B9;
inline constexpr tol::u32 kGpuElementFloat4 = 0x001A23A6;
inline constexpr tol::u32 kGpuElementColour = 0x00182886;
// Element usages.
inline constexpr tol::u8 kGpuUsagePosition = 0;
inline constexpr tol::u8 kGpuUsageTexcoord = 5;
inline constexpr tol::u8 kGpuUsageColor = 10;

// A vertex layout made by GpuCreateVertexLayout; the runtime keeps its
// elements.
struct GpuVertexLayout {
  GpuResource common;              // +0
  tol::be<tol::u32> elementCount;  // +12, the end record not counted
};
static_assert(sizeof(GpuVertexLayout) == 16);

// Placement of a new surface: the first word is its EDRAM offset in tiles.
struct GpuSurfaceParameters {
  tol::be<tol::u32> edramOffset;
  tol::be<tol::u32> words[3];
};
static_assert(sizeof(GpuSurfaceParameters) == 16);

inline constexpr tol::u32 kGpuEdramTileBytes = 5120;

// The most tile rectangles (GpuRect each) predicated tiling takes.
inline constexpr tol::u32 kGpuMostTiles = 15;

// Clear flags: colour targets, depth, stencil.
inline constexpr tol::u32 kGpuClearColor = 0x0F;
inline constexpr tol::u32 kGpuClearDepth = 0x10;
inline constexpr tol::u32 kGpuClearStencil = 0x20;
