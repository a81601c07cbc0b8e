/*
 * Checks the mesh functions by building records in guest memory, running one function on them and
 * reading back the memory and the GPU calls it made. Element lists and mesh records are reserved
 * in a shared image builder and passed around as guest addresses, which Translate turns into
 * pointers. The GPU recorder keeps its calls until cleared, so a test that counts calls clears it
 * just before the step under test or compares counts from before and after. A second fixture lays
 * out a loaded mesh whose words are still offsets, and its tests check that a fix-up either turns
 * them into addresses or refuses the mesh and writes nothing.
 */
#include "port/game/render/resources/mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/mesh/gpu_resource_range.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// What a test chooses for one vertex element. The usage is not among them, because Elements takes
// it from the position in the list.
struct Element {
  u16 stream;
  u16 offset;
  u32 type;
};

// The builders return guest addresses, since the mesh functions take those and records store them.
class MeshTest : public orv::testing::GuestTest {
 protected:
  // The elements followed by the end element.
  u32 Elements(const std::vector<Element>& elements) {
    // An element takes 12 bytes and one more is reserved for the end, so two elements need 36
    // bytes.
    const u32 list = image_.Reserve(static_cast<u32>(12 * (elements.size() + 1)), 4);
    for (size_t i = 0; i <= elements.size(); ++i) {
      GpuVertexElement& e = Translate<GpuVertexElement>(list)[i];
      e = GpuVertexElement{};
      if (i == elements.size()) {
        e.stream = kGpuVertexElementEndStream;
        e.type = kGpuVertexElementEndType;
      } else {
        e.stream = elements[i].stream;
        e.offset = elements[i].offset;
        e.type = elements[i].type;
        // The list index serves as the usage. A two-element list thus has usages 0 and 1, which is
        // where the flags 0x201 in the Init test come from.
        e.usage = static_cast<u8>(i);
      }
    }
    return list;
  }

  // A mesh record whose element list has the (usage, usage index) pairs.
  u32 WithUsages(const std::vector<std::pair<u8, u8>>& usages) {
    const u32 list = image_.Reserve(static_cast<u32>(12 * (usages.size() + 1)), 4);
    for (size_t i = 0; i <= usages.size(); ++i) {
      GpuVertexElement& e = Translate<GpuVertexElement>(list)[i];
      e = GpuVertexElement{};
      if (i == usages.size()) {
        e.stream = kGpuVertexElementEndStream;
        e.type = kGpuVertexElementEndType;
      } else {
        // One fixed 12-byte type for every element: the tests that use this list depend on usages,
        // and stream and offset stay 0 unless a test sets them afterwards.
        e.type = 0x2A23B9;
        e.usage = usages[i].first;
        e.usageIndex = usages[i].second;
      }
    }
    const u32 mesh = image_.Reserve(sizeof(Mesh), 16);
    *Translate<Mesh>(mesh) = Mesh{};
    // Apart from the element list the record keeps its initial values, so a test must set the
    // stride, size, flags or header that the function it calls reads.
    Translate<Mesh>(mesh)->elements = list;
    return mesh;
  }
  // Creates a device and publishes its address through DrawDevice. A failed ASSERT_EQ returns from
  // this helper alone, before DrawDevice is written.
  void MakeDevice() {
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    const u32 out = image_.Reserve(4, 4);
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), kGpuOk);
    DrawDevice() = Load<u32>(out);
  }

  orv::testing::ImageBuilder image_;
};

