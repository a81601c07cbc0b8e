/*
 * Checks the calls that write a payload and a type into a value and take one reference for it,
 * both through the Construct methods and through guest calls at fixed addresses. A counted
 * string's block then shows one more reference per call, while a type code outside the table
 * raises the assertion and still has its two words written.
 */
#include <gtest/gtest.h>

#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using orv::testing::ScopedLogCapture;

// Engine code writing values that own one reference each.
using ScriptValueConstructionTest = VmTest;

TEST_F(ScriptValueConstructionTest, EveryEntryTakesOneReference) {
  u32 block = Block("name");
  ScriptValue* a = Value();
  ScriptValue* b = Value();
  // The payload is the block address plus 2, because the 16-bit count comes before the text. The
  // block starts at count 0, so these two calls bring it to 2.
  GuestCall<u32>(0x8212F3B0, a->address(), block + 2, 5);
  GuestCall<u32>(0x8212F320, b->address(), block + 2, 5);
  EXPECT_EQ(ScriptString::Count(block), 2) << "two values from the same payload";
  EXPECT_EQ(b->payload, block + 2);
  EXPECT_EQ(b->type, ScriptType::String);
  // The byte form keeps the low 8 bits only: 0x105 is a counted string.
  ScriptValue* c = Value();
  EXPECT_EQ(GuestCall<u32>(0x821348C8, c->address(), block + 2, 0x105u), c->address());
  EXPECT_EQ(c->type, ScriptType::String);
  EXPECT_EQ(ScriptString::Count(block), 3);
}

TEST_F(ScriptValueConstructionTest, TypesWithoutADescriptorOnlyWriteTheWords) {
  ScriptValue* v = Value();
  v->Construct(0x3F800000, ScriptType::Float);
  EXPECT_EQ(v->payload, 0x3F800000u);
  EXPECT_EQ(v->type, ScriptType::Float);
  RecordingType& recording = RecordingType::Install(image_);
  v->ConstructAlt(0x1234, recording.code);
  EXPECT_EQ(recording.addRefs, (std::vector<u32>{0x1234})) << "a registered type's descriptor takes the reference";
}

TEST_F(ScriptValueConstructionTest, ACodeOutsideTheTableIsTheAssertionWithoutReference) {
  // Valid codes run from 0 to Count() - 1, so these are the nearest codes outside on either side.
  const s32 codes[] = {-1, ScriptTypeRegistry::Count()};
  for (s32 code : codes) {
    SCOPED_TRACE(code);
    ScriptValue* v = Value();
    ScopedLogCapture capture;
    v->Construct(7, code);
    EXPECT_TRUE(capture.Contains(kAssertionTrap));
    EXPECT_EQ(v->payload, 7u) << "the words are written all the same";
    EXPECT_EQ(v->type, code);
  }
}

TEST_F(ScriptValueConstructionTest, DuplicatingTheEmptyTextMakesAThreeByteBlock) {
  ScriptValue* v = Value();
  u32 before = UsedBlocks();
  // Two count bytes and the terminator make the three bytes.
  GuestCall<void>(0x8212DAA8, v->address(), Text(""));
  EXPECT_EQ(v->type, ScriptType::String);
  EXPECT_EQ(Load<u8>(v->payload), 0u) << "the payload points at the terminator";
  EXPECT_EQ(CountOf(v), 1);
  EXPECT_EQ(UsedBlocks(), before + 1);
  v->Release();
  EXPECT_EQ(UsedBlocks(), before);
}

}  // namespace
