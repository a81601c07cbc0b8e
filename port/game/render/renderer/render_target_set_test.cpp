/*
 * Checks texture records, their holders and render-target sets against a GPU runtime that records
 * the calls it receives. A typical test reserves guest memory for a set, creates it, clears the
 * recorder so that the calls of creation drop out, and compares what follows. Block counts of both
 * allocators, taken before and after, show that destroyed and failed textures give everything
 * back. The base fixture works with an empty layout table and the derived one installs the port's
 * rows, so computed and tabled layouts are both covered.
 */
#include "port/game/render/renderer/render_target_set.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Gives each test a GPU device and guest memory to reserve from. No tiling rows are installed
// here, so sets made under this fixture get the computed one-tile layout.
class RenderTargetSetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    // The code under test reads the device from this global, so a test without one stops here.
    ASSERT_NE(DeviceInstance()->value(), 0u);
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RenderTargetSetTest, AnOutputTargetGetsAComputedLayoutSurfacesAndAColourTexture) {
  u32 set = image_.Reserve(kRenderTargetSetSize);
  // The flags after the sample count are: depth created, bound, not cleared, not resolved, front
  // buffer format. The two zeros ask for allocated texels, and 0xFFFFFFFF twice asks for the
  // default formats.
  ASSERT_EQ(RenderTargetSet::Create(set, 1280, 720, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF), set);
  const auto* s = Translate<RenderTargetSet>(set);
  EXPECT_EQ(s->layoutIndex.value(), kTilingLayoutRows) << "no row in an empty table";
  EXPECT_EQ(s->layout.tileCount.value(), 1u);
  EXPECT_EQ(s->width.value(), 1280u);
  EXPECT_EQ(s->height.value(), 720u);
  EXPECT_EQ(s->colourFormat.value(), kFrontBufferFormat);
  EXPECT_EQ(s->depthFormat.value(), kDepthStencilFormat);
  EXPECT_NE(s->colourSurface.value(), 0u);
  EXPECT_NE(s->depthSurface.value(), 0u);
  EXPECT_NE(s->colourTexture.value(), 0u);
  EXPECT_EQ(s->depthTexture.value(), 0u) << "depth is not resolved";
  // Non-zero texels mean the record owns its memory, as no colour memory was passed in.
  EXPECT_NE(Translate<TextureRecord>(s->colourTexture)->texels.value(), 0u);
  // Depth follows colour in EDRAM: 1280 x 720 x 4 bytes in 5120-byte tiles.
  auto* depth = Translate<GpuSurface>(s->depthSurface);
  // The computed layout keeps 720 lines unrounded. A table row would round the surface to 736
  // lines and move depth to tile 736.
  EXPECT_EQ(depth->edramOffset.value(), 720u);
}

TEST_F(RenderTargetSetTest, BeginClearsColourAndEndResolvesIntoTheColourTexture) {
  u32 set = image_.Reserve(kRenderTargetSetSize);
  RenderTargetSet::Create(set, 1280, 720, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  auto& recorder = GpuRecorder::Get();
  // Drops the surface and header calls made by Create, so the list below holds just the frame's
  // own calls.
  recorder.ClearCalls();
  RenderTargetSet::Begin(set);
  RenderTargetSet::End(set);
  // One tile means no tiling calls, and the single resolve is the colour one because resolve_depth
  // is 0. The last two calls unbind what the first two bound.
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"GpuSetRenderTarget", "GpuSetDepthStencilSurface", "GpuSetViewport", "GpuClear",
                                      "GpuResolve", "GpuSetRenderTarget", "GpuSetDepthStencilSurface"}));
  auto clear = recorder.CallsNamed("GpuClear")[0];
  EXPECT_EQ(clear.args[3], kGpuClearColor) << "depth is not cleared";
  auto resolve = recorder.CallsNamed("GpuResolve")[0];
  EXPECT_EQ(resolve.args[1], 0x100u);
  // The resolve is given the header inside the record, 4 bytes past its start, not the record's
  // address.
  EXPECT_EQ(resolve.args[3], TextureRecord::Header(Translate<RenderTargetSet>(set)->colourTexture));
  EXPECT_EQ(recorder.render_target(0), 0u) << "unbound at the end";
}