TEST_F(MeshTest, EveryTypeCodeHasItsSize) {
  const struct {
    u32 size;
    std::vector<u32> codes;
  } rows[] = {
      {16, {0x1A20A3, 0x1A21A3, 0x1A22A3, 0x1A23A3, 0x1A23A6}},
      {12, {0x2A23B9}},
      {8, {0x1A205A, 0x1A215A, 0x1A225A, 0x1A235A, 0x1A2360, 0x2C20A2, 0x2C21A2, 0x2C22A2, 0x2C23A2, 0x2C23A5}},
      {4, {0x182886, 0x1A2086, 0x1A2087, 0x1A2186, 0x1A2187, 0x1A2286, 0x1A2287, 0x1A2386, 0x1A2387, 0x2A2087, 0x2A2090,
           0x2A2091, 0x2A2187, 0x2A2190, 0x2A2191, 0x2A2287, 0x2A2290, 0x2A2291, 0x2A2387, 0x2A2390, 0x2A2391, 0x2C2059,
           0x2C2159, 0x2C2259, 0x2C2359, 0x2C235F, 0x2C80A1, 0x2C81A1, 0x2C82A1, 0x2C83A1, 0x2C83A4}},
      {0, {0, 0x1A23A7, 0x2C23A6, 0xFFFFFFFF}},
  };
  // Each code is looked up directly and then as a one-element list, whose stride must equal the
  // size of its element. The 0 row includes 0x1A23A7 and 0x2C23A6, each one above a known code, so
  // codes must match exactly and not by range.
  for (const auto& row : rows) {
    for (const u32 code : row.codes) {
      EXPECT_EQ(VertexTypeSize(code), row.size) << std::hex << code;
      EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, code}})), row.size) << std::hex << code;
    }
  }
}

TEST_F(MeshTest, TheStrideSumsEveryStreamAndIgnoresOffsets) {
  EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, 0x1A23A6}, {1, 0, 0x1A23A6}})), 32u);
  // The second element sits at offset 32, yet the stride is 16 + 8 = 24 and not 32 + 8 = 40: sizes
  // are added and offsets play no part.
  EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, 0x1A23A6}, {0, 32, 0x2C23A5}})), 24u);
  EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, 0x1A23A6}, {0, 16, 0x123456}, {0, 16, 0x182886}})), 20u)
      << "an unknown code adds nothing";
  EXPECT_EQ(ComputeVertexStride(Elements({})), 0u) << "the end element first";

  // A list without an end is read for at most the elements a layout holds.
  const u32 endless = image_.Reserve(12 * (kGpuMaxVertexElements + 1), 4);
  // Writes one element more than the limit, each of 4 bytes and none an end. Reading a single
  // element too far would make the stride 4 larger than expected below.
  for (u32 i = 0; i <= kGpuMaxVertexElements; ++i) {
    Translate<GpuVertexElement>(endless)[i] = GpuVertexElement{};
    Translate<GpuVertexElement>(endless)[i].type = 0x182886;
  }
  EXPECT_EQ(ComputeVertexStride(endless), 4 * kGpuMaxVertexElements);
}

TEST_F(MeshTest, InitFillsTheRecordInOrder) {
  const u32 elements = Elements({{0, 0, 0x2A23B9}, {0, 12, 0x2C23A5}});
  const u32 data = image_.Reserve(200, 16);
  const u32 mesh = image_.Reserve(sizeof(Mesh), 16);
  // The pattern tells a field that Init sets to 0 from one it leaves alone. Over zeroed memory the
  // checks for 0 below would prove nothing.
  for (u32 i = 0; i < sizeof(Mesh); i += 4) {
    Store<u32>(mesh + i, 0xEEEEEEEE);
  }
  tol::system::ScopedCallLog calls;
  GpuRecorder::Get().ClearCalls();
  Mesh::Init(mesh, data, 200, elements);
  const Mesh& m = *Translate<Mesh>(mesh);
  EXPECT_EQ(m.elements, elements);
  EXPECT_EQ(m.size, 200u);
  EXPECT_EQ(m.data, data);
  // The strides of the two elements add up as 12 + 8.
  EXPECT_EQ(m.stride, 20u);
  EXPECT_NE(m.layout, 0u);
  EXPECT_EQ(m.vertexFlags, 0x201u) << "a position and a blend weight";
  EXPECT_EQ(m.parameterCount, 0u);
  EXPECT_EQ(m.entryCount, 0u);
  EXPECT_EQ(m.word72, 0u);
  EXPECT_EQ(m.word76, 0u);
  EXPECT_EQ(m.word24, 0xEEEEEEEEu) << "not Init's";
  EXPECT_EQ(m.buffer.fetch1 & kGpuBufferSizeMask, 200u) << "the header describes the data";
  const std::vector<std::string> names = GpuRecorder::Get().names();
  // Gives the index of the first call with that name, or the number of calls when there is none.
  const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("GpuCreateVertexLayout"), at("GpuInitBufferHeader"));
  EXPECT_LT(at("GpuInitBufferHeader"), at("GpuRelocateResourceHeader"));
  // A missing last call would get the index names.size() and still satisfy the comparison before
  // this one. This check rules that out, and the chain of comparisons then proves that all three
  // calls were made in order.
  EXPECT_LT(at("GpuRelocateResourceHeader"), static_cast<std::ptrdiff_t>(names.size()));
}

