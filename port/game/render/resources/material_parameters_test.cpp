/*
 * Checks parameter lookup, global scaling, mask building and texture-stage binding against records
 * built in guest memory. The parameter tests write chunks, definitions and instances through an
 * image builder and compare the floats read back. The texture tests extend the same fixture with a
 * device and a texture, then look at both the recorded GPU calls and the fetch constant left in
 * the device record. Most tests run a table of cases, with SCOPED_TRACE or a message naming the
 * row that failed.
 */
#include "port/game/render/resources/material_parameters.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <initializer_list>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_state.h"

#include "port/game/render/instance/render_instance.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class MaterialParametersTest : public orv::testing::GuestTest {
 protected:
  // A render resource with `count` parameters, as an instance's definition.
  u32 Resource(u32 count) {
    const u32 resource = image_.Reserve(sizeof(RenderResource), 16);
    Translate<RenderResource>(resource)->parameterCount = count;
    return resource;
  }
  // An instance with the values and a resource of as many parameters.
  u32 Instance(std::initializer_list<f32> values) {
    const u32 instance = image_.Reserve(sizeof(RenderInstance), 16);
    *Translate<RenderInstance>(instance) = RenderInstance{};
    RenderInstance::At(instance).parameterValues = image_.Floats(values);
    // The count follows the list, so an index is in range exactly when a value was supplied for
    // it.
    RenderInstance::At(instance).definition = Resource(static_cast<u32>(values.size()));
    return instance;
  }

  orv::testing::ImageBuilder image_;
};