// Records and texels are allocated through different calls, so both allocators are counted. A leak
// of either one changes the sum.
u32 UsedBlocks() {
  HeapStatistics statistics{};
  AllocatorA().GetStatistics(&statistics);
  // Taken out before the second query, which fills the same structure again.
  u32 used = statistics.usedBlocks;
  AllocatorB().GetStatistics(&statistics);
  return used + statistics.usedBlocks;
}

// Makes one texture by each of the three creators and destroys them all. The block count returns
// to its start only if each record and its owned texels are freed.
TEST_F(RenderTargetSetTest, TexturesKnowTheirSizesAndOwnOnlyTheTexelsTheyAllocated) {
  const u32 used = UsedBlocks();
  const u32 cube = TextureRecord::CreateCube();
  ASSERT_NE(cube, 0u);
  EXPECT_EQ(TextureRecord::GetWidth(cube), 64u);
  EXPECT_EQ(TextureRecord::GetHeight(cube), 64u);
  EXPECT_NE(Translate<TextureRecord>(cube)->texels.value(), 0u);
  const u32 flat = TextureRecord::Create(128, 32, kBackBufferFormat);
  ASSERT_NE(flat, 0u);
  EXPECT_EQ(TextureRecord::GetWidth(flat), 128u);
  EXPECT_EQ(TextureRecord::GetHeight(flat), 32u);
  EXPECT_EQ(Translate<TextureRecord>(flat)->offset.value(), 0u);
  // This memory comes from the test image and not from AllocateMemory. Destroying `over` must free
  // its record and leave these texels alone.
  const u32 texels = image_.Reserve(16 * 16 * 4);
  const u32 over = TextureRecord::CreateOver(16, 16, kBackBufferFormat, texels);
  ASSERT_NE(over, 0u);
  EXPECT_EQ(Translate<TextureRecord>(over)->texels.value(), 0u) << "the caller's texels";
  TextureRecord::Destroy(over);
  TextureRecord::Destroy(flat);
  TextureRecord::Destroy(cube);
  // A record of 0 is accepted and changes nothing.
  TextureRecord::Destroy(0);
  EXPECT_EQ(UsedBlocks(), used);
}

// Covers both creators' paths for a header that cannot be described. By then the record is already
// allocated, so each path has to free it before answering 0.
TEST_F(RenderTargetSetTest, ATextureTooLargeToDescribeLeavesNothingAllocated) {
  const u32 used = UsedBlocks();
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(TextureRecord::Create(0x10000, 0x10000, kBackBufferFormat), 0u);
  // The data address is just a number here: the header is refused before anything uses it.
  EXPECT_EQ(TextureRecord::CreateOver(0x10000, 16, kBackBufferFormat, 0x40000000), 0u);
  EXPECT_EQ(UsedBlocks(), used);
}

