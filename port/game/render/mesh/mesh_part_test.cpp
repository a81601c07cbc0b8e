/*
 * Checks how a loaded mesh part's stored offsets become addresses, how its class and draw flag are
 * derived, and which device calls a blend mode makes. One fixture writes raw words into an
 * allocated block, relocates them with the block's own address as base and reads the words back.
 * The other builds constructed parts and passes combiner words, an attribute mask and evaluated
 * values to the blend functions; a fixture derived from it adds a draw device, so that
 * SetBlendMode's calls can be read from the recorder. The slot table, blend limits and switches
 * are globals shared by the tests, so they are set before use, and the limits and switches are put
 * back afterwards.
 */
#include "port/game/render/mesh/mesh_part.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using namespace mesh_part;

constexpr u32 kBase = 0x1000;

// A loaded part at offset 0 of a 0x400-byte resource, with its float table
// at 0x200 and its input list at 0x240.
class MeshPartRelocateTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // A loaded block: the part's relocation is checked against the
    // allocation that holds it.
    image_ = AllocatorA().Allocate(0x400, 0);
    // Unset words have to read 0: a zero count makes the relocation skip that list's bounds check,
    // and a zero list word is left alone.
    for (u32 i = 0; i < 0x400; i += 4) {
      Store<u32>(image_ + i, 0);
    }
    // The resource sits at image_ - kBase + kBase: stored offsets are
    // relative to `base`.
    base_ = image_;
    const f32 slots[5] = {0, 2, 4, 6, 8};  // midpoints 1, 3, 5, 7
    // The class lookup reads this shared table, and another test here replaces it with an uneven
    // one, so it is filled before each test.
    for (u32 i = 0; i < 5; ++i) {
      CubeMapSlotParameters()[i] = slots[i];
    }
    // Half the sum of two neighbours is their midpoint: slots 2 and 4 give (2 + 4) * 0.5 = 3, the
    // upper limit of class 1.
    MaterialClassRangeFactor() = 0.5f;
  }
  u32 Word(u32 offset) const { return Load<u32>(image_ + offset); }
  void SetWord(u32 offset, u32 value) { Store<u32>(image_ + offset, value); }
  // The load is signed, so a stored byte 0xFF compares equal to -1.
  s8 Class() const { return Load<s8>(image_ + kClass); }
  // A part asking for its class whose last input (of two) has the kind and
  // reads float 3, which holds `value`.
  void ClassPart(u32 kind, f32 value) {
    // Bit 0 asks for the class; without it the relocation returns before it looks at the inputs.
    SetWord(kFlags, 1);
    SetWord(kFloatTable, 0x200);
    // Float 3 starts 3 * 4 = 12 bytes into the table.
    Store<f32>(image_ + 0x200 + 12, value);
    SetWord(kInputCount, 2);
    SetWord(kInputList, 0x240);
    SetWord(0x240, 0x00036000);  // a first input of kind 6 that is not read
    // The float index sits in bits 16..23 and the kind in bits 12..15, so kind 5 gives 0x00035000.
    // The first input names the same float with kind 6, so reading the wrong entry would yield a
    // class where the kind 5 case expects -1.
    SetWord(0x244, (3u << 16) | (kind << 12));
  }

  orv::testing::ImageBuilder image_builder_;
  u32 image_ = 0;
  u32 base_ = 0;
};

