// The runtime's objects and the headers it fills: memory that grows and is
// reused, live counts, creation failures, layouts, shader links and
// references, texture, cube, array and buffer headers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "kit/system/kernel_memory.h"
#include "platform/gpu/gpu_test_fixture.h"
#include "platform/shader/shader_microcode.h"
#include "testing/guest_guards.h"

namespace {

using tol::u32;
using tol::u64;
using tol::u8;
using tol::memory::Load;
using tol::memory::Translate;

// The vertex count is measured from its value once the device exists, while the pixel count and
// the byte total are compared with absolute numbers. The test therefore relies on the fixture
// starting with no pixel shader and no object memory in use.
TEST_F(GpuRuntimeTest, ElevenThousandShadersLiveAtOnceFitAndGoBackToNothing) {
  const u32 device = CreateDevice();
  const u32 start_vertex = recorder().live_objects(kGpuResourceVertexShader);
  // A cache file of 10,000 shaders and more: once a fixed 32 KiB area.
  std::vector<u32> shaders;
  // Even turns make a vertex shader and odd turns a pixel shader, so 11000 turns give 5500 of
  // each. Failure stops the test at once, because a 0 in the list would spoil the address
  // comparisons at the end.
  for (u32 i = 0; i < 11000; ++i) {
    const u32 shader = i % 2 == 0 ? VertexShader(device) : PixelShader(device);
    ASSERT_NE(shader, 0u) << "shader " << i;
    shaders.push_back(shader);
  }
  EXPECT_EQ(recorder().live_objects(kGpuResourceVertexShader), start_vertex + 5500);
  EXPECT_EQ(recorder().live_objects(kGpuResourcePixelShader), 5500u);
  // Each shader costs 16 bytes here, 176,000 in all, where 32 KiB would have ended after 2048
  // shaders. The total leaves no room for microcode, so shader code must not be counted as object
  // memory.
  EXPECT_EQ(recorder().object_bytes_used(), 11000u * 16u);
  EXPECT_EQ(Translate<GpuShader>(shaders.back())->common.refCount, 1u) << "the newest is whole";
  for (u32 shader : shaders) {
    GpuResource::Release(shader);
  }
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
  EXPECT_EQ(recorder().live_objects(kGpuResourceVertexShader), start_vertex);
  EXPECT_EQ(recorder().live_objects(kGpuResourcePixelShader), 0u);

  // Freed places are reused: the same number again needs no new memory.
  const u32 again = VertexShader(device);
  // The check asks for an address within the span of the freed shaders, not for a particular one,
  // so it does not depend on which free place is picked.
  EXPECT_GE(again, *std::min_element(shaders.begin(), shaders.end()));
  EXPECT_LE(again, *std::max_element(shaders.begin(), shaders.end()));
}

TEST_F(GpuRuntimeTest, FreedPlacesJoinTheirNeighboursAndOnlyAnObjectsStartFindsIt) {
  const u32 device = CreateDevice();
  // A host copy of the fixture's pixel microcode, taken first so that the code kept for a shader
  // can be compared byte for byte, both now and after its neighbours have been freed and reused.
  const std::vector<tol::u8> code(Translate<tol::u8>(pixel_code_.address),
                                  Translate<tol::u8>(pixel_code_.address) + pixel_code_.size);
  std::vector<u32> s;
  for (u32 i = 0; i < 6; ++i) s.push_back(PixelShader(device));
  // The rest of the test counts in these 16-byte steps: s0 at +0, s1 at +16, up to s5 at +80. An
  // assertion guards it because the later address checks mean nothing if the six shaders do not
  // lie in a row.
  for (u32 i = 1; i < s.size(); ++i) ASSERT_EQ(s[i], s[i - 1] + 16) << "shader " << i << " follows the one before";
  EXPECT_EQ(recorder().shader_code(s[3]), code);
  // Eight bytes in is the middle of the 16-byte s3. The lookup has to match an object's exact
  // start and must not round down to the object that contains the address.
  EXPECT_TRUE(recorder().shader_code(s[3] + 8).empty()) << "no object starts inside another";
  EXPECT_TRUE(recorder().shader_code(s[0] - 16).empty()) << "no object before the first";

  // s2 and s4 freed, then s3 between them: one 48-byte place.
  GpuResource::Release(s[2]);
  // The order matters: s2 and s4 do not touch, so they are two separate places until s3 goes. That
  // last release has to join on both sides, giving one place from +32 to +80, where s5 begins.
  GpuResource::Release(s[4]);
  GpuResource::Release(s[3]);
  EXPECT_TRUE(recorder().shader_code(s[3]).empty()) << "a released shader keeps no code";
  // 48 bytes, the place holds it exactly (the surface record is 48 bytes).
  GpuSurfaceParameters placement{};
  // A join on one side only would leave at most 32 bytes together, too few for this record, and
  // the surface would land behind s5 instead of at s2.
  const u32 surface = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
  EXPECT_EQ(surface, s[2]) << "the joined place is the first that fits";
  // A 64-byte texture header fits nowhere before s5: it goes after it.
  GpuResource::Release(s[1]);
  // The surface now fills +32 to +80, so releasing s1 opens a hole of just 16 bytes at +16. The
  // texture has to pass over it and start at +96, the end of s5.
  const u32 texture = GpuCreateTexture(8, 8, 1, 1, 0, 0x18280186, 0, 3);
  EXPECT_EQ(texture, s[5] + 16);
  // s1 (16 bytes) alone before the surface: a shader takes it again.
  EXPECT_EQ(PixelShader(device), s[1]);
  // The oldest shader was never released, so its code must have come through all the joining and
  // reusing beside it unchanged.
  EXPECT_EQ(recorder().shader_code(s[0]), code);
}

TEST_F(GpuRuntimeTest, AFreedPlaceIsTheFirstReusedAndAnExhaustedKitIsReported) {
  CreateDevice();
  GpuSurfaceParameters placement{};
  // Three surfaces in a row, so that the middle one can be freed between two live neighbours. The
  // next surface has the same size and must fill that hole rather than extend the memory in use.
  const u32 a = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
  const u32 b = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
  const u32 c = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
  GpuResource::Release(b);
  EXPECT_EQ(GpuCreateSurface(64, 64, 0x28280106, 0, &placement), b);
  EXPECT_NE(a, c);

  // Take every range the kit has left; the runtime cannot grow.
  std::vector<u32> taken;
  // Sizes halve from 256 MiB to 4 KiB, and each is requested until the kit answers 0. Going from
  // large to small takes the bulk in few calls and then fills the gaps, so that not even a 4 KiB
  // range is left for the runtime.
  for (u32 size = 0x10000000; size >= 0x1000; size /= 2) {
    while (u32 range = tol::kernel::ReserveVirtualRange(size, 0)) {
      taken.push_back(range);
    }
  }
  std::vector<u32> live;
  {
    orv::testing::ScopedLogCapture log;
    // Creation goes on until it answers 0, which uses up whatever object memory the runtime
    // already holds. The log is captured in a block of its own, so the message must come from this
    // loop.
    for (u32 s = GpuCreateSurface(64, 64, 0x28280106, 0, &placement); s != 0;
         s = GpuCreateSurface(64, 64, 0x28280106, 0, &placement)) {
      live.push_back(s);
      // Stops the loop if creation never fails: at 48 bytes a surface, 10,000 of them would be
      // about 480,000 bytes from memory that is not supposed to grow.
      ASSERT_LT(live.size(), 10000u) << "the chunk in hand never fills";
    }
    EXPECT_TRUE(log.Contains("object memory is full")) << "a full memory says so";
  }
  for (u32 s : live) {
    GpuResource::Release(s);
  }
  // The kit's ranges are still taken at this point, so the room can come only from the surfaces
  // just released. Handing the ranges back first would let new memory hide a release that freed
  // nothing.
  EXPECT_NE(GpuCreateSurface(64, 64, 0x28280106, 0, &placement), 0u) << "room again once released";
  // The ranges go back last, which ends the shortage this test made.
  for (u32 range : taken) {
    tol::kernel::ReleaseVirtualRange(range);
  }
}

TEST_F(GpuRuntimeTest, EachTypeCanBeMadeToFailOnceWithoutTouchingTheOthers) {
  const u32 device = CreateDevice();
  const u32 elements = Elements({Element(0, 0, 0x002C23A5, kGpuUsagePosition), End()});
  GpuSurfaceParameters placement{};
  // Pairs each resource type with a call that makes one object of it. The lambdas hold references
  // to the device, the element list and the placement above, so they can be called repeatedly with
  // the same arguments.
  const std::pair<u32, std::function<u32()>> makers[] = {
      {kGpuResourceVertexShader, [&] { return VertexShader(device); }},
      {kGpuResourcePixelShader, [&] { return PixelShader(device); }},
      {kGpuResourceVertexLayout, [&] { return GpuCreateVertexLayout(elements); }},
      {kGpuResourceVertexBuffer, [&] { return GpuCreateBuffer(64, 0, 0); }},
      {kGpuResourceSurface, [&] { return GpuCreateSurface(64, 64, 0x28280106, 0, &placement); }},
  };
  for (const auto& [type, make] : makers) {
    // Arms one failure for this type. It has to stay armed through the four creations of other
    // types that follow, so a single flag shared by all types would fail the first of those
    // instead.
    recorder().FailNextCreation(type);
    for (const auto& [other, make_other] : makers) {
      if (other != type) {
        EXPECT_NE(make_other(), 0u) << "type " << other << " while " << type << " is to fail";
      }
    }
    // The first creation of the armed type uses the failure up, and the second shows that it does
    // not persist. The next turn can then arm another type without a leftover from this one.
    EXPECT_EQ(make(), 0u) << "type " << type;
    EXPECT_NE(make(), 0u) << "type " << type << ": only the next one fails";
  }
}

TEST_F(GpuRuntimeTest, ReleasingToZeroFreesEveryKindAndTheLiveCountsReturn) {
  const u32 device = CreateDevice();
  const u32 elements = Elements({Element(0, 0, 0x002C23A5, kGpuUsagePosition), End()});
  GpuSurfaceParameters placement{};
  // This list and the object list below run in parallel: entry i there must be an object of type i
  // here. A kind added to one needs its partner at the same position in the other.
  const u32 types[] = {kGpuResourceVertexShader, kGpuResourcePixelShader, kGpuResourceVertexLayout,
                       kGpuResourceVertexBuffer, kGpuResourceSurface};
  // Counts are taken before the objects are made and compared as differences, so objects that
  // already exist do not matter. The byte total at the end is absolute and does need an empty
  // start.
  std::vector<u32> start;
  for (u32 t : types) {
    start.push_back(recorder().live_objects(t));
  }
  const u32 objects[] = {VertexShader(device), PixelShader(device), GpuCreateVertexLayout(elements),
                         GpuCreateBuffer(64, 0, 0), GpuCreateSurface(64, 64, 0x28280106, 0, &placement)};
  for (size_t i = 0; i < std::size(types); ++i) {
    ASSERT_NE(objects[i], 0u);
    EXPECT_EQ(recorder().live_objects(types[i]), start[i] + 1) << "type " << types[i];
    // The count goes 1, 2, 1, 0 over these calls. The live count must hold at the first release
    // and fall at the second, which is the one that reaches zero.
    GpuResource::AddRef(objects[i]);
    GpuResource::Release(objects[i]);
    EXPECT_EQ(recorder().live_objects(types[i]), start[i] + 1) << "one reference is left";
    GpuResource::Release(objects[i]);
    EXPECT_EQ(recorder().live_objects(types[i]), start[i]) << "type " << types[i];
    GpuResource::Release(objects[i]);  // one too many: nothing more happens
    // The header is read after its place was given back. That works because all five objects were
    // made before the loop: nothing created since can have taken the place and written a new count
    // there.
    EXPECT_EQ(Translate<GpuResource>(objects[i])->refCount, 0u);
  }
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
  // Code and layout elements are looked up by the object's address, so they must go with the
  // object. Otherwise a later object placed at the same address would seem to own them.
  EXPECT_TRUE(recorder().shader_code(objects[0]).empty());
  EXPECT_TRUE(recorder().vertex_layout_elements(objects[2]).empty());
}

TEST_F(GpuRuntimeTest, LayoutsKeepTheElementListsTheRendererHandsThem) {
  // Each list carries its end marker, while the offsets leave it out, so the expected element
  // count is the length of the offsets. For the screen quad that is 2 elements from a list of 3.
  const struct {
    const char* what;
    std::vector<GpuVertexElement> list;
    std::vector<tol::u16> offsets;
  } rows[] = {
      {"the screen quad: position and texture coordinate",
       {Element(0, 0, 0x002C23A5, kGpuUsagePosition), Element(0, 8, 0x002C23A5, kGpuUsageTexcoord), End()},
       {0, 8}},
      {"the particle layout of key 0x1B",
       {Element(0, 0, 0x001A2360, kGpuUsagePosition), Element(0, 8, 0x00182886, kGpuUsageColor),
        Element(0, 12, 0x002C235F, kGpuUsageTexcoord, 2), Element(0, 16, 0x002C235F, kGpuUsageTexcoord, 1),
        Element(0, 20, 0x00182886, kGpuUsageTexcoord, 5), End()},
       {0, 8, 12, 16, 20}},
      {"the particle layout of key 0x00", {Element(0, 0, 0x001A2360, kGpuUsagePosition), End()}, {0}},
  };
  for (const auto& row : rows) {
    // The list is written to guest memory with its end marker included. The creation call gets an
    // address and no length, so the marker is what tells it where to stop.
    const u32 elements = image_.Reserve(static_cast<u32>(row.list.size() * sizeof(GpuVertexElement)));
    std::memcpy(Translate<void>(elements), row.list.data(), row.list.size() * sizeof(GpuVertexElement));
    const u32 layout = GpuCreateVertexLayout(elements);
    ASSERT_NE(layout, 0u) << row.what;
    EXPECT_EQ(Translate<GpuVertexLayout>(layout)->elementCount, row.offsets.size()) << row.what;
    const std::vector<GpuVertexElement> kept = recorder().vertex_layout_elements(layout);
    ASSERT_EQ(kept.size(), row.offsets.size()) << row.what;
    // Elements are compared position by position, so the caller's order has to survive. In the
    // particle layout of key 0x1B, usage index 2 at offset 12 comes before index 1 at offset 16,
    // and sorting by index would fail here.
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].offset, row.offsets[i]) << row.what << ", element " << i;
      EXPECT_EQ(kept[i].type, row.list[i].type) << row.what << ", element " << i;
      EXPECT_EQ(kept[i].usageIndex, row.list[i].usageIndex) << row.what << ", element " << i;
    }
  }
}

