// The UI data path's hot spots against what a user would otherwise pick:
// a packed six-block file inflated step by step by its resource against
// zlib's own one-call inflate of the same blocks, and the sorted key
// table's lookup against std::lower_bound over a host array; a line of
// 4000 glyphs laid out onto the draw queue against a plain host loop that
// writes the same vertices; the flush of 2000 queued quads against a host
// loop that makes the same runtime calls.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/world/ui/element_draw.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/sorted_key_table.h"
#include "port/game/world/ui/text_draw.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/ui_package_builder.h"

namespace {

// Each guest benchmark here is paired with a host one that does the same work on the same input,
// and a ratio object names the two. Inputs and address spaces are built once, on first use, and
// kept in function-level statics, so that building them stays out of the timed loops. The inflate
// and key-table benchmarks share one guest address space, while text and flush have an environment
// each. Whichever benchmark runs must therefore make its own space current before it touches a
// guest address.
struct UiSetup {
  tol::memory::GuestMemory memory;
  UiSetup() {
    tol::memory::SetCurrent(&memory);
    // The kit's range bookkeeping belongs with one address space.
    tol::ResetRegisteredState();
    InitGlobalAllocators();
  }
  ~UiSetup() { tol::memory::SetCurrent(nullptr); }
};

// The setup is constructed on the first call only, but the space is made current on every call,
// because a text or flush benchmark may have switched to its own in between.
void UseGuestMemory() {
  static UiSetup setup;
  tol::memory::SetCurrent(&setup.memory);
}

// Text-like data that deflates about as well as the game's chunk data.
std::vector<u8> Unpacked(u32 size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(size);
  for (u32 i = 0; i < size; ++i) {
    // About one byte in eight is random; the others are letters that step by 7 with the position
    // and shift by one more every 64 bytes. Index 0 gives 'a', index 1 gives 'h' and index 64
    // gives 'h' again (449 % 26 = 7).
    v[i] = static_cast<u8>(rng() % 8 == 0 ? rng() : 'a' + (i * 7 + i / 64) % 26);
  }
  return v;
}

// The same deflated streams are held in two forms: packed feeds zlib directly, and file is the
// block table followed by those streams, for the resource. Index 1 of either vector is block 2 of
// the file.
struct Packed {
  std::vector<std::vector<u8>> unpacked;  // blocks 0 (straight into its buffer) and 2 (through the bounce buffer)
  std::vector<std::vector<u8>> packed;
  std::vector<u8> file;
};

const Packed& File() {
  static const Packed p = [] {
    Packed p;
    p.unpacked = {Unpacked(1 << 20, 1), Unpacked(256 << 10, 2)};
    // The table's space is taken first, so the first stream starts at kPackedTableSize. The new
    // bytes are zero, and the entries of the blocks not written below stay so.
    p.file.resize(kPackedTableSize);
    for (u32 i = 0; i < 2; ++i) {
      // size goes in as the buffer's capacity, which compressBound makes large enough for the
      // worst case, and comes back as the stream's real length, to which out is then cut.
      uLongf size = compressBound(static_cast<uLong>(p.unpacked[i].size()));
      std::vector<u8> out(size);
      compress2(out.data(), &size, p.unpacked[i].data(), static_cast<uLong>(p.unpacked[i].size()), 6);
      out.resize(size);
      const u32 block = i == 0 ? 0 : 2;
      // An entry is the stream's offset, its unpacked size and its packed size. The offset is the
      // file's length at this moment, so the entry has to be made before the stream is appended.
      const u32 words[3] = {static_cast<u32>(p.file.size()), static_cast<u32>(p.unpacked[i].size()),
                            static_cast<u32>(size)};
      for (u32 w = 0; w < 3; ++w) {
        for (u32 b = 0; b < 4; ++b) {
          // Words are stored high byte first. Block 2's entry starts at byte 24, so its unpacked
          // size, 0x00040000, fills bytes 28 to 31 as 00 04 00 00.
          p.file[block * 12 + w * 4 + b] = static_cast<u8>(words[w] >> (24 - 8 * b));
        }
      }
      p.file.insert(p.file.end(), out.begin(), out.end());
      // The move empties out, so it must come after the insert that copies from it.
      p.packed.push_back(std::move(out));
    }
    return p;
  }();
  return p;
}

// The file is copied into guest memory before the clock starts. Each iteration then begins a load
// and advances it until the resource reports that it is loaded.
void PackedResourceInflate(benchmark::State& state) {
  UseGuestMemory();
  const Packed& p = File();
  const u32 file = AllocateMemory(static_cast<u32>(p.file.size()));
  tol::memory::Write(file, p.file.data(), static_cast<u32>(p.file.size()));
  const u32 resource = AllocateMemory(sizeof(PackedBlockResource));
  for (auto _ : state) {
    PackedBlockResource::Begin(resource, file, 0x1234, 1);
    while (PackedBlockResource::IsLoaded(resource) == 0) {
      PackedBlockResource::Advance(resource);
    }
    PackedBlockResource& r = *Translate<PackedBlockResource>(resource);
    benchmark::DoNotOptimize(Load<u8>(r.dataSet.blocks[0].address + 1000));
    // Each block goes back through its own release call, aligned for block 0 and secondary for
    // block 2. This happens in every iteration, so the blocks don't pile up over a long run, and
    // its cost is part of the measured time.
    FreeAligned(r.dataSet.blocks[0].address);
    FreeSecondary(r.dataSet.blocks[2].address);
  }
  FreeMemory(resource);
  FreeMemory(file);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.unpacked[0].size() + p.unpacked[1].size()));
}

