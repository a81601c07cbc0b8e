// The graphics runtime stand-in: one device record in guest memory with the
// shadows and dirty words the game edits, every call recorded, state kept,
// presents carrying the cleared colour of their target.
#include "platform/gpu/gpu_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/system/call_log.h"
#include "kit/system/kernel_memory.h"
#include "platform/gpu/gpu_recorder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::be;
using tol::u32;
using tol::u64;
using tol::memory::Load;
using tol::memory::Translate;

class GpuRuntimeTest : public orv::testing::GuestTest {
 protected:
  u32 CreateDevice() {
    u32 params = image_.Reserve(sizeof(GpuPresentParameters));
    auto* p = Translate<GpuPresentParameters>(params);
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    u32 out = image_.Reserve(4);
    EXPECT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), kGpuOk);
    return Load<u32>(out);
  }
  GpuRecorder& recorder() { return GpuRecorder::Get(); }
  orv::testing::ImageBuilder image_;
};

TEST_F(GpuRuntimeTest, OneDeviceRecordPerAddressSpaceAndCreationFailuresAreNegative) {
  u32 device = CreateDevice();
  ASSERT_NE(device, 0u);
  EXPECT_EQ(Load<u64>(device + 0x18), 0u) << "a fresh record has nothing dirty";

  u32 params = image_.Reserve(sizeof(GpuPresentParameters));
  u32 out = image_.Reserve(4);
  auto* p = Translate<GpuPresentParameters>(params);
  p->backBufferWidth = 1280;
  p->backBufferHeight = 720;
  EXPECT_LT(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), 0) << "a second device";
  EXPECT_LT(GpuCreateDevice(0, 1, 0, 3, nullptr, Translate<be<u32>>(out)), 0) << "no parameters";

  recorder().Reset();
  recorder().FailNextDeviceCreation();
  EXPECT_LT(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), 0) << "a failure asked for by a test";
  EXPECT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), kGpuOk) << "only the next one fails";
}

TEST_F(GpuRuntimeTest, TexturesWriteTheirFetchConstantIntoTheShadowAndMarkTheirSlot) {
  u32 device = CreateDevice();
  u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  u32 size = GpuInitTextureHeader(1280, 720, 1, 0, 0x28280106, 0, 0, 0, 0, header, 0, 0);
  EXPECT_EQ(size, 1280u * 736u * 4u) << "rows padded to 32";
  GpuRelocateResourceHeader(header, 0xA0123000);
  EXPECT_EQ(Load<u32>(header + 28 + 4) & 0xFFFFF000u, 0xA0123000u) << "the data address lives in word 1";

  GpuSetTexture(device, 3, header, 0x8000000000000000ull >> (3 + 32));
  u32 slot3 = device + 0x480 + 24 * 3;
  for (u32 w = 0; w < 6; ++w) {
    EXPECT_EQ(Load<u32>(slot3 + 4 * w), Load<u32>(header + 28 + 4 * w)) << "word " << w;
  }
  EXPECT_EQ(Load<u64>(device + 0x18), 0x10000000ull) << "bit 31 - 3 of the fetch-constant dirty word";

  GpuSetTexture(device, 3, 0, GpuFetchSlotDirtyBit(3));
  EXPECT_EQ(Load<u32>(slot3 + 4), 0u) << "no texture clears the slot";
}

TEST_F(GpuRuntimeTest, StreamsUseTheVertexFetchConstantOfTheirNumber) {
  u32 device = CreateDevice();
  tol::memory::Fill(device + 0x480, 0xFF, 24 * 32);
  GpuSetStreamSource(device, 0, 0, 0, 0, GpuStreamDirtyBit(0));
  // Stream 0 uses vertex fetch constant 95: slot 31, third pair of words.
  EXPECT_EQ(Load<u64>(device + 0x480 + 24 * 31 + 16), 0u);
  EXPECT_EQ(Load<u32>(device + 0x480 + 24 * 31 + 8), 0xFFFFFFFFu) << "the other pairs are left alone";
  EXPECT_EQ(Load<u64>(device + 0x18), 1u) << "stream 0's bit";
  EXPECT_EQ(GpuStreamDirtyBit(1), 1u) << "streams 0 to 2 share slot 31";
  EXPECT_EQ(GpuStreamDirtyBit(3), 2u);
}

