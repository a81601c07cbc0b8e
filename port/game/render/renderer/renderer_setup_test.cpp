// Start-up publishes the render values under their hashed names, the
// particle layouts come out byte for byte with their map, and the frame's
// settings refresh and small state operations do their few stores.
#include "port/game/render/renderer/renderer_setup.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/global_value.h"
#include "port/generated/default/port_addresses.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Gives each test a guest environment with a working graphics device, which the layout and
// render-target tests need before they call any GPU function. image_ supplies guest memory for
// records that a test builds itself.
class RendererSetupTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    // A fatal failure in SetUp stops googletest from running the test body, so no test goes on
    // with a null device.
    ASSERT_NE(DeviceInstance()->value(), 0u);
  }
  // The named value as a fresh lookup sees it.
  static ScriptValue Named(std::string_view name) {
    // A failed lookup is reported but does not stop the test; the caller then gets the zeroed
    // value.
    ScriptValue v{};
    EXPECT_EQ(GlobalValue::TryGet(NameId(name), &v), 1) << name;
    return v;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RendererSetupTest, StartUpPublishesTheEightValuesUnderTheirNamesAndKeepsTheirSlots) {
  // Starts from a value other than 0 so that the clearing by InitRenderGlobals can be seen.
  CurrentRenderTargetSet() = 0x1234;
  InitRenderGlobals();
  // `name` indexes kRenderValueNames, while `reference` is the setting's own place, and the two
  // differ: name 1 belongs to reference 3, which is setting 4. `bits` is the expected payload
  // word, so floats are compared bit for bit.
  struct Row {
    u32 name;
    s32 type;
    u32 bits;
    be<u32>* reference;
  } rows[] = {
      {0, ScriptType::Float, std::bit_cast<u32>(kRenderSettingDefaultA), &RenderSettingReference(0)},
      {1, ScriptType::Float, std::bit_cast<u32>(0.5f), &RenderSettingReference(3)},
      {2, ScriptType::Float, std::bit_cast<u32>(0.5f), &RenderSettingReference(4)},
      {3, ScriptType::Float, std::bit_cast<u32>(0.5f), &RenderSettingReference(5)},
      {4, ScriptType::Float, std::bit_cast<u32>(1.0f), &RenderSettingReference(6)},
      {5, ScriptType::Int, 0, &RenderSettingsIntValue()},
      {6, ScriptType::Float, std::bit_cast<u32>(kRenderSettingDefaultB), &RenderSettingReference(1)},
      {7, ScriptType::Float, std::bit_cast<u32>(kRenderSettingDefaultB), &RenderSettingReference(2)},
  };
  // Pins the length of all nine names, the display flag's included. The names are hashed to find
  // the values, so a changed letter count would publish under another name.
  const size_t lengths[] = {19, 12, 14, 13, 14, 18, 21, 19, 12};
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(kRenderValueNames[i].size(), lengths[i]) << i;
  for (const Row& r : rows) {
    const std::string_view name = kRenderValueNames[r.name];
    const ScriptValue v = Named(name);
    EXPECT_EQ(v.type.value(), r.type) << name;
    EXPECT_EQ(v.payload.value(), r.bits) << name;
    ASSERT_NE(r.reference->value(), 0u) << name;
    // Acquiring the name again must lead to the same address, which shows that the kept reference
    // is the live slot and not a copy.
    EXPECT_EQ(tol::memory::HostToGuest(GlobalValue::Acquire(NameId(name))), r.reference->value())
        << name << ": the reference is the named value's slot";
  }
  EXPECT_EQ(DisplayFlagValue().value(), 0u) << "the display flag is published on its own";
  EXPECT_EQ(CurrentRenderTargetSet().value(), 0u);
  EXPECT_EQ(RenderStartupFlag(), 1);
  ASSERT_NE(StartupItemPool().value(), 0u);
  EXPECT_EQ(Translate<RenderItemPool>(StartupItemPool())->capacity.value(), 10u);
  EXPECT_NE(RenderSettingsValues().quadVertexLayout.value(), 0u) << "the screen quad's objects are made";
  EXPECT_EQ(RenderSettings::DisplayModeSetting().value(), RenderSettingsIntValue().value());

  // Remembers the first pool, because a second run must find the global filled and skip the
  // allocation.
  const u32 pool = StartupItemPool();
  InitRenderGlobals();
  EXPECT_EQ(StartupItemPool().value(), pool) << "a second run keeps the pool";
}