TEST_F(GpuRuntimeTest, AShaderLinkedToAOneStreamLayoutReadsOneStrideOnly) {
  const u32 device = CreateDevice();
  const u32 vertex = VertexShader(device);
  const u32 pixel = PixelShader(device);
  const u32 one_stream = GpuCreateVertexLayout(Elements({Element(0, 0, 0x002C23A5, kGpuUsagePosition), End()}));
  // The first argument of an element is its stream. This layout uses streams 0 and 1 and so needs
  // two strides, where the one above needs one.
  const u32 two_streams = GpuCreateVertexLayout(
      Elements({Element(0, 0, 0x002C23A5, kGpuUsagePosition), Element(1, 0, 0x002C23A5, kGpuUsageTexcoord), End()}));

  // The stride is the last word before a no-access page: a second read faults.
  const tol::u8 stride[] = {0, 0, 0, 8};
  // The four bytes form the big-endian word 8, the guest's byte order. The guarded copy turns a
  // read beyond the first stride into a fault instead of a wrong value that might go unnoticed.
  orv::testing::GuardedInput strides(stride, 4);
  GpuBindVertexShaderToLayout(vertex, 0, one_stream, strides.address(), pixel);
  auto binding = recorder().vertex_shader_binding(vertex);
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->layout, one_stream);
  EXPECT_EQ(binding->strides, (std::vector<u32>{8}));
  EXPECT_EQ(binding->pixel_shader, pixel);

  // Linking again replaces the earlier link. The third word, 0xDEAD, would show up as an extra
  // stride if the runtime read more words than the layout has streams. A pixel shader of 0 is
  // accepted.
  GpuBindVertexShaderToLayout(vertex, 0, two_streams, image_.Words({48, 12, 0xDEAD}), 0);
  EXPECT_EQ(recorder().vertex_shader_binding(vertex)->strides, (std::vector<u32>{48, 12}));

  GpuBindVertexShaderToLayout(0, 0, one_stream, strides.address(), pixel);  // no shader: nothing to link
  GpuBindVertexShaderToLayout(pixel, 0, 0, strides.address(), 0);           // no layout: no stride read
  // A link is still recorded when the layout is 0, just with an empty stride list. Reading through
  // the result depends on that record being there.
  EXPECT_TRUE(recorder().vertex_shader_binding(pixel)->strides.empty());
  GpuResource::Release(vertex);
  EXPECT_FALSE(recorder().vertex_shader_binding(vertex)) << "the link goes with the shader";
}