TEST_F(MeshTest, AMeshOfSizeZeroHasNoHeaderButBindsItsAddress) {
  const u32 elements = Elements({{0, 0, 0x1A23A6}});
  GpuRecorder::Get().ClearCalls();
  const u32 mesh = Mesh::Create(0, 0, elements);
  ASSERT_NE(mesh, 0u);
  const Mesh& m = *Translate<Mesh>(mesh);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuInitBufferHeader").empty());
  EXPECT_EQ(Mesh::CreateInstanceBuffer(mesh), 0u) << "no vertices, no buffer";

  GpuRecorder::Get().ClearCalls();
  // Without an instance buffer stream 1 is not touched, so one call is expected.
  Mesh::BindStreams(mesh, 0);
  auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
  ASSERT_EQ(streams.size(), 1u);
  // The stream source is the header embedded in the mesh record, at mesh + 28, and not the vertex
  // data. It is bound even though no header was initialised for size 0.
  EXPECT_EQ(streams[0].args, (std::vector<u64>{DrawDevice(), 0, mesh + 28, 0, 16, 1}));
  EXPECT_EQ(m.stride, 16u);
}

TEST_F(MeshTest, TheInstanceBufferHoldsTwelveBytesPerVertexOnStreamOne) {
  const u32 data = image_.Reserve(160, 16);
  const u32 mesh = Mesh::Create(data, 160, Elements({{0, 0, 0x1A23A6}, {0, 16, 0x2C23A5}}));  // 24 bytes
  ASSERT_NE(mesh, 0u);
  GpuRecorder::Get().ClearCalls();
  const u32 instances = Mesh::CreateInstanceBuffer(mesh);
  ASSERT_NE(instances, 0u);
  const auto created = GpuRecorder::Get().CallsNamed("GpuCreateBuffer");
  ASSERT_EQ(created.size(), 1u);
  // 160 / 24 is 6 whole vertices with 16 bytes left over, which count for nothing, so the buffer
  // takes 72 bytes.
  EXPECT_EQ(created[0].args.at(0), 6u * 12) << "160 / 24 vertices";

  GpuRecorder::Get().ClearCalls();
  Mesh::BindStreams(mesh, instances);
  const auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].args, (std::vector<u64>{DrawDevice(), 0, mesh + 28, 0, 24, 1}));
  EXPECT_EQ(streams[1].args, (std::vector<u64>{DrawDevice(), 1, instances, 0, 12, 1}));

  // A stride of 0 gives no vertices rather than a division by zero.
  Translate<Mesh>(mesh)->stride = 0;
  GpuRecorder::Get().ClearCalls();
  EXPECT_EQ(Mesh::CreateInstanceBuffer(mesh), 0u);
  // 2^31 one-byte vertices would need 24 GiB: refused before the runtime.
  Translate<Mesh>(mesh)->stride = 1;
  Translate<Mesh>(mesh)->size = 0x80000000u;
  EXPECT_EQ(Mesh::CreateInstanceBuffer(mesh), 0u);
  // Both refusals return 0, so the call count tells them apart. A stride of 0 still asks the
  // runtime for a buffer, while the oversized request must stop earlier: 0x80000000 * 12 cut to 32
  // bits is 0 and would pass for an empty buffer.
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateBuffer").size(), 1u) << "only the stride-0 call reached it";
}

