// The graphics runtime stand-in: one device record in guest memory with the
// shadows and dirty words the game edits, every call recorded, state kept,
// presents carrying the cleared colour of their target.
#include "platform/gpu/gpu_runtime.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/system/call_log.h"
#include "kit/system/kernel_memory.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_setter_state.h"
#include "platform/gpu/gpu_test_fixture.h"

namespace {

using tol::be;
using tol::u32;
using tol::u64;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;
using tol::memory::Translate;

// Creation is tried against a live device, with no parameters, and after a failure armed in the
// recorder. The refused calls are only required to be negative, so the exact error code stays free
// to change, while success must be kGpuOk.
TEST_F(GpuRuntimeTest, OneDeviceRecordPerAddressSpaceAndCreationFailuresAreNegative) {
  u32 device = CreateDevice();
  ASSERT_NE(device, 0u);
  // Offset 0x18 is the fetch-constant dirty word that the texture and stream tests below read. It
  // has to start at zero, or those tests could not compare it with an exact bit.
  EXPECT_EQ(Load<u64>(device + 0x18), 0u) << "a fresh record has nothing dirty";

  u32 params = image_.Reserve(sizeof(GpuPresentParameters));
  u32 out = image_.Reserve(4);
  auto* p = Translate<GpuPresentParameters>(params);
  p->backBufferWidth = 1280;
  p->backBufferHeight = 720;
  // The parameters here are good ones, so the live device is the only reason left for the refusal.
  // The next call passes null for them instead.
  EXPECT_LT(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), 0) << "a second device";
  EXPECT_LT(GpuCreateDevice(0, 1, 0, 3, nullptr, Translate<be<u32>>(out)), 0) << "no parameters";

  // Reset makes room for another creation: without it the device made at the top would still count
  // and the last call could not answer kGpuOk. The failure is armed after the reset and is used up
  // by one creation.
  recorder().Reset();
  recorder().FailNextDeviceCreation();
  EXPECT_LT(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), 0) << "a failure asked for by a test";
  EXPECT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), kGpuOk) << "only the next one fails";
}

TEST_F(GpuRuntimeTest, TexturesWriteTheirFetchConstantIntoTheShadowAndMarkTheirSlot) {
  u32 device = CreateDevice();
  u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  // The width 1280 is already a multiple of 32, but the height 720 is rounded up to 23 * 32 = 736.
  // At 4 bytes a pixel the data takes 1280 * 736 * 4 = 3768320 bytes, more than the visible
  // picture.
  u32 size = GpuInitTextureHeader(1280, 720, 1, 0, 0x28280106, 0, 0, 0, 0, header, 0, 0);
  EXPECT_EQ(size, 1280u * 736u * 4u) << "rows padded to 32";
  GpuRelocateResourceHeader(header, 0xA0123000);
  // The header's fetch constant begins 28 bytes in, and its word 1 lies 4 bytes further. The mask
  // drops the low twelve bits, so only the page part of the address is compared and whatever else
  // the word holds is ignored.
  EXPECT_EQ(Load<u32>(header + 28 + 4) & 0xFFFFF000u, 0xA0123000u) << "the data address lives in word 1";

  // The mask is written out by hand here: the top bit of 64 shifted right by 3 + 32 is bit 28,
  // 0x10000000. That counts samplers downwards from bit 31 of the low half, and the unbinding call
  // below gets its mask from GpuFetchSlotDirtyBit instead.
  GpuSetTexture(device, 3, header, 0x8000000000000000ull >> (3 + 32));
  // Fetch slots start at 0x480 and take 24 bytes, six words, so sampler 3's slot begins at 0x480 +
  // 72 = 0x4C8. All six words must match the header's, not just the address word.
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
  // All 32 slots are filled with ones first, so that the zeroing done by a stream without a buffer
  // can be told from memory that was zero before.
  tol::memory::Fill(device + 0x480, 0xFF, 24 * 32);
  GpuSetStreamSource(device, 0, 0, 0, 0, GpuStreamDirtyBit(0));
  // Stream 0 uses vertex fetch constant 95: slot 31, third pair of words.
  EXPECT_EQ(Load<u64>(device + 0x480 + 24 * 31 + 16), 0u);
  // A slot holds three vertex fetch constants of two words each, and 95 = 31 * 3 + 2 is the last
  // pair, at byte 16. The pair at byte 8 belongs to another stream, so clearing the whole slot
  // would destroy that stream's binding.
  EXPECT_EQ(Load<u32>(device + 0x480 + 24 * 31 + 8), 0xFFFFFFFFu) << "the other pairs are left alone";
  EXPECT_EQ(Load<u64>(device + 0x18), 1u) << "stream 0's bit";
  // Streams count down from constant 95: stream 1 is constant 94, still in slot 31, whose dirty
  // bit is bit 0. Stream 3 is constant 92 = 30 * 3 + 2, which falls in slot 30 and therefore marks
  // bit 1.
  EXPECT_EQ(GpuStreamDirtyBit(1), 1u) << "streams 0 to 2 share slot 31";
  EXPECT_EQ(GpuStreamDirtyBit(3), 2u);
}

TEST_F(GpuRuntimeTest, SettersLeaveTheirStateAndEveryCallIsRecordedInOrder) {
  u32 device = CreateDevice();
  // The creation call is dropped from the record, so the names and the index 3 used below count
  // only the four setters.
  recorder().ClearCalls();
  GpuSetDepthTestEnable(device, 1);
  GpuSetCullMode(device, 6);
  GpuSetSamplerMinFilter(device, 2, 4);
  GpuViewport vp{0, 0, 1280, 720, 1.0f, 0.0f};
  GpuSetViewport(device, &vp);
  EXPECT_EQ(recorder().names(), (std::vector<std::string>{"GpuSetDepthTestEnable", "GpuSetCullMode",
                                                          "GpuSetSamplerMinFilter", "GpuSetViewport"}));
  EXPECT_EQ(recorder().render_state(GpuRenderState::kCullMode), 6u);
  // A state that was not set reads as no value, which differs from a state set to 0. Code that
  // saves and restores states can rely on that difference.
  EXPECT_EQ(recorder().render_state(GpuRenderState::kAlphaRef), std::nullopt) << "never set";
  EXPECT_EQ(recorder().sampler_state(2, GpuSamplerState::kMinFilter), 4u);
  ASSERT_TRUE(recorder().viewport());
  EXPECT_EQ(recorder().viewport()->width.value(), 1280u);
  // Float arguments are recorded by their bits: 1.0f appears as 0x3F800000 and 0.0f as 0.
  // Comparing with the number 1 would fail.
  EXPECT_EQ(recorder().calls()[3].args, (std::vector<u64>{device, 0, 0, 1280, 720, 0x3F800000, 0}));
}