TEST_F(GpuRuntimeTest, SettersLeaveTheirStateAndEveryCallIsRecordedInOrder) {
  u32 device = CreateDevice();
  recorder().ClearCalls();
  GpuSetDepthTestEnable(device, 1);
  GpuSetCullMode(device, 6);
  GpuSetSamplerMinFilter(device, 2, 4);
  GpuViewport vp{0, 0, 1280, 720, 1.0f, 0.0f};
  GpuSetViewport(device, &vp);
  EXPECT_EQ(recorder().names(), (std::vector<std::string>{"GpuSetDepthTestEnable", "GpuSetCullMode",
                                                          "GpuSetSamplerMinFilter", "GpuSetViewport"}));
  EXPECT_EQ(recorder().render_state(GpuRenderState::kCullMode), 6u);
  EXPECT_EQ(recorder().render_state(GpuRenderState::kAlphaRef), std::nullopt) << "never set";
  EXPECT_EQ(recorder().sampler_state(2, GpuSamplerState::kMinFilter), 4u);
  ASSERT_TRUE(recorder().viewport());
  EXPECT_EQ(recorder().viewport()->width.value(), 1280u);
  EXPECT_EQ(recorder().calls()[3].args, (std::vector<u64>{device, 0, 0, 1280, 720, 0x3F800000, 0}));
}

TEST_F(GpuRuntimeTest, AlphaBlendGettersAnswerWhatTheSettersWroteAndAreRecorded) {
  u32 device = CreateDevice();
  using Getter = u32 (*)(u32);
  using Setter = void (*)(u32, u32);
  struct Row {
    Setter set;
    Getter get;
    u32 value;
  };
  const Row rows[] = {
      {GpuSetSeparateAlphaBlendEnable, GpuGetSeparateAlphaBlendEnable, 1},
      {GpuSetBlendOpAlpha, GpuGetBlendOpAlpha, 4},
      {GpuSetSrcBlendAlpha, GpuGetSrcBlendAlpha, 11},
      {GpuSetDestBlendAlpha, GpuGetDestBlendAlpha, 5},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.get(device), 0u) << "never set";
  }
  for (const Row& r : rows) {
    r.set(device, r.value);
  }
  recorder().ClearCalls();
  for (const Row& r : rows) {
    EXPECT_EQ(r.get(device), r.value);
  }
  EXPECT_EQ(recorder().names(), (std::vector<std::string>{"GpuGetSeparateAlphaBlendEnable", "GpuGetBlendOpAlpha",
                                                          "GpuGetSrcBlendAlpha", "GpuGetDestBlendAlpha"}));
}

TEST_F(GpuRuntimeTest, TheColourBlendSettersAreRecordedWithTheirValuesAndKeptApart) {
  u32 device = CreateDevice();
  recorder().ClearCalls();
  GpuSetSrcBlend(device, 6);
  GpuSetDestBlend(device, 7);
  GpuSetBlendOp(device, 3);
  GpuSetSrcBlendAlpha(device, 1);
  EXPECT_EQ(recorder().names(),
            (std::vector<std::string>{"GpuSetSrcBlend", "GpuSetDestBlend", "GpuSetBlendOp", "GpuSetSrcBlendAlpha"}));
  EXPECT_EQ(recorder().calls()[1].args, (std::vector<u64>{device, 7}));
  EXPECT_EQ(recorder().render_state(GpuRenderState::kSrcBlend), 6u);
  EXPECT_EQ(recorder().render_state(GpuRenderState::kDestBlend), 7u);
  EXPECT_EQ(recorder().render_state(GpuRenderState::kBlendOp), 3u);
  EXPECT_EQ(GpuGetBlendOpAlpha(device), 0u) << "the colour operation is not the alpha one";
  EXPECT_EQ(GpuGetSrcBlendAlpha(device), 1u);
}