TEST_F(RendererSetupTest, TheDisplayFlagIsOneValueWhoseLastByteCounts) {
  EXPECT_EQ(IsDisplayFlagSet(), 0u) << "before publishing";
  // 2 rather than 1 shows that any value other than 0 is answered as exactly 1.
  PublishDisplayFlag(2);
  const u32 slot = DisplayFlagValue();
  EXPECT_EQ(IsDisplayFlagSet(), 1u);
  EXPECT_EQ(RenderSettings::DisplayFlagValue(), 1u);
  PublishDisplayFlag(0);
  EXPECT_EQ(DisplayFlagValue().value(), slot) << "the kept slot is reused";
  EXPECT_EQ(IsDisplayFlagSet(), 0u);
  const ScriptValue v = Named(kRenderValueNames[8]);
  EXPECT_EQ(v.type.value(), ScriptType::Int);
  EXPECT_EQ(v.payload.value(), 0u);
  // Steps back from the value to the node that holds it, which relies on the value lying 24 bytes
  // into GlobalValueNode. The count stays at 1 because the second PublishDisplayFlag call finds
  // the kept slot and does not acquire the name again.
  auto* node = reinterpret_cast<GlobalValueNode*>(reinterpret_cast<u8*>(Translate<ScriptValue>(slot)) - 24);
  EXPECT_EQ(node->referenceCount.value(), 1) << "one holder after two calls";
}