TEST_F(MeshPartRelocateTest, ReferencesRelocateAlwaysOrWhenSet) {
  SetWord(kFloatTable, 0x200);
  // This is the list word at 52, whose count at 28 stays 0. A list with no counted words is not
  // bounds-checked, yet its word is still rebased because it is set.
  SetWord(kTables + 8, 0x260);  // one of the six lists set, the others 0
  SetWord(kTextureCount, 3);
  SetWord(kTextures, 0x300);
  SetWord(0x300, 0x320);  // a texture whose second word is set
  SetWord(0x320 + 4, 0x380);
  SetWord(0x304, 0x340);                                       // one whose second word is 0
  // Adding the base wraps to 0 in 32 bits, which marks the entry as no texture; it is neither
  // bounds-checked nor followed.
  SetWord(0x308, static_cast<u32>(-static_cast<s32>(base_)));  // an entry that becomes 0
  // The flag and class start at values the relocation does not write, so the 3 and -1 expected
  // below can only come from it.
  Store<u8>(image_ + kBlendVariant, 0);
  Store<u8>(image_ + kClass, 7);
  MeshPart::Relocate(image_, base_);

  EXPECT_EQ(Word(kParameterChunks), base_) << "always, even when 0";
  EXPECT_EQ(Word(kShaderSetName), base_) << "always, even when 0";
  EXPECT_EQ(Word(kFloatTable), base_ + 0x200);
  for (u32 t = 0; t < kTableCount; ++t) {
    EXPECT_EQ(Word(kTables + 4 * t), t == 2 ? base_ + 0x260 : 0u) << "list " << t;
  }
  EXPECT_EQ(Word(kTextures), base_ + 0x300);
  EXPECT_EQ(Word(0x300), base_ + 0x320);
  EXPECT_EQ(Word(0x324), base_ + 0x380) << "a set second word relocates";
  EXPECT_EQ(Word(0x304), base_ + 0x340);
  EXPECT_EQ(Word(0x344), 0u) << "a 0 second word stays";
  EXPECT_EQ(Word(0x308), 0u) << "a 0 entry is not followed";
  EXPECT_EQ(Load<u8>(image_ + kBlendVariant), 3u);
  EXPECT_EQ(Class(), -1);
  // Bit 0x100 is added only after the check of bit 0, so a part that asks for no class keeps its
  // flags word unchanged.
  EXPECT_EQ(Word(kFlags), 0u) << "no class asked for: flags kept";
}

