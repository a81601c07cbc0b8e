/*
 * Checks DrawMeshBatch, RenderInstance::DrawBatch and FloatVectorKernel on a guest memory image,
 * reading results back from the device's vertex constants and from the calls the GPU recorder
 * kept. The fixture builds one mesh, one instance and two buffers, and Part lays items out over
 * them. A shader that is not built yet makes the pass skip its item, so a test that needs real
 * draws first runs the pass twice and waits after each run: once for the pixel shader, then for
 * the vertex shader. Tests that count calls after such a warm-up clear the recorder first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/render/shaders/shader_test_support.h"
#include "testing/vertex_shader_snippets.h"

namespace {

using shader_test::ShaderCacheFixture;

// A part of items over one mesh of five parameters (1 and 3 overridden)
// and an instance whose resource has three parameter values.
class DrawMeshBatchTest : public ShaderCacheFixture {
 protected:
  void SetUp() override {
    ShaderCacheFixture::SetUp();
    // The vertex generator's formats, which the fixed point shader's text
    // is made from.
    orv::testing::PlaceVertexShaderHlsl(image_);
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    const u32 device = image_.Reserve(4, 4);
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(device)), kGpuOk);
    // DrawMeshBatch takes its device from DrawDevice(), so the address GpuCreateDevice stored has
    // to be put there before a test draws.
    DrawDevice() = Load<u32>(device);
    GpuRecorder::Get().SetRecording(true);
    const u32 chunk = image_.Reserve(132, 4);
    // Set bits 1 and 3 turn words 1 and 3 below into indices of the instance's values. Index 2
    // gives 30.0; index 99 is past the three values and gives 0.0.
    Store<u32>(chunk, 0b1010);
    const u32 words[5] = {std::bit_cast<u32>(1.5f), 2, std::bit_cast<u32>(2.5f), 99, std::bit_cast<u32>(4.5f)};
    for (u32 i = 0; i < 5; ++i) {
      Store<u32>(chunk + 4 + 4 * i, words[i]);
    }
    mesh_ = image_.Reserve(sizeof(Mesh), 16);
    *Translate<Mesh>(mesh_) = Mesh{};
    Translate<Mesh>(mesh_)->parameterCount = 5;
    Translate<Mesh>(mesh_)->parameterChunks = chunk;
    // 400 / 40 gives the 10 vertices of a draw, and 40 is also 8 bytes for each of the five
    // parameters.
    Translate<Mesh>(mesh_)->size = 400;
    Translate<Mesh>(mesh_)->stride = 40;
    batch_ = image_.Reserve(176, 16);
    Store<u32>(batch_ + 152, mesh_);

    const u32 resource = image_.Reserve(sizeof(RenderResource), 16);
    *Translate<RenderResource>(resource) = RenderResource{};
    // ParameterValue checks an index against this count, so it has to match the three floats
    // stored below.
    Translate<RenderResource>(resource)->parameterCount = 3;
    instance_ = image_.Reserve(sizeof(RenderInstance), 16);
    *Translate<RenderInstance>(instance_) = RenderInstance{};
    RenderInstance::At(instance_).definition = resource;
    RenderInstance::At(instance_).parameterValues = image_.Floats({10.0f, 20.0f, 30.0f});
    MakeBuffers();
  }

  // `count` items, item i with vector (i, 1, 2, 3), k = 4.
  u32 Part(s32 count) {
    // Two items are laid out whatever the count, so with a count of 0 or -1 it is the count alone
    // that keeps them from being drawn.
    const u32 items = image_.Reserve(48 * 2, 16);
    for (u32 i = 0; i < 2; ++i) {
      const u32 item = items + 48 * i;
      for (u32 w = 0; w < 12; ++w) {
        Store<u32>(item + 4 * w, 0);
      }
      Store<u32>(item, batch_);
      Store<u32>(item + 4, 0xC0DE0000 + i);  // command block
      Store<u32>(item + 8, buffers_[i]);
      // k = 4 gives the shader a stride of 8 * 4 + 8 = 40, which agrees with the stream's 8 bytes
      // times five parameters.
      Store<u32>(item + 12, 4);
      Store<f32>(item + 32, static_cast<f32>(i));
      Store<f32>(item + 36, 1.0f);
      Store<f32>(item + 40, 2.0f);
      Store<f32>(item + 44, 3.0f);
    }
    // A count of -1 is stored as 0xFFFFFFFF, and DrawMeshBatch loads it back as a signed -1.
    return image_.Words({items, static_cast<u32>(count)});
  }
  // A failed ASSERT returns from this helper alone. SetUp calls it last, so no later step there
  // runs with a missing buffer.
  void MakeBuffers() {
    for (u32& b : buffers_) {
      b = GpuCreateBuffer(400, 0, 0);
      ASSERT_NE(b, 0u);
    }
  }
  GpuDevice& Device() { return *Translate<GpuDevice>(DrawDevice()); }
  f32 Register(u32 r, u32 c) { return Device().vertexConstants[r][c]; }

  u32 mesh_ = 0;
  u32 batch_ = 0;
  u32 instance_ = 0;
  u32 buffers_[2] = {};
};

// Both counts leave through the early return ahead of the loop, so no constant is written, no
// shader requested and no GPU call made.
TEST_F(DrawMeshBatchTest, AnEmptyPartTouchesNothing) {
  for (const s32 count : {0, -1}) {
    Device().vertexConstantDirty = 0;
    GpuRecorder::Get().ClearCalls();
    DrawMeshBatch(Part(count), instance_);
    EXPECT_TRUE(GpuRecorder::Get().names().empty()) << count;
    EXPECT_EQ(Device().vertexConstantDirty, 0u);
    EXPECT_EQ(shader_test::g_builds.load(), 0u);
  }
}

TEST_F(DrawMeshBatchTest, ConstantsAreWrittenBeforeAMissSkipsTheItem) {
  Device().vertexConstantDirty = 0;
  GpuRecorder::Get().ClearCalls();
  DrawMeshBatch(Part(1), instance_);
  const f32 expected[6] = {0.0f, 1.5f, 30.0f, 2.5f, 0.0f, 4.5f};  // register 0's x, then the parameters
  EXPECT_EQ(Register(0, 1), 1.0f);
  EXPECT_EQ(Register(0, 3), 3.0f);
  // Register 0 holds the vector (0, 1, 2, 3), so the loop compares its x alone. A parameter is
  // copied into all four components of its register.
  for (u32 r = 0; r < 6; ++r) {
    for (u32 c = 0; c < (r == 0 ? 1u : 4u); ++c) {
      EXPECT_EQ(Register(r, c), expected[r]) << "register " << r << "." << c;
    }
  }
  // One dirty bit covers four registers, counted down from the top bit: registers 0 to 3 set bit
  // 63, registers 4 and 5 set bit 62.
  EXPECT_EQ(Device().vertexConstantDirty, 0xC000000000000000ull) << "groups 0 and 1";
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuDrawPrimitive").empty()) << "no pixel shader yet";
  WaitForBuilds();

  // The vertex lookup takes the pixel shader as an argument, so it is first reached in this pass.
  // That is why the draw comes no earlier than the third.
  DrawMeshBatch(Part(1), instance_);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuDrawPrimitive").empty()) << "no vertex shader yet";
  WaitForBuilds();
  DrawMeshBatch(Part(1), instance_);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuDrawPrimitive").size(), 1u) << "both shaders built";
}

TEST_F(DrawMeshBatchTest, TwoItemsDrawPointsAndBindTheirShadersOnce) {
  // Both warm-up passes stop at a shader miss, ahead of the binds, so the shader binds counted
  // below belong to the measured draw.
  for (u32 i = 0; i < 2; ++i) {
    DrawMeshBatch(Part(1), instance_);
    WaitForBuilds();
  }
  // A nonzero cached layout gives the first item something to unbind; the second item finds it
  // already cleared.
  SetVertexLayoutCached(0x1234);
  GpuRecorder::Get().ClearCalls();
  DrawMeshBatch(Part(2), instance_);

  EXPECT_EQ(Register(0, 0), 1.0f) << "the second item's vector";
  const auto layouts = GpuRecorder::Get().CallsNamed("GpuSetVertexLayout");
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts[0].args.at(1), 0u) << "the cached layout is unbound once";
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetVertexShader").size(), 1u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetPixelShader").size(), 1u);

  std::vector<std::string> drawn;
  // The filter leaves out the layout and shader calls, which the second item does not repeat, and
  // keeps the five calls made for both items.
  for (const std::string& name : GpuRecorder::Get().names()) {
    if (name == "GpuWriteCommandBlock" || name == "GpuSetStreamSource" || name == "GpuSetIndexBuffer" ||
        name == "GpuDrawPrimitive" || name == "GpuSetRegisterArrayEntry") {
      drawn.push_back(name);
    }
  }
  const std::vector<std::string> one = {"GpuWriteCommandBlock", "GpuSetStreamSource", "GpuSetIndexBuffer",
                                        "GpuDrawPrimitive", "GpuSetRegisterArrayEntry"};
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(drawn, two);
  const u64 device = DrawDevice();
  const auto draws = GpuRecorder::Get().CallsNamed("GpuDrawPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].args, (std::vector<u64>{device, 1, 0, 10})) << "a point list of 400 / 40 vertices";
  const auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
  EXPECT_EQ(streams[1].args, (std::vector<u64>{device, 0, buffers_[1], 0, 40, 1})) << "8 bytes per parameter";
  const auto blocks = GpuRecorder::Get().CallsNamed("GpuWriteCommandBlock");
  EXPECT_EQ(blocks[0].args, (std::vector<u64>{device, 0, 0xC0DE0000, 0}));
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetRegisterArrayEntry")[1].args,
            (std::vector<u64>{device, 0, 0xC0DE0001, 0}));
}

TEST_F(DrawMeshBatchTest, ParametersStopAtTheLastRegister) {
  // Nine chunks of 32 parameters hold 288, enough for the count of 280 set below.
  const u32 chunks = image_.Reserve(132 * 9, 4);
  for (u32 i = 0; i < 132 * 9; i += 4) {
    Store<u32>(chunks + i, std::bit_cast<u32>(7.0f));
  }
  // The fill above also wrote the chunks' mask words. Clearing them makes the 7.0s plain values
  // instead of indices.
  for (u32 c = 0; c < 9; ++c) {
    Store<u32>(chunks + 132 * c, 0);
  }
  Translate<Mesh>(mesh_)->parameterChunks = chunks;
  Translate<Mesh>(mesh_)->parameterCount = 280;
  Device().vertexConstantDirty = 0;
  DrawMeshBatch(Part(1), instance_);
  // Parameter i goes to register i + 1, so parameter 254 fills register 255 and the last 25 of the
  // 280 are dropped.
  EXPECT_EQ(Register(255, 3), 7.0f);
  EXPECT_EQ(Device().vertexConstantDirty, ~0ull) << "every group, and nothing past the shadow";
}

TEST_F(DrawMeshBatchTest, DrawBatchRefreshesTheCofactorsFirst) {
  for (u32 i = 0; i < 2; ++i) {
    DrawMeshBatch(Part(1), instance_);
    WaitForBuilds();
  }
  const u32 part = Part(1);
  // DrawBatch works on the instance's own part, so the items' address and the count are copied
  // into it.
  for (u32 w = 0; w < 2; ++w) {
    Store<u32>(MeshBatchPart(instance_) + 4 * w, Load<u32>(part + 4 * w));
  }
  tol::system::ScopedCallLog calls;
  GpuRecorder::Get().ClearCalls();
  RenderInstance::DrawBatch(instance_);
  EXPECT_EQ(calls.Only({"ComputeMatrixCofactorsBatch"}).size(), 1u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuDrawPrimitive").size(), 1u) << "the instance's own part drawn";
}

class FloatVectorKernelTest : public orv::testing::GuestTest {};

TEST_F(FloatVectorKernelTest, CopiesTwentySevenFloatsAndNoMore) {
  orv::testing::ImageBuilder image;
  // Room for one float more than the kernel copies, so that an overrun shows in the spare
  // destination word.
  const u32 source = image.Reserve(4 * 28, 4);
  const u32 destination = image.Reserve(4 * 28, 4);
  for (u32 i = 0; i < 28; ++i) {
    Store<f32>(source + 4 * i, 0.5f * static_cast<f32>(i) - 3.0f);
    Store<u32>(destination + 4 * i, 0xDEADBEEF);
  }
  FloatVectorKernel(destination, source);
  for (u32 i = 0; i < 27; ++i) {
    EXPECT_EQ(Load<f32>(destination + 4 * i), 0.5f * static_cast<f32>(i) - 3.0f) << i;
  }
  EXPECT_EQ(Load<u32>(destination + 4 * 27), 0xDEADBEEFu) << "the 28th word is not the kernel's";
  FloatVectorKernel(source, source);
  // Float 26, the last one copied, was filled with 0.5 * 26 - 3 = 10.
  EXPECT_EQ(Load<f32>(source + 4 * 26), 10.0f) << "in place, unchanged";
}

}  // namespace