TEST_F(RendererSetupTest, StreamKeysHashTheDistinctListedEntriesAndAllEightSecondBytes) {
  // `listed` is the byte string keyA should hash, written out by hand. In the first case it is
  // empty, yet keyB still covers 9, 2, 5, 8, 1, 2, 3, 4, taken from behind the end marker. In the
  // last case the entries share their second and third bytes but differ in the first, so none is a
  // duplicate and all 24 bytes are listed.
  struct Case {
    const char* name;
    std::vector<u8> entries;  // 24 bytes
    std::vector<u8> listed;
  } cases[] = {
      {"ended at once", {0xFF, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {}},
      {"the same first two bytes listed once",
       {1, 2, 3, 1, 2, 4, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {1, 2, 3}},
      {"entries after the end are left out of key A",
       {1, 2, 3, 5, 6, 7, 0xFF, 8, 0, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {1, 2, 3, 5, 6, 7}},
      {"eight entries and no end",
       {0, 1, 2, 1, 1, 2, 2, 1, 2, 3, 1, 2, 4, 1, 2, 5, 1, 2, 6, 1, 2, 7, 1, 2},
       {0, 1, 2, 1, 1, 2, 2, 1, 2, 3, 1, 2, 4, 1, 2, 5, 1, 2, 6, 1, 2, 7, 1, 2}},
  };
  for (const Case& k : cases) {
    const u32 d = image_.Reserve(sizeof(StreamDescription));
    auto* s = Translate<StreamDescription>(d);
    // A marker in the leading words, checked below, shows that ComputeKeys leaves them alone.
    s->words[0] = 0xAAAAAAAA;
    std::memcpy(s->entries, k.entries.data(), 24);
    StreamDescription::ComputeKeys(d);
    u8 seconds[8];
    // The second byte of entry i lies at 3 * i + 1 in the flat list, for all eight entries whether
    // listed or not.
    for (u32 i = 0; i < 8; ++i) seconds[i] = k.entries[3 * i + 1];
    EXPECT_EQ(s->keyA.value(), HashNameLookup2Bytes(k.listed.data(), static_cast<u32>(k.listed.size()), 0)) << k.name;
    EXPECT_EQ(s->keyB.value(), HashNameLookup2Bytes(seconds, 8, 0)) << k.name;
    EXPECT_EQ(s->words[0].value(), 0xAAAAAAAAu) << k.name;

    const u32 copy = image_.Reserve(sizeof(StreamDescription));
    StreamDescription::Copy(copy, d);
    // Compares all 40 bytes, so the words, the entries and both computed keys must have been
    // copied.
    EXPECT_EQ(std::memcmp(Translate<u8>(copy), Translate<u8>(d), sizeof(StreamDescription)), 0) << k.name;
  }
}

// The layouts as listed, element by element: usage letter and offset.
struct LayoutRow {
  // The row's place in the table is the expected layout index, so key 0x10 in the thirteenth row
  // stands for index 12. The letters are in record order, where set 2 comes before set 1: key 0x09
  // is "P21".
  u32 key;
  const char* elements;  // P position, C colour, 0/1/2/5 texture coordinate sets
};
constexpr LayoutRow kLayouts[24] = {
    {0x00, "P"},    {0x01, "P1"},    {0x02, "PC"},  {0x03, "PC1"},  {0x04, "P0"},   {0x05, "P01"},
    {0x06, "PC0"},  {0x07, "PC01"},  {0x08, "P2"},  {0x09, "P21"},  {0x0A, "PC2"},  {0x0B, "PC21"},
    {0x10, "P5"},   {0x11, "P15"},   {0x12, "PC5"}, {0x13, "PC15"}, {0x14, "P05"},  {0x15, "P015"},
    {0x16, "PC05"}, {0x17, "PC015"}, {0x18, "P25"}, {0x19, "P215"}, {0x1A, "PC25"}, {0x1B, "PC215"},
};

// Encodes a record separately from PutElement, so that a mistake in the byte order there cannot
// hide in the expected data. The stream is fixed at 0, as in all records but the end one.
std::vector<u8> Element(u16 offset, u32 type, u8 usage, u8 index) {
  return {0,
          0,
          static_cast<u8>(offset >> 8),
          static_cast<u8>(offset),
          static_cast<u8>(type >> 24),
          static_cast<u8>(type >> 16),
          static_cast<u8>(type >> 8),
          static_cast<u8>(type),
          0,
          usage,
          index,
          0};
}

TEST_F(RendererSetupTest, EachStandardLayoutIsItsElementsInOrderThenTheEndRecord) {
  for (u32 i = 0; i < 24; ++i) {
    std::vector<u8> expected;
    u16 offset = 0;
    // Walks the letters to build the expected bytes. "PC215" gives offsets 0, 8, 12, 16 and 20,
    // which with the end record makes 72 bytes.
    for (const char* e = kLayouts[i].elements; *e; ++e) {
      std::vector<u8> rec;
      switch (*e) {
        case 'P':
          rec = Element(offset, 0x001A2360, 0, 0);
          break;
        case 'C':
          rec = Element(offset, 0x00182886, 10, 0);
          break;
        case '0':
          rec = Element(offset, 0x002C83A4, 5, 0);
          break;
        case '1':
          rec = Element(offset, 0x002C235F, 5, 1);
          break;
        case '2':
          rec = Element(offset, 0x002C235F, 5, 2);
          break;
        case '5':
          rec = Element(offset, 0x00182886, 5, 5);
          break;
      }
      expected.insert(expected.end(), rec.begin(), rec.end());
      // Only the position moves the offset by 8; the other elements move it by 4.
      offset = static_cast<u16>(offset + (*e == 'P' ? 8 : 4));
    }
    const std::vector<u8> end = {0x00, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    expected.insert(expected.end(), end.begin(), end.end());
    // The buffer holds the longest layout, and the 0xEE fill makes any byte the builder skips
    // within its answered size show up as a difference.
    std::vector<u8> built(6 * 12, 0xEE);
    // The size must match before the buffer is cut to it, otherwise the comparison below would be
    // of unlike lengths.
    ASSERT_EQ(BuildStandardVertexElements(i, built.data()), expected.size()) << i;
    built.resize(expected.size());
    EXPECT_EQ(built, expected) << "layout " << i;
  }
}

TEST_F(RendererSetupTest, TheMapTakesTheTwentyFourKeysAndAMissHasNoLayout) {
  auto& gpu = GpuRecorder::Get();
  gpu.SetRecording(true);
  // Forgets the calls made so far, such as those from setting up the device, so that the count of
  // 24 belongs to the layouts alone.
  gpu.ClearCalls();
  // CreateStandardVertexLayouts begins by clearing the map, so the map has to be constructed
  // before it.
  VertexLayoutMap::Construct();  // the program's initialiser before main
  CreateStandardVertexLayouts();
  EXPECT_EQ(gpu.CallsNamed("GpuCreateVertexLayout").size(), 24u);
  EXPECT_EQ(VertexLayoutMap::Map().Count(), 24u);
  for (u32 i = 0; i < 24; ++i) {
    EXPECT_EQ(StandardVertexLayoutIndex(kLayouts[i].key), i) << kLayouts[i].key;
    EXPECT_NE(StandardVertexLayouts()->at(i).value(), 0u) << i;
    EXPECT_EQ(StandardVertexLayoutFor(kLayouts[i].key), StandardVertexLayouts()->at(i).value());
  }
  EXPECT_EQ(StandardVertexLayoutIndex(0x23), 3u) << "bit 0x20 is not part of the key";
  // The first four keys have 0x04 and 0x08 set together, a combination the table leaves out. 0x40
  // is a bit that the lookup does not mask away, unlike 0x20.
  for (u32 miss : {0x0Cu, 0x0Fu, 0x1Cu, 0x1Fu, 0x40u}) {
    EXPECT_EQ(StandardVertexLayoutIndex(miss), kNoVertexLayout) << miss;
    EXPECT_EQ(StandardVertexLayoutFor(miss), 0u) << miss;
  }

  const StreamDescription& p = ParticleDrawParams();
  EXPECT_EQ(p.entries[0].bytes[0], 0xFF);
  EXPECT_EQ(p.entries[0].bytes[2], 0xFF);
  // The description is zeroed before its first entry is set, and that entry's second byte is 0
  // too, so keyB hashes eight zeros. With the end marker first, keyA hashes no bytes.
  const u8 seconds[8] = {};
  EXPECT_EQ(p.keyA.value(), HashNameLookup2Bytes(nullptr, 0, 0));
  EXPECT_EQ(p.keyB.value(), HashNameLookup2Bytes(seconds, 8, 0));

  CreateStandardVertexLayouts();
  EXPECT_EQ(VertexLayoutMap::Map().Count(), 24u) << "a second run empties the map first";
}

TEST_F(RendererSetupTest, EveryFrameAdvancesTheCounterAndRefreshesAllSevenCopies) {
  InitRenderGlobals();
  const f32 values[7] = {300.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  // Writes through the kept slots as a script would, so InitRenderGlobals must have run to fill
  // the references. values[i] belongs to setting i + 1.
  for (u32 i = 0; i < 7; ++i) Translate<ScriptValue>(RenderSettingReference(i))->SetFloat(values[i]);
  const u32 start = RenderFrameCounter()->value();
  // The first refresh makes the copies current; they are then spoiled on purpose to show that the
  // second one stores them again although the settings did not change.
  RenderSettings::BeginFrame();
  // Stale copies are overwritten the next frame even when no script wrote.
  SettingPair().x = -1.0f;
  SettingPair().y = -1.0f;
  SettingsTaken() = 0;
  // Settings count from 1 here. Setting 1 is left out of the loop because its copy is the x of the
  // setting pair, spoiled above.
  for (u32 s = 2; s <= 7; ++s) RenderSettingValue(s) = -1.0f;
  RenderSettings::BeginFrame();
  EXPECT_EQ(RenderFrameCounter()->value(), start + 2);
  EXPECT_EQ(f32{SettingPair().x}, 300.0f);
  EXPECT_EQ(f32{RenderSettings::SettingValue1()}, 300.0f) << "the free camera reads the pair";
  // The pair's y comes from a constant and not from a published value, so it must return to that
  // constant.
  EXPECT_EQ(f32{SettingPair().y}, kSettingPairY);
  EXPECT_EQ(SettingsTaken().value(), 1u);
  for (u32 s = 2; s <= 7; ++s) EXPECT_EQ(f32{RenderSettingValue(s)}, values[s - 1]) << s;
}

TEST_F(RendererSetupTest, TheSceneVectorFollowsTheMaterialScaleSwitch) {
  auto& v = SceneParameterVector().get();
  // Nines match none of the expected results, so a component that is not written would fail the
  // check.
  v = {9.0f, 9.0f, 9.0f, 9.0f};
  MaterialScale() = 3.0f;
  MaterialScaleEnabled() = 0;
  UpdateSceneParameterVector();
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(f32{v[i]}, 1.0f) << i;
  MaterialScaleEnabled() = 1;
  UpdateSceneParameterVector();
  // With the switch on, only the second component carries the material scale; the other three are
  // fixed numbers.
  const f32 on[4] = {0.5f, 3.0f, 0.0f, 1.0f};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(f32{v[i]}, on[i]) << i;
  // Calls the reset through its guest address. The switch is still 1 here, so getting all ones
  // shows that the reset does not depend on it.
  GuestCall<void>(orv::addr::kResetSceneParameterVectorEntry);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(f32{v[i]}, 1.0f) << i;
  // Turns the switch off again so that the test does not end with the scale in force.
  MaterialScaleEnabled() = 0;
}

TEST_F(RendererSetupTest, TheScreenQuadVectorAndColourWritesComeThroughTheirTableEntries) {
  ShadowSplitSettings& r = RenderSettingsValues();
  // A marker that the call must replace: SetScreenQuadVector writes this word as well as the four
  // floats.
  r.shadowBlock = 0x12345678;
  SetScreenQuadVector(2.0f, 3.0f, 4.0f);
  // The three arguments land in components 1 to 3, and component 0 is set to 1 by the function
  // itself.
  const f32 expected[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(f32{r.values[i]}, expected[i]) << i;
  // The field is read as a word, so the float constant is compared by its bits.
  EXPECT_EQ(r.shadowBlock.value(), std::bit_cast<u32>(kScreenQuadExtra));

  auto& gpu = GpuRecorder::Get();
  gpu.SetRecording(true);
  gpu.ClearCalls();
  GuestCall<void>(orv::addr::kSetColorWriteAllEntry);
  ASSERT_EQ(gpu.CallsNamed("GpuSetColorWriteMask").size(), 1u);
  // The mask of 15 has its four low bits set.
  EXPECT_EQ(gpu.CallsNamed("GpuSetColorWriteMask")[0].args[1], 15u);
}

TEST_F(RendererSetupTest, SwitchingTheSetEndsTheCurrentOneAndBeginsTheNew) {
  const u32 a = image_.Reserve(kRenderTargetSetSize);
  const u32 b = image_.Reserve(kRenderTargetSetSize);
  // Both sets are made with the same arguments, so a difference between the cases can come only
  // from which set is current and which is next.
  RenderTargetSet::Create(a, 64, 64, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  RenderTargetSet::Create(b, 64, 64, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  auto& gpu = GpuRecorder::Get();
  gpu.SetRecording(true);
  // A resolve is the sign that a set was ended, a clear that one was begun. Switching a set to
  // itself expects one of each, so an early return for equal sets would break the last case.
  struct Case {
    const char* name;
    u32 current;
    u32 next;
    size_t ends;    // resolves
    size_t begins;  // clears
  } cases[] = {
      {"none to none", 0, 0, 0, 0},     {"none to a set", 0, a, 0, 1},   {"a set to none", a, 0, 1, 0},
      {"a set to another", a, b, 1, 1}, {"a set to itself", a, a, 1, 1},
  };
  for (const Case& k : cases) {
    // Sets the starting point directly rather than by a switch, so that no case depends on the one
    // before it, and the calls are cleared afterwards to count this switch only.
    CurrentRenderTargetSet() = k.current;
    gpu.ClearCalls();
    SwitchRenderTargetSet(k.next);
    EXPECT_EQ(gpu.CallsNamed("GpuResolve").size(), k.ends) << k.name;
    EXPECT_EQ(gpu.CallsNamed("GpuClear").size(), k.begins) << k.name;
    EXPECT_EQ(CurrentRenderTargetSet().value(), k.next) << k.name;
  }
  // Leaves no set current, since a and b lie in memory reserved for this test.
  CurrentRenderTargetSet() = 0;
}

}  // namespace