TEST_F(MeshPartRelocateTest, TheLastInputPicksTheClassRange) {
  struct Case {
    const char* name;
    u32 flags;
    u32 kind;
    f32 value;
    s8 klass;
  };
  // With midpoints 1, 3, 5 and 7 the comparison is strictly below: 1.0 is not under 1 and moves on
  // to class 1, 6.9 is under 7 and gets class 3, and 7.0 passes all four ranges and gets class 4.
  const Case cases[] = {
      {"below the first midpoint", 1, 6, 0.5f, 0},
      {"at the first midpoint", 1, 6, 1.0f, 1},
      {"below the fourth", 1, 6, 6.9f, 3},
      {"at or above all four", 1, 6, 7.0f, 4},
      {"another kind", 1, 5, 0.5f, -1},
      {"no class asked for", 0, 6, 0.5f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Relocation adds the base in place, so a second run over the same words would add it twice.
    // Clearing the block gives each case stored offsets again.
    for (u32 i = 0; i < 0x400; i += 4) {
      SetWord(i, 0);
    }
    ClassPart(c.kind, c.value);
    // This has to follow ClassPart, which sets the flags word to 1.
    SetWord(kFlags, c.flags);
    MeshPart::Relocate(image_, base_);
    EXPECT_EQ(Class(), c.klass);
    EXPECT_EQ(Word(kFlags), c.flags != 0 ? 0x101u : 0u);
  }
}

// One table: a material's class is the slot its cube map is chosen for,
// on both sides of every midpoint of an uneven table.
TEST_F(MeshPartRelocateTest, TheClassIsTheCubeMapSlotOfTheSameTable) {
  const f32 slots[5] = {1, 2, 4, 8, 16};
  for (u32 i = 0; i < 5; ++i) {
    CubeMapSlotParameters()[i] = slots[i];
  }
  // The midpoints are 1.5, 3, 6 and 12, so the classes run 0, 0, 1, 1, 2, 2, 3, 3, 4, 4. The
  // values on a midpoint show that both lookups give it to the upper slot.
  for (const f32 value : {0.0f, 1.49f, 1.5f, 2.99f, 3.0f, 5.9f, 6.0f, 11.99f, 12.0f, 40.0f}) {
    SCOPED_TRACE(value);
    for (u32 i = 0; i < 0x400; i += 4) {
      SetWord(i, 0);
    }
    ClassPart(6, value);
    MeshPart::Relocate(image_, base_);
    EXPECT_EQ(Class(), static_cast<s8>(SelectCubeMapSlot(value)));
  }
}

TEST_F(MeshPartRelocateTest, AnEmptyInputListLeavesNoClass) {
  ClassPart(6, 0.5f);
  // The list word stays set, so only the count keeps the relocation from reading the word before
  // the list. The 0x100 flag is stored ahead of that count check, hence 0x101 below.
  SetWord(kInputCount, 0);
  MeshPart::Relocate(image_, base_);
  EXPECT_EQ(Class(), -1) << "no entry -1 is read";
  EXPECT_EQ(Word(kFlags), 0x101u);
}

// A part of the blend mode whose first combiner list ends with `last`
// (none when 0), with the extra combiner word and two evaluated values.
class MeshPartBlendTest : public orv::testing::GuestTest {
 protected:
  u32 Part(u32 mode, u32 last, u32 extra) {
    const u32 part = image_.Reserve(kMeshPartSize, 16);
    Store<u32>(part + kParameterChunks, 0x5A5A5A5A);
    // Construct zeroes all but the chunk word, so it has to run before the fields below are filled
    // in.
    MeshPart::Construct(part);
    MeshPart& p = *Translate<MeshPart>(part);
    p.blendMode = mode;
    // Matches the two floats Values writes; a combiner index of 2 or more is rejected before any
    // value is loaded.
    p.floatParameterCount = 2;
    if (last != 0) {
      Store<u32>(part + kFirstListCount, 2);
      // The first word is a per-draw combiner in every list, so code that read it instead of the
      // last one would fail the cases ending in a table kind.
      Store<u32>(part + kTables, image_.Words({0x0000B000, last}));
    }
    Store<u32>(part + kBlendOptions, extra);
    return part;
  }
  u32 Values(f32 a, f32 b) { return image_.Floats({a, b}); }

  orv::testing::ImageBuilder image_;
};

// Kind B 11 reads evaluated value 0 (index B 0) or 1; kind B 3 is a table
// value.
constexpr u32 kPerDraw0 = 0x0000B000;
constexpr u32 kPerDraw1 = 0x0001B000;
constexpr u32 kPerDrawPast = 0x0002B000;  // index 2 of two values
constexpr u32 kTable = 0x00003000;
constexpr u32 kSingle = 0x20000000;

TEST_F(MeshPartBlendTest, ConstructionKeepsOnlyTheChunkWord) {
  const u32 part = image_.Reserve(kMeshPartSize, 16);
  // Filling with ones first makes any word that Construct fails to clear visible.
  for (u32 i = 0; i < kMeshPartSize; i += 4) Store<u32>(part + i, 0xFFFFFFFF);
  EXPECT_EQ(MeshPart::Construct(part), part);
  for (u32 i = 0; i < kMeshPartSize; i += 4) {
    // The big-endian word at 104 packs class byte 0xFF (-1), draw flag 3, alpha reference 0 and
    // face mode 0.
    const u32 expected = i == kParameterChunks ? 0xFFFFFFFFu
                         : i == kClass         ? 0xFF030000u
                         : i == kShaderSetName ? MeshPart::CreatedName()
                                               : 0u;
    EXPECT_EQ(Load<u32>(part + i), expected) << "word " << i;
  }
  const u32 created = MeshPart::Create();
  ASSERT_NE(created, 0u);
  EXPECT_EQ(Translate<MeshPart>(created)->blendVariant, 3u);
}

TEST_F(MeshPartBlendTest, DrawFlagsFromModeCombinersAndMask) {
  struct Case {
    const char* name;
    u32 mode, last, extra, mask;
    u8 flag;
    u32 mode_after;
    u8 alpha_ref;
  };
  // An alpha reference of 0 means the function left the constructed value alone. Mode 0 with a
  // single value of a table kind sets reference 1 and then turns to mode 2, while the mask turns
  // the part to mode 2 without touching the reference. In mode 2 the extra word is not consulted,
  // so the flag depends on the last combiner alone.
  const Case cases[] = {
      {"mode 1: reference 128 whatever the words", 1, kPerDraw0, kSingle | kPerDraw0, 0x100, 0, 1, 128},
      {"mode 0, single value of a table kind: blended", 0, 0, kSingle | kTable, 0, 0, 2, 1},
      {"mode 0, single per-draw value", 0, 0, kSingle | kPerDraw1, 0, 1, 0, 1},
      {"mode 0, last per-draw combiner", 0, kPerDraw0, 0, 0, 1, 0, 1},
      {"mode 0, last table combiner", 0, kTable, 0, 0, 0, 0, 1},
      {"mode 0 asked to blend by the mask", 0, 0, 0, 0x100, 0, 2, 0},
      {"mode 2, last per-draw combiner", 2, kPerDraw0, kSingle, 0, 1, 2, 0},
      {"mode 2, no per-draw combiner", 2, kTable, 0, 0x100, 0, 2, 0},
      {"mode 4 is final", 4, kPerDraw0, kSingle, 0x100, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ComputeDrawFlags may rewrite the part's mode, so each case gets a new part.
    const u32 part = Part(c.mode, c.last, c.extra);
    MeshPart::ComputeDrawFlags(part, c.mask);
    const MeshPart& p = *Translate<MeshPart>(part);
    EXPECT_EQ(p.blendVariant, c.flag);
    EXPECT_EQ(p.blendMode.value(), c.mode_after);
    EXPECT_EQ(p.alphaRef, c.alpha_ref);
  }
}

TEST_F(MeshPartBlendTest, EffectiveBlendModesPerDraw) {
  // The two limits differ so that a swapped comparison shows: 0.4 blends only against the first,
  // and 0.25 is already at the second.
  BlendThresholdLast() = 0.5f;
  BlendThresholdExtra() = 0.25f;
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    u32 mode, last, extra, mask;
    f32 v0, v1;
    u32 blend;
  };
  // A per-draw value that misses its limit drops even a stored mode 2 to 0, after which the extra
  // word and then the mask may still ask for blending. With values 0.5 and 0.2 the last combiner
  // fails 0.5 < 0.5, but the single value passes 0.2 < 0.25 and the answer is 2.
  const Case cases[] = {
      {"opaque, last value below its limit", 0, kPerDraw0, 0, 0, 0.4f, 0, 2},
      {"opaque, last value at its limit", 0, kPerDraw0, 0, 0, 0.5f, 0, 0},
      {"blended, last value at its limit, nothing else asks", 2, kPerDraw0, 0, 0, 0.5f, 0, 0},
      {"blended, last value at its limit, the mask asks", 2, kPerDraw0, 0, 0x100, 0.5f, 0, 2},
      {"a NaN never blends", 0, kPerDraw0, 0, 0, nan, 0, 0},
      {"an index past the values never blends", 0, kPerDrawPast, 0, 0, 0, 0, 0},
      {"single value below the extra limit", 0, kPerDraw0, kSingle | kPerDraw1, 0, 0.5f, 0.2f, 2},
      {"single value at the extra limit", 0, kPerDraw0, kSingle | kPerDraw1, 0, 0.5f, 0.25f, 0},
      {"single value of another kind", 2, kPerDraw0, kSingle | kTable, 0, 0.5f, 0, 2},
      {"mode 1 answers itself", 1, kPerDraw0, 0, 0x100, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 part = Part(c.mode, c.last, c.extra);
    // Flag 1 skips ComputeDrawFlags, so the mode under test is exactly the one listed.
    Translate<MeshPart>(part)->blendVariant = 1;
    EXPECT_EQ(MeshPart::GetEffectiveBlendMode(part, c.mask, Values(c.v0, c.v1)), c.blend);
  }
  // An uncomputed flag is computed first; a final one answers the mode.
  const u32 turned = Part(0, 0, kSingle | kTable);
  // Computing the flag changes the mode from 0 to 2 and makes it final, so the answer comes back
  // without reading the values.
  EXPECT_EQ(MeshPart::GetEffectiveBlendMode(turned, 0, Values(0, 0)), 2u);
  EXPECT_EQ(Translate<MeshPart>(turned)->blendVariant, 0u);
  const u32 per_draw = Part(0, kPerDraw0, 0);
  // Here the flag becomes 1, so the call goes on to compare: 0.1 is below 0.5.
  EXPECT_EQ(MeshPart::GetEffectiveBlendMode(per_draw, 0, Values(0.1f, 0)), 2u);
  EXPECT_EQ(Translate<MeshPart>(per_draw)->blendVariant, 1u);
  // Both limits are globals; 1.0 is the value they are defined with.
  BlendThresholdLast() = 1.0f;
  BlendThresholdExtra() = 1.0f;
}

class BlendModeTest : public MeshPartBlendTest {
 protected:
  void SetUp() override {
    MeshPartBlendTest::SetUp();
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    const u32 out = image_.Reserve(4, 4);
    // The new device's address is written to `out`; SetBlendMode sends its states to whatever
    // DrawDevice holds, so creation has to succeed first.
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), kGpuOk);
    DrawDevice() = Load<u32>(out);
  }
  void TearDown() override {
    // SetBlendMode reads these globals on each call, so a value left set would change the modes
    // applied in later tests.
    ForceOpaqueSwitch() = 0;
    DepthWriteOverride() = 0;
    DepthWriteOverrideValue() = 0;
    MeshPartBlendTest::TearDown();
  }
  // The calls one SetBlendMode made, with their arguments after the device.
  static std::vector<std::pair<std::string, std::vector<u64>>> Calls() {
    std::vector<std::pair<std::string, std::vector<u64>>> calls;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      // Argument 0 is the device, so each recorded call needs at least one argument for this range
      // to be valid.
      calls.emplace_back(c.name, std::vector<u64>(c.args.begin() + 1, c.args.end()));
    }
    return calls;
  }
};