TEST_F(GpuRuntimeTest, APresentCarriesTheColourItsTargetWasClearedTo) {
  u32 device = CreateDevice();
  GpuSurfaceParameters placement{};
  u32 surface = GpuCreateSurface(1280, 720, 0x28280106, 0, &placement);
  ASSERT_NE(surface, 0u);
  u32 texture = image_.Reserve(sizeof(GpuTextureHeader));
  GpuInitTextureHeader(1280, 720, 1, 0, 0x28280106, 0, 0, 0, 0, texture, 0, 0);

  GpuSetRenderTargetThunk(device, 0, surface);
  GpuClear(device, 0, 0, kGpuClearColor, 0xFF204060, 0.0f, 0);
  GpuResolve(device, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  GpuPresentRect rect{0, 0, 1280, 720, 640, 480, 0};
  GpuPresent(device, texture, &rect);
  ASSERT_EQ(recorder().presents().size(), 1u);
  GpuPresentRecord p = recorder().presents()[0];
  EXPECT_EQ(p.texture, texture);
  EXPECT_EQ(p.color, 0xFF204060u);
  EXPECT_EQ(p.rect.outputWidth.value(), 640u);
}

TEST_F(GpuRuntimeTest, GammaRampStartsAsIdentityAndKeepsWhatWasSet) {
  u32 device = CreateDevice();
  GpuGammaRamp ramp;
  GpuGetGammaRamp(device, &ramp);
  EXPECT_EQ(ramp.green[255].value(), 0xFFFFu);
  EXPECT_EQ(ramp.blue[1].value(), 257u);
  ramp.red[0] = 9;
  GpuSetGammaRamp(device, 0, &ramp);
  ASSERT_TRUE(recorder().gamma_ramp());
  EXPECT_EQ(recorder().gamma_ramp()->red[0].value(), 9u);
}

TEST_F(GpuRuntimeTest, GraphicsCallsAlsoReachTheKitCallLog) {
  tol::system::ScopedCallLog log;
  u32 device = CreateDevice();
  GpuPrepareFrameEnd(device);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"GpuCreateDevice", "GpuPrepareFrameEnd"}));
}

TEST_F(GpuRuntimeTest, ShadersKeepACopyOfTheirMicrocodeUntilTheLastReferenceGoes) {
  u32 device = CreateDevice();
  const tol::u8 code[] = {0x10, 0x20, 0x30, 0x40, 0x50};
  u32 microcode = image_.Bytes(code, sizeof(code));
  u32 vertex = GpuCreateVertexShader(device, microcode, sizeof(code));
  u32 pixel = GpuCreatePixelShader(device, microcode, 3);
  ASSERT_NE(vertex, 0u);
  ASSERT_NE(pixel, 0u);
  tol::memory::Fill(microcode, 0, sizeof(code));
  EXPECT_EQ(recorder().shader_code(vertex), (std::vector<tol::u8>{0x10, 0x20, 0x30, 0x40, 0x50})) << "copied";
  EXPECT_EQ(recorder().shader_code(pixel), (std::vector<tol::u8>{0x10, 0x20, 0x30}));
  EXPECT_EQ(Translate<GpuShader>(vertex)->common.type, kGpuResourceVertexShader);
  EXPECT_EQ(Translate<GpuShader>(pixel)->common.type, kGpuResourcePixelShader);
  EXPECT_EQ(GpuCreateVertexShader(device, microcode, 0), 0u) << "no microcode, no shader";

  GpuResource::Release(vertex);
  EXPECT_EQ(Translate<GpuShader>(vertex)->common.refCount, 0u);
  EXPECT_TRUE(recorder().shader_code(vertex).empty());
  GpuResource::Release(0);
}