TEST_F(GpuRuntimeTest, GettingTheBoundShaderAddsOneReference) {
  const u32 device = CreateDevice();
  EXPECT_EQ(GpuGetVertexShader(device), 0u) << "none bound";
  EXPECT_EQ(GpuGetPixelShader(device), 0u);
  const u32 vertex = VertexShader(device);
  const u32 pixel = PixelShader(device);
  GpuSetVertexShader(device, vertex);
  GpuSetPixelShader(device, pixel);
  // The device does not keep a bound shader alive. Its creator must hold a reference for as long
  // as it stays bound.
  EXPECT_EQ(Translate<GpuShader>(vertex)->common.refCount, 1u) << "binding takes no reference";
  EXPECT_EQ(GpuGetVertexShader(device), vertex);
  EXPECT_EQ(GpuGetPixelShader(device), pixel);
  // Each successful get adds a reference that the caller must give back. Here the count goes from
  // 1 to 2, and skipping the matching release would keep the shader alive after its owner let go.
  EXPECT_EQ(Translate<GpuShader>(vertex)->common.refCount, 2u);
  EXPECT_EQ(Translate<GpuShader>(pixel)->common.refCount, 2u);
  // The saver releases what it got; the owner's reference stays.
  GpuResource::Release(vertex);
  GpuResource::Release(pixel);
  EXPECT_EQ(recorder().live_objects(kGpuResourceVertexShader), 1u);
  EXPECT_EQ(recorder().live_objects(kGpuResourcePixelShader), 1u);
}