void ZlibUncompress(benchmark::State& state) {
  const Packed& p = File();
  std::vector<std::vector<u8>> out;
  // The output buffers are allocated once and reused, so the timed loop has no allocation of its
  // own for them.
  for (const auto& u : p.unpacked) out.emplace_back(u.size());
  for (auto _ : state) {
    for (size_t i = 0; i < p.packed.size(); ++i) {
      // uncompress overwrites size with the length it produced, so the full capacity is set again
      // before each call.
      uLongf size = static_cast<uLongf>(out[i].size());
      uncompress(out[i].data(), &size, p.packed[i].data(), static_cast<uLong>(p.packed[i].size()));
    }
    benchmark::DoNotOptimize(out[0][1000]);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.unpacked[0].size() + p.unpacked[1].size()));
}

constexpr u32 kSpriteKeys = 4096;
constexpr u32 kTable = 0x40100000;  // the table record, in guest memory

// The fixed seed gives the same keys on every run. They are left in drawn order, so the lookups
// jump about the table instead of walking it.
const std::vector<u32>& SpriteKeys() {
  static const std::vector<u32> keys = [] {
    std::mt19937 rng(3);
    std::vector<u32> k;
    for (u32 i = 0; i < kSpriteKeys; ++i) k.push_back(rng());
    return k;
  }();
  return keys;
}