TEST_F(BlendModeTest, EveryModeAgainstItsBlendWordAlphaTestAndDepthWrite) {
  struct Case {
    u32 mode;
    bool sets;  // blend word, alpha test and function
    u32 control, test, function, depth;
  };
  // Modes 5, 7 and 0xFFFFFFFF have no blend or alpha states of their own: they leave those as they
  // were and only turn depth writes off. Depth is written for modes 0 and 1 alone.
  const Case cases[] = {
      {0, true, 0x00010001, 0, 7, 1}, {1, true, 0x00010001, 1, 6, 1}, {2, true, 0x07060706, 1, 6, 0},
      {3, true, 0x00080008, 1, 6, 0}, {4, true, 0x01060106, 1, 6, 0}, {5, false, 0, 0, 0, 0},
      {6, true, 0x07060701, 1, 7, 0}, {7, false, 0, 0, 0, 0},         {0xFFFFFFFF, false, 0, 0, 0, 0},
  };
  using Calls_ = std::vector<std::pair<std::string, std::vector<u64>>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Drops the calls of device creation and of the previous mode, since the whole list is
    // compared, order included.
    GpuRecorder::Get().ClearCalls();
    MeshPart::SetBlendMode(c.mode);
    Calls_ expected;
    if (c.sets) {
      expected = {{"GpuSetBlendControl", {0, c.control}},
                  {"GpuSetAlphaTestEnable", {c.test}},
                  {"GpuSetAlphaFunc", {c.function}}};
    }
    // Depth write is set for every mode, after the blend and alpha states where there are any.
    expected.push_back({"GpuSetDepthWriteEnable", {c.depth}});
    EXPECT_EQ(Calls(), expected);
    // The mode is remembered as given, even one that sets no blend word.
    EXPECT_EQ(MaterialStateCache().blendMode.value(), c.mode);
  }
}