TEST_F(GpuRuntimeTest, TextureHeadersDescribeTheirShapeAndAnswerTheirDataSize) {
  const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  // Expected sizes show the rounding: 720 rows count as 736, the next multiple of 32, so the first
  // row is 1280 x 736 x 4 = 3,768,320 bytes. A cube counts six faces, 98,304 bytes at 64 x 64. The
  // chains of levels answer the size of their first level alone, 16,384 bytes for the 64 x 64 one.
  const struct {
    const char* what;
    std::function<u32()> fill;
    u32 size;
    u32 width;
    u32 height;
    u32 slices;
    u32 dimension;
    u32 last_level;
  } rows[] = {
      {"a 2-D texture", [&] { return GpuInitTextureHeader(1280, 720, 1, 0, 0x28280106, 0, 0, 0, 0, header, 0, 0); },
       1280u * 736u * 4u, 1280, 720, 1, gpu_fetch::kDimension2D, 0},
      {"the dynamic cube maps' 64 x 64 faces",
       [&] { return GpuInitCubeTextureHeader(64, 1, 0, 0x18280186, 0, 1, 0, 0xFFFFFFFF, header, 0, 0); },
       6u * 64u * 64u * 4u, 64, 64, 1, gpu_fetch::kDimensionCube, 0},
      {"the shadow map's 1024 x 1024 x 4",
       [&] { return GpuInitArrayTextureHeader(1024, 1024, 4, 1, 0, 0x1A220197, 0, 0, 0xFFFFFFFF, 0, header, 0, 0); },
       4u * 1024u * 1024u * 4u, 1024, 1024, 4, gpu_fetch::kDimensionArray, 0},
      {"a 2-D chain of four levels",
       [&] { return GpuInitTextureHeader(64, 64, 4, 0, 0x18280186, 0, 0, 0, 0, header, 0, 0); }, 64u * 64u * 4u, 64, 64,
       1, gpu_fetch::kDimension2D, 3},
      // Longer than the last level's field holds: the dimension stays.
      {"a 2-D chain of ten levels",
       [&] { return GpuInitTextureHeader(512, 512, 10, 0, 0x18280186, 0, 0, 0, 0, header, 0, 0); }, 512u * 512u * 4u,
       512, 512, 1, gpu_fetch::kDimension2D, gpu_fetch::kLastLevelMask},
  };
  for (const auto& row : rows) {
    // Junk goes over the header before each row, so a field the call forgets to write shows up as
    // 0xCD bytes and cannot pass on a value left by the row before.
    tol::memory::Fill(header, 0xCD, sizeof(GpuTextureHeader));
    EXPECT_EQ(row.fill(), row.size) << row.what;
    const auto& h = *Translate<GpuTextureHeader>(header);
    EXPECT_EQ(h.common.type, kGpuResourceTexture) << row.what;
    EXPECT_EQ(h.common.refCount, 1u) << row.what;
    // Slices are stored less one: the four-slice array holds 3 and a plain texture 0. No mask
    // follows the shift, so stray bits above the field would fail too.
    EXPECT_EQ(h.fetch.words[2] >> gpu_fetch::kSlicesShift, row.slices - 1) << row.what;
    EXPECT_EQ((h.fetch.words[5] >> gpu_fetch::kDimensionShift) & 3u, row.dimension) << row.what;
    // The last level is the level count less one, so four levels give 3. Ten levels would give 9,
    // more than the field takes, and the value must stop at the field's maximum instead of
    // spilling into the bits beside it.
    EXPECT_EQ((h.fetch.words[5] >> gpu_fetch::kLastLevelShift) & gpu_fetch::kLastLevelMask, row.last_level) << row.what;
    GpuTextureDesc desc{};
    GpuGetTextureDesc(header, 0, &desc);
    EXPECT_EQ(desc.width, row.width) << row.what;
    EXPECT_EQ(desc.height, row.height) << row.what;
    // Headers are filled without a data address, and the address is put in afterwards. It takes
    // the upper 20 bits of the word; the lower 12 are masked off here because other fields share
    // them. The reference h sees the change, since it points at the header itself.
    GpuRelocateResourceHeader(header, 0xA0400000);
    EXPECT_EQ(h.fetch.words[1] & 0xFFFFF000u, 0xA0400000u) << row.what << ": the data address";
  }
  // Only a size, without a header to fill.
  EXPECT_EQ(GpuInitArrayTextureHeader(1024, 1024, 4, 1, 0, 0x1A220197, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0), 16u << 20);
}

