#include "port/game/script/vm/script_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

class ScriptModuleTest : public orv::testing::GuestTest {
 protected:
  // A module with a value table of three stored values {payload, type} right
  // after its header: at +84, +92 and +100.
  u32 Module() {
    u32 m = image_.Reserve(160, 16);
    std::memcpy(Translate<char>(m), kScriptModuleSignature, 7);
    Translate<ScriptModuleHeader>(m)->valueTableOffset = 80;
    Store<s32>(m + 80, 3);
    Store<u32>(m + 84, 8);  // a counted text 8 bytes past the value, marked
    Store<u32>(m + 88, 0x85);
    Store<u32>(m + 92, 42);  // an integer without the mark
    Store<u32>(m + 96, 2);
    Store<u32>(m + 100, 0);  // a marked nil
    Store<u32>(m + 104, 0x80);
    return m;
  }
  ImageBuilder image_;
};

TEST_F(ScriptModuleTest, PreparationFixesStoredTextsOnce) {
  u32 m = Module();
  ScriptModule::Prepare(m);
  EXPECT_EQ(Load<u32>(m + 84), m + 84 + 8) << "the text lies 8 bytes past the value's first byte";
  EXPECT_EQ(Load<u32>(m + 88), 5u);
  EXPECT_EQ(Load<u32>(m + 92), 42u) << "values without the mark are used as stored";
  EXPECT_EQ(Load<u32>(m + 104), 0u);
  EXPECT_EQ(Translate<ScriptModuleHeader>(m)->prepared, 1u);
  ScriptModule::Prepare(m);
  EXPECT_EQ(Load<u32>(m + 84), m + 84 + 8) << "a second preparation changes nothing";
}

TEST_F(ScriptModuleTest, AWrongSignatureIsTheAssertionAndNothingIsFixed) {
  u32 m = Module();
  Store<u8>(m + 3, '?');
  ScopedLogCapture capture;
  ScriptModule::Prepare(m);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(Load<u32>(m + 84), 8u);
  EXPECT_EQ(Translate<ScriptModuleHeader>(m)->prepared, 0u);
}

u32 g_fixed_value = 0;
void RecordFixUp(u32 /*descriptor*/, u32 value) { g_fixed_value = value; }

TEST_F(ScriptModuleTest, TypedValuesGoToTheirDescriptorsFixUp) {
  std::vector<u32> slots(ScriptTypeSlot::Count, 0);
  slots[ScriptTypeSlot::FixUpLoadedValue / 4] = ImageBuilder::Bind(GuestEntry<&RecordFixUp>, "RecordFixUp");
  u32 descriptor = image_.Object(image_.DispatchTable(slots), sizeof(ScriptTypeDescriptor));
  s32 code = ScriptTypeRegistry::Register(descriptor);
  u32 m = Module();
  Store<u32>(m + 92, 0x1000);
  Store<u32>(m + 96, 0x80 | static_cast<u32>(code));
  Store<u32>(m + 104, 0x80 | 0x7F);  // a code no type has
  g_fixed_value = 0;
  ScopedLogCapture capture;
  ScriptModule::Prepare(m);
  EXPECT_EQ(g_fixed_value, m + 92) << "the descriptor gets the stored value's address";
  EXPECT_EQ(Load<u32>(m + 96), static_cast<u32>(code)) << "the mark is cleared";
  EXPECT_EQ(Load<u32>(m + 104), 0x7Fu);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)")) << "a code past the table is the assertion";
}

}  // namespace