TEST_F(GpuRuntimeTest, AlphaBlendGettersAnswerWhatTheSettersWroteAndAreRecorded) {
  u32 device = CreateDevice();
  using Getter = u32 (*)(u32);
  using Setter = void (*)(u32, u32);
  // Each row pairs a setter with the getter that must answer it, with a different value in each
  // row, so a getter that reads a neighbour's state gives a wrong number.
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
  // All four values are set before any is read back. Setting and reading row by row would miss a
  // setter that overwrites the state of an earlier row.
  for (const Row& r : rows) {
    r.set(device, r.value);
  }
  // The record is emptied between the setters and the getters, so the list below proves that the
  // getters are recorded as calls themselves.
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
  // The blend operation was set to 3, yet the alpha getter still answers 0. It reports what the
  // alpha setter wrote, even though the colour setter also edits the alpha field of the
  // blend-control word while separate alpha is off.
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

  // The colour travels in steps and the order matters: the surface is bound as target 0, the clear
  // gives that target its colour, the resolve hands the colour to the texture, and the present
  // looks it up by the texture. The texture's header is given no data address in this test.
  GpuSetRenderTargetThunk(device, 0, surface);
  GpuClear(device, 0, 0, kGpuClearColor, 0xFF204060, 0.0f, 0);
  // Flags 0 select colour target 0 as the source and ask for no clear after the copy. The zero
  // clear colour in the arguments must therefore not replace 0xFF204060.
  GpuResolve(device, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  // The output size, 640 by 480, differs from the 1280 by 720 source, so the check on outputWidth
  // shows that the rectangle is kept with its fields in place.
  GpuPresentRect rect{0, 0, 1280, 720, 640, 480, 0};
  EXPECT_EQ(Translate<GpuDevice>(device)->frameCounter.value(), 0u) << "a fresh device";
  GpuPresent(device, texture, &rect);
  EXPECT_EQ(Translate<GpuDevice>(device)->frameCounter.value(), 1u) << "each present counts a frame";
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
  // An identity ramp stretches 8 bits to 16 by multiplying by 257: entry 1 is 257, and entry 255
  // is 255 * 257 = 65535 = 0xFFFF.
  EXPECT_EQ(ramp.green[255].value(), 0xFFFFu);
  EXPECT_EQ(ramp.blue[1].value(), 257u);
  ramp.red[0] = 9;
  GpuSetGammaRamp(device, 0, &ramp);
  ASSERT_TRUE(recorder().gamma_ramp());
  EXPECT_EQ(recorder().gamma_ramp()->red[0].value(), 9u);
}

TEST_F(GpuRuntimeTest, GraphicsCallsAlsoReachTheKitCallLog) {
  // The log must be open before the device is created, because it is expected to hold the creation
  // as well as the call after it.
  tol::system::ScopedCallLog log;
  u32 device = CreateDevice();
  GpuPrepareFrameEnd(device);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"GpuCreateDevice", "GpuPrepareFrameEnd"}));
}

TEST_F(GpuRuntimeTest, ShadersKeepACopyOfTheirMicrocodeUntilTheLastReferenceGoes) {
  u32 device = CreateDevice();
  const u32 microcode = vertex_code_.address;
  // The bytes are saved on the host before the guest memory is wiped further down. They are the
  // only copy left to compare the shader's code with.
  const std::vector<tol::u8> code(Translate<tol::u8>(microcode), Translate<tol::u8>(microcode) + vertex_code_.size);
  u32 vertex = VertexShader(device);
  u32 pixel = PixelShader(device);
  ASSERT_NE(vertex, 0u);
  ASSERT_NE(pixel, 0u);
  // Wiping the source after creation separates a copy from a pointer: a shader that only
  // remembered the address would now answer zeros.
  tol::memory::Fill(microcode, 0, vertex_code_.size);
  EXPECT_EQ(recorder().shader_code(vertex), code) << "copied";
  EXPECT_EQ(Translate<GpuShader>(vertex)->size.value(), vertex_code_.size);
  EXPECT_EQ(Translate<GpuShader>(vertex)->common.type, kGpuResourceVertexShader);
  EXPECT_EQ(Translate<GpuShader>(pixel)->common.type, kGpuResourcePixelShader);
  EXPECT_EQ(GpuCreateVertexShader(device, microcode, 0), 0u) << "no microcode, no shader";

  // One release drops the only reference. The object's header is still read afterwards and must
  // show a count of 0, while the recorder no longer answers any code for it. Releasing object 0
  // must be accepted and do nothing harmful to the test's state.
  GpuResource::Release(vertex);
  EXPECT_EQ(Translate<GpuShader>(vertex)->common.refCount, 0u);
  EXPECT_TRUE(recorder().shader_code(vertex).empty());
  GpuResource::Release(0);
}

// Shader creation takes only the shader compiler's code, for the kind it
// was compiled for, whole: anything else makes no object and says why.
TEST_F(GpuRuntimeTest, CodeThatIsNotTheCompilersForThisKindMakesNoShader) {
  const u32 device = CreateDevice();
  // The live counts are taken as a starting point, not assumed to be zero, and compared again
  // after all the refusals. A creation that allocated its object before checking the code and then
  // gave up would show as a higher count.
  const u32 pixel_live = recorder().live_objects(kGpuResourcePixelShader);
  const u32 vertex_live = recorder().live_objects(kGpuResourceVertexShader);
  struct Case {
    const char* what;
    bool pixel;   // the creation called
    tol::u32 at;  // byte of the pixel code changed (0xFFFF: none)
    tol::u8 value;
    tol::s32 size_change;
    const char* said;
  };
  // Each row breaks one thing and names a word the log line must contain, so a case refused for a
  // different reason still fails. Changing byte 30 is reported as a hash mismatch because that
  // byte lies in the hashed text; changing byte 22 spoils the text length.
  const Case cases[] = {
      {"pixel code for a vertex shader", false, 0xFFFF, 0, 0, "other kind"},
      {"a wrong tag", true, 1, 'X', 0, "wrong tag"},
      {"an unknown profile", true, 4, 'g', 0, "unknown profile"},
      {"a text that is not the one hashed", true, 30, '!', 0, "hash"},
      {"a size one byte short", true, 0xFFFF, 0, -1, "length"},
      {"a size one byte long", true, 0xFFFF, 0, 1, "length"},
      {"a text length past the size", true, 22, 0x7F, 0, "length"},
      {"less than a header", true, 0xFFFF, 0, -static_cast<tol::s32>(pixel_code_.size) + 20, "header"},
  };
  for (const Case& c : cases) {
    // Every case works on a fresh copy, so the damage of one row does not leak into the next. The
    // copy is one byte larger than the code, which leaves room for the row that passes a size one
    // byte too long.
    const u32 copy = image_.Bytes(Translate<tol::u8>(pixel_code_.address), pixel_code_.size + 1);
    if (c.at != 0xFFFF) tol::memory::Store<tol::u8>(copy + c.at, c.value);
    // The sum is done in signed numbers because the change can be negative. In the last row it is
    // 20 minus the full size, so the size passed is exactly 20 bytes, too few for a header.
    const u32 size = static_cast<u32>(static_cast<tol::s32>(pixel_code_.size) + c.size_change);
    orv::testing::ScopedLogCapture log;
    const u32 shader = c.pixel ? GpuCreatePixelShader(device, copy, size) : GpuCreateVertexShader(device, copy, size);
    EXPECT_EQ(shader, 0u) << c.what;
    EXPECT_TRUE(log.Contains(c.said)) << c.what;
    EXPECT_TRUE(log.Contains(c.pixel ? "GpuCreatePixelShader" : "GpuCreateVertexShader")) << c.what;
  }
  EXPECT_EQ(recorder().live_objects(kGpuResourcePixelShader), pixel_live);
  EXPECT_EQ(recorder().live_objects(kGpuResourceVertexShader), vertex_live);
  // The original code was not touched by the cases, and making a shader from it shows that the
  // checks do not simply refuse everything.
  EXPECT_NE(PixelShader(device), 0u) << "the code as compiled still makes one";
}