TEST_F(MeshTest, FixupIfPresentSkipsNoMeshAndRefusesOneOutsideAnyBlock) {
  GpuRecorder::Get().ClearCalls();
  // No mesh and a refused mesh both answer 0. The log capture starts after this call, so the
  // refusal found below belongs to the second one.
  EXPECT_EQ(Mesh::FixupIfPresent(0, 0x1000, 0x2000), 0u);
  orv::testing::ScopedLogCapture capture;
  const u32 mesh = image_.Reserve(sizeof(Mesh), 16);
  *Translate<Mesh>(mesh) = Mesh{};
  EXPECT_EQ(Mesh::FixupIfPresent(mesh, 0x1000, 0x2000), 0u);
  EXPECT_TRUE(capture.Contains("refused"));
  EXPECT_EQ(Translate<Mesh>(mesh)->elements, 0u) << "nothing written";
  EXPECT_TRUE(GpuRecorder::Get().names().empty());
}

// Element lists by usage (and usage index): the mask bits they add and the
// position element's index.
TEST_F(MeshTest, AttributeMasksAndThePositionElement) {
  struct Case {
    const char* name;
    std::vector<std::pair<u8, u8>> usages;
    u32 mask;
    // The index in the element list, or -1 when no element is a position. The usage alone decides:
    // in the last case the pair (0, 1) counts, at index 4, despite its usage index of 1.
    s32 position;
  };
  const Case cases[] = {
      {"only the end marker", {}, 0, -1},
      {"texture coordinates 0 and 4 and a binormal", {{5, 0}, {5, 4}, {7, 0}}, 0x010, -1},
      {"blend weights and indices", {{1, 0}, {2, 0}}, 0x200, -1},
      {"normal, tangent, colour, coordinates 1 to 3, then a position",
       {{3, 0}, {6, 0}, {10, 0}, {5, 1}, {5, 2}, {5, 3}, {0, 0}},
       0x0EF,
       6},
      {"point size, tessellation, transformed, code 11", {{4, 0}, {8, 0}, {9, 0}, {11, 0}, {0, 1}}, 0x001, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 mesh = WithUsages(c.usages);
    // A bit that no expected mask contains, so it can survive only if the function keeps what was
    // there.
    Translate<Mesh>(mesh)->vertexFlags = 0x100;
    Mesh::ComputeAttributeMask(mesh);
    EXPECT_EQ(Translate<Mesh>(mesh)->vertexFlags, c.mask | 0x100) << "ORed in, not cleared";
    EXPECT_EQ(Mesh::FindPositionElement(mesh), c.position);
  }
}

TEST_F(MeshTest, BoundsWidenOnlyOnStrictlySmallerOrLarger) {
  // Three vertices of 16 bytes, the position at byte 4.
  const u32 data = image_.Floats({0, 1, 2, 3, 0, -5, 2, 9, 0, 4, 2, -9});
  const u32 mesh = WithUsages({{3, 0}, {0, 0}});
  Mesh& m = *Translate<Mesh>(mesh);
  // The position is the second element. With the offset left at 0 the leading float of each vertex
  // would be read as x.
  Translate<GpuVertexElement>(m.elements)[1].offset = 4;
  m.stride = 16;
  m.size = 48;
  GpuInitBufferHeader(48, 0, 0, 0, mesh + offsetof(Mesh, buffer));
  // The mesh's data field is not set here, so the bounds must find the vertices through the buffer
  // header. Both header calls therefore have to come before ComputeBounds.
  GpuRelocateResourceHeader(mesh + offsetof(Mesh, buffer), data);
  const u32 min = image_.Floats({1, 2, 0, 77});
  const u32 max = image_.Floats({1, 2, 5, 88});
  // The caller's values are the starting point and are not reset. For z the vertices give 3, 9 and
  // -9, so min goes from 0 to -9 and max from 5 to 9; y is 2 everywhere and stays. The fourth
  // words, 77 and 88, must survive because a position has three components.
  Mesh::ComputeBounds(mesh, min, max);
  EXPECT_EQ(std::vector<f32>({Load<f32>(min), Load<f32>(min + 4), Load<f32>(min + 8), Load<f32>(min + 12)}),
            (std::vector<f32>{-5, 2, -9, 77}));
  EXPECT_EQ(std::vector<f32>({Load<f32>(max), Load<f32>(max + 4), Load<f32>(max + 8), Load<f32>(max + 12)}),
            (std::vector<f32>{4, 2, 9, 88}));

  // A stride of 0 reads nothing; neither does a mesh without a position.
  for (const u32 stride : {0u, 16u}) {
    m.stride = stride;
    const u32 none = stride == 0 ? mesh : WithUsages({{3, 0}});
    // The bounds start reversed, low above high, so that reading even one of the vertices above
    // would change them: an x of 1 would pull 100 down.
    const u32 lo = image_.Floats({100, 100, 100, 0});
    const u32 hi = image_.Floats({-100, -100, -100, 0});
    Mesh::ComputeBounds(none, lo, hi);
    EXPECT_EQ(Load<f32>(lo), 100.0f);
    EXPECT_EQ(Load<f32>(hi + 8), -100.0f);
  }
}

TEST_F(MeshTest, UnbindingClearsTheLayoutAndFifteenStreams) {
  MakeDevice();
  const u32 mesh = WithUsages({{0, 0}});
  Translate<Mesh>(mesh)->layout = GpuCreateVertexLayout(Translate<Mesh>(mesh)->elements);
  // Makes this layout the remembered one, so that the first unbinding has something to clear.
  SetVertexLayoutCached(Translate<Mesh>(mesh)->layout);
  // Runs the same unbinding twice. The second time no layout is remembered, so the layout call is
  // skipped, but the streams are cleared again regardless.
  for (const bool layout : {true, false}) {
    SCOPED_TRACE(layout);
    GpuRecorder::Get().ClearCalls();
    UnbindVertexStreams(mesh);
    const auto layouts = GpuRecorder::Get().CallsNamed("GpuSetVertexLayout");
    ASSERT_EQ(layouts.size(), layout ? 1u : 0u) << "the remembered layout is cleared once";
    const auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
    ASSERT_EQ(streams.size(), 15u);
    for (u32 s = 0; s < 15; ++s) {
      // The last argument is a bit shared by three neighbouring streams: streams 0 to 2 give 1 <<
      // 0, stream 3 gives 1 << (31 - 92 / 3) = 2, and stream 14 gives 1 << 4 = 16.
      EXPECT_EQ(streams[s].args, (std::vector<u64>{DrawDevice(), s, 0, 0, 0, u64{1} << (31 - (95 - s) / 3)}));
    }
    EXPECT_EQ(Translate<Mesh>(mesh)->layout, 0u);
  }
}

TEST_F(MeshTest, TheExtraAttributeBufferCopiesEightBytesPerSetAndVertex) {
  const u32 mesh = WithUsages({{0, 0}});
  Mesh& m = *Translate<Mesh>(mesh);
  m.stride = 12;
  m.size = 1200;
  m.parameterCount = 1;
  // 1200 / 12 is 100 vertices, and 1600 bytes is 16 for each, two sets of eight. With a
  // parameterCount of 1, one set more than that count is copied.
  m.word24 = image_.Reserve(1600, 16);
  // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a copy shifted by less
  // than that would not compare equal.
  for (u32 i = 0; i < 1600; ++i) Store<u8>(m.word24 + i, static_cast<u8>(i * 7));
  const u32 buffer = Mesh::CreateExtraAttributeBuffer(mesh);
  ASSERT_NE(buffer, 0u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateBuffer").back().args.at(0), 1600u);
  const u32 data = GpuResourceApplyRange(buffer, 0, 0, 0);
  EXPECT_EQ(std::memcmp(Translate<u8>(data), Translate<u8>(m.word24), 1600), 0);
  // The data address is used for the comparison before the range is given back, and the buffer
  // itself is released last.
  GpuResourceReleaseData(buffer);
  GpuResource::Release(buffer);

  m.stride = 0;
  EXPECT_EQ(Mesh::CreateExtraAttributeBuffer(mesh), 0u) << "a 0-byte buffer is none";
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateBuffer").back().args.at(0), 0u);
  m.stride = 1;
  // 2^31 vertices of 16 bytes need 2^35 bytes. Cut to 32 bits that is 0, so the size has to be
  // worked out in 64 bits to be refused.
  m.size = 0x80000000u;
  orv::testing::ScopedLogCapture capture;
  // The recorder is not cleared in this test, so the earlier calls are counted first and the
  // number must not change.
  const size_t asked = GpuRecorder::Get().CallsNamed("GpuCreateBuffer").size();
  EXPECT_EQ(Mesh::CreateExtraAttributeBuffer(mesh), 0u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateBuffer").size(), asked) << "past 32 bits: not asked";
}

// A loaded mesh in a 0x200-byte main block (offsets from its start) with
// 0x100 bytes of vertex data in a physical block.
class MeshFixupTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    Fill();
  }
  // Each call reserves new blocks and moves main_ and physical_ to them, so addresses or
  // references taken before it still lead to the old mesh.
  void Fill() {
    main_ = image_.Reserve(0x200, 16);
    physical_ = image_.Reserve(0x100, 16);
    for (u32 i = 0; i < 0x200; i += 4) Store<u32>(main_ + i, 0);
    Mesh& m = At();
    m.elements = 0x80;
    GpuVertexElement* e = Translate<GpuVertexElement>(main_ + 0x80);
    e[0].usage = 0;
    e[0].type = 0x2A23B9;
    e[1].stream = kGpuVertexElementEndStream;
    e[1].type = kGpuVertexElementEndType;
    m.stride = 12;
    m.size = 0x60;
    // This offset is relative to the physical block, while the others are relative to the main
    // block. The data ends at 0x20 + 0x60 = 0x80, well within the 0x100 bytes.
    m.data = 0x20;
    m.word24 = 0x100;
    m.parameterChunks = 0x110;
    m.word72 = 0x120;
    m.entryCount = 2;
    m.word76 = 0x140;
    // The table holds offsets too, so a fix-up has to relocate its two entries as well as the word
    // that leads to it.
    Store<u32>(main_ + 0x140, 0x150);
    Store<u32>(main_ + 0x144, 0x160);
  }
  Mesh& At() { return *Translate<Mesh>(main_); }
  // The mesh lies at the start of its block, so main_ is the record, the base to add and the start
  // of the block at once.
  u32 Fixup() { return Mesh::FixupWithin(main_, main_, physical_, {main_, 0x200}, {physical_, 0x100}); }

  u32 main_ = 0;
  u32 physical_ = 0;
};

TEST_F(MeshFixupTest, OffsetsBecomeAddressesWithALayoutAndAHeader) {
  GpuRecorder::Get().ClearCalls();
  ASSERT_EQ(Fixup(), main_);
  const Mesh& m = At();
  EXPECT_EQ(m.elements, main_ + 0x80);
  EXPECT_NE(m.layout, 0u);
  EXPECT_EQ(m.data, physical_ + 0x20);
  EXPECT_EQ(m.word24, main_ + 0x100);
  EXPECT_EQ(m.parameterChunks, main_ + 0x110);
  EXPECT_EQ(m.word72, main_ + 0x120);
  EXPECT_EQ(m.word76, main_ + 0x140);
  EXPECT_EQ(Load<u32>(main_ + 0x140), main_ + 0x150);
  EXPECT_EQ(Load<u32>(main_ + 0x144), main_ + 0x160);
  EXPECT_EQ(m.buffer.fetch1 & kGpuBufferSizeMask, 0x60u);
  // The whole list is compared, so an additional runtime call would fail the test as much as a
  // missing one.
  EXPECT_EQ(GpuRecorder::Get().names(),
            (std::vector<std::string>{"GpuCreateVertexLayout", "GpuInitBufferHeader", "GpuRelocateResourceHeader"}));
}

TEST_F(MeshFixupTest, SizeZeroGetsALayoutButNoHeaderAndItsDataStillMoves) {
  At().size = 0;
  At().entryCount = 0;
  GpuRecorder::Get().ClearCalls();
  ASSERT_EQ(Mesh::FixupWithin(main_, main_, physical_, {main_, 0x200}, {}), main_) << "no data, no physical block";
  EXPECT_EQ(At().data, physical_ + 0x20);
  EXPECT_EQ(GpuRecorder::Get().names(), (std::vector<std::string>{"GpuCreateVertexLayout"}));
  // The words stay as stored offsets here; with the two entries of Fill this one would have become
  // main_ + 0x150.
  EXPECT_EQ(Load<u32>(main_ + 0x140), 0x150u) << "no entries";
}

TEST_F(MeshFixupTest, MalformedMeshesAreRefusedUntouched) {
  struct Case {
    const char* name;
    // Damages one word of a freshly filled mesh, given the address of its main block.
    void (*spoil)(u32 main);
  };
  // Each damage breaks one bound. An element at 0x1F8 would end at 0x204, past 0x200. Data at 0xE1
  // with 0x60 bytes ends at 0x141, past 0x100. Adding 0xFFFFFFF0 to the base wraps to 0x10 before
  // the block. A count of 0x31 makes the table end at 0x140 + 0xC4 = 0x204, where 0x30 would just
  // fit.
  const Case cases[] = {
      {"elements past the block", [](u32 main) { Store<u32>(main, 0x1F8); }},
      {"no end marker within the block", [](u32 main) { Store<u32>(main + 0x8C, 0); }},
      {"vertex data past the physical block", [](u32 main) { Store<u32>(main + 12, 0xE1); }},
      {"an offset that wraps", [](u32 main) { Store<u32>(main + 16, 0xFFFFFFF0u); }},
      {"a table past the block", [](u32 main) { Store<u32>(main + 68, 0x31); }},
      // Elements are read as word-aligned records.
      {"elements off their word", [](u32 main) { Store<u32>(main, 0x81); }},
      {"a table off its word", [](u32 main) { Store<u32>(main + 76, 0x142); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a sound mesh again, so that a case is refused for its own damage and not for
    // that of the case before.
    Fill();
    c.spoil(main_);
    // Taken after the damage, so the comparison below shows what the fix-up itself wrote.
    std::vector<u8> before(Translate<u8>(main_), Translate<u8>(main_) + 0x200);
    orv::testing::ScopedLogCapture capture;
    GpuRecorder::Get().ClearCalls();
    EXPECT_EQ(Fixup(), 0u);
    EXPECT_TRUE(capture.Contains("refused"));
    EXPECT_EQ(std::vector<u8>(Translate<u8>(main_), Translate<u8>(main_) + 0x200), before);
    EXPECT_TRUE(GpuRecorder::Get().names().empty());
  }
  // 64 elements without an end marker in a large enough block.
  const u32 big = image_.Reserve(sizeof(Mesh) + 65 * 12, 16);
  for (u32 i = 0; i < sizeof(Mesh) + 65 * 12; i += 4) Store<u32>(big + i, 0);
  Store<u32>(big, sizeof(Mesh));
  // The end marker is at index 64, after elements 0 to 63, and still inside the block. The refusal
  // must therefore come from the limit on elements and not from running out of the block.
  Store<u16>(big + sizeof(Mesh) + 64 * 12, kGpuVertexElementEndStream);
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(Mesh::FixupWithin(big, big, physical_, {big, sizeof(Mesh) + 65 * 12}, {}), 0u);
  EXPECT_TRUE(capture.Contains("64 elements"));
}

TEST_F(MeshTest, ArithmeticHelpers) {
  EXPECT_EQ(HighHalfSigned(0x12345678), 0x1234);
  EXPECT_EQ(HighHalfSigned(static_cast<s32>(0xFFFE0000u)), -2);
  // Dividing by 65536 would round this to 0. The high half keeps its sign, which gives -1.
  EXPECT_EQ(HighHalfSigned(-1), -1);

  // A unit is four bytes and unit 0 is the top bit. Offset 4 with length 8 covers units 1 and 2,
  // giving 0x6 in the top digit, and offset 252 is unit 63, the lowest bit. A unit touched in part
  // counts whole, as bytes 2 to 5 show.
  const struct {
    u32 offset, length;
    u64 mask;
  } rows[] = {
      {0, 4, 0x8000000000000000ull},
      {0, 16, 0xF000000000000000ull},
      {4, 8, 0x6000000000000000ull},
      {2, 4, 0xC000000000000000ull},  // straddles units 0 and 1
      {252, 4, 0x1ull},
      {0, 256, ~0ull},
      {0, 1024, ~0ull},  // limited to 64 units
      {0x100, 4, 0},     // the second half
      {0x104, 4, 0},
      {0x200, 4, 0},  // past unit 63 without bit 8: no shift past the word
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ByteRangeToWordMask(r.offset, r.length), r.mask) << r.offset << " + " << r.length;
  }
}

}  // namespace