// The bases must be real allocations, because Relocate looks up the blocks that hold them and
// refuses a record or data outside.
TEST_F(RenderTargetSetTest, ALoadedTextureRecordIsRelocatedByBothBases) {
  const u32 main = AllocateMemory(0x100);
  const u32 physical = AllocateMemory(0x1000);
  // The 60-byte record spans 0x40 to 0x7C and so fits in the 0x100-byte main block.
  const u32 record = main + 0x40;
  ASSERT_NE(GpuInitTextureHeader(16, 16, 1, 0, kBackBufferFormat, 0, 0, 0, 0, TextureRecord::Header(record), 0, 0), 0u);
  // Both words are set as offsets, the way a loaded record carries them: 0x20 from the main base
  // and 0x400 from the physical one.
  Translate<TextureRecord>(record)->offset = 0x20;
  Translate<TextureRecord>(record)->texels = 0x400;
  auto& recorder = GpuRecorder::Get();
  recorder.ClearCalls();
  EXPECT_EQ(TextureRecord::RelocateIfPresent(record, main, physical), record);
  EXPECT_EQ(Translate<TextureRecord>(record)->offset.value(), main + 0x20);
  EXPECT_EQ(Translate<TextureRecord>(record)->texels.value(), physical + 0x400);
  // The header is moved once, and to the data's final address rather than to its offset.
  ASSERT_EQ(recorder.CallsNamed("GpuRelocateResourceHeader").size(), 1u);
  EXPECT_EQ(recorder.CallsNamed("GpuRelocateResourceHeader")[0].args[1], physical + 0x400);
  // A null record is skipped before it is read, and the answer is 0 as for a refusal.
  EXPECT_EQ(TextureRecord::RelocateIfPresent(0, main, physical), 0u);

  // Data past the physical block: refused, the record as it was.
  Translate<TextureRecord>(record)->texels = 0x2000;
  orv::testing::ScopedLogCapture log;
  // The record itself still lies in its block, so it is the data check that refuses: offset 0x2000
  // is past the end of the 0x1000-byte block.
  EXPECT_EQ(TextureRecord::Relocate(record, main, physical), 0u);
  EXPECT_EQ(Translate<TextureRecord>(record)->texels.value(), 0x2000u);
  // Still the value of the first relocation. Had the main base been added before the checks, it
  // would show here a second time.
  EXPECT_EQ(Translate<TextureRecord>(record)->offset.value(), main + 0x20);
  EXPECT_TRUE(log.Contains("refused"));
  FreeMemory(physical);
  FreeMemory(main);
}

// Follows ownership through the holder: destroying it takes the record and the texels along. The
// second half relocates holders that have a record, have none, or are null.
TEST_F(RenderTargetSetTest, AHolderIsDestroyedOnceWithItsTexture) {
  const u32 used = UsedBlocks();
  const u32 pointer = image_.Reserve(4);
  // The holder's address is stored in guest memory because Destroy takes the address of the
  // pointer and clears it.
  Store<u32>(pointer, TextureHolder::Create(TextureRecord::Create(8, 8, kBackBufferFormat)));
  ASSERT_NE(Load<u32>(pointer), 0u);
  EXPECT_EQ(Translate<TextureHolder>(Load<u32>(pointer))->word0.value(), 0u);
  TextureHolder::Destroy(pointer);
  EXPECT_EQ(Load<u32>(pointer), 0u);
  // The pointer now holds 0, so this call must free nothing a second time.
  TextureHolder::Destroy(pointer);
  EXPECT_EQ(UsedBlocks(), used);

  const u32 holder = image_.Reserve(sizeof(TextureHolder));
  // 0x100 is an offset and not a record. That works because relocating a holder adds the base
  // without reading what it points at: 0x100 + 0x40000000 = 0x40000100.
  TextureHolder::Init(holder, 0x100);
  TextureHolder::RelocateIfPresent(holder, 0x40000000);
  EXPECT_EQ(Translate<TextureHolder>(holder)->texture.value(), 0x40000100u);
  TextureHolder::Init(holder, 0);
  TextureHolder::RelocateIfPresent(holder, 0x40000000);
  EXPECT_EQ(Translate<TextureHolder>(holder)->texture.value(), 0u) << "no record, nothing relocated";
  // Passes if it returns at all, since a null holder must not be translated.
  TextureHolder::RelocateIfPresent(0, 0x40000000);
  EXPECT_EQ(TextureHolder::AnswerThree(holder), 3u);
  EXPECT_EQ(TextureHolder::AnswerMinusOne(holder), -1);
}

}  // namespace