TEST_F(GpuRuntimeTest, WithoutRecordingNoCallOrPresentIsKept) {
  u32 device = CreateDevice();
  recorder().SetRecording(false);
  GpuPresentRect rect{0, 0, 1280, 720, 1280, 720, 0};
  for (int i = 0; i < 1000; ++i) {
    GpuSetCullMode(device, 6);
    GpuPresent(device, 0, &rect);
  }
  EXPECT_TRUE(recorder().calls().empty());
  EXPECT_TRUE(recorder().presents().empty());
  EXPECT_EQ(recorder().render_state(GpuRenderState::kCullMode), 6u) << "state is kept all the same";
  recorder().SetRecording(true);
}

TEST_F(GpuRuntimeTest, ARecordingKeepsOnlyTheLatestCallsAndPresents) {
  u32 device = CreateDevice();
  recorder().ClearCalls();
  // More than any window a long run could need: the oldest go first.
  constexpr u32 kCalls = 200000;
  for (u32 i = 0; i < kCalls; ++i) {
    GpuSetAlphaRef(device, i);
  }
  std::vector<GpuCall> calls = recorder().calls();
  ASSERT_LT(calls.size(), kCalls);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().args[1], kCalls - 1) << "the newest call is kept";
  EXPECT_EQ(calls.front().args[1], kCalls - calls.size()) << "the kept calls are the latest, in order";

  GpuPresentRect rect{0, 0, 1280, 720, 1280, 720, 0};
  for (u32 i = 0; i < 5000; ++i) {
    GpuPresent(device, i, &rect);
  }
  std::vector<GpuPresentRecord> presents = recorder().presents();
  ASSERT_LT(presents.size(), 5000u);
  EXPECT_EQ(presents.back().texture, 4999u);
}

TEST_F(GpuRuntimeTest, ReleasedObjectsGiveTheirMemoryBackAndAFullAreaIsReported) {
  CreateDevice();
  GpuSurfaceParameters placement{};
  // Far more surfaces over a run than the area holds at once.
  for (int i = 0; i < 10000; ++i) {
    u32 surface = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
    ASSERT_NE(surface, 0u) << "surface " << i;
    GpuResource::Release(surface);
  }
  EXPECT_EQ(recorder().object_bytes_used(), 0u);

  // Three live, the middle one freed: its place is the first to be reused.
  u32 a = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
  u32 b = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
  u32 c = GpuCreateSurface(64, 64, 0x28280106, 0, &placement);
  GpuResource::Release(b);
  EXPECT_EQ(GpuCreateSurface(64, 64, 0x28280106, 0, &placement), b);
  EXPECT_NE(a, c);

  orv::testing::ScopedLogCapture log;
  std::vector<u32> live;
  for (u32 s = GpuCreateSurface(64, 64, 0x28280106, 0, &placement); s != 0;
       s = GpuCreateSurface(64, 64, 0x28280106, 0, &placement)) {
    live.push_back(s);
    ASSERT_LT(live.size(), 100000u) << "the area never fills";
  }
  EXPECT_TRUE(log.Contains("object memory is full")) << "a full area says so";
  for (u32 s : live) {
    GpuResource::Release(s);
  }
  EXPECT_NE(GpuCreateSurface(64, 64, 0x28280106, 0, &placement), 0u) << "room again once released";
}

TEST_F(GpuRuntimeTest, ABufferDescribesItsZeroedPhysicalDataAndFreesItWithTheLastReference) {
  const u32 buffer = GpuCreateBuffer(30, 0, 0);
  ASSERT_NE(buffer, 0u);
  const auto& b = *Translate<GpuBuffer>(buffer);
  EXPECT_EQ(b.common.type, kGpuResourceVertexBuffer);
  EXPECT_EQ(b.common.refCount, 1u);
  EXPECT_EQ(b.fetch0 & 3u, 3u) << "the vertex fetch type";
  EXPECT_EQ(b.fetch1, 32u) << "the size rounded to whole words";
  const u32 data = b.fetch0 & ~3u;
  EXPECT_GE(data, 0xA0000000u) << "buffer data lies in physical memory";
  EXPECT_NE(tol::kernel::MmQueryAllocationSize(data), 0u);
  for (u32 i = 0; i < 32; i += 4) {
    EXPECT_EQ(Load<u32>(data + i), 0u) << "byte " << i;
  }
  EXPECT_EQ(recorder().CallsNamed("GpuCreateBuffer").at(0).args, (std::vector<u64>{30, 0, 0}));
  GpuResource::Release(buffer);
  EXPECT_EQ(tol::kernel::MmQueryAllocationSize(data), 0u) << "the data goes with the buffer";
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
}