TEST_F(GpuRuntimeTest, ShapesNoHeaderCanDescribeAreRefused) {
  const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  // Two rows step one past a limit: width 8193 and 65 slices, where the field's largest value
  // stands for 64. The last row has 8192 x 8192 x 64 = 2^32 texels, so a 32-bit byte count would
  // wrap and might look like a small, valid size.
  const struct {
    const char* what;
    std::function<u32()> fill;
  } rows[] = {
      {"no width", [&] { return GpuInitTextureHeader(0, 16, 1, 0, 0x86, 0, 0, 0, 0, header, 0, 0); }},
      {"too wide", [&] { return GpuInitTextureHeader(8193, 16, 1, 0, 0x86, 0, 0, 0, 0, header, 0, 0); }},
      {"a cube without an edge", [&] { return GpuInitCubeTextureHeader(0, 1, 0, 0x86, 0, 1, 0, 0, header, 0, 0); }},
      {"an array without slices",
       [&] { return GpuInitArrayTextureHeader(64, 64, 0, 1, 0, 0x86, 0, 0, 0, 0, header, 0, 0); }},
      {"more slices than the field holds",
       [&] { return GpuInitArrayTextureHeader(64, 64, 65, 1, 0, 0x86, 0, 0, 0, 0, header, 0, 0); }},
      {"more bytes than an address space",
       [&] { return GpuInitArrayTextureHeader(8192, 8192, 64, 1, 0, 0x26, 0, 0, 0, 0, header, 0, 0); }},
  };
  for (const auto& row : rows) {
    // A new capture for each row, so the message of an earlier refusal cannot satisfy a later one.
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(row.fill(), 0u) << row.what;
    EXPECT_TRUE(log.Contains("cannot be described")) << row.what;
  }
}