namespace {

TEST_F(RenderTargetSetTest, PresentShowsTheColourTextureScaledToTheDisplay) {
  u32 set = image_.Reserve(kRenderTargetSetSize);
  // Made without depth, as presenting uses the colour texture alone. Begin and End are left out
  // too: this test checks which texture and rectangle are handed over, not the picture.
  RenderTargetSet::Create(set, 640, 360, 1, 0, 0, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  // Set after the set was created, which shows that Present reads the display size when it is
  // called.
  VideoModeCopy()->display_width = 1920;
  VideoModeCopy()->display_height = 1080;
  auto& recorder = GpuRecorder::Get();
  recorder.SetRecording(true);
  recorder.ClearCalls();
  RenderTargetSet::Present(set);
  ASSERT_EQ(recorder.names(), (std::vector<std::string>{"GpuPresent"}));
  const auto presents = recorder.presents();
  ASSERT_EQ(presents.size(), 1u);
  const GpuPresentRecord& p = presents[0];
  EXPECT_EQ(p.texture, TextureRecord::Header(Translate<RenderTargetSet>(set)->colourTexture));
  // The or of two values is 0 only when both are, so one check covers the left and top edges.
  EXPECT_EQ(p.rect.left.value() | p.rect.top.value(), 0u);
  EXPECT_EQ(p.rect.sourceWidth.value(), 640u);
  // The source is the set's own size and the output the display's, so 640 x 360 is stretched by
  // three in each direction.
  EXPECT_EQ(p.rect.sourceHeight.value(), 360u);
  EXPECT_EQ(p.rect.outputWidth.value(), 1920u);
  EXPECT_EQ(p.rect.outputHeight.value(), 1080u);
  EXPECT_EQ(p.rect.filter.value(), 0u);
}

// Colour takes the bits 0x0F and depth 0x10. RenderTargetSet::Clear on a set with depth gives
// 0x1F, without the stencil bit 0x20 that Begin adds.
TEST_F(RenderTargetSetTest, TheClearsTakeTheirFlagsAndColour) {
  const u32 with_depth = image_.Reserve(kRenderTargetSetSize);
  const u32 without_depth = image_.Reserve(kRenderTargetSetSize);
  RenderTargetSet::Create(with_depth, 64, 64, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  RenderTargetSet::Create(without_depth, 64, 64, 1, 0, 0, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  auto& recorder = GpuRecorder::Get();
  recorder.SetRecording(true);
  // The three clears take different arguments, so each case wraps its own in a captureless lambda,
  // which converts to this plain function pointer. For the depth clear the argument is ignored.
  struct Case {
    const char* name;
    void (*clear)(u32);
    u32 argument;
    u32 flags;
    u32 colour;
  } cases[] = {
      {"a set with depth", [](u32 s) { RenderTargetSet::Clear(s); }, with_depth, 0x1F, 0},
      {"a set without depth", [](u32 s) { RenderTargetSet::Clear(s); }, without_depth, 0x0F, 0},
      {"the colour targets", [](u32 c) { ClearColorTargets(c); }, 0x80402010, 0x0F, 0x80402010},
      {"the depth target", [](u32) { ClearDepthTarget(); }, 0, 0x10, 0},
  };
  for (const Case& k : cases) {
    // Cleared for each case, so that exactly one GpuClear can be expected each time.
    recorder.ClearCalls();
    k.clear(k.argument);
    const auto calls = recorder.CallsNamed("GpuClear");
    ASSERT_EQ(calls.size(), 1u) << k.name;
    EXPECT_EQ(calls[0].args[1], 0u) << k.name << ": no rectangles";
    EXPECT_EQ(calls[0].args[3], k.flags) << k.name;
    EXPECT_EQ(calls[0].args[4], k.colour) << k.name;
  }
}

// The set is created with a depth resolve, so all four slots are filled and the first release has
// two surfaces and two textures to give back.
TEST_F(RenderTargetSetTest, ReleasingTwiceLeavesTheSecondCallNothingToDo) {
  u32 set = image_.Reserve(kRenderTargetSetSize);
  RenderTargetSet::Create(set, 64, 64, 1, 1, 1, 0, 1, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  RenderTargetSet::ReleaseSurfaces(set);
  const auto* s = Translate<RenderTargetSet>(set);
  EXPECT_EQ(s->colourSurface.value() | s->depthSurface.value() | s->colourTexture.value() | s->depthTexture.value(),
            0u);
  auto& recorder = GpuRecorder::Get();
  recorder.SetRecording(true);
  recorder.ClearCalls();
  RenderTargetSet::ReleaseSurfaces(set);
  // A slot left non-zero by the first release would show up here as a runtime call on a freed
  // object.
  EXPECT_TRUE(recorder.names().empty());
}

// The calls since the last clear, one per line, with the named addresses
// written as their names so that a log reads the same on every run.
std::string NamedCalls(const std::map<u32, std::string>& names) {
  std::string text;
  for (const GpuCall& call : GpuRecorder::Get().calls()) {
    text += call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
      // Zero arguments are not looked up. A missing surface or texture puts 0 into the map as a
      // key, and each plain 0 in the log would otherwise print under that name.
      const auto it = call.args[i] != 0 ? names.find(static_cast<u32>(call.args[i])) : names.end();
      text += (i ? ", " : "") + (it != names.end() ? it->second : fmt::format("{:#x}", call.args[i]));
    }
    text += ")\n";
  }
  return text;
}

// Installs the port's two rows on top of the base fixture, so a 1280 x 720 set is tiled at two
// samples and untiled at one.
class TiledRenderTargetSetTest : public RenderTargetSetTest {
 protected:
  void SetUp() override {
    RenderTargetSetTest::SetUp();
    // A refused row would make the tests below fall back to computed layouts, so both rows must be
    // taken.
    ASSERT_EQ(InstallTilingLayouts(PortTilingLayouts()), 2u);
  }
  // Call this after Create, because the addresses are read from the set's slots. The clear colour
  // is missing here, as its global is private to the implementation.
  std::map<u32, std::string> Names(u32 set) const {
    const auto* s = Translate<RenderTargetSet>(set);
    return {{DeviceInstance().get(), "device"},
            {s->colourSurface, "colour"},
            {s->depthSurface, "depth"},
            {TextureRecord::Header(s->colourTexture), "colour texture"},
            {TextureRecord::Header(s->depthTexture), "depth texture"},
            {tol::memory::HostToGuest(&s->layout.tiles[0]), "tiles"}};
  }
};

// The offsets follow from the surface size: 640 x 360 x 4 / 5120 = 180 tiles, and 1280 x 384 x 4 x
// 2 / 5120 = 768. The case without depth still asks for a depth resolve, to show that no depth
// texture is made for it.
TEST_F(TiledRenderTargetSetTest, CreateTakesTheRowOrComputesALayoutAndMakesWhatItsFlagsAsk) {
  struct Case {
    const char* name;
    u32 width, height, samples;
    u8 create_depth, resolve_depth;
    bool caller_memory;
    u32 row, tiles, mode, surface_width, surface_height, depth_offset;
    bool depth_texture;
  } cases[] = {
      // No row: exactly the requested size, one tile, no multisampling.
      {"no row", 640, 360, 1, 1, 0, false, kTilingLayoutRows, 1, 0, 640, 360, 180, false},
      // 100 x 100 x 4 bytes are 7.8 tiles: depth starts on the next whole one.
      {"a colour part of a tile", 100, 100, 1, 1, 0, false, kTilingLayoutRows, 1, 0, 100, 100, 8, false},
      {"a sample count of four looks up one-sample rows", 1280, 720, 4, 1, 0, false, 0, 1, 0, 1280, 736, 736, false},
      // The first tile sizes EDRAM, times two samples; depth follows colour.
      {"two samples", 1280, 720, 2, 1, 1, false, 1, 2, 1, 1280, 384, 768, true},
      {"no depth", 1280, 720, 2, 0, 1, false, 1, 2, 1, 1280, 384, 0, false},
      {"caller memory", 640, 360, 1, 1, 1, true, kTilingLayoutRows, 1, 0, 640, 360, 180, true},
  };
  auto& recorder = GpuRecorder::Get();
  recorder.SetRecording(true);
  for (const Case& k : cases) {
    const u32 set = image_.Reserve(kRenderTargetSetSize);
    // 0x1000 bytes are far less than a 640 x 360 texture needs. That is enough here, because
    // creation describes the memory and neither reads nor writes it.
    const u32 colour_memory = k.caller_memory ? image_.Reserve(0x1000) : 0;
    const u32 depth_memory = k.caller_memory ? image_.Reserve(0x1000) : 0;
    recorder.ClearCalls();
    ASSERT_EQ(RenderTargetSet::Create(set, k.width, k.height, k.samples, k.create_depth, 1, 1, k.resolve_depth, 0,
                                      colour_memory, depth_memory, 0xFFFFFFFF, 0xFFFFFFFF),
              set);
    const auto* s = Translate<RenderTargetSet>(set);
    EXPECT_EQ(s->layoutIndex.value(), k.row) << k.name;
    EXPECT_EQ(s->layout.tileCount.value(), k.tiles) << k.name;
    EXPECT_EQ(s->layout.multisampleMode.value(), k.mode) << k.name;
    // A computed layout gets the same 2 in this word as the port's rows have.
    EXPECT_EQ(s->layout.further.value(), 2u) << k.name;
    EXPECT_EQ(s->width.value(), k.width) << k.name;
    // The set reports the size asked for, 720 lines, even where the surface was rounded up to 736.
    EXPECT_EQ(s->height.value(), k.height) << k.name;
    EXPECT_EQ(s->colourFormat.value(), kBackBufferFormat) << k.name;
    const auto surfaces = recorder.CallsNamed("GpuCreateSurface");
    // Colour is created before depth, which the indexes 0 and 1 below rely on.
    ASSERT_EQ(surfaces.size(), k.create_depth ? 2u : 1u) << k.name;
    for (const GpuCall& surface : surfaces) {
      EXPECT_EQ(surface.args[0], k.surface_width) << k.name;
      EXPECT_EQ(surface.args[1], k.surface_height) << k.name;
      EXPECT_EQ(surface.args[3], k.mode) << k.name;
    }
    EXPECT_EQ(surfaces[0].args[4], 0u) << k.name << ": colour at the start of EDRAM";
    if (k.create_depth) {
      EXPECT_EQ(surfaces[1].args[2], kDepthStencilFormat) << k.name;
      // Argument 4 is the EDRAM offset in tiles, the value that keeps depth clear of colour.
      EXPECT_EQ(surfaces[1].args[4], k.depth_offset) << k.name;
    } else {
      EXPECT_EQ(s->depthSurface.value(), 0u) << k.name;
      EXPECT_EQ(s->layout.tilingFlags.value(), 0u) << k.name;
    }
    EXPECT_EQ(s->depthTexture.value() != 0u, k.depth_texture) << k.name;
    ASSERT_NE(s->colourTexture.value(), 0u) << k.name;
    const u32 owned = Translate<TextureRecord>(s->colourTexture)->texels;
    // Caller memory shows as 0 in the record, which tells Destroy to leave it alone.
    EXPECT_EQ(owned == 0u, k.caller_memory) << k.name << ": only allocated texels are owned";
  }
}

// Compares whole call logs, so a changed argument or a swapped step fails as well as a missing
// call. The viewport is 0x500 by 0x2d0, that is 1280 x 720, in the tiled logs too, although the
// first tile is 384 lines high.
TEST_F(TiledRenderTargetSetTest, TiledAndUntiledBeginAndEndMakeTheirCallsInOrder) {
  // Written by hand from the steps of Begin, End and the depth resolve;
  // addresses by name, floats by their bits (1.0 is 0x3f800000).
  const char* const kTiled =
      "GpuSetRenderTarget(device, 0x0, colour)\n"
      "GpuSetDepthStencilSurface(device, depth)\n"
      "GpuBeginTiling(device, 0x0, 0x2, tiles, clear colour, 0x0, 0x0)\n"
      "GpuSetViewport(device, 0x0, 0x0, 0x500, 0x2d0, 0x3f800000, 0x0)\n"
      "GpuClear(device, 0x0, 0x0, 0x3f, 0x0, 0x0, 0x0)\n"
      "GpuResolve(device, 0x0, 0x0, colour texture, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0)\n"
      "GpuResolve(device, 0x14, 0x0, depth texture, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0)\n"
      "GpuEndTiling(device, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0)\n"
      "GpuSetRenderTarget(device, 0x0, 0x0)\n"
      "GpuSetDepthStencilSurface(device, 0x0)\n";
  // One sample, depth bound but neither cleared nor resolved: the output
  // targets' form.
  const char* const kUntiled =
      "GpuSetRenderTarget(device, 0x0, colour)\n"
      "GpuSetDepthStencilSurface(device, depth)\n"
      "GpuSetViewport(device, 0x0, 0x0, 0x500, 0x2d0, 0x3f800000, 0x0)\n"
      "GpuClear(device, 0x0, 0x0, 0xf, 0x0, 0x0, 0x0)\n"
      "GpuResolve(device, 0x100, 0x0, colour texture, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0)\n"
      "GpuSetRenderTarget(device, 0x0, 0x0)\n"
      "GpuSetDepthStencilSurface(device, 0x0)\n";
  // Tiled without the depth resolve: every tile resolved at the end.
  const char* const kTiledColourOnly =
      "GpuSetRenderTarget(device, 0x0, colour)\n"
      "GpuSetDepthStencilSurface(device, depth)\n"
      "GpuBeginTiling(device, 0x0, 0x2, tiles, clear colour, 0x0, 0x0)\n"
      "GpuSetViewport(device, 0x0, 0x0, 0x500, 0x2d0, 0x3f800000, 0x0)\n"
      "GpuClear(device, 0x0, 0x0, 0x3f, 0x0, 0x0, 0x0)\n"
      "GpuEndTiling(device, 0x0, 0x0, colour texture, 0x0, 0x0, 0x0, 0x0)\n"
      "GpuSetRenderTarget(device, 0x0, 0x0)\n"
      "GpuSetDepthStencilSurface(device, 0x0)\n";
  // The sample count picks the form: two samples find the two-tile row and one sample the one-tile
  // row of the same size. The flags then choose between the ways of ending.
  struct Case {
    const char* name;
    u32 samples;
    u8 clear_depth, resolve_depth;
    const char* log;
  } cases[] = {
      {"tiled", 2, 1, 1, kTiled},
      {"untiled", 1, 0, 0, kUntiled},
      {"tiled, colour only", 2, 1, 0, kTiledColourOnly},
  };
  auto& recorder = GpuRecorder::Get();
  recorder.SetRecording(true);
  for (const Case& k : cases) {
    const u32 set = image_.Reserve(kRenderTargetSetSize);
    RenderTargetSet::Create(set, 1280, 720, k.samples, 1, 1, k.clear_depth, k.resolve_depth, 1, 0, 0, 0xFFFFFFFF,
                            0xFFFFFFFF);
    recorder.ClearCalls();
    RenderTargetSet::Begin(set);
    // Taken from this case's set, since each case has surfaces and textures of its own.
    std::map<u32, std::string> names = Names(set);
    // The clear colour's address is learned from the recorded call itself. The log therefore shows
    // that a non-zero address is passed in that place, not which one. Untiled cases have no such
    // call and add no name.
    if (const auto tiling = recorder.CallsNamed("GpuBeginTiling"); !tiling.empty()) {
      names[static_cast<u32>(tiling[0].args[4])] = "clear colour";
    }
    RenderTargetSet::End(set);
    // End leaves the set's slots in place, so names collected before it still fit its calls.
    EXPECT_EQ(NamedCalls(names), k.log) << k.name;
  }
}

// Hands in 56 rows with widths 100 to 155, so that each row can be looked up by its own width. Row
// 3 has one tile too many and row 4 exactly the limit.
TEST_F(TiledRenderTargetSetTest, RowsOfMoreThanFifteenTilesOrPastTheTableAreRefused) {
  std::vector<TilingLayout> rows(kTilingLayoutRows + 1);
  for (u32 i = 0; i < rows.size(); ++i) {
    rows[i].width = 100 + i;
    rows[i].height = 100;
    rows[i].tileCount = 1;
  }
  rows[3].tileCount = kMaxTiles + 1;
  rows[4].tileCount = kMaxTiles;
  orv::testing::ScopedLogCapture log;
  // Two of the 56 rows are refused, row 3 and row 55, which leaves 54.
  EXPECT_EQ(InstallTilingLayouts(rows), kTilingLayoutRows - 1);
  EXPECT_EQ(log.Messages().size(), 2u) << "one line per refused row";
  EXPECT_EQ(FindTilingLayout(103, 100, 1), kTilingLayoutRows) << "the sixteen-tile row matches nothing";
  // Found at index 4 and not 3: the refused row before it keeps its place as an empty row.
  EXPECT_EQ(FindTilingLayout(104, 100, 1), 4u) << "fifteen tiles fit";
  EXPECT_EQ(FindTilingLayout(100 + kTilingLayoutRows, 100, 1), kTilingLayoutRows) << "the row past the table";
  // Installing wipes the table first, so the rows the fixture put in are gone although none of the
  // new ones has their size.
  EXPECT_EQ(FindTilingLayout(1280, 720, 1), kTilingLayoutRows) << "the port's rows were replaced";
}

// Follows a set without textures through a whole frame. Its surfaces do exist, so Begin, End and
// Present still make their calls, and where a texture is missing they must pass 0.
TEST_F(TiledRenderTargetSetTest, ATextureThatCannotBeMadeLeavesItsSlotZeroAndTheSetUsableAsANoOp) {
  const u32 set = image_.Reserve(kRenderTargetSetSize);
  {
    orv::testing::ScopedLogCapture log;
    // Too large for the runtime to describe a texture of.
    RenderTargetSet::Create(set, 0x10000, 0x10000, 1, 1, 1, 1, 1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    u32 incomplete = 0;
    // The texture creators log lines of their own for the same failure, so just the lines with the
    // set's wording are counted.
    for (const std::string& m : log.Messages()) incomplete += m.find("is incomplete") != std::string::npos;
    EXPECT_EQ(incomplete, 1u) << "one line for the set";
  }
  const auto* s = Translate<RenderTargetSet>(set);
  EXPECT_EQ(s->colourTexture.value(), 0u);
  EXPECT_EQ(s->depthTexture.value(), 0u);
  EXPECT_NE(s->colourSurface.value(), 0u);
  auto& recorder = GpuRecorder::Get();
  recorder.SetRecording(true);
  // Creation's calls are dropped, so the resolves examined below come from the frame steps alone.
  recorder.ClearCalls();
  RenderTargetSet::Begin(set);
  RenderTargetSet::End(set);
  RenderTargetSet::Present(set);
  // Depth was asked to be bound and resolved, so End issues a colour and a depth resolve, and
  // neither may name a texture.
  for (const GpuCall& resolve : recorder.CallsNamed("GpuResolve")) {
    EXPECT_EQ(resolve.args[3], 0u) << "resolves go nowhere";
  }
  ASSERT_EQ(recorder.CallsNamed("GpuPresent").size(), 1u);
  EXPECT_EQ(recorder.CallsNamed("GpuPresent")[0].args[1], 0u);
  // Releases the two surfaces and skips the empty texture slots. The set's own memory remains, so
  // `s` can still be read afterwards.
  RenderTargetSet::ReleaseSurfaces(set);
  EXPECT_EQ(s->colourSurface.value() | s->depthSurface.value(), 0u);
}

}  // namespace