TEST_F(GpuRuntimeTest, BuffersNoFetchConstantCanDescribeAreRefused) {
  const struct {
    const char* what;
    u32 size;
  } rows[] = {
      {"no bytes", 0},
      {"one word past the size field", kGpuBufferSizeMask + 1},
      {"every byte of the address space", 0xFFFFFFFF},
  };
  for (const auto& row : rows) {
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(GpuCreateBuffer(row.size, 0, 0), 0u) << row.what;
    EXPECT_TRUE(log.Contains("cannot be made")) << row.what;
  }
  recorder().FailNextBufferCreation();
  EXPECT_EQ(GpuCreateBuffer(16, 0, 0), 0u) << "a failure asked for by a test";
  EXPECT_NE(GpuCreateBuffer(16, 0, 0), 0u) << "only the next one fails";
}

TEST_F(GpuRuntimeTest, ALockAnswersTheDataAddressAndLockAndUnlockAreRecorded) {
  EXPECT_EQ(GpuLockedUpdate64(0x1000, 0, 10, 0, 0x12345680, 0, 0x12345680, 0x1000, 0x10, 0x3000000), 0x12345680u);
  GpuUnlockResourceRange(0x1000, 0x12345680, 0);
  EXPECT_EQ(recorder().names(), (std::vector<std::string>{"GpuLockedUpdate64", "GpuUnlockResourceRange"}));
  EXPECT_EQ(recorder().calls()[0].args,
            (std::vector<u64>{0x1000, 0, 10, 0, 0x12345680, 0, 0x12345680, 0x1000, 0x10, 0x3000000}));
  EXPECT_EQ(recorder().calls()[1].args, (std::vector<u64>{0x1000, 0x12345680, 0}));
}

TEST_F(GpuRuntimeTest, AVertexLayoutKeepsItsElementsUpToTheEndRecord) {
  auto element = [](tol::u16 stream, tol::u16 offset, u32 type, tol::u8 usage) {
    GpuVertexElement e{};
    e.stream = stream;
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    return e;
  };
  const GpuVertexElement list[] = {
      element(0, 0, 0x001A2360, kGpuUsagePosition),
      element(0, 8, 0x00182886, kGpuUsageColor),
      element(kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0),
      element(0, 12, 0x002C235F, kGpuUsageTexcoord),  // past the end: not part of the layout
  };
  const u32 elements = image_.Reserve(sizeof(list));
  std::memcpy(Translate<void>(elements), list, sizeof(list));
  const u32 layout = GpuCreateVertexLayout(elements);
  ASSERT_NE(layout, 0u);
  EXPECT_EQ(Translate<GpuVertexLayout>(layout)->common.type, kGpuResourceVertexLayout);
  EXPECT_EQ(Translate<GpuVertexLayout>(layout)->elementCount, 2u);
  const std::vector<GpuVertexElement> kept = recorder().vertex_layout_elements(layout);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].offset, 8u);
  EXPECT_EQ(kept[1].usage, kGpuUsageColor);
  GpuResource::Release(layout);
  EXPECT_TRUE(recorder().vertex_layout_elements(layout).empty());
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
}

TEST_F(GpuRuntimeTest, AVertexLayoutWithoutAnEndIsRefused) {
  const u32 elements = image_.Reserve(kGpuMaxVertexElements * sizeof(GpuVertexElement));  // all stream 0
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(GpuCreateVertexLayout(elements), 0u);
  EXPECT_TRUE(log.Contains("has no end"));
  EXPECT_EQ(GpuCreateVertexLayout(0), 0u) << "no list";
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
}

}  // namespace