TEST_F(MaterialParametersTest, SlotsChunksAndTheInstancesOverrides) {
  // Two chunks: chunk 0 overrides slot 31 (instance value 2), chunk 1 slot 0
  // (instance value 0); every other slot holds 0.25 times its index.
  const u32 chunks = image_.Reserve(2 * kMaterialParamChunkSize, 4);
  for (u32 i = 0; i < 64; ++i) {
    Store<f32>(chunks + kMaterialParamChunkSize * (i / 32) + 4 + 4 * (i % 32), 0.25f * static_cast<f32>(i));
  }
  // Bit 31 marks slot 31, whose word at 4 + 4 * 31 = 128 is the last of the 132-byte chunk.
  Store<u32>(chunks, 0x80000000);
  // Stored as an integer, since an overridden slot holds an index: 2 selects 30.0 from the
  // instance's three values.
  Store<u32>(chunks + 4 + 4 * 31, 2);
  Store<u32>(chunks + kMaterialParamChunkSize, 1);
  Store<u32>(chunks + kMaterialParamChunkSize + 4, 0);
  // GetFloat loads the array's address from the word at params, so it needs this extra level and
  // not the chunks themselves.
  const u32 params = image_.Words({chunks});
  const u32 instance = image_.Reserve(sizeof(RenderInstance), 16);
  *Translate<RenderInstance>(instance) = RenderInstance{};
  RenderInstance::At(instance).parameterValues = image_.Floats({10.0f, 20.0f, 30.0f});
  RenderInstance::At(instance).definition = Resource(3);
  // Zeroed and left so: with parameterValues 0, lookups through this instance take the fallback.
  const u32 bare = image_.Reserve(sizeof(RenderInstance), 16);
  *Translate<RenderInstance>(bare) = RenderInstance{};

  struct Case {
    const char* name;
    s32 index;
    u32 instance;
    f32 value;
  };
  // Stored slots expect a quarter of the index, as 33 gives 8.25. The fallback rows expect the
  // index's own bits as a float, so an override of 2 without an instance is a tiny denormal and
  // not 2.0.
  const Case cases[] = {
      {"a stored slot", 5, instance, 1.25f},
      {"slot 31 under the top mask bit", 31, instance, 30.0f},
      {"index 32 is slot 0 of chunk 1", 32, instance, 10.0f},
      {"a stored slot of chunk 1", 33, instance, 8.25f},
      {"an override without an instance reads the stored word", 31, 0, std::bit_cast<f32>(2u)},
      {"an override on an instance without values", 32, bare, std::bit_cast<f32>(0u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaterialParams::GetFloat(params, c.index, c.instance), c.value);
  }
}

TEST_F(MaterialParametersTest, AnOverrideIndexPastTheInstancesValuesReadsTheStoredWord) {
  const u32 chunks = image_.Reserve(kMaterialParamChunkSize, 4);
  // Both slots are overridden: slot 0 holds index 1, the last valid one, and slot 1 holds index 2,
  // which equals the count and so is refused.
  Store<u32>(chunks, 0x3);
  Store<u32>(chunks + 4, 1);
  Store<u32>(chunks + 8, 2);
  const u32 params = image_.Words({chunks});
  const u32 instance = Instance({10.0f, 20.0f});
  EXPECT_EQ(MaterialParams::GetFloat(params, 0, instance), 20.0f);
  EXPECT_EQ(MaterialParams::GetFloat(params, 1, instance), std::bit_cast<f32>(2u)) << "index 2 of two values";
}

// The scalar alone and the whole vector, whose w is the scalar.
TEST_F(MaterialParametersTest, ScalarsAndVectorsWithOverridesAndTheGlobalScale) {
  const u32 instance = Instance({3.0f, 5.0f, 7.0f, 9.0f});
  const u32 bare = image_.Reserve(sizeof(RenderInstance), 16);
  *Translate<RenderInstance>(bare) = RenderInstance{};
  struct Case {
    const char* name;
    u32 fill;
    u32 mask;
    u32 instance;
    bool scaled;
    f32 w;
    std::array<f32, 3> xyz;
  };
  // Stored (1.5, 2.5, 3.5, 0.5); overridden lanes hold slots x 2, y 1, z 0
  // and w 3 (values 7, 5, 3 and 9).
  const f32 slot3 = std::bit_cast<f32>(3u);
  const std::array<f32, 3> stored = {1.5f, 2.5f, 3.5f};
  // In x, y, z order, the floats read when the slot indices 2, 1 and 0 are taken as bits; index 0
  // has the bits of 0.0.
  const std::array<f32, 3> slots = {std::bit_cast<f32>(2u), std::bit_cast<f32>(1u), 0.0f};
  // Scaling multiplies w by 4: the stored 0.5 becomes 2.0 and the overridden 9.0 becomes 36.0,
  // while x, y and z stay as they were. Mask 0xF0 has none of the four lane bits, so it reads like
  // mask 0. In the fill row 1.0 is the fill value, and the x, y and z override bits have no
  // effect.
  const Case cases[] = {
      {"stored, unscaled", 0, 0, instance, false, 0.5f, stored},
      {"stored, scaled w only", 0, 0, instance, true, 2.0f, stored},
      {"every lane overridden", 0, 0xF, instance, false, 9.0f, {7.0f, 5.0f, 3.0f}},
      {"an overridden w is scaled too", 0, 0x1, instance, true, 36.0f, stored},
      {"other mask bits are ignored", 0, 0xF0, instance, false, 0.5f, stored},
      {"the fill mode leaves w to its override", 1, 0xF, instance, false, 9.0f, {1.0f, 1.0f, 1.0f}},
      {"overrides without values read the slots", 0, 0xF, bare, false, slot3, slots},
      {"overrides without an instance", 0, 0xF, 0, false, slot3, slots},
  };
  const u32 out = image_.Reserve(16, 16);
  // Kept at 4 for the whole table, so the unscaled rows show that the switch alone turns scaling
  // off.
  MaterialParamScale() = 4.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 def = image_.Reserve(sizeof(MaterialParamDef), 4);
    MaterialParamDef& d = *Translate<MaterialParamDef>(def);
    d.fillMode = c.fill;
    d.overrideMask = c.mask;
    // An overridden lane gets a small integer index, any other lane the bits of its float; the
    // record itself does not tell the two apart without the mask.
    d.w = (c.mask & 1) != 0 ? 3u : std::bit_cast<u32>(0.5f);
    d.x = (c.mask & 2) != 0 ? 2u : std::bit_cast<u32>(1.5f);
    d.y = (c.mask & 4) != 0 ? 1u : std::bit_cast<u32>(2.5f);
    d.z = (c.mask & 8) != 0 ? 0u : std::bit_cast<u32>(3.5f);
    MaterialParamScaleEnable() = c.scaled ? 1 : 0;
    EXPECT_EQ(MaterialParams::GetScaledFloat(def, c.instance), c.w);
    EXPECT_EQ(MaterialParams::GetVector4(out, def, c.instance), out);
    // The four lanes are compared with the same c.w that the scalar call had to return, which ties
    // the vector's w to GetScaledFloat.
    const std::array<f32, 4> got = {Load<f32>(out), Load<f32>(out + 4), Load<f32>(out + 8), Load<f32>(out + 12)};
    EXPECT_EQ(got, (std::array<f32, 4>{c.xyz[0], c.xyz[1], c.xyz[2], c.w}));
  }
  MaterialParamScaleEnable() = 0;
}