TEST_F(GpuRuntimeTest, WithoutRecordingNoCallOrPresentIsKept) {
  u32 device = CreateDevice();
  recorder().SetRecording(false);
  GpuPresentRect rect{0, 0, 1280, 720, 1280, 720, 0};
  for (int i = 0; i < 1000; ++i) {
    GpuSetCullMode(device, 6);
    GpuDrawPrimitive(device, kGpuPrimitiveTriangleList, 0, 3);
    GpuPresent(device, 0, &rect);
  }
  EXPECT_TRUE(recorder().calls().empty());
  EXPECT_TRUE(recorder().draws().empty());
  EXPECT_TRUE(recorder().presents().empty());
  // Recording governs only the lists of calls, draws and presents. The current state must still
  // follow the setters, since draws and getters depend on it.
  EXPECT_EQ(recorder().render_state(GpuRenderState::kCullMode), 6u) << "state is kept all the same";
  recorder().SetRecording(true);
}

// Without a recording the setters (and their inline forms) take no lock and
// store their words directly; with one they record under the lock. Both
// must leave the same state, device record and answers, and reach the
// kit's call log alike.
TEST_F(GpuRuntimeTest, TheSettersLeaveTheSameStateWithAndWithoutARecording) {
  // The same script is run recorded, quiet, and quiet with the kit's call log open, and the
  // outcomes are compared field by field. The device and the texture header are shared by all the
  // runs, so any difference comes from the path a setter took.
  const u32 device = CreateDevice();
  const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  GpuInitTextureHeader(64, 32, 1, 0, 0x28280106, 0, 0, 0, 0, header, 0, 0);
  GpuRelocateResourceHeader(header, 0xA0200000);
  const u32 constants = FloatsAt({1.5f, -2.0f, 3.25f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}, 4);
  struct Outcome {
    std::vector<u32> answers;
    GpuDrawState state;
    std::vector<u32> blend_controls;
    std::vector<std::optional<u32>> sampler_states;
    std::vector<u8> device_record;
  };
  // Every setter that skips the lock, the blend fields both with and
  // without a separate alpha blend, and the getters.
  // `salt` changes values only: each run sets every word the last one did.
  auto script = [&](u32 salt) {
    Outcome o;
    // The device record is cleared before each run because dirty words are only ORed into: bits
    // left by an earlier run would hide a path that forgets to mark its slot. The recorder's own
    // states are not cleared by this, which is why the salted run is needed.
    std::memset(Translate<u8>(device), 0, sizeof(GpuDevice));
    GpuSetBlendControl(device, 0, 0x00010001u + salt);
    // Separate alpha is switched off, on, and then to the salt. With salt 0, source 6 set while it
    // is off goes into both channels, turning 0x00010001 into 0x00060006; destination 7 set while
    // it is on changes colour only, giving 0x00060706.
    GpuSetSeparateAlphaBlendEnable(device, 0);
    GpuSetCullMode(device, 2 + salt);
    GpuSetDepthBias(device, 0.25f + static_cast<float>(salt));
    GpuSetDeviceModeFlag(device, 1);
    GpuSetSrcBlend(device, 6 + salt);
    GpuSetSeparateAlphaBlendEnable(device, 1);
    GpuSetDestBlend(device, 7 + salt);
    GpuSetDestBlendAlpha(device, 3 + salt);
    GpuSetSeparateAlphaBlendEnable(device, salt);
    GpuSetBlendOp(device, 1 + salt);
    GpuSetBlendControl(device, 2, 0x01020304u + salt);
    // Render target 7 does not exist, and neither does target 9 nor sampler 40 further on. Such
    // calls must be treated alike on both paths and still appear in the record, so they count
    // towards the 43 names.
    GpuSetBlendControl(device, 7, 0x0BADu);
    GpuSetAlphaTestEnable(device, 1);
    GpuSetAlphaFunc(device, 5 + salt);
    // With salt 0 the header is bound and with salt 1 the slot is emptied, so the final run has to
    // copy the whole fetch constant again instead of finding it already there.
    GpuSetTexture(device, 14, salt == 0 ? header : 0u, GpuFetchSlotDirtyBit(14));
    GpuSetTexture(device, 3, salt == 0 ? header : 0u, GpuFetchSlotDirtyBit(3));
    GpuSetTexture(device, 40, header, 0);
    GpuSetVertexShader(device, 0x1230 + salt);
    GpuSetPixelShader(device, 0x4560 + salt);
    GpuSetVertexLayout(device, 0x7890 + salt);
    GpuSetIndexBuffer(device, 0xABC0 + salt);
    GpuSetSamplerMinFilter(device, 14, 1 + salt);
    GpuSetSamplerLodBias(device, 2, std::bit_cast<u32>(-0.5f));
    GpuSetSamplerMagFilter(device, 40, 2 + salt);
    // Salt 1 starts one register, 16 bytes, further into the data, so the registers uploaded
    // differ between the two scripts.
    GpuSetShaderConstantsF(device, 10, constants + 16 * salt, 1, 0x3ull);
    GpuSetShaderFloatConstants(device, 254, constants + 16 * salt, 2, 1);
    // The inline forms the draw code calls.
    gpu_fast::SetDepthWriteEnable(device, 1 + salt);
    gpu_fast::SetAlphaRef(device, 0x80 + salt);
    gpu_fast::SetCullMode(device, salt);
    gpu_fast::SetAlphaTestEnable(device, 1 - salt);
    gpu_fast::SetAlphaFunc(device, 3 + salt);
    gpu_fast::SetBlendControl(device, 1, 0x00050006u + salt);
    gpu_fast::SetBlendControl(device, 9, 0x0BADu);
    gpu_fast::SetTexture(device, 5, salt == 0 ? header : 0u, GpuFetchSlotDirtyBit(5));
    gpu_fast::SetVertexShader(device, 0x1300 + salt);
    gpu_fast::SetPixelShader(device, 0x4600 + salt);
    // The answers are read at the end of the script, after the inline forms. The stencil switch is
    // read without having been set, and that read must not create an entry for it in the state.
    o.answers = {GpuGetSeparateAlphaBlendEnable(device), GpuGetDestBlendAlpha(device), GpuGetCullMode(device),
                 GpuGetAlphaTestEnable(device),          GpuGetStencilEnable(device),  GpuGetDeviceModeFlag(device)};
    o.state = recorder().draw_state();
    for (u32 t = 0; t < 4; ++t) {
      o.blend_controls.push_back(recorder().blend_control(t));
    }
    for (u32 sampler : {2u, 14u, 40u}) {
      for (GpuSamplerState st : {GpuSamplerState::kMinFilter, GpuSamplerState::kMagFilter, GpuSamplerState::kLodBias}) {
        o.sampler_states.push_back(recorder().sampler_state(sampler, st));
      }
    }
    // The whole record is copied out, since the next run clears and rewrites the same guest
    // memory. Comparing every byte also catches a write to a wrong offset, which the single checks
    // would not see.
    const u8* d = Translate<u8>(device);
    o.device_record.assign(d, d + sizeof(GpuDevice));
    return o;
  };
  auto expect_same = [](const Outcome& a, const Outcome& b, const char* what) {
    EXPECT_EQ(a.answers, b.answers) << what;
    EXPECT_EQ(a.state.render_states, b.state.render_states) << what;
    EXPECT_EQ(a.state.blend_controls, b.state.blend_controls) << what;
    EXPECT_EQ(a.state.textures, b.state.textures) << what;
    EXPECT_EQ(a.state.vertex_shader, b.state.vertex_shader) << what;
    EXPECT_EQ(a.state.pixel_shader, b.state.pixel_shader) << what;
    EXPECT_EQ(a.state.vertex_layout, b.state.vertex_layout) << what;
    EXPECT_EQ(a.state.index_buffer, b.state.index_buffer) << what;
    EXPECT_EQ(a.blend_controls, b.blend_controls) << what;
    EXPECT_EQ(a.sampler_states, b.sampler_states) << what;
    EXPECT_TRUE(a.device_record == b.device_record) << what << ": the device record's bytes";
  };

  recorder().ClearCalls();
  const Outcome recorded = script(0);
  const std::vector<std::string> names = recorder().names();
  // The 27 runtime setters, 10 inline ones and 6 getters add up to 43 calls. The first inline call
  // is therefore index 27 and the last, the pixel shader, index 36; adding a call to the script
  // shifts these numbers.
  ASSERT_EQ(names.size(), 43u);
  EXPECT_EQ(names[27], "GpuSetDepthWriteEnable") << "an inline form is recorded as the runtime's call";
  EXPECT_EQ(names[36], "GpuSetPixelShader");
  EXPECT_EQ(recorded.state.render_states.at(GpuRenderState::kCullMode), 0u) << "the inline form's, set last";
  EXPECT_EQ(recorded.state.render_states.at(GpuRenderState::kDepthBias), std::bit_cast<u32>(0.25f));
  EXPECT_EQ(recorded.state.render_states.count(GpuRenderState::kStencilEnable), 0u) << "only what was set";
  EXPECT_EQ(recorded.state.textures[14], header);

  recorder().SetRecording(false);
  // The states already hold the recorded run's values. Without this run in between, a quiet setter
  // that stored nothing would still leave the expected result.
  script(1);  // every word elsewhere, so that the next run must write each again
  const Outcome quiet = script(0);
  expect_same(recorded, quiet, "without a recording");
  {
    tol::system::ScopedCallLog log;
    script(1);
    // The salted run's calls are thrown away, so the log holds just one script and can be compared
    // with the names saved while the recorder was still recording.
    log.Clear();
    const Outcome logged = script(0);
    expect_same(recorded, logged, "with only the kit's call log");
    EXPECT_EQ(log.calls(), names) << "the kit's call log sees every call";
  }
  recorder().SetRecording(true);
}