TEST_F(GpuRuntimeTest, ABufferHeaderInTheCallersMemoryKeepsItsDataAndSizeWhereTheLockReadsThem) {
  CreateDevice();
  const u32 mesh = image_.Reserve(0x50);
  // The header starts at an address that is a multiple of 4 but not of 8 or 16 from the mesh's
  // start, so the call must not expect the alignment of the runtime's own objects.
  const u32 header = mesh + 0x1C;  // a mesh's header sits unaligned in the mesh
  EXPECT_EQ(GpuInitBufferHeader(0x120000, 0, 0, 0, header), 0x120000u);
  const auto& b = *Translate<GpuBuffer>(header);
  EXPECT_EQ(b.common.type, kGpuResourceVertexBuffer);
  EXPECT_EQ(b.common.refCount, 1u);
  EXPECT_EQ(Load<u32>(header + 0x1C), 0x120000u) << "the size at +0x1C";
  GpuRelocateResourceHeader(header, 0xA0012340);
  // The type sits in the low bits of the data word, and the rest of the address is kept. Unlike a
  // texture's, it is not cut to 4 KiB: the 0x340 at its end must survive.
  EXPECT_EQ(Load<u32>(header + 0x18), 0xA0012340u | gpu_fetch::kTypeVertex) << "the data at +0x18";
  EXPECT_EQ(recorder().live_objects(kGpuResourceVertexBuffer), 0u) << "a header is not a runtime object";

  // A size is rounded up to a multiple of 4, so 30 becomes 32. With a header address of 0 the call
  // still answers the size, which lets a caller ask how much data to allocate first.
  EXPECT_EQ(GpuInitBufferHeader(30, 0, 0, 0, 0), 32u) << "whole words; no header to fill";
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(GpuInitBufferHeader(0, 0, 0, 0, header), 0u);
  // One more than the size field can hold. The call must refuse it rather than store what is left
  // after masking.
  EXPECT_EQ(GpuInitBufferHeader(kGpuBufferSizeMask + 1, 0, 0, 0, header), 0u);
  EXPECT_TRUE(log.Contains("cannot be made"));
}

TEST_F(GpuRuntimeTest, OffsettingATextureHeaderAddsToItsDataAddressAndKeepsItsFormat) {
  CreateDevice();
  const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  ASSERT_NE(GpuInitTextureHeader(64, 32, 1, 0, 0x18280186, 0, 0, 0, 0, header, 0, 0), 0u);
  // The header was made with a data address of 0, so the first offset becomes the address itself.
  // Calling this twice moves the data twice, unlike relocating, which sets the address.
  GpuOffsetTextureAddresses(header, 0xA0400000);
  auto& h = *Translate<GpuTextureHeader>(header);
  // The low six bits of the format, 0x06 here, share the word with the address, giving 0xA0400006.
  // The second offset must lead to 0xA0412006, with those bits untouched by the addition.
  EXPECT_EQ(h.fetch.words[1], 0xA0400000u | (0x18280186u & 0x3F)) << "from an offset of 0";
  GpuOffsetTextureAddresses(header, 0x00012000);
  EXPECT_EQ(h.fetch.words[1] & 0xFFFFF000u, 0xA0412000u) << "added, not replaced";
  EXPECT_EQ(h.fetch.words[1] & 0x3Fu, 0x18280186u & 0x3F);
}

TEST_F(GpuRuntimeTest, ASurfaceKnowsItsPlaceAndSizeInEdram) {
  CreateDevice();
  GpuSurfaceParameters colour_place{};
  const u32 colour = GpuCreateSurface(1024, 1024, 0x2D20AB8D, 0, &colour_place);
  const u32 bytes = Translate<GpuSurface>(colour)->edramSize;
  EXPECT_EQ(bytes % kGpuEdramTileBytes, 0u) << "whole tiles";
  // The lower bound is four bytes for each pixel, 4,194,304 in all. The exact figure is left open
  // because rounding to whole tiles may add to it.
  EXPECT_GE(bytes, 1024u * 1024u * 4u);
  GpuSurfaceParameters depth_place{};
  // Placement is counted in tiles, not bytes, hence the division. It loses nothing because the
  // size was just shown to be a whole number of tiles; a remainder would make the depth surface
  // overlap the colour.
  depth_place.edramOffset = bytes / kGpuEdramTileBytes;
  const u32 depth = GpuCreateSurface(1024, 1024, 0x1A220197, 0, &depth_place);
  EXPECT_EQ(Translate<GpuSurface>(depth)->edramOffset, bytes / kGpuEdramTileBytes) << "directly after the colour";
  // The fourth argument chooses the sampling: 1 gives two samples here and 0 gives one. Both
  // surfaces share a placement, so size is the only thing compared.
  const u32 multisampled = GpuCreateSurface(1280, 720, 0x2D20AB8D, 1, &colour_place);
  EXPECT_EQ(Translate<GpuSurface>(multisampled)->edramSize,
            2 * Translate<GpuSurface>(GpuCreateSurface(1280, 720, 0x2D20AB8D, 0, &colour_place))->edramSize)
      << "two samples, twice the tiles";
  // Checks the raw guest address as well as the named field, because the position of the word is
  // part of the layout. In a 48-byte record it is the last word.
  EXPECT_EQ(Load<u32>(colour + 44), bytes) << "the size is the header's word +44";
}