TEST_F(MaterialParametersTest, MasksCountFromBit31) {
  struct Case {
    u32 first;
    u32 last;
    u64 range;
  };
  // Beyond plain ranges, 5 to 3 runs on to bit 31, a first of 32 leaves nothing, and 0 to 200
  // fills the low 32 bits without spilling into the high half.
  const Case cases[] = {
      {0, 0, 0x80000000u}, {0, 31, 0xFFFFFFFFu}, {4, 7, 0x0F000000u},   {31, 31, 1u},
      {5, 3, 0x07FFFFFFu}, {32, 40, 0},          {0, 200, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeBitRangeMask(c.first, c.last), c.range) << c.first << " to " << c.last;
  }
  EXPECT_EQ(MakeBitMask(0), 0x80000000u);
  EXPECT_EQ(MakeBitMask(31), 1u);
  EXPECT_EQ(MakeBitMask(32), 0u);
  EXPECT_EQ(MakeBitMask(0xFFFFFFE0u), 0u) << "no wrap of bit + 32";
  const u32 table = image_.Reserve(24, 8);
  // Bit 32 is set beforehand to show that the OR keeps what was there; the zero words on both
  // sides show that index 1 touches bytes 8 to 15 alone.
  Store<u64>(table + 8, 0x100000000ull);
  OrMask64(table, 1, 0x5);
  EXPECT_EQ(Load<u64>(table), 0u);
  EXPECT_EQ(Load<u64>(table + 8), 0x100000005ull);
  EXPECT_EQ(Load<u64>(table + 16), 0u);
}

class MaterialTextureTest : public MaterialParametersTest {
 protected:
  void SetUp() override {
    MaterialParametersTest::SetUp();
    const u32 params = image_.Reserve(sizeof(GpuPresentParameters));
    Translate<GpuPresentParameters>(params)->backBufferWidth = 1280;
    Translate<GpuPresentParameters>(params)->backBufferHeight = 720;
    const u32 out = image_.Reserve(4);
    // A fatal failure here keeps the test body from running, so no test goes on with a device
    // address of 0.
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, Translate<GpuPresentParameters>(params), Translate<be<u32>>(out)), kGpuOk);
    device_ = Load<u32>(out);
    // BindMaterialTexture takes no device argument and asks DrawDevice() for it, so this must be
    // set before the first bind.
    DrawDevice() = device_;
    // A 60-byte texture record: its header one word in, every address bit
    // of its fetch constant set so that each field shows.
    texture_ = image_.Reserve(60, 16);
    GpuInitTextureHeader(64, 64, 1, 0, 0x28280106, 0, 0, 0, 0, texture_ + 4, 0, 0);
    GpuTextureHeader& header = *Translate<GpuTextureHeader>(texture_ + 4);
    // The mask covers bits 10 to 18, three 3-bit address fields. Starting from all ones, a field
    // that the bind rewrites differs from one it leaves alone.
    header.fetch.words[0] = header.fetch.words[0] | 0x0007FC00u;
  }

  u32 Stage(u32 flags, u32 texture, f32 bias) {
    const u32 stage = image_.Reserve(sizeof(MaterialTextureStage), 4);
    MaterialTextureStage& s = *Translate<MaterialTextureStage>(stage);
    s.flags = flags;
    s.texture = texture;
    s.lodBias = bias;
    return stage;
  }

  GpuDevice& Device() { return *Translate<GpuDevice>(device_); }

  u32 device_ = 0;
  u32 texture_ = 0;
};