// A run checks for a recording once; what it sets and records must be what
// the single inline calls do, with and without a recording.
TEST_F(GpuRuntimeTest, ARunOfSettersSetsAndRecordsWhatTheSingleCallsDo) {
  const u32 device = CreateDevice();
  const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  GpuInitTextureHeader(64, 32, 1, 0, 0x28280106, 0, 0, 0, 0, header, 0, 0);
  GpuRelocateResourceHeader(header, 0xA0200000);
  struct Outcome {
    std::vector<std::string> names;
    GpuDrawState state;
    u32 blend_control = 0;  // as set, whatever the device mode
    std::vector<u8> device_record;
  };
  // These calls are the reference for the runs. The script below must make the same calls with the
  // same values in the same order, so a setter added to one has to be added to the other.
  auto singles = [&](u32 salt) {
    gpu_fast::SetCullMode(device, salt);
    gpu_fast::SetDepthWriteEnable(device, 1 + salt);
    gpu_fast::SetAlphaTestEnable(device, 1 - salt);
    gpu_fast::SetAlphaFunc(device, 3 + salt);
    gpu_fast::SetAlphaRef(device, 0x80 + salt);
    gpu_fast::SetBlendControl(device, 0, 0x00050006u + salt);
    gpu_fast::SetBlendControl(device, 9, 0x0BADu);
    gpu_fast::SetTexture(device, 14, salt == 0 ? header : 0u, GpuFetchSlotDirtyBit(14));
    gpu_fast::SetVertexShader(device, 0x1300 + salt);
    gpu_fast::SetPixelShader(device, 0x4600 + salt);
  };
  // The parameter is generic because three unrelated run types go through the same body: Run,
  // QuietRun and RecordedRun.
  auto script = [&](auto& gpu, u32 salt) {
    EXPECT_EQ(gpu.device(), device);
    gpu.SetCullMode(salt);
    gpu.SetDepthWriteEnable(1 + salt);
    gpu.SetAlphaTestEnable(1 - salt);
    gpu.SetAlphaFunc(3 + salt);
    gpu.SetAlphaRef(0x80 + salt);
    gpu.SetBlendControl(0, 0x00050006u + salt);
    gpu.SetBlendControl(9, 0x0BADu);
    gpu.SetTexture(14, salt == 0 ? header : 0u, GpuFetchSlotDirtyBit(14));
    gpu.SetVertexShader(0x1300 + salt);
    gpu.SetPixelShader(0x4600 + salt);
  };
  auto run = [&](u32 salt) {
    // This run finds out by itself whether something records, when it is constructed. The other
    // two kinds rely on their caller having asked, so choosing the wrong one would lose calls or
    // record unasked.
    gpu_fast::Run gpu(device);
    script(gpu, salt);
  };
  // The runs whose caller asked itself: quiet while nothing records.
  bool quiet = false;
  auto told = [&](u32 salt) {
    if (quiet) {
      gpu_fast::QuietRun gpu(device);
      EXPECT_TRUE(gpu.quiet());
      script(gpu, salt);
    } else {
      gpu_fast::RecordedRun gpu(device);
      EXPECT_FALSE(gpu.quiet());
      script(gpu, salt);
    }
  };
  // The recording switch is set before the script, because a run checks it only once. The salted
  // script moves every word away, its calls are cleared, and the script with salt 0 then has to
  // write and record everything again.
  auto outcome = [&](const std::function<void(u32)>& script, bool recording) {
    recorder().SetRecording(recording);
    std::memset(Translate<u8>(device), 0, sizeof(GpuDevice));
    script(1);  // every word elsewhere first
    recorder().ClearCalls();
    script(0);
    Outcome o;
    o.names = recorder().names();
    o.state = recorder().draw_state();
    o.blend_control = recorder().blend_control(0);
    const u8* d = Translate<u8>(device);
    o.device_record.assign(d, d + sizeof(GpuDevice));
    return o;
  };
  for (const bool recording : {true, false}) {
    // The lambda reads this flag by reference when it picks its run type, so it must be updated
    // before the outcomes are taken and must be the opposite of the recording switch.
    quiet = !recording;
    const Outcome a = outcome(singles, recording);
    const Outcome b = outcome(run, recording);
    const Outcome c = outcome(told, recording);
    const char* what = recording ? "recording" : "quiet";
    EXPECT_EQ(c.names, a.names) << what << ": a run told";
    EXPECT_EQ(c.state.render_states, a.state.render_states) << what << ": a run told";
    EXPECT_EQ(c.state.blend_controls, a.state.blend_controls) << what << ": a run told";
    EXPECT_EQ(c.blend_control, a.blend_control) << what << ": a run told";
    EXPECT_EQ(b.blend_control, a.blend_control) << what;
    EXPECT_EQ(c.state.textures, a.state.textures) << what << ": a run told";
    EXPECT_EQ(c.state.vertex_shader, a.state.vertex_shader) << what << ": a run told";
    EXPECT_EQ(c.state.pixel_shader, a.state.pixel_shader) << what << ": a run told";
    EXPECT_TRUE(c.device_record == a.device_record) << what << ": a run told, the device record's bytes";
    EXPECT_EQ(a.names, b.names) << what;
    // Ten setters give ten names, the call for the missing target 9 among them; a quiet run gives
    // none. The count keeps two empty lists from passing as equal during the recorded pass.
    EXPECT_EQ(a.names.size(), recording ? 10u : 0u) << what;
    EXPECT_EQ(a.state.render_states, b.state.render_states) << what;
    EXPECT_EQ(a.state.blend_controls, b.state.blend_controls) << what;
    EXPECT_EQ(a.state.textures, b.state.textures) << what;
    EXPECT_EQ(a.state.vertex_shader, b.state.vertex_shader) << what;
    EXPECT_EQ(a.state.pixel_shader, b.state.pixel_shader) << what;
    // The header in slot 14 shows that the script with salt 0 really ran last, as the salted one
    // leaves no texture there.
    EXPECT_EQ(b.state.textures[14], header) << what;
    EXPECT_TRUE(a.device_record == b.device_record) << what << ": the device record's bytes";
  }
  recorder().SetRecording(true);
}