TEST_F(BlendModeTest, TheOpaqueSwitchAndTheDepthWriteOverride) {
  struct Case {
    const char* name;
    u8 force;
    u32 override_on, override_value, mode;
    u32 applied, depth;
  };
  // `applied` is the mode left after the opaque switch, `depth` the final depth-write state. The
  // override is decided last: forced opaque turns mode 4 into 0, which would write depth, but
  // override value 0 still turns it off. Only the value 1 enables writes, so 2 stops mode 1 from
  // writing.
  const Case cases[] = {
      {"forced opaque", 1, 0, 0, 2, 0, 1},
      {"override 0 keeps opaque from writing depth", 0, 1, 0, 0, 0, 0},
      {"override 1 writes depth when blended", 0, 1, 1, 2, 2, 1},
      {"an override value of 2 does not write", 0, 1, 2, 1, 1, 0},
      {"forced opaque under the override", 1, 1, 0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForceOpaqueSwitch() = c.force;
    DepthWriteOverride() = c.override_on;
    DepthWriteOverrideValue() = c.override_value;
    GpuRecorder::Get().ClearCalls();
    MeshPart::SetBlendMode(c.mode);
    const auto control = GpuRecorder::Get().CallsNamed("GpuSetBlendControl");
    ASSERT_EQ(control.size(), 1u);
    // Argument 2 is the blend word, after the device and a 0. Modes 0 and 1 share the same word,
    // so the remembered mode checked next is what tells them apart.
    EXPECT_EQ(control[0].args.at(2), c.applied == 0   ? 0x00010001u
                                     : c.applied == 1 ? 0x00010001u
                                     : c.applied == 2 ? 0x07060706u
                                                      : 0u);
    EXPECT_EQ(MaterialStateCache().blendMode.value(), c.applied);
    const auto depth = GpuRecorder::Get().CallsNamed("GpuSetDepthWriteEnable");
    ASSERT_EQ(depth.size(), 1u);
    EXPECT_EQ(depth[0].args.at(1), c.depth);
  }
}

}  // namespace