TEST_F(MaterialTextureTest, FiltersBiasTextureAndAddressing) {
  struct Case {
    const char* name;
    u32 flags;
    u32 sampler;
    bool anisotropic;
    bool bias;
    u32 fields;  // bits 10 to 15 of word 0 afterwards
  };
  // In fields the low three bits are U and the next three V, with 0 for wrap and 2 for
  // clamp-to-edge: 0b010000 is U wrapping and V clamped. The flag rows include codes 2 and 3,
  // which clamp like code 0.
  const Case cases[] = {
      {"filter 0, both clamped", 0, 0, false, false, 0b010010},
      {"U wraps, V clamps", 0x40000000u | 0x20000000u, 3, false, false, 0b010000},
      {"V wraps, U clamps (code 3)", 0xC0000000u | 0x10000000u, 7, false, false, 0b000010},
      {"both wrap, anisotropic, biased", 0x50000000u | 0x02000000u | 0x4000u, 31, true, true, 0},
      {"filter code 3", 0x06000000u, 12, true, false, 0b010010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuRecorder::Get().ClearCalls();
    // Cleared for each row, because the final check expects this sampler's bit and no bit of an
    // earlier row.
    Device().fetchConstantDirty = 0;
    // The stage carries a bias of -1.5 in all rows, so those without flag 0x4000 show that the
    // field is then ignored.
    BindMaterialTexture(Stage(c.flags, texture_, -1.5f), c.sampler);
    const auto names = GpuRecorder::Get().names();
    std::vector<std::string> expected = {"GpuSetSamplerMagFilter", "GpuSetSamplerMinFilter"};
    if (c.anisotropic) expected.push_back("GpuSetSamplerMaxAnisotropy");
    if (c.bias) expected.push_back("GpuSetSamplerLodBias");
    expected.push_back("GpuSetTexture");
    // Whole lists are compared, so an extra call or a changed order fails too. The address fields
    // are not among these names; they are checked through the fetch constant below.
    EXPECT_EQ(names, expected);
    const auto min = GpuRecorder::Get().CallsNamed("GpuSetSamplerMinFilter");
    ASSERT_EQ(min.size(), 1u);
    EXPECT_EQ(min[0].args, (std::vector<u64>{device_, c.sampler, c.anisotropic ? 4u : 1u}));
    if (c.anisotropic) {
      EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetSamplerMaxAnisotropy")[0].args[2], 4u);
    }
    if (c.bias) {
      EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetSamplerLodBias")[0].args[2], std::bit_cast<u32>(-1.5f));
    }
    const auto bind = GpuRecorder::Get().CallsNamed("GpuSetTexture");
    ASSERT_EQ(bind.size(), 1u);
    // The expected mask is worked out apart from MakeBitMask: sampler 3 gives 1 << 28, or
    // 0x10000000. The address is the header's, one word past the record that the stage names.
    EXPECT_EQ(bind[0].args, (std::vector<u64>{device_, c.sampler, texture_ + 4, u64{1} << (31 - c.sampler)}));
    const u32 word = Device().fetchConstants[c.sampler].words[0];
    EXPECT_EQ((word >> 10) & 0x3F, c.fields);
    EXPECT_EQ((word >> 16) & 7, 7u) << "the depth field stays";
    EXPECT_EQ(Device().fetchConstantDirty, u64{1} << (31 - c.sampler));
  }
}

TEST_F(MaterialTextureTest, NoTextureUnbindsAndSampler32IsRefused) {
  BindMaterialTexture(Stage(0, 0, 0.0f), 2);
  const auto bind = GpuRecorder::Get().CallsNamed("GpuSetTexture");
  ASSERT_EQ(bind.size(), 1u);
  // Zero and not 4: the header offset must not be added to a missing texture.
  EXPECT_EQ(bind[0].args[2], 0u);
  // The clamp code 2 in both fields gives 0b010010 << 10, which is 0x4800; addressing is written
  // even when no texture is bound.
  EXPECT_EQ(Device().fetchConstants[2].words[0], 0x4800u) << "an empty fetch constant, clamped";

  GpuRecorder::Get().ClearCalls();
  // The bind of sampler 2 above has already marked the device, so the mask starts again from 0.
  Device().fetchConstantDirty = 0;
  orv::testing::ScopedLogCapture capture;
  BindMaterialTexture(Stage(0, texture_, 0.0f), 32);
  // No recorded call at all means the index was refused before the first filter was set, not
  // merely before the texture.
  EXPECT_TRUE(GpuRecorder::Get().names().empty());
  EXPECT_EQ(Device().fetchConstantDirty, 0u);
}

}  // namespace