void SortedKeyTableFind(benchmark::State& state) {
  UseGuestMemory();
  // The benchmark library may call this function several times while it settles on an iteration
  // count. The flag keeps later calls from inserting the keys again into the table, which lives on
  // in the shared address space.
  static bool built = false;
  if (!built) {
    *Translate<SortedKeyTable>(kTable) = SortedKeyTable{0, 0, 0, 1024};
    for (u32 k : SpriteKeys()) SortedKeyTable::Insert(kTable, k, k);
    built = true;
  }
  for (auto _ : state) {
    // The sum keeps the lookups from being optimised away. Even 4096 indices of 4095 come to
    // 16,773,120, which fits an s32.
    s32 sum = 0;
    for (u32 k : SpriteKeys()) sum += FindSortedKeyIndex(kTable, k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSpriteKeys);
}

void StdLowerBoundFind(benchmark::State& state) {
  std::vector<u32> sorted = SpriteKeys();
  std::sort(sorted.begin(), sorted.end());
  for (auto _ : state) {
    s32 sum = 0;
    for (u32 k : SpriteKeys()) {
      const auto it = std::lower_bound(sorted.begin(), sorted.end(), k);
      // lower_bound answers the first element not below the key, so equality must be tested too:
      // in {3, 7} both 5 and 7 land on index 1, but only 7 is a match. The end test comes first
      // because end can't be dereferenced.
      sum += it != sorted.end() && *it == k ? static_cast<s32>(it - sorted.begin()) : -1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSpriteKeys);
}

constexpr u32 kGlyphs = 4000;
constexpr f32 kTextMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One page, two glyphs and a kerning pair; the text alternates them.
struct TextSetup {
  // Members are constructed in this order and destroyed in reverse, so the guest environment is
  // there before the image builder and outlasts it.
  orv::testing::GuestEnvironment environment;
  orv::testing::ImageBuilder image;
  u32 style = 0, text = 0, widget = 0;
  TextSetup() {
    namespace up = orv::testing::ui_package;
    DrawQueue::CreateVertexBuffers();
    const u32 region = image.Reserve(92, 4);
    // With all four scales at 1 the layout matches the host loop, which applies no scaling.
    for (const u32 at : {kRegionElementScaleX, kRegionElementScaleY, kRegionVertexScaleX, kRegionVertexScaleY}) {
      Store<f32>(region + at, 1.0f);
    }
    const u32 page = up::BuildPage(image, 0x7700, 256, 256);
    widget = image.Reserve(sizeof(UiWidget), 16);
    Translate<UiWidget>(widget)->layout = region;
    Translate<UiWidget>(widget)->definitionSet = up::BuildPageSet(image, {{1, page}});
    up::FontDesc font;
    font.lineHeight = 20;
    // These metrics are repeated by hand in the host loop's glyph table, and the two must be
    // changed together.
    font.glyphs = {{.code = 'A', .advance = 10, .page = 1, .width = 8, .height = 12, .bearingX = 1, .bearingY = 10},
                   {.code = 'B', .advance = 12, .page = 1, .texelX = 16, .width = 9, .height = 12, .bearingY = 10}};
    // Every B in the text follows an A, so each pair advances the pen by 10 + 12 - 1 = 21, and the
    // whole line by 42000.
    font.kerning = {{.code = 'B', .previous = 'A', .adjustment = -1}};
    style = up::BuildTextStyle(image, {.font = up::BuildFont(image, font)});
    std::vector<u16> codes;
    for (u32 i = 0; i < kGlyphs; ++i) codes.push_back(i % 2 == 0 ? 'A' : 'B');
    text = up::BuildText16(image, codes);
    // Full white here corresponds to the 0xFFFFFFFF that the host loop writes.
    for (be<f32>& c : GetOverlayState().colour) c = 1.0f;
  }
};

TextSetup& Text() {
  static TextSetup setup;
  tol::memory::SetCurrent(&setup.environment.memory());
  return setup;
}

void DrawQueueAddText(benchmark::State& state) {
  TextSetup& t = Text();
  for (auto _ : state) {
    DrawQueue::BeginFrame();
    DrawQueue::AddText(t.style, t.text, kTextMatrix, t.widget);
    // The count is read before the flush, while the line is still queued. The flush itself is
    // inside the timed loop.
    benchmark::DoNotOptimize(DrawQueue::VertexCount());
    DrawQueue::Flush();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

// The same glyphs and vertices (host order): pen, kerning, corners through
// the matrix, texels, limits and the packed colour.
struct HostVertex {
  f32 x, y, z, u, v;
  u32 colour;
  f32 limits[4], u2, v2;
};

void HostGlyphLoop(benchmark::State& state) {
  struct G {
    f32 advance, width, height, bearingX, bearingY, tx, ty;
  };
  const G glyphs[2] = {{10, 8, 12, 1, 10, 0, 0}, {12, 9, 12, 0, 10, 16, 0}};
  std::vector<HostVertex> out(4 * kGlyphs);
  const f32* m = kTextMatrix;
  for (auto _ : state) {
    f32 pen = 0;
    for (u32 i = 0; i < kGlyphs; ++i) {
      const G& g = glyphs[i % 2];
      const f32 kern = i % 2 == 1 ? -1.0f : 0.0f;
      // The first A, at pen 0, spans x 1 to 9 and y -10 to 2. The B after it, at pen 10 with
      // kerning -1, spans x 9 to 18.
      const f32 x0 = pen + kern + g.bearingX, y0 = -g.bearingY;
      const f32 x1 = x0 + g.width, y1 = y0 + g.height;
      // Corners run top left, top right, bottom right, bottom left, and the texel list below must
      // keep the same order.
      const f32 xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      const f32 st[4][2] = {
          {g.tx, g.ty}, {g.tx + g.width, g.ty}, {g.tx + g.width, g.ty + g.height}, {g.tx, g.ty + g.height}};
      for (u32 k = 0; k < 4; ++k) {
        HostVertex& v = out[4 * i + k];
        // This is the row vector (x, y, 1, 1) times the matrix: m[8] comes in through z = 1 and
        // m[12] is the translation.
        v.x = xy[k][0] * m[0] + xy[k][1] * m[4] + m[8] + m[12];
        v.y = xy[k][0] * m[1] + xy[k][1] * m[5] + m[9] + m[13];
        v.z = 1;
        v.u = st[k][0] / 256;
        v.v = st[k][1] / 256;
        v.colour = 0xFFFFFFFF;
        // The limits are drawn in by half a texel on each side, so B, at texels 16 to 25, is held
        // to 16.5 / 256 and 24.5 / 256 across.
        v.limits[0] = g.tx / 256 + 0.5f / 256;
        v.limits[1] = (g.tx + g.width) / 256 - 0.5f / 256;
        v.limits[2] = g.ty / 256 + 0.5f / 256;
        v.limits[3] = (g.ty + g.height) / 256 - 0.5f / 256;
      }
      // The kerning goes into the pen as well, so it shifts all the glyphs after this one.
      pen += g.advance + kern;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

constexpr u32 kFlushItems = 2000;

// A device with the queue's shaders and buffers, a region over the screen
// and two textures; the items alternate kind 1 and kind 2 (of alternating
// texture), so every item changes shaders and none merges.
struct FlushSetup {
  orv::testing::GuestEnvironment environment;
  orv::testing::ImageBuilder image;
  u32 device = 0, region = 0, quad = 0;
  u32 textures[2] = {};
  FlushSetup() {
    device = orv::testing::CreateTestGpuDevice(image);
    // The draw device is set before the shaders are created.
    DrawDevice() = device;
    DrawQueue::CreateShaders();
    region = image.Reserve(92, 4);
    for (const u32 at : {kRegionElementScaleX, kRegionElementScaleY, kRegionVertexScaleX, kRegionVertexScaleY}) {
      Store<f32>(region + at, 1.0f);
    }
    // These two values are the right and bottom of the rectangle that the host loop passes as its
    // scissor.
    Store<f32>(region + kRegionClipLeft + 8, 1280.0f);
    Store<f32>(region + kRegionClipLeft + 12, 720.0f);
    quad = image.Reserve(4 * sizeof(QueueVertex), 4);
    for (u32& t : textures) {
      t = image.Reserve(sizeof(GpuTextureHeader), 16);
      GpuInitTextureHeader(4, 4, 1, 0, 0x86, 0, 0, 0, 0, t, 0, 0);
    }
  }
  // Even items are untextured kind 1. Odd items are kind 2 and take the textures in turn: item 1
  // gets texture 0, item 3 texture 1 and item 5 texture 0 again.
  void Fill() const {
    DrawQueue::BeginFrame();
    for (u32 i = 0; i < kFlushItems; ++i) {
      const bool textured = i % 2 == 1;
      DrawQueue::AddQuad(quad, textured ? textures[(i / 2) % 2] : 0u, 0, textured ? 2 : 1, 0, 0, region);
    }
  }
};

FlushSetup& Flushing() {
  static FlushSetup setup;
  tol::memory::SetCurrent(&setup.environment.memory());
  return setup;
}

void DrawQueueFlush(benchmark::State& state) {
  FlushSetup& f = Flushing();
  for (auto _ : state) {
    // Each flush needs a freshly filled queue, and the filling is kept off the clock so that only
    // the flush is measured.
    state.PauseTiming();
    f.Fill();
    state.ResumeTiming();
    DrawQueue::Flush();
  }
  state.SetItemsProcessed(state.iterations() * kFlushItems);
}

// The calls the flush makes for the same items, straight to the runtime.
// The guest flush writes its quads with a fused multiply-add copy, and this
// loop has the same copy.
ORV_FMA_CLONES [[gnu::flatten]] void HostFlushLoop(benchmark::State& state) {
  FlushSetup& f = Flushing();
  // This is read after Flushing(), whose setup creates the shaders.
  const DrawQueueShaders& shaders = QueueShaders();
  const u32 d = f.device;
  const u32 buffer = DrawQueue::VertexBuffer(0);
  GpuRect clip;
  clip.left = 0;
  clip.top = 0;
  clip.right = 1280;
  clip.bottom = 720;
  for (auto _ : state) {
    GpuSetTexture(d, 2, 0, GpuFetchSlotDirtyBit(2));
    GpuSetDepthTestEnable(d, 0);
    GpuSetStreamSource(d, 0, buffer, 0, sizeof(QueueVertex), GpuStreamDirtyBit(0));
    GpuSetScissorEnable(d, 0);
    for (u32 i = 0; i < kFlushItems; ++i) {
      // The parity and texture choice repeat those of Fill, so a change to one needs the same
      // change in the other.
      const bool textured = i % 2 == 1;
      GpuSetVertexShader(d, shaders.vertex[textured ? 0 : 1]);
      GpuSetPixelShader(d, shaders.pixel[textured ? 1 : 2]);
      if (textured) GpuSetTexture(d, 0, f.textures[(i / 2) % 2], 0x80000000u);
      // The blend state is the same for all items, so it is set with the first one only.
      if (i == 0) {
        GpuSetBlendOp(d, 0);
        GpuSetSrcBlend(d, 6);
        GpuSetDestBlend(d, 7);
      }
      GpuSetScissorEnable(d, 1);
      GpuSetScissorRect(d, &clip);
      // Each item owns four vertices in the buffer, so item 5 starts at vertex 20.
      GpuDrawPrimitive(d, 13, 4 * i, 4);
    }
    GpuSetScissorEnable(d, 0);
    GpuSetDepthTestEnable(d, 1);
  }
  state.SetItemsProcessed(state.iterations() * kFlushItems);
}

}  // namespace

BENCHMARK(PackedResourceInflate);
BENCHMARK(ZlibUncompress);
BENCHMARK(SortedKeyTableFind);
BENCHMARK(StdLowerBoundFind);

// The names are plain strings that match the benchmark functions, so renaming a function means
// changing its string here too.
static const BenchRatio kInflateRatio("PackedResourceInflate", "ZlibUncompress");
static const BenchRatio kSortedKeyRatio("SortedKeyTableFind", "StdLowerBoundFind");
BENCHMARK(DrawQueueAddText);
BENCHMARK(HostGlyphLoop);
// Goal: at least 0.33.
static const BenchRatio kAddTextRatio("DrawQueueAddText", "HostGlyphLoop");
BENCHMARK(DrawQueueFlush);
BENCHMARK(HostFlushLoop);
// Goal: at least 0.5.
static const BenchRatio kFlushRatio("DrawQueueFlush", "HostFlushLoop");
