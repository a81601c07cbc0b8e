/*
 * Sets up script globals and pool slots by hand, then checks what the queries answer. Globals are
 * written through the reference that GlobalValue::Acquire gives, under the same name constants the
 * queries use. Counted strings serve as probes: their reference counts must be the same before and
 * after a query, or a copy was not released. The pool test builds both the pointer table and the
 * words it points to.
 */
#include "port/game/script/game_globals/global_queries.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class GlobalQueriesTest : public orv::testing::GuestTest {
 protected:
  ScriptValue& Global(std::string_view name) { return *GlobalValue::Acquire(NameId(name)); }
  // A counted string value's block count.
  static u16 CountOf(const ScriptValue& string) { return ScriptString::Count(string.payload - 2); }
  // The fixed array global holding `elements` (counted strings) and the
  // array type's descriptor at its fixed code.
  std::vector<ScriptValue*> InstallArray(u32 count) {
    // Gives the array type a descriptor, so that the type check in GetPayloadAt passes without a
    // trap.
    const u32 descriptor = image_.Reserve(sizeof(ScriptTypeDescriptor), 16);
    Translate<ScriptTypeDescriptor>(descriptor)->ConstructAt(image_.Text("array"), ScriptType::Array);
    const u32 elements = image_.Reserve(count * 8 + 8, 8);
    std::vector<ScriptValue*> values;
    for (u32 i = 0; i < count; ++i) {
      ScriptValue* v = Translate<ScriptValue>(elements + i * 8);
      v->SetStringBlock(ScriptString::CreateFromHostText("element"));
      values.push_back(v);
    }
    // The words follow the array record's layout: count, an unused word here, then the address of
    // the 8-byte values.
    const u32 record = image_.Words({count, 0, elements});
    ScriptValue& global = Global(kFixedGlobalArrayName);
    global.payload = record;
    global.type = ScriptType::Array;
    return values;
  }
  ImageBuilder image_;
};

TEST_F(GlobalQueriesTest, TheFixedGlobalIsSetWhenItHoldsANonZeroPayload) {
  EXPECT_EQ(IsFixedGlobalSet(), 0u) << "a missing name is nil";
  ScriptValue& g = Global(kFixedGlobalName);
  // The type is no longer nil, so the answer 0 now comes from the payload test alone.
  g.SetInt(0);
  EXPECT_EQ(IsFixedGlobalSet(), 0u);
  g.SetInt(5);
  EXPECT_EQ(IsFixedGlobalSet(), 1u);
  g.SetStringBlock(ScriptString::CreateFromHostText("on"));
  const u16 count = CountOf(g);
  EXPECT_EQ(IsFixedGlobalSet(), 1u);
  EXPECT_EQ(CountOf(g), count) << "the copy's reference is released again";
}

TEST_F(GlobalQueriesTest, ArrayPayloadsInsideTheArrayAndZeroOutsideWithCountsUnchanged) {
  const std::vector<ScriptValue*> elements = InstallArray(3);
  const u16 count = CountOf(*elements[1]);
  EXPECT_EQ(GlobalArray::GetPayloadAt(1), elements[1]->payload.value());
  EXPECT_EQ(CountOf(*elements[1]), count);
  // -1 fails the sign test and 3 equals the count. 0x7FFFFFFF guards against wrapping: times 8 it
  // is 0xFFFFFFF8 in 32 bits, which would address the value just before the elements.
  for (s32 index : {-1, 3, 0x7FFFFFFF}) {
    EXPECT_EQ(GlobalArray::GetPayloadAt(index), 0u) << "index " << index;
  }
  for (const ScriptValue* e : elements) {
    EXPECT_EQ(CountOf(*e), count);
  }
}

TEST_F(GlobalQueriesTest, AGlobalThatIsNoArrayAnswersZero) {
  // The payload 42 is not an array record's address, so the type has to be tested before the
  // payload is used.
  Global(kFixedGlobalArrayName).SetInt(42);
  EXPECT_EQ(GlobalArray::GetPayloadAt(0), 0u);
}

TEST_F(GlobalQueriesTest, AnArrayWithoutItsRegisteredTypeRaisesTheAssertionAndGoesOn) {
  // Must exist before the query runs, or the trap message would not be captured.
  orv::testing::ScopedLogCapture log;
  const u32 elements = image_.Reserve(8, 8);
  // The payload goes at +0 and the type at +4; an integer needs no string block.
  Store<u32>(elements, 99);
  Store<s32>(elements + 4, ScriptType::Int);
  ScriptValue& global = Global(kFixedGlobalArrayName);
  global.payload = image_.Words({1, 0, elements});
  global.type = ScriptType::Array;
  // InstallArray is not used, so the registered code is -1 and the check fails, yet the element's
  // 99 is still returned.
  EXPECT_EQ(GlobalArray::GetPayloadAt(0), 99u);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
}

TEST_F(GlobalQueriesTest, TheInstancePoolKeysAreLookedForInEverySlot) {
  const u32 slots = image_.Reserve(48 * 4, 4);
  for (u32 i = 0; i < 48; ++i) {
    Store<u32>(ScriptInstancePool::kSlotPointers + i * 4, slots + i * 4);
    // The filler keys run from 0x100 to 0x12F, so neither fixed key is present yet.
    Store<u32>(slots + i * 4, 0x100 + i);
  }
  EXPECT_EQ(ScriptInstancePool::HasEitherFixedKey(), 0u);
  // Placing the key in the last slot makes the search pass over the other 47, and the whole round
  // for the first key finds nothing.
  Store<u32>(slots + 47 * 4, 0xDDD7D9B8);
  EXPECT_EQ(ScriptInstancePool::HasEitherFixedKey(), 1u) << "the second key alone";
  Store<u32>(slots + 47 * 4, 0xDAFA80FC);
  // The other key, this time through the registered guest address.
  EXPECT_EQ(GuestCall<u32>(0x8249C0B8), 1u);
}

}  // namespace
