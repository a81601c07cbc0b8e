#include "port/game/render/resources/mesh.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

struct Element {
  u16 stream;
  u16 offset;
  u32 type;
};

class MeshTest : public orv::testing::GuestTest {
 protected:
  // The elements followed by the end element.
  u32 Elements(const std::vector<Element>& elements) {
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
        e.usage = static_cast<u8>(i);
      }
    }
    return list;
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
      {4, {0x182886, 0x1A2086, 0x1A2087, 0x1A2186, 0x1A2187, 0x1A2286, 0x1A2287, 0x1A2386, 0x1A2387, 0x2A2087,
           0x2A2090, 0x2A2091, 0x2A2187, 0x2A2190, 0x2A2191, 0x2A2287, 0x2A2290, 0x2A2291, 0x2A2387, 0x2A2390,
           0x2A2391, 0x2C2059, 0x2C2159, 0x2C2259, 0x2C2359, 0x2C235F, 0x2C80A1, 0x2C81A1, 0x2C82A1, 0x2C83A1,
           0x2C83A4}},
      {0, {0, 0x1A23A7, 0x2C23A6, 0xFFFFFFFF}},
  };
  for (const auto& row : rows) {
    for (const u32 code : row.codes) {
      EXPECT_EQ(VertexTypeSize(code), row.size) << std::hex << code;
      EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, code}})), row.size) << std::hex << code;
    }
  }
}

TEST_F(MeshTest, TheStrideSumsEveryStreamAndIgnoresOffsets) {
  EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, 0x1A23A6}, {1, 0, 0x1A23A6}})), 32u);
  EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, 0x1A23A6}, {0, 32, 0x2C23A5}})), 24u);
  EXPECT_EQ(ComputeVertexStride(Elements({{0, 0, 0x1A23A6}, {0, 16, 0x123456}, {0, 16, 0x182886}})), 20u)
      << "an unknown code adds nothing";
  EXPECT_EQ(ComputeVertexStride(Elements({})), 0u) << "the end element first";

  // A list without an end is read for at most the elements a layout holds.
  const u32 endless = image_.Reserve(12 * (kGpuMaxVertexElements + 1), 4);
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
  EXPECT_EQ(m.stride, 20u);
  EXPECT_NE(m.layout, 0u);
  EXPECT_EQ(m.vertexFlags, 0u);
  EXPECT_EQ(m.parameterCount, 0u);
  EXPECT_EQ(m.entryCount, 0u);
  EXPECT_EQ(m.word72, 0u);
  EXPECT_EQ(m.word76, 0u);
  EXPECT_EQ(m.word24, 0xEEEEEEEEu) << "not Init's";
  EXPECT_EQ(m.buffer.fetch1 & kGpuBufferSizeMask, 200u) << "the header describes the data";
  EXPECT_EQ(calls.Only({"Mesh::ComputeVertexFlags"}).size(), 1u);
  const std::vector<std::string> names = GpuRecorder::Get().names();
  const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("GpuCreateVertexLayout"), at("GpuInitBufferHeader"));
  EXPECT_LT(at("GpuInitBufferHeader"), at("GpuRelocateResourceHeader"));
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
  Mesh::BindStreams(mesh, 0);
  auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
  ASSERT_EQ(streams.size(), 1u);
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
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateBuffer").size(), 1u) << "only the stride-0 call reached it";
}

TEST_F(MeshTest, FixupIfPresentSkipsNoMesh) {
  tol::system::ScopedCallLog calls;
  EXPECT_EQ(Mesh::FixupIfPresent(0, 0x1000, 0x2000), 0u);
  EXPECT_TRUE(calls.Only({"Mesh::FixupAfterLoad"}).empty());
  Mesh::FixupIfPresent(image_.Reserve(sizeof(Mesh), 16), 0x1000, 0x2000);
  EXPECT_EQ(calls.Only({"Mesh::FixupAfterLoad"}).size(), 1u);
}

TEST_F(MeshTest, ArithmeticHelpers) {
  EXPECT_EQ(HighHalfSigned(0x12345678), 0x1234);
  EXPECT_EQ(HighHalfSigned(static_cast<s32>(0xFFFE0000u)), -2);
  EXPECT_EQ(HighHalfSigned(-1), -1);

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
      {0, 1024, ~0ull},              // limited to 64 units
      {0x100, 4, 0},                 // the second half
      {0x104, 4, 0},
      {0x200, 4, 0},                 // past unit 63 without bit 8: no shift past the word
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ByteRangeToWordMask(r.offset, r.length), r.mask) << r.offset << " + " << r.length;
  }
}

}  // namespace