TEST_F(GpuRuntimeTest, APixelShaderWithoutASizeKeepsItsMicrocodeAddress) {
  const u32 device = CreateDevice();
  const u32 microcode = 0x820CF2C0;
  // A size of 0 means the caller does not know the length. The runtime then has nothing to copy by
  // and records the address, which is found again through the shader's own address.
  const u32 shader = GpuCreatePixelShader(device, microcode, 0);
  ASSERT_NE(shader, 0u);
  EXPECT_EQ(recorder().shader_microcode(shader), microcode);
  EXPECT_TRUE(recorder().shader_code(shader).empty()) << "nothing copied";
  EXPECT_EQ(Translate<GpuShader>(shader)->size.value(), 0u);
  EXPECT_EQ(GpuCreatePixelShader(device, 0, 0), 0u) << "no address, no shader";
  // The allowance for a missing size holds for pixel shaders alone; the same address and size are
  // refused for a vertex shader.
  EXPECT_EQ(GpuCreateVertexShader(device, microcode, 0), 0u) << "vertex shaders still need their size";
  GpuResource::Release(shader);
  EXPECT_EQ(recorder().shader_microcode(shader), 0u) << "forgotten with the shader";
}

// A sizeless pixel shader over the shader compiler's code (as a title's
// image carries it at a precompiled blob's place) is made from that code,
// of the size its header gives, and checked like any other; console
// microcode is kept by its address.
TEST_F(GpuRuntimeTest, APixelShaderWithoutASizeOverTheCompilersCodeIsMadeFromItsHeader) {
  const u32 device = CreateDevice();
  constexpr std::string_view kText = "float4 main() : COLOR0 { return 1; }";
  // Builds one block as the compiler would hand it over: a header for the given profile and text,
  // then the text itself without a terminating zero. The rows below start from this and spoil one
  // thing at a time.
  auto code_of = [&](const char* profile) {
    std::vector<u8> code(kShaderMicrocodeHeaderSize + kText.size());
    shader_microcode::PutHeader(code.data(), profile, kText);
    std::memcpy(code.data() + kShaderMicrocodeHeaderSize, kText.data(), kText.size());
    return code;
  };
  struct Row {
    const char* what;
    std::vector<u8> bytes;
    bool made;
    bool copied;          // made from the code rather than kept by address
    const char* refusal;  // the log line's words when refused
  };
  std::vector<u8> damaged = code_of("ps_3_0");
  // Flips one bit of the text after the header was written, so the hash in the header no longer
  // belongs to it.
  damaged.back() ^= 1;
  std::vector<u8> too_long = code_of("ps_3_0");
  // Overwrites just the length word. The refusal has to come from the header, since reading a text
  // of 0x7FFFFFFF bytes would run far beyond the block placed in memory.
  shader_microcode::PutWord(too_long.data() + kShaderMicrocodeLengthAt, 0x7FFFFFFF);
  std::vector<u8> console(32, 0);
  console[0] = 0x10;
  const std::vector<Row> rows = {
      {"the compiler's pixel code", code_of("ps_3_0"), true, true, nullptr},
      {"console microcode", console, true, false, nullptr},
      {"the compiler's vertex code", code_of("vs_3_0"), false, false, "the other kind"},
      {"a text that is not its hash's", damaged, false, false, "does not match"},
      {"a text length past the compiler's limit", too_long, false, false, "past the compiler's"},
  };
  for (const Row& row : rows) {
    // Followed by bytes the header's length must leave out.
    std::vector<u8> placed = row.bytes;
    // Without these 16 extra bytes a runtime that copied too much could go unnoticed. The code
    // kept must equal the row's own bytes, so its length can come from nowhere but the header.
    placed.insert(placed.end(), 16, 0xAB);
    const u32 at = image_.Bytes(placed.data(), static_cast<u32>(placed.size()));
    orv::testing::ScopedLogCapture log;
    const u32 shader = GpuCreatePixelShader(device, at, 0);
    EXPECT_EQ(shader != 0, row.made) << row.what;
    if (row.refusal != nullptr) {
      EXPECT_TRUE(log.Contains(row.refusal)) << row.what;
    }
    // A refused row has no shader to inspect or release, and its checks are done.
    if (shader == 0) continue;
    if (row.copied) {
      // The two ways of keeping code exclude each other: a copied shader has code and a microcode
      // address of 0, and one kept by address has the address and no code. Each branch checks both
      // sides.
      EXPECT_EQ(recorder().shader_code(shader), row.bytes) << row.what << ": the header's size, copied";
      EXPECT_EQ(recorder().shader_microcode(shader), 0u) << row.what;
      EXPECT_EQ(Translate<GpuShader>(shader)->size.value(), row.bytes.size()) << row.what;
    } else {
      EXPECT_TRUE(recorder().shader_code(shader).empty()) << row.what << ": nothing read";
      EXPECT_EQ(recorder().shader_microcode(shader), at) << row.what;
    }
    GpuResource::Release(shader);
  }
}