TEST_F(GpuRuntimeTest, ARecordingKeepsOnlyTheLatestCallsAndPresents) {
  u32 device = CreateDevice();
  recorder().ClearCalls();
  // More than any window a long run could need: the oldest go first.
  constexpr u32 kCalls = 200000;
  // The loop counter is passed as the alpha reference, which numbers the calls. Argument 0 is the
  // device and argument 1 this number.
  for (u32 i = 0; i < kCalls; ++i) {
    GpuSetAlphaRef(device, i);
  }
  std::vector<GpuCall> calls = recorder().calls();
  ASSERT_LT(calls.size(), kCalls);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().args[1], kCalls - 1) << "the newest call is kept";
  // The kept calls must be an unbroken tail. If 50000 of the 200000 were kept, the oldest would
  // carry 150000; a gap in the middle or a wrong end dropped would break the sum.
  EXPECT_EQ(calls.front().args[1], kCalls - calls.size()) << "the kept calls are the latest, in order";

  GpuPresentRect rect{0, 0, 1280, 720, 1280, 720, 0};
  // The texture argument serves as a number here too; no texture is created for it. The last
  // present must carry 4999.
  for (u32 i = 0; i < 5000; ++i) {
    GpuPresent(device, i, &rect);
  }
  std::vector<GpuPresentRecord> presents = recorder().presents();
  ASSERT_LT(presents.size(), 5000u);
  EXPECT_EQ(presents.back().texture, 4999u);
}

TEST_F(GpuRuntimeTest, ABufferDescribesItsZeroedPhysicalDataAndFreesItWithTheLastReference) {
  // No device is needed to make a buffer. The 30 bytes asked for become 32, the next multiple of
  // 4, while the recorded call keeps the 30 the caller passed.
  const u32 buffer = GpuCreateBuffer(30, 0, 0);
  ASSERT_NE(buffer, 0u);
  const auto& b = *Translate<GpuBuffer>(buffer);
  EXPECT_EQ(b.common.type, kGpuResourceVertexBuffer);
  EXPECT_EQ(b.common.refCount, 1u);
  EXPECT_EQ(b.fetch0 & 3u, 3u) << "the vertex fetch type";
  EXPECT_EQ(b.fetch1, 32u) << "the size rounded to whole words";
  // The low two bits of the first fetch word hold the type, 3, and the rest is the data address,
  // so they are masked off. The address is kept in a local because it is needed after the release,
  // when the buffer's header is no longer ours to read.
  const u32 data = b.fetch0 & ~3u;
  EXPECT_GE(data, 0xA0000000u) << "buffer data lies in physical memory";
  EXPECT_NE(tol::kernel::MmQueryAllocationSize(data), 0u);
  for (u32 i = 0; i < 32; i += 4) {
    EXPECT_EQ(Load<u32>(data + i), 0u) << "byte " << i;
  }
  EXPECT_EQ(recorder().CallsNamed("GpuCreateBuffer").at(0).args, (std::vector<u64>{30, 0, 0}));
  GpuResource::Release(buffer);
  // Both parts must go back: the kernel no longer knows an allocation at the data address, and the
  // recorder's object memory, which held the header, is empty again.
  EXPECT_EQ(tol::kernel::MmQueryAllocationSize(data), 0u) << "the data goes with the buffer";
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
}

TEST_F(GpuRuntimeTest, BuffersNoFetchConstantCanDescribeAreRefused) {
  // The limits are tested from both ends. The last size is one that would wrap to 0 if it were
  // rounded up to whole words in 32 bits, so the check must hold for it as well.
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
  // The armed failure applies to one kind of resource and to one creation, so the same request
  // succeeds straight afterwards.
  recorder().FailNextCreation(kGpuResourceVertexBuffer);
  EXPECT_EQ(GpuCreateBuffer(16, 0, 0), 0u) << "a failure asked for by a test";
  EXPECT_NE(GpuCreateBuffer(16, 0, 0), 0u) << "only the next one fails";
}

