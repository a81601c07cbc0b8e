/*
 * Runs lists of binding codes through the material constant upload and checks which pixel
 * registers of the device change, and which groups of four registers are marked dirty. The fixture
 * gives each source its own number range, so an expected register value also tells where it was
 * read from. A test clears the registers to a sentinel, runs a list, then compares the whole
 * register file and the dirty mask. Later tests move the tables, code lists and stage lists around
 * guest memory and compare raw words with a run at an ordinary address. The sources are globals,
 * set before each test and reset after it.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <vector>

#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/materials/material_constants.h"
#include "port/game/render/materials/material_test_support.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "testing/guest_test.h"

namespace {

using material_test::Device;
using Reg = std::array<f32, 4>;
using Regs = std::map<u32, Reg>;
// No source in the fixture holds this value, so a register that still reads -7 was not written. A
// new source or expected value must stay clear of it.
constexpr f32 kUntouched = -7.0f;
// Group g stands for registers 4g to 4g + 3: c56 to c58 fall in group 14 and c184 in group 46.
// Group 0 is at the top of the 64-bit mask, so ~0 >> 51 is groups 51 to 63.
constexpr u64 Group(u32 g) { return GpuConstantGroupDirtyBit(g); }
// Guest address of four floats. SetUp stores 20 to 23 there, and code 1 is expected to bring them
// to c1.
constexpr u32 kShadingVector = 0x8267D0AC;

// Light i of every array holds (base + i, ...), telling arrays and copies
// apart: vectors1 world 100, object 200; vectors2 world 300, object 400;
// values1 500; values2 600.
void FillLights(EffectParameterBlock& e, u32 e1, u32 e2, u32 e3, u32 e4, u32 e5) {
  // Starting from a fresh block drops the lights and ends of an earlier call, since tests refill
  // the same global block several times.
  e = EffectParameterBlock{};
  for (u32 i = 0; i < 8; ++i) {
    for (u32 c = 0; c < 4; ++c) {
      // The whole part names the light and the tenths name the component: component 2 of light 3
      // in the object space copy of lightVectors1 is 203.2.
      const f32 v = static_cast<f32>(i) + 0.1f * static_cast<f32>(c);
      e.lightVectors1[0][i][c] = 100 + v;
      e.lightVectors1[1][i][c] = 200 + v;
      e.lightVectors2[0][i][c] = 300 + v;
      e.lightVectors2[1][i][c] = 400 + v;
      e.lightValues1[i][c] = 500 + v;
      e.lightValues2[i][c] = 600 + v;
    }
  }
  for (u32 c = 0; c < 4; ++c) {
    e.leadLightVector[0][c] = 700.0f + static_cast<f32>(c);
    e.leadLightVector[1][c] = 800.0f + static_cast<f32>(c);
    e.leadLightValue[c] = 900.0f + static_cast<f32>(c);
  }
  // With this at zero, code 19 writes no register, as the light array test checks at its end.
  e.lightsEnabled = 1;
  // These are running ends, not counts: a class starts where the one before it ends. Ends 3, 5, 6,
  // 7, 8 give class 1 lights 0 to 2, class 2 lights 3 and 4, and the other three classes one light
  // each.
  const u32 ends[5] = {e1, e2, e3, e4, e5};
  for (u32 i = 0; i < 5; ++i) {
    e.lightClassEnd[i] = ends[i];
  }
}
// The register comparison is exact, so these sums must round to the same floats as the differently
// grouped ones in FillLights. Check that again when changing a base or the step of 0.1.
Reg Light(u32 base, u32 i) {
  const f32 v = static_cast<f32>(i);
  return {base + v, base + v + 0.1f, base + v + 0.2f, base + v + 0.3f};
}

// A device, the transform cache (inverse view 8: row 2 (8, 0, 0, 3), row 3
// (1, 2, 3, 1)), a drawing camera with near 0.5 and far 900, and a part
// whose float table holds 10 + i at index i, with three texture stages.
class PixelConstantsTest : public orv::testing::GuestTest {
 protected:
  // Every pixel register's words as stored, then the dirty groups.
  static std::vector<u32> RegisterWords() {
    std::vector<u32> all;
    for (u32 r = 0; r < kGpuFloatConstantCount; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        u32 raw;
        // Copying the stored bytes instead of converting to f32 lets two runs be compared bit for
        // bit, where a float comparison would treat -0 and +0 as equal and a NaN as unequal to
        // itself.
        std::memcpy(&raw, &Device().pixelConstants[r][c], sizeof(raw));
        all.push_back(raw);
      }
    }
    // The 64-bit mask goes in as its low and then its high word, so comparing two results covers
    // the marked groups as well as the registers.
    all.push_back(static_cast<u32>(Device().pixelConstantDirty.value()));
    all.push_back(static_cast<u32>(Device().pixelConstantDirty.value() >> 32));
    return all;
  }

  void SetUp() override {
    // The base fixture goes first, because the steps below reserve and write guest memory.
    GuestTest::SetUp();
    material_test::MakeDevice(image_);
    material_test::FillTransformCache();
    TransformCache& cache = GlobalTransformCache();
    for (u32 i = 0; i < 16; ++i) {
      cache.inverseView.m[i] = 0.0f;
    }
    // Row 2 becomes (8, 0, 0, 3). Code 4 is expected to give it negated and divided by its length
    // of 8: -8 / 8 = -1 and -3 / 8 = -0.375 in c8.
    cache.inverseView.m[8] = 8.0f;
    cache.inverseView.m[11] = 3.0f;
    // Row 3 holds the eye position, which codes 5 (in world space) and 6 are expected to put in c9
    // and c10.
    const f32 eye[4] = {1, 2, 3, 1};
    for (u32 c = 0; c < 4; ++c) {
      cache.inverseView.m[12 + c] = eye[c];
    }
    camera_ = image_.Reserve(304, 16);
    *Translate<CameraBase>(camera_) = CameraBase{};
    Translate<CameraBase>(camera_)->nearPlane = 0.5f;
    Translate<CameraBase>(camera_)->farPlane = 900.0f;
    OverrideCamera() = camera_;
    part_ = image_.Reserve(kMeshPartSize, 16);
    // Table indices in the parameter entries are single bytes, so 256 floats cover each index such
    // an entry can give.
    table_ = image_.Reserve(4 * 256, 16);
    for (u32 i = 0; i < 256; ++i) {
      Store<f32>(table_ + 4 * i, 10.0f + static_cast<f32>(i));
    }
    Store<u32>(part_ + mesh_part::kFloatTable, table_);
    // Indices into the float table, not values: 5 reads 15 for code 9, and 6 and 7 read 16 and 17
    // for code 10. Code 8 differs in taking its 2.5 straight from the part.
    Store<u8>(part_ + pixel_constant::kPartIndexCode9, 5);
    Store<u8>(part_ + pixel_constant::kPartIndexCode10, 6);
    Store<u8>(part_ + pixel_constant::kPartIndexCode10 + 1, 7);
    Store<f32>(part_ + pixel_constant::kPartValueCode8, 2.5f);
    // Stage 0: its own value 1.0; stage 1: instance parameter 2; stage 2:
    // instance parameter 3, which is 1.0.
    const u32 stage0 = image_.Reserve(20, 4);
    // The flags decide how the value word is read. With 0 it is the float itself; with 1 it is an
    // index into the instance's parameter values, which is why the next two stages store an
    // integer there.
    Store<u32>(stage0 + pixel_constant::kStageSourceFlags, 0);
    Store<f32>(stage0 + pixel_constant::kStageValue, 1.0f);
    const u32 stage1 = image_.Reserve(20, 4);
    Store<u32>(stage1 + pixel_constant::kStageSourceFlags, 1);
    Store<u32>(stage1 + pixel_constant::kStageValue, 2);
    const u32 stage2 = image_.Reserve(20, 4);
    Store<u32>(stage2 + pixel_constant::kStageSourceFlags, 1);
    Store<u32>(stage2 + pixel_constant::kStageValue, 3);
    Store<u32>(part_ + kMeshPartStageCountOffset, 3);
    Store<u32>(part_ + kMeshPartStageListOffset, image_.Words({stage0, stage1, stage2}));
    instance_ = image_.Reserve(sizeof(RenderInstance), 16);
    *Translate<RenderInstance>(instance_) = RenderInstance{};
    // Index 2 gives stage 1 its 0.25 and index 3 gives stage 2 its 1.0. The second shows that
    // leaving out 1.0 applies to a stage's own value and not to one from the instance.
    RenderInstance::At(instance_).parameterValues = image_.Floats({0.0f, 0.0f, 0.25f, 1.0f});
    CurrentDrawObject() = instance_;
    values_ = image_.Reserve(4 * 80, 16);
    for (u32 i = 0; i < 80; ++i) {
      Store<f32>(values_ + 4 * i, 1000.0f + static_cast<f32>(i));
    }
    PixelConstantSources& k = PixelConstantValues();
    k = PixelConstantSources{};
    for (u32 c = 0; c < 4; ++c) {
      // c1 copies the view shading vector the pre-scene pass leaves at its
      // guest word.
      Store<f32>(kShadingVector + 4 * c, 20.0f + static_cast<f32>(c));
      k.fixedVectorA[c] = 30.0f + static_cast<f32>(c);
      k.fixedVectorB[c] = 40.0f + static_cast<f32>(c);
      SceneParameterVector().get()[c] = 50.0f + static_cast<f32>(c);
    }
    // Code 2 is expected to put 2, 2, 10 and 60 in c4; the last is the end less the start, 70 -
    // 10.
    k.sceneRangeFactor = 2.0f;
    k.sceneRangeStart = 10.0f;
    k.sceneRangeEnd = 70.0f;
    // Class sizes 3, 2, 1, 1 and 1, with the last end at the full eight lights.
    FillLights(EffectParameters(), 3, 5, 6, 7, 8);
  }
  void TearDown() override {
    // These slots are global and hold addresses reserved for this test alone, so they are emptied
    // before the base fixture is torn down; otherwise the next test would begin with them.
    CurrentDrawObject() = 0;
    OverrideCamera() = 0;
    CurrentRenderTargetSet() = 0;
    RenderSettingsValues().shadowBlock = 0;
    EffectParameters() = EffectParameterBlock{};
    GuestTest::TearDown();
  }
  // Call this before each Run whose registers are checked: ExpectRegisters relies on the sentinel,
  // and the mask must begin empty to show just the groups of that run.
  void Clear() {
    for (u32 r = 0; r < kGpuFloatConstantCount; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        Device().pixelConstants[r][c] = kUntouched;
      }
    }
    Device().pixelConstantDirty = 0;
  }
  // Places the codes in newly reserved guest memory and uploads them for the fixture's part. The
  // space argument picks world (1) or object (0) light vectors, and lead sets the leading light
  // apart for code 19.
  void Run(const std::vector<u32>& codes, u8 space = 0, u8 lead = 0) {
    const u32 words = image_.Reserve(4 * static_cast<u32>(codes.size() + 1), 4);
    for (u32 i = 0; i < codes.size(); ++i) {
      Store<u32>(words + 4 * i, codes[i]);
    }
    // The count passed leaves out the spare word reserved above, so a list without the terminator
    // 106 ends by its length.
    MaterialConstants::UploadVertexShaderConstants(part_, words, static_cast<u32>(codes.size()), values_, space, lead);
  }
  Reg Register(u32 r) {
    Reg v;
    for (u32 c = 0; c < 4; ++c) {
      v[c] = Device().pixelConstants[r][c];
    }
    return v;
  }
  // Exactly the registers in `expected` differ from kUntouched.
  void ExpectRegisters(const Regs& expected) {
    // Walks the full register file, not just the expected entries, so a stray write anywhere fails
    // with its register's number.
    for (u32 r = 0; r < kGpuFloatConstantCount; ++r) {
      const auto it = expected.find(r);
      const Reg want = it != expected.end() ? it->second : Reg{kUntouched, kUntouched, kUntouched, kUntouched};
      EXPECT_EQ(Register(r), want) << "c" << r;
    }
  }

  orv::testing::ImageBuilder image_;
  u32 camera_ = 0;
  u32 part_ = 0;
  u32 table_ = 0;
  u32 instance_ = 0;
  u32 values_ = 0;
};

// Lights a to b - 1 packed from the first register on: LightRange(96, 300, 3, 5) puts light 3 in
// c96 and light 4 in c97. With b not above a the result is empty.
Regs LightRange(u32 first, u32 base, u32 a, u32 b) {
  Regs r;
  for (u32 i = a; i < b; ++i) {
    r[first + i - a] = Light(base, i);
  }
  return r;
}
Regs Join(std::initializer_list<Regs> parts) {
  Regs all;
  for (const Regs& p : parts) {
    // On a repeated register insert keeps the earlier entry without a word, so the joined parts
    // must not overlap.
    all.insert(p.begin(), p.end());
  }
  return all;
}

// Codes are matched in ascending order in one pass, which several cases pin down: after 2 a later
// 1 is passed over, and after 14 a later 0 is. A group can be marked though nothing in it is
// written, as for a stage past the part's count.
TEST_F(PixelConstantsTest, BindingCodesFillTheirRegistersAndMarkTheirGroups) {
  struct Case {
    const char* name;
    std::vector<u32> codes;
    u8 space;
    Regs registers;
    // The exact mask expected, so a missing group and an extra one both fail.
    u64 dirty;
  };
  const Reg eye{1, 2, 3, 1};
  const std::vector<Case> cases = {
      {"1 without 0 leaves c0", {1}, 0, {{1, {20, 21, 22, 23}}}, Group(0)},
      {"0, 12, 4, 6",
       {0, 12, 4, 6},
       0,
       {{0, {50, 51, 52, 53}}, {2, {30, 31, 32, 33}}, {3, {40, 41, 42, 43}}, {8, {-1, 0, 0, -0.375f}}, {10, eye}},
       Group(0) | Group(2)},
      {"2 then 1: 1 is not tested again", {2, 1}, 0, {{4, {2, 2, 10, 60}}, {5, {0.5f, 0.5f, 0.5f, 1}}}, Group(1)},
      {"3 without a target set", {3}, 0, {{6, {1280, 720, 0.5f, 900}}}, Group(1)},
      {"5 in world space equals 6", {5, 6}, 1, {{9, eye}, {10, eye}}, Group(2)},
      {"7 without a view", {7}, 0, {{20, {0, 0, 0, 1}}}, Group(5)},
      {"8, 9 and 10 from the part",
       {8, 9, 10},
       0,
       {{21, {2.5f, 0, 0, 0}}, {22, {15, 0, 0, 0}}, {23, {16, 17, 0, 0}}},
       Group(5)},
      {"16 and 17 write the same",
       {16, 17},
       0,
       {{40, {10, 11, 12, 0}}, {41, {13, 14, 15, 0}}, {42, {16, 17, 18, 19}}},
       Group(10)},
      {"class 1 with three lights",
       {29},
       0,
       Join({LightRange(56, 200, 0, 3), LightRange(64, 600, 0, 3)}),
       Group(14) | Group(16)},
      {"class 2 in world space",
       {47},
       1,
       Join({LightRange(96, 300, 3, 5), LightRange(104, 100, 3, 5), LightRange(112, 600, 3, 5),
             LightRange(120, 500, 3, 5)}),
       Group(24) | Group(26) | Group(28) | Group(30)},
      {"84: eight values", {84}, 0, {{184, {1000, 1001, 1002, 1003}}, {185, {1004, 1005, 1006, 1007}}}, Group(46)},
      {"stage 0 at exactly 1.0, stage 1 from the instance",
       {20, 21},
       0,
       {{177, {0.25f, 0.25f, 0.25f, 0.25f}}},
       Group(44)},
      {"an instance's value of exactly 1.0 is written", {22}, 0, {{178, {1, 1, 1, 1}}}, Group(44)},
      {"a stage past the part's count", {23, 27}, 0, {}, Group(44) | Group(45)},
      {"a late 0 is not taken",
       {14, 0},
       0,
       {{16, {100, 101, 102, 103}}, {17, {104, 105, 106, 107}}, {18, {108, 109, 110, 111}}, {19, {112, 113, 114, 115}}},
       Group(4)},
      {"the terminator ends the list", {106, 0}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the sentinel, so the order of the cases does not matter.
    Clear();
    Run(c.codes, c.space);
    ExpectRegisters(c.registers);
    EXPECT_EQ(Device().pixelConstantDirty.value(), c.dirty);
  }
}

TEST_F(PixelConstantsTest, CombinerTargetSetShadowBlockAndEmptyClasses) {
  // The combiner word: kind A 11 and kind B 0xB write nothing.
  Clear();
  // The word is 0xB0BB: kind A is in the lowest four bits and kind B in bits 12 to 15, both 11
  // here. Group 6, which holds c24, is marked even so.
  Store<u32>(part_ + pixel_constant::kPartCombiner, 0xB0B0 | 0xB);
  Run({11});
  ExpectRegisters({});
  EXPECT_EQ(Device().pixelConstantDirty.value(), Group(6));
  // Single value at index 2, B from index 4; y and z keep their values.
  Clear();
  // Kind A 1 with index 2 from bit 4, kind B 1 with index 4 from bit 16. The bit 0x20000000 limits
  // A to one value, so c24 gets table[2] = 12 in x and table[4] = 14 in w.
  Store<u32>(part_ + pixel_constant::kPartCombiner, 0x20000000 | (4u << 16) | 0x1000 | (2u << 4) | 1);
  Run({11});
  ExpectRegisters({{24, {12, kUntouched, kUntouched, 14}}});

  Clear();
  const u32 set = image_.Reserve(sizeof(RenderTargetSet), 16);
  *Translate<RenderTargetSet>(set) = RenderTargetSet{};
  Translate<RenderTargetSet>(set)->width = 640;
  Translate<RenderTargetSet>(set)->height = 360;
  // With a target set current, code 3 takes its 640 x 360 in place of the device's 1280 x 720.
  CurrentRenderTargetSet() = set;
  Run({3});
  EXPECT_EQ(Register(6), (Reg{640, 360, 0.5f, 900}));

  Clear();
  ShadowMap& shadow = *Translate<ShadowMap>(image_.Reserve(sizeof(ShadowMap), 16));
  for (u32 i = 0; i < 16; ++i) {
    shadow.receiverParameters[i / 4][i % 4] = 60.0f + static_cast<f32>(i);
  }
  // The setting holds a guest address, so the host pointer is converted back first.
  RenderSettingsValues().shadowBlock = tol::memory::HostToGuest(&shadow);
  Run({13});
  ExpectRegisters({{12, {60, 61, 62, 63}}, {13, {64, 65, 66, 67}}, {14, {68, 69, 70, 71}}, {15, {72, 73, 74, 75}}});
  EXPECT_EQ(Device().pixelConstantDirty.value(), Group(3));

  // An empty class marks every group from its first; ends above 8 stop at 8.
  Clear();
  // Classes 1 to 4 are empty and class 5 runs from 0 to 12, cut to 8, so each of its three arrays
  // fills eight registers.
  FillLights(EffectParameters(), 0, 0, 0, 0, 12);
  Run({29, 74});
  ExpectRegisters(Join({LightRange(152, 400, 0, 8), LightRange(160, 600, 0, 8), LightRange(168, 500, 0, 8)}));
  // Class 1 begins at c56, group 14. Being empty it marks groups 14 to 63, which already takes in
  // the groups of class 5.
  EXPECT_EQ(Device().pixelConstantDirty.value(), ~u64{0} >> 14);
}

// Every class copies its lights' entries of each array it names and marks
// each range's groups as the range mask gives them, for every count from 0
// to 8: ends past 8 stop at 8, and an end below the class's start copies
// nothing.
TEST_F(PixelConstantsTest, LightClassesCopyTheirRangesAndMarkTheirGroups) {
  struct Range {
    u32 first;  // register
    u32 base;   // the array's light values (object space)
    u32 start;  // the class's bounds: indices into the ends, 5 for 0
    u32 end;
  };
  const Range ranges[] = {
      {56, 200, 5, 0},  {64, 600, 5, 0},                                       // class 1
      {72, 400, 2, 3},  {80, 600, 2, 3},  {88, 500, 2, 3},                     // class 4
      {96, 400, 0, 1},  {104, 200, 0, 1}, {112, 600, 0, 1}, {120, 500, 0, 1},  // class 2
      {128, 400, 1, 2}, {136, 200, 1, 2}, {144, 500, 1, 2},                    // class 3
      {152, 400, 3, 4}, {160, 600, 3, 4}, {168, 500, 3, 4},                    // class 5
  };
  const std::array<u32, 5> rows[] = {
      {0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, {4, 4, 4, 4, 4}, {0, 4, 5, 8, 8}, {5, 5, 5, 5, 13},
      {8, 8, 8, 8, 8}, {3, 5, 6, 7, 8}, {0, 0, 4, 4, 8}, {2, 7, 7, 7, 7}, {6, 2, 8, 1, 3},
  };
  // In the row 6, 2, 8, 1, 3, class 2 would run from 6 to 2 and copies nothing, class 3 takes
  // lights 2 to 7, class 4 nothing, and class 5 lights 1 and 2.
  for (const auto& ends : rows) {
    SCOPED_TRACE(::testing::Message() << "ends " << ends[0] << " " << ends[1] << " " << ends[2] << " " << ends[3] << " "
                                      << ends[4]);
    FillLights(EffectParameters(), ends[0], ends[1], ends[2], ends[3], ends[4]);
    Regs expected;
    u64 dirty = 0;
    for (const Range& r : ranges) {
      // Both bounds are cut to the eight lights before they are compared, so a class that starts
      // at 8 or beyond comes out empty.
      const u32 a = r.start == 5 ? 0 : std::min<u32>(ends[r.start], 8);
      const u32 b = std::min<u32>(ends[r.end], 8);
      // The values are unsigned, so an end below the start must be caught here; the difference
      // would wrap to a huge count.
      const u32 count = b > a ? b - a : 0;
      // Lights are packed to the front of the range: a class starting at light 2 puts that light
      // in the range's first register. Ranges begin at least eight registers apart, so merge drops
      // nothing.
      expected.merge(LightRange(r.first, r.base, a, a + count));
      // For c56, three lights give groups 14 to 14 and five give 14 to 15. No lights give 14 to
      // 13, a last group below the first, which marks everything from group 14 on.
      dirty |= DirtyGroupRange(r.first / 4, (r.first + count - 1) / 4);
    }
    Clear();
    Run({29, 38, 47, 56, 74});
    ExpectRegisters(expected);
    EXPECT_EQ(Device().pixelConstantDirty.value(), dirty);
  }
}

// The float table's entries are read through one host place only while
// every index a code can give lies on one side of the high range's start:
// a table anywhere gives the registers the same words.
TEST_F(PixelConstantsTest, AFloatTableAnywhereGivesTheSameRegisterWords) {
  // Combiner: three values from index 125, B from index 200. Quads: indices
  // 127, 128, 255 and 1, then 0, 64, 129 and 250.
  Store<u32>(part_ + pixel_constant::kPartCombiner, (200u << 16) | 0x1000 | (125u << 4) | 1);
  // Code 104 takes two more words, the second holding four byte indices with the highest byte
  // first: 0x7F80FF01 is 127, 128, 255 and 1, giving 137, 138, 265 and 11 in c204.
  const std::vector<u32> codes = {8, 9, 10, 11, 16, 18, 104, 0, 0x7F80FF01, 104, 0, 0x004081FA};
  Clear();
  Run(codes);
  const std::vector<u32> low = RegisterWords();
  // The moved tables are compared only with this first run, so a few registers are checked against
  // known values before it serves as the reference.
  ASSERT_EQ(Register(22), (Reg{15, 0, 0, 0}));
  ASSERT_EQ(Register(24), (Reg{135, 136, 137, 210}));
  ASSERT_EQ(Register(204), (Reg{137, 138, 265, 11}));

  const struct {
    const char* what;
    u32 table;
  } rows[] = {
      {"across the high range's start at entry 128", tol::layout::kHighRangeStart - 4 * 128},
      {"across the high range's start at entry 20", tol::layout::kHighRangeStart - 4 * 20},
      {"ending where the high range starts", tol::layout::kHighRangeStart - 4 * 256},
      {"in the high range", tol::layout::kHighRangeStart + 0x100},
      {"ending at the last guest byte", 0xFFFFFC00},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The same 256 values go to the new address, so a difference in the register words can come
    // only from where the table lies.
    for (u32 i = 0; i < 256; ++i) {
      Store<f32>(row.table + 4 * i, 10.0f + static_cast<f32>(i));
    }
    Store<u32>(part_ + mesh_part::kFloatTable, row.table);
    Clear();
    Run(codes);
    EXPECT_EQ(RegisterWords(), low);
  }
  Store<u32>(part_ + mesh_part::kFloatTable, table_);
}

// A stage's own value is left out only when its word is 1.0's: values next
// to it, its negation, zeros and a NaN are written.
TEST_F(PixelConstantsTest, AStageValueIsLeftOutOnlyAtExactlyOne) {
  // Two loads: the part holds the address of the stage list, and the list's first word is the
  // address of stage 0.
  const u32 stage0 = Load<u32>(Load<u32>(part_ + kMeshPartStageListOffset));
  const struct {
    const char* what;
    u32 bits;
    bool written;
  } rows[] = {
      {"1.0", 0x3F800000, false},
      {"just above 1.0", 0x3F800001, true},
      {"just below 1.0", 0x3F7FFFFF, true},
      {"-1.0", 0xBF800000, true},
      {"+0", 0x00000000, true},
      {"-0", 0x80000000, true},
      {"a quiet NaN", 0x7FC00000, true},
      {"1.0 swapped", 0x0000803F, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Store<u32>(stage0 + pixel_constant::kStageValue, row.bits);
    Clear();
    Run({20});
    for (u32 c = 0; c < 4; ++c) {
      u32 raw;
      std::memcpy(&raw, &Device().pixelConstants[176][c], sizeof(raw));
      // Register words are stored in the opposite byte order to the host, so they are swapped
      // before comparing. Comparing bits keeps -0 apart from +0 and lets the NaN match itself.
      EXPECT_EQ(tol::ByteSwap(raw), row.written ? row.bits : std::bit_cast<u32>(kUntouched)) << c;
    }
    // Leaving the value out does not leave the group out: group 44, which holds c176, is marked in
    // either case.
    EXPECT_EQ(Device().pixelConstantDirty.value(), Group(44));
  }
}

// The binding words and the stage list are read through one host place
// only while they lie on one side of the high range's start: placed
// anywhere they give the same register words and groups.
TEST_F(PixelConstantsTest, BindingWordsAndStagesAnywhereGiveTheSameRegisters) {
  const std::vector<u32> codes = {0, 12, 8, 9, 10, 16, 84, 20, 21, 22, 23, 104, 0, 0x01020304, 104, 0, 0x05060708, 106};
  const u32 stage_list = Load<u32>(part_ + kMeshPartStageListOffset);
  // The stage addresses are kept so that only the list moves; the stages themselves stay where
  // SetUp put them.
  const u32 stages[3] = {Load<u32>(stage_list), Load<u32>(stage_list + 4), Load<u32>(stage_list + 8)};
  Clear();
  Run(codes);
  const std::vector<u32> low = RegisterWords();
  // Stage 0 left out and stage 1 read from the instance show that the reference run used the stage
  // list in both ways.
  ASSERT_EQ(Register(176), (Reg{kUntouched, kUntouched, kUntouched, kUntouched}));
  ASSERT_EQ(Register(177), (Reg{0.25f, 0.25f, 0.25f, 0.25f}));

  const u32 n = static_cast<u32>(codes.size());
  // Five words before this address puts codes 0 to 10 below the boundary and code 16 just past it.
  // The rows written as 0 minus a size wrap round to end at the top of the 32-bit address space.
  const u32 high = tol::layout::kHighRangeStart;
  const struct {
    const char* what;
    u32 words;
    u32 stages;
  } rows[] = {
      {"words across the high range's start", high - 4 * 5, stage_list},
      {"words ending where the high range starts", high - 4 * n, stage_list},
      {"words in the high range", high + 0x40, stage_list},
      {"words ending at the last guest byte", 0u - 4 * n, stage_list},
      {"stage list across the high range's start", 0, high - 4},
      {"stage list in the high range", 0, high + 0x200},
      {"stage list ending at the last guest byte", 0, 0u - 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (u32 i = 0; i < 3; ++i) {
      Store<u32>(row.stages + 4 * i, stages[i]);
    }
    Store<u32>(part_ + kMeshPartStageListOffset, row.stages);
    Clear();
    // A zero address marks the rows that move just the stage list; their codes go wherever Run
    // reserves them.
    if (row.words == 0) {
      Run(codes);
    } else {
      for (u32 i = 0; i < n; ++i) {
        Store<u32>(row.words + 4 * i, codes[i]);
      }
      // Called directly because Run would place the codes at an address of its own.
      MaterialConstants::UploadVertexShaderConstants(part_, row.words, n, values_, 0, 0);
    }
    EXPECT_EQ(RegisterWords(), low);
  }
  Store<u32>(part_ + kMeshPartStageListOffset, stage_list);
}

// With the leading light, c57 and c58 hold it and the four arrays start at light 1; without it c58
// is zero and they start at light 0. The arrays keep their starts at c59, c67, c75 and c83 either
// way, so seven lights leave the eighth register of each untouched.
TEST_F(PixelConstantsTest, LightArraysPutTheLeadingLightApart) {
  struct Case {
    const char* name;
    u8 lead;
    u8 space;
    Regs registers;
  };
  const std::vector<Case> cases = {
      {"with the leading light, object space", 1, 0,
       Join({{{56, {1, 3, 3, 1}}, {57, {800, 801, 802, 803}}, {58, {900, 901, 902, 903}}},
             LightRange(59, 200, 1, 8),
             LightRange(67, 600, 1, 8),
             LightRange(75, 400, 1, 8),
             LightRange(83, 500, 1, 8)})},
      {"without, world space", 0, 1,
       Join({{{56, {0, 3, 3, 1}}, {57, {700, 701, 702, 703}}, {58, {0, 0, 0, 0}}},
             LightRange(59, 100, 0, 8),
             LightRange(67, 600, 0, 8),
             LightRange(75, 300, 0, 8),
             LightRange(83, 500, 0, 8)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Run({19}, c.space, c.lead);
    ExpectRegisters(c.registers);
    // c56 to c90 are groups 14 to 22, marked in full even when the seven-light form leaves gaps.
    EXPECT_EQ(Device().pixelConstantDirty.value(), DirtyGroupRange(14, 22));
  }
  Clear();
  EffectParameters().lightsEnabled = 0;
  Run({19});
  ExpectRegisters({});
  EXPECT_EQ(Device().pixelConstantDirty.value(), DirtyGroupRange(14, 22)) << "marked by the caller all the same";
}

TEST_F(PixelConstantsTest, ParameterEntriesStopAtTheLastRegister) {
  std::vector<u32> codes;
  for (u32 i = 0; i < 60; ++i) {
    // The bytes are i, 1, 2 and 3, so entry i reads 10 + i, 11, 12 and 13, and the x value shows
    // which entry reached a register.
    codes.insert(codes.end(), {104, 0, (i % 200) << 24 | 1u << 16 | 2u << 8 | 3u});
  }
  Clear();
  // Must exist before the run, or the warning would go uncaught.
  orv::testing::ScopedLogCapture capture;
  Run(codes);
  Regs expected;
  // Entries start at c204 and the last register is c255, so 52 of the 60 fit and eight are left
  // over.
  for (u32 i = 0; i < 52; ++i) {
    expected[204 + i] = {10.0f + static_cast<f32>(i), 11, 12, 13};
  }
  ExpectRegisters(expected);
  EXPECT_EQ(Device().pixelConstantDirty.value(), DirtyGroupRange(51, 63));
  EXPECT_EQ(capture.Levels(), std::vector<int>{spdlog::level::warn}) << "one line for the entries left";
  EXPECT_TRUE(capture.Contains("passes the last register"));
}

TEST_F(PixelConstantsTest, DirtyRangesAndTheDeviceWord) {
  struct Case {
    u32 first;
    u32 last;
    u64 mask;
  };
  // The pair 46, 45 is what an empty range produces: with the last group below the first, the mask
  // runs from the first group to the end.
  const Case cases[] = {
      {14, 16, Group(14) | Group(15) | Group(16)},
      {0, 0, Group(0)},
      {46, 45, ~u64{0} >> 46},
      {51, 63, ~u64{0} >> 51},
      {0, 63, ~u64{0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirtyGroupRange(c.first, c.last), c.mask) << c.first << ".." << c.last;
  }
  // A group set beforehand shows that the new bits are added to the device's mask, and that the
  // call returns the combined mask it stored.
  Device().pixelConstantDirty = Group(2);
  EXPECT_EQ(OrDeviceDirtyMask(kGpuPendingPixelConstants, Group(5)), Group(2) | Group(5));
  EXPECT_EQ(Device().pixelConstantDirty.value(), Group(2) | Group(5));
}

}  // namespace