TEST_F(GpuRuntimeTest, EveryCallAcceptsObjectZero) {
  const u32 device = CreateDevice();
  // Most of these calls have no expectation after them; getting through without a fault is the
  // test. Zero stands for an object, a guest address or a missing host structure, depending on the
  // call.
  GpuSetTexture(device, 0, 0, GpuFetchSlotDirtyBit(0));
  GpuSetStreamSource(device, 0, 0, 0, 0, GpuStreamDirtyBit(0));
  GpuSetIndexBuffer(device, 0);
  GpuSetVertexLayout(device, 0);
  GpuSetVertexShader(device, 0);
  GpuSetPixelShader(device, 0);
  GpuBindVertexShaderToLayout(0, 0, 0, 0, 0);
  GpuResource::AddRef(0);
  GpuResource::Release(0);
  GpuRelocateResourceHeader(0, 0xA0000000);
  GpuOffsetTextureAddresses(0, 0xA0000000);
  GpuGetTextureDesc(0, 0, nullptr);
  GpuSetShaderConstantsF(device, 0, 0, 4, 0);
  GpuSetShaderFloatConstants(device, 0, 0, 4, 0);
  GpuSetScissorRect(device, nullptr);
  GpuSetViewport(device, nullptr);
  EXPECT_EQ(GpuCreateVertexLayout(0), 0u);
  // The size is valid and the address is 0, so the refusal has to come from the address.
  EXPECT_EQ(GpuCreateVertexShader(device, 0, 16), 0u) << "no microcode";
  EXPECT_EQ(GpuGetVertexShader(device), 0u);
  // Starts from 7 so that the 0 expected below proves the call wrote to the structure. Leaving it
  // alone for a missing texture would hand the caller stale dimensions.
  GpuTextureDesc desc{7, 7};
  GpuGetTextureDesc(0, 0, &desc);
  EXPECT_EQ(desc.width, 0u);
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
}

}  // namespace

namespace {

TEST_F(GpuRuntimeTest, ACreatedTextureOwnsItsDataUntilItsLastRelease) {
  CreateDevice();
  const u32 live = recorder().live_objects(kGpuResourceTexture);
  const u32 texture = GpuCreateTexture(8, 8, 1, 1, 0, 0x18280186, 0, 3);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(recorder().live_objects(kGpuResourceTexture), live + 1);
  GpuTextureDesc desc{};
  GpuGetTextureDesc(texture, 0, &desc);
  EXPECT_EQ(desc.width, 8u);
  EXPECT_EQ(desc.height, 8u);
  // The word is converted from guest byte order before masking, and the low 12 bits are dropped
  // because they hold other fields, the format among them. Without the mask the check could pass
  // on those bits alone.
  const u32 data = Translate<GpuTextureHeader>(texture)->fetch.words[1].value() & 0xFFFFF000u;
  EXPECT_NE(data, 0u) << "the header points at its data";
  GpuResource::AddRef(texture);
  GpuResource::Release(texture);
  EXPECT_EQ(recorder().live_objects(kGpuResourceTexture), live + 1) << "one reference left";
  GpuResource::Release(texture);
  EXPECT_EQ(recorder().live_objects(kGpuResourceTexture), live);
  // A zero in either dimension and a width of 65,536 are refused. The live count is compared again
  // after all three, so a refusal must not leave a counted texture.
  const struct { u32 width, height; } refused[] = {{0, 8}, {8, 0}, {0x10000, 8}};
  for (const auto& row : refused) {
    EXPECT_EQ(GpuCreateTexture(row.width, row.height, 1, 1, 0, 0x18280186, 0, 3), 0u)
        << row.width << " x " << row.height;
  }
  EXPECT_EQ(recorder().live_objects(kGpuResourceTexture), live) << "nothing is left behind";
}

}  // namespace

namespace {

// The device's own count: creation holds one, holders add and drop theirs,
// and a release past the last reference or of another address is refused.
TEST_F(GpuRuntimeTest, TheDeviceCountsItsHoldersAndRefusesAReleaseTooMany) {
  EXPECT_EQ(GpuGetDeviceReferenceCount(0), 0u);
  const u32 device = CreateDevice();
  EXPECT_EQ(GpuGetDeviceReferenceCount(device), 1u);
  GpuAddRefDeviceObject(device);
  GpuAddRefDeviceObject(0);
  // An address inside the device is not the device. Of the three calls here only the first counts,
  // which takes the count from 1 to 2, and the release of the same wrong address must leave it
  // there.
  GpuAddRefDeviceObject(device + 16);
  EXPECT_EQ(GpuGetDeviceReferenceCount(device), 2u);
  GpuReleaseDeviceObject(device + 16);
  EXPECT_EQ(GpuGetDeviceReferenceCount(device), 2u);
  GpuReleaseDeviceObject(device);
  // The second release drops the reference that creation itself held, so the count reaches 0 and
  // not 1. The next release finds nothing to take away and must leave the 0 as it is.
  GpuReleaseDeviceObject(device);
  EXPECT_EQ(GpuGetDeviceReferenceCount(device), 0u);
  GpuReleaseDeviceObject(device);
  EXPECT_EQ(GpuGetDeviceReferenceCount(device), 0u) << "never below nothing";
}

}  // namespace