TEST_F(GpuRuntimeTest, ALockAnswersTheDataAddressAndLockAndUnlockAreRecorded) {
  // The answer must be the base address, 0x12345680, unchanged. The resource and the size are both
  // 0x1000, so returning either by mistake would be noticed.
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
  // The third record is the end, recognised by its stream and type values. The element after it is
  // valid in itself, which shows that the end record stops the reading: two elements are kept, not
  // three.
  const GpuVertexElement list[] = {
      element(0, 0, 0x001A2360, kGpuUsagePosition), element(0, 8, 0x00182886, kGpuUsageColor),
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
  // The list fills the largest number of elements a layout can have without an end record. The
  // search has to give up there instead of running on through memory, and the refusal must leave
  // no object memory in use.
  const u32 elements = image_.Reserve(kGpuMaxVertexElements * sizeof(GpuVertexElement));  // all stream 0
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(GpuCreateVertexLayout(elements), 0u);
  EXPECT_TRUE(log.Contains("has no end"));
  EXPECT_EQ(GpuCreateVertexLayout(0), 0u) << "no list";
  EXPECT_EQ(recorder().object_bytes_used(), 0u);
}

TEST_F(GpuRuntimeTest, EachStateSetterKeepsItsOwnStateAndIsRecordedUnderItsName) {
  const u32 device = CreateDevice();
  using Setter = void (*)(u32, u32);
  // The setters store values as they come, without checking that such a code exists: cull mode 3
  // and stencil operation 15 are kept as given. The two mask rows use nearly full words to show
  // that no bits are cut off.
  const struct {
    const char* name;
    Setter set;
    GpuRenderState state;
    u32 value;
  } rows[] = {
      {"GpuSetDepthTestEnable", GpuSetDepthTestEnable, GpuRenderState::kDepthTestEnable, 1},
      {"GpuSetDepthWriteEnable", GpuSetDepthWriteEnable, GpuRenderState::kDepthWriteEnable, 2},
      {"GpuSetDepthFunc", GpuSetDepthFunc, GpuRenderState::kDepthFunc, 6},
      {"GpuSetCullMode", GpuSetCullMode, GpuRenderState::kCullMode, 3},
      {"GpuSetDeviceModeFlag", GpuSetDeviceModeFlag, GpuRenderState::kDeviceModeFlag, 4},
      {"GpuSetAlphaTestEnable", GpuSetAlphaTestEnable, GpuRenderState::kAlphaTestEnable, 5},
      {"GpuSetAlphaFunc", GpuSetAlphaFunc, GpuRenderState::kAlphaFunc, 7},
      {"GpuSetAlphaRef", GpuSetAlphaRef, GpuRenderState::kAlphaRef, 128},
      {"GpuSetColorWriteMask", GpuSetColorWriteMask, GpuRenderState::kColorWriteMask, 7},
      {"GpuSetClipPlaneEnable", GpuSetClipPlaneEnable, GpuRenderState::kClipPlaneEnable, 9},
      {"GpuSetScissorEnable", GpuSetScissorEnable, GpuRenderState::kScissorEnable, 10},
      {"GpuSetStencilEnable", GpuSetStencilEnable, GpuRenderState::kStencilEnable, 11},
      {"GpuSetTwoSidedStencilEnable", GpuSetTwoSidedStencilEnable, GpuRenderState::kTwoSidedStencilEnable, 12},
      {"GpuSetStencilFunc", GpuSetStencilFunc, GpuRenderState::kStencilFunc, 13},
      {"GpuSetStencilRef", GpuSetStencilRef, GpuRenderState::kStencilRef, 14},
      {"GpuSetStencilReadMask", GpuSetStencilReadMask, GpuRenderState::kStencilReadMask, 0xFFFFFFFF},
      {"GpuSetStencilWriteMask", GpuSetStencilWriteMask, GpuRenderState::kStencilWriteMask, 0xFFFFFFFE},
      {"GpuSetStencilPassOp", GpuSetStencilPassOp, GpuRenderState::kStencilPassOp, 15},
      {"GpuSetStencilFailOp", GpuSetStencilFailOp, GpuRenderState::kStencilFailOp, 16},
      {"GpuSetStencilDepthFailOp", GpuSetStencilDepthFailOp, GpuRenderState::kStencilDepthFailOp, 17},
  };
  recorder().ClearCalls();
  // All the states are set first and checked afterwards, so a setter that writes into another's
  // state is caught when that other row is compared.
  for (const auto& row : rows) {
    row.set(device, row.value);
  }
  const std::vector<GpuCall> calls = recorder().calls();
  ASSERT_EQ(calls.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(calls[i].name, rows[i].name);
    EXPECT_EQ(calls[i].args, (std::vector<u64>{device, rows[i].value})) << rows[i].name;
    EXPECT_EQ(recorder().render_state(rows[i].state), rows[i].value) << rows[i].name << " keeps its own state";
  }
}

TEST_F(GpuRuntimeTest, TheScissorKeepsItsRectangleAsGivenInvertedOnesIncluded) {
  const u32 device = CreateDevice();
  const struct {
    const char* what;
    GpuRect rect;
  } rows[] = {
      {"a plain rectangle", {10, 20, 0, 300}},
      {"an inverted one lets nothing through but is kept", {300, 200, 10, 20}},
      {"the saturated ends of a float conversion", {tol::s32(0x80000000), 0, 0x7FFFFFFF, 0x7FFFFFFF}},
  };
  for (const auto& row : rows) {
    recorder().ClearCalls();
    GpuSetScissorRect(device, &row.rect);
    ASSERT_TRUE(recorder().scissor_rect()) << row.what;
    EXPECT_EQ(recorder().scissor_rect()->left.value(), row.rect.left.value()) << row.what;
    EXPECT_EQ(recorder().scissor_rect()->bottom.value(), row.rect.bottom.value()) << row.what;
    // Coordinates are signed but recorded as 32-bit patterns. Without the cast to u32, the left
    // edge 0x80000000 would be sign-extended to 0xFFFFFFFF80000000 in the 64-bit argument and no
    // longer match.
    EXPECT_EQ(recorder().calls().at(0).args,
              (std::vector<u64>{device, static_cast<u32>(row.rect.left.value()), static_cast<u32>(row.rect.top.value()),
                                static_cast<u32>(row.rect.right.value()), static_cast<u32>(row.rect.bottom.value())}))
        << row.what;
  }
}

// The blend-control words of the mesh parts' blend modes, the default
// blend and the cube maps' additive blend.
TEST_F(GpuRuntimeTest, BlendControlWordsDecodeIntoTheirFactorsAndOperations) {
  // The low half of a word is colour and the high half alpha, each with the source in bits 0 to 4,
  // the operation from bit 5 and the destination from bit 8. So 0x07060701 is colour source 1,
  // destination 7, and alpha source 6, destination 7; 0x0021 is source 1 with operation 1.
  const struct {
    const char* what;
    u32 word;
    GpuBlendControl fields;
  } rows[] = {
      {"opaque", 0x00010001, {1, 0, 0, 1, 0, 0}},
      {"alpha-blended", 0x07060706, {6, 0, 7, 6, 0, 7}},
      {"multiplicative", 0x00080008, {8, 0, 0, 8, 0, 0}},
      {"additive", 0x01060106, {6, 0, 1, 6, 0, 1}},
      {"premultiplied: colour one, alpha source alpha", 0x07060701, {1, 0, 7, 6, 0, 7}},
      {"one plus one", 0x01010101, {1, 0, 1, 1, 0, 1}},
      {"a subtracting operation", 0x00210021, {1, 1, 0, 1, 1, 0}},
  };
  // Decoding and encoding are both checked against the same row. Checking only the round trip
  // would let two matching mistakes in the bit positions cancel out.
  for (const auto& row : rows) {
    EXPECT_EQ(GpuBlendControl::FromWord(row.word), row.fields) << row.what;
    EXPECT_EQ(row.fields.Word(), row.word) << row.what;
  }
}

TEST_F(GpuRuntimeTest, TheDeviceModeFlagDecidesWhetherTheBlendControlsAct) {
  const u32 device = CreateDevice();
  EXPECT_EQ(recorder().effective_blend_control(0), gpu_blend::kOpaqueWord) << "a fresh device draws opaque";
  // The stored word and the effective word are two different things: the setter changes the stored
  // one at once, but a draw sees the opaque word until the flag is set.
  GpuSetBlendControl(device, 0, 0x07060706);
  GpuSetBlendControl(device, 3, 0x01010101);
  EXPECT_EQ(recorder().blend_control(0), 0x07060706u);
  EXPECT_EQ(recorder().effective_blend_control(0), gpu_blend::kOpaqueWord) << "blending not yet switched on";

  const struct {
    u32 flag;
    u32 target0;
    u32 target3;
  } rows[] = {
      {1, 0x07060706, 0x01010101},                          // on: the controls act
      {0, gpu_blend::kOpaqueWord, gpu_blend::kOpaqueWord},  // off: source one, destination zero everywhere
      {1, 0x07060706, 0x01010101},                          // and back on: the controls were kept
  };
  // The rows are steps in a sequence and not independent cases: the third only shows that the
  // words survived because the second switched blending off.
  for (const auto& row : rows) {
    GpuSetDeviceModeFlag(device, row.flag);
    EXPECT_EQ(recorder().effective_blend_control(0), row.target0) << "flag " << row.flag;
    EXPECT_EQ(recorder().effective_blend_control(3), row.target3) << "flag " << row.flag;
    EXPECT_EQ(recorder().blend_control(0), 0x07060706u) << "the flag changes no control word";
  }
  orv::testing::ScopedLogCapture log;
  GpuSetBlendControl(device, 4, 0x07060706);
  EXPECT_TRUE(log.Contains("does not exist")) << "there are four render targets";
}

TEST_F(GpuRuntimeTest, TheBlendFieldSettersEditRenderTargetZerosWord) {
  const u32 device = CreateDevice();
  // Target 1 gets a word of its own as a witness; it must be unchanged after the field setters
  // have run on target 0.
  GpuSetBlendControl(device, 1, 0x00010001);
  // The draw queue's blend modes: operation, source, destination.
  const struct {
    u32 op;
    u32 source;
    u32 dest;
    u32 word;
  } modes[] = {
      {gpu_blend::kAdd, gpu_blend::kSourceAlpha, gpu_blend::kInverseSourceAlpha, 0x07060706},
      {gpu_blend::kAdd, gpu_blend::kSourceAlpha, gpu_blend::kOne, 0x01060106},
      {gpu_blend::kSubtract, gpu_blend::kSourceAlpha, gpu_blend::kOne, 0x01260126},
  };
  // Every mode sets all three fields, so nothing remains from the mode before. For the last one,
  // source 6, operation 1 at bit 5 (0x20) and destination 1 at bit 8 (0x100) give 0x0126, and the
  // alpha half repeats it: 0x01260126.
  for (const auto& m : modes) {
    GpuSetBlendOp(device, m.op);
    GpuSetSrcBlend(device, m.source);
    GpuSetDestBlend(device, m.dest);
    EXPECT_EQ(recorder().blend_control(0), m.word) << "without a separate alpha blend alpha follows colour";
  }
  EXPECT_EQ(recorder().blend_control(1), 0x00010001u) << "only render target 0";

  // From here the word starts as 0x01260126. With separate alpha on, the new colour source must
  // leave the alpha source at source alpha, and the alpha destination must leave the colour
  // destination at one.
  GpuSetSeparateAlphaBlendEnable(device, 1);
  GpuSetSrcBlend(device, gpu_blend::kOne);
  GpuSetDestBlendAlpha(device, gpu_blend::kInverseDestAlpha);
  const GpuBlendControl c = GpuBlendControl::FromWord(recorder().blend_control(0));
  EXPECT_EQ(c.colorSource, gpu_blend::kOne);
  EXPECT_EQ(c.alphaSource, gpu_blend::kSourceAlpha) << "a separate alpha blend keeps its own source";
  EXPECT_EQ(c.alphaDest, gpu_blend::kInverseDestAlpha);
  EXPECT_EQ(c.colorDest, gpu_blend::kOne) << "an alpha setter leaves colour alone";
}

TEST_F(GpuRuntimeTest, SamplerAddressingWritesTheClampFieldsOfTheShadowAndMarksTheSlot) {
  const u32 device = CreateDevice();
  GpuDevice& d = Record(device);
  // The three fields are three bits wide, at bits 10, 13 and 16. Mode 2 in each is 0x800 + 0x4000
  // + 0x20000 = 0x24800, which joins the 2 already in the first row's word. In the second row only
  // the field bits, 0x7FC00, may change.
  const struct {
    u32 sampler;
    u32 u, v, w;
    u32 before;
    u32 after;
  } rows[] = {
      {0, 2, 2, 2, 0x00000002, 0x00024802},   // clamp in every direction
      {12, 2, 2, 2, 0xFFFFFFFF, 0xFFFA4BFF},  // the other bits stay
      {15, 1, 0, 2, 0x00000000, 0x00020400},  // each field its own mode
      {31, 0, 0, 0, 0x0007FC00, 0x00000000},
  };
  for (const auto& row : rows) {
    d.fetchConstants[row.sampler].words[0] = row.before;
    // The dirty word is cleared for each row, so the comparison shows exactly one bit: sampler 12
    // gives 0x80000000 >> 12 = 0x80000.
    d.fetchConstantDirty = 0;
    GpuSetSamplerAddress(device, row.sampler, row.u, row.v, row.w);
    EXPECT_EQ(d.fetchConstants[row.sampler].words[0].value(), row.after) << "sampler " << row.sampler;
    EXPECT_EQ(d.fetchConstantDirty.value(), 0x80000000ull >> row.sampler) << "sampler " << row.sampler;
  }
  // A texture bind marks what its caller asks: sampler 14's bit of the
  // material draw, any bit for sampler 0 of the overlay.
  d.fetchConstantDirty = 0;
  // The masks are the caller's own: 0x20000 is 0x80000000 >> 14, sampler 14's bit. The second bind
  // must add its bit to the first one's, or the first slot would not be sent with the next draw.
  GpuSetTexture(device, 14, 0, 0x20000);
  GpuSetTexture(device, 0, 0, 0x80000000);
  EXPECT_EQ(d.fetchConstantDirty.value(), 0x80020000ull) << "ORed, not replaced";
  GpuSetSamplerLodBias(device, 14, std::bit_cast<u32>(-1.5f));
  EXPECT_EQ(recorder().sampler_state(14, GpuSamplerState::kLodBias), std::bit_cast<u32>(-1.5f));
}

TEST_F(GpuRuntimeTest, ShaderConstantsGoToTheirOwnShadowAndPendingWord) {
  const u32 device = CreateDevice();
  using Upload = void (*)(u32, u32, u32, u32, u64);
  // Both uploads run through the same checks with different offsets. Each shadow has 256 registers
  // of 16 bytes, 0x1000 in all, so the pixel shadow at 0x1780 begins right where the vertex shadow
  // from 0x780 ends.
  const struct {
    const char* what;
    Upload upload;
    u32 shadow;   // offset of the shadow in the record
    u32 pending;  // offset of its pending word
    u32 other_pending;
  } rows[] = {
      {"vertex constants", GpuSetShaderConstantsF, 0x780, 0x00, 0x08},
      {"pixel constants", GpuSetShaderFloatConstants, 0x1780, 0x08, 0x00},
  };
  for (const auto& row : rows) {
    tol::memory::Fill(device, 0, sizeof(GpuDevice));
    // One bit is already pending before the upload. Group 1's bit is 0x4000000000000000, counted
    // from the top, and the result must contain both, because a plain store would lose an earlier
    // upload's mark.
    Store<u64>(device + row.pending, 0x0000000000000010ull);
    const u32 data = FloatsAt({1, 2, 3, 4, 5, 6, 7, 8}, 3);  // any alignment
    row.upload(device, 5, data, 2, GpuConstantGroupDirtyBit(1));
    EXPECT_EQ(Load<float>(device + row.shadow + 16 * 5), 1.0f) << row.what;
    EXPECT_EQ(Load<float>(device + row.shadow + 16 * 6 + 12), 8.0f) << row.what;
    EXPECT_EQ(Load<u32>(device + row.shadow + 16 * 7), 0u) << row.what << ": no more than two registers";
    EXPECT_EQ(Load<u64>(device + row.pending), 0x4000000000000010ull) << row.what << ": the bits ORed in";
    EXPECT_EQ(Load<u64>(device + row.other_pending), 0u) << row.what << ": the other shadow's word untouched";
  }
  // A 73-bone palette of vertex registers does not reach the pixel shadow.
  tol::memory::Fill(device, 0, sizeof(GpuDevice));
  // At three registers a bone, 73 bones take 219 registers. From register 35 on, they end at 35 +
  // 219 - 1 = 253, so the last float lies at 0x780 + 16 * 253 + 12, just short of the pixel
  // shadow.
  std::vector<float> palette(4 * 219, 9.0f);
  const u32 bones = image_.Reserve(static_cast<u32>(palette.size() * 4));
  for (size_t i = 0; i < palette.size(); ++i) {
    Store<float>(bones + static_cast<u32>(4 * i), palette[i]);
  }
  GpuSetShaderConstantsF(device, 35, bones, 219, 0);
  EXPECT_EQ(Load<float>(device + 0x780 + 16 * 253 + 12), 9.0f);
  EXPECT_EQ(Load<u32>(device + 0x1780), 0u);
  EXPECT_EQ(Load<u32>(device + 0x1780 + 16 * 255), 0u);
}

TEST_F(GpuRuntimeTest, ConstantsPastTheLastRegisterAreCutOffWithALogLine) {
  const u32 device = CreateDevice();
  const u32 data = FloatsAt({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  // In the last row first + count wraps to 1 in 32 bits, so a limit check on that sum would let it
  // through. Register 0 is checked at the end of each row for that reason.
  const struct {
    u32 first;
    u32 count;
    u32 kept;
  } rows[] = {
      {254, 3, 2},  // registers 254 and 255 only
      {255, 3, 1},
      {256, 1, 0},
      {0xFFFFFFFF, 2, 0},  // no wrap to register 0
  };
  for (const auto& row : rows) {
    tol::memory::Fill(device + 0x1780, 0, 0x1000);
    // The marker sits at 0x1780 + 0x1000, directly behind register 255. It is written again for
    // every row, so a write past the end is pinned to the row that made it.
    Store<u32>(device + 0x2780, 0xA5A5A5A5);  // the first word past the pixel shadow
    orv::testing::ScopedLogCapture log;
    GpuSetShaderFloatConstants(device, row.first, data, row.count, 0);
    EXPECT_TRUE(log.Contains("fit below register 256")) << "first " << row.first;
    EXPECT_EQ(Load<u32>(device + 0x2780), 0xA5A5A5A5u) << "first " << row.first << ": nothing written past 255";
    if (row.kept != 0) {
      EXPECT_EQ(Load<float>(device + 0x1780 + 16 * row.first), 1.0f);
      // Each register of the data holds its own number, 1, 2 or 3, so register 255 shows how many
      // were copied: starting at 254 it receives the second, 2.0, and starting at 255 the first,
      // 1.0.
      EXPECT_EQ(Load<float>(device + 0x1780 + 16 * 255), static_cast<float>(row.kept)) << "first " << row.first;
    }
    EXPECT_EQ(Load<u32>(device + 0x1780), 0u) << "first " << row.first;
  }
}

TEST_F(GpuRuntimeTest, TheDeviceFlagIsBitZeroOfItsWordAndMarksItsStateBit) {
  const u32 device = CreateDevice();
  GpuDevice& d = Record(device);
  // The flag word starts with a pattern in its other bits and the state word with bit 0 set, so
  // both must come through unharmed. The flag's own mark is bit 35, which makes the state word
  // 0x800000001.
  d.flagWord = 0xF0F0F0F0;
  d.stateDirty = 0x1;
  const struct {
    u32 value;
    // Only the low bit of the value counts: 0xFFFFFFFE clears the flag although it is not zero,
    // and 3 sets it without touching bit 1.
    u32 word;
  } rows[] = {{1, 0xF0F0F0F1}, {0xFFFFFFFE, 0xF0F0F0F0}, {3, 0xF0F0F0F1}, {0, 0xF0F0F0F0}};
  for (const auto& row : rows) {
    EXPECT_EQ(GpuSetDeviceFlagBit0(device, row.value), 0x800000001ull) << "the new state word";
    EXPECT_EQ(Load<u32>(device + 0x29C0), row.word) << "value " << row.value;
    EXPECT_EQ(Load<u64>(device + 0x20), 0x800000001ull);
  }
}

TEST_F(GpuRuntimeTest, CommandBlocksAreRecordedAsTheyCome) {
  const u32 device = CreateDevice();
  recorder().ClearCalls();
  // The block's address is simply a number to these calls, and no memory is set up behind it here.
  // It has to appear unchanged in the recorded arguments, together with the two reserved ones.
  GpuWriteCommandBlock(device, 0, 0x40001230, 0);
  GpuSetRegisterArrayEntry(device, 0, 0x40001230, 0);
  EXPECT_EQ(recorder().names(), (std::vector<std::string>{"GpuWriteCommandBlock", "GpuSetRegisterArrayEntry"}));
  EXPECT_EQ(recorder().calls()[1].args, (std::vector<u64>{device, 0, 0x40001230, 0}));
}

}  // namespace
