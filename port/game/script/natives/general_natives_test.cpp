// The random, constant, text, list and view natives called by guest
// address with call records.

#include "port/game/script/natives/general_natives.h"

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/random/random.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/camera.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/script/vm/script_value.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
using G = GeneralNatives;
namespace st = orv::testing::script_type;

// These addresses must match the GUEST_FUNCTION lines of the natives, because the tests reach them
// by address alone.
constexpr u32 kRandomInt = 0x824DA890;
constexpr u32 kRandomUnsigned = 0x824DA938;
constexpr u32 kRandomFloat = 0x824DA9E0;
constexpr u32 kReturnOne = 0x824DAAD0;
constexpr u32 kTextNatives[8] = {0x824DAB10, 0x824DAB20, 0x824DAB30, 0x824DAB40,
                                 0x824DAB50, 0x824DAB60, 0x824DAB70, 0x824DAB80};
constexpr u32 kGetCount = 0x824DAC58;
constexpr u32 kGetItemName = 0x824DAB90;
constexpr u32 kGetFirstName = 0x824DACE0;
constexpr u32 kSelectView = 0x824DAE28;

constexpr f32 kScale = 2.3283064e-10f;  // 2^-32, the scale the test gives the image

// Fixture that puts the float scale into the test image and calls a native through a freshly built
// record. Call hands back the record's guest address, from which Payload and Type read the answer.
class GeneralNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // RandomFloat loads its scale from guest memory, so the image must hold one before the native
    // is called.
    image_.FloatAt(G::kRandomScale, kScale);
  }
  // The pairs become the arguments in order, each a raw 32-bit payload with its type code; an
  // empty vector makes a call without arguments.
  u32 Call(u32 native, const std::vector<std::pair<u32, u8>>& arguments) {
    NativeCallBuilder call(image_);
    for (const auto& [payload, type] : arguments) call.Argument(payload, type);
    return call.Call(native, 0);
  }
  static u32 Payload(u32 record) { return NativeCallBuilder::ResultPayload(record); }
  static u32 Type(u32 record) { return NativeCallBuilder::ResultType(record); }

  ImageBuilder image_;
};

// One argument n: the signed and the unsigned remainder of each draw, the
// same draws std::mt19937 makes from the seed.
TEST_F(GeneralNativesTest, RandomRemaindersFollowTheGeneratorsDraws) {
  // 5489 is the default seed of std::mt19937.
  for (const u32 seed : {5489u, 1u, 0xC0FFEEu}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    RandomSeed(seed);
    // Seeded alike, the two generators stay in step only while each native call takes exactly one
    // draw; an extra or missing draw would shift all later comparisons.
    std::mt19937 reference(seed);
    for (u32 i = 0; i < 500; ++i) {
      const u32 r = reference();
      const u32 record = Call(kRandomInt, {{10, st::kInt}});
      const s32 value = static_cast<s32>(Payload(record));
      ASSERT_EQ(Type(record), st::kInt);
      // C++ division truncates toward zero, so a draw of -27 gives -7 here, not 3.
      ASSERT_EQ(value, static_cast<s32>(r) % 10) << "draw " << i;
      ASSERT_TRUE(value >= -9 && value <= 9) << value;
      const u32 r2 = reference();
      const u32 unsigned_record = Call(kRandomUnsigned, {{10, st::kInt}});
      // The unsigned native answers an id, although its argument was an int.
      ASSERT_EQ(Type(unsigned_record), st::kId);
      ASSERT_EQ(Payload(unsigned_record), r2 % 10) << "draw " << i;
    }
  }
}

TEST_F(GeneralNativesTest, RandomEdgesAnswerTheWholeDrawOrARange) {
  // One call and the function that turns the first draw after seeding into the expected payload.
  struct Row {
    const char* name;
    u32 native;
    std::vector<std::pair<u32, u8>> arguments;
    u32 (*expected)(u32 draw);
  };
  // Expected values wrap modulo 2^32, as in 7 + r for equal bounds. The bounds 5 and 15 allow 5 to
  // 14, and 100 and 103 allow 100 to 102.
  const Row rows[] = {
      {"n = 0 answers the draw", kRandomInt, {{0, st::kInt}}, [](u32 r) { return r; }},
      {"no argument reads n as 0", kRandomInt, {}, [](u32 r) { return r; }},
      {"negative n keeps the sign of the draw",
       kRandomInt,
       {{static_cast<u32>(-10), st::kInt}},
       [](u32 r) { return static_cast<u32>(static_cast<s32>(r) % -10); }},
      {"a and b equal: a plus the whole draw", kRandomInt, {{7, st::kInt}, {7, st::kInt}}, [](u32 r) { return 7 + r; }},
      {"a to b", kRandomInt, {{5, st::kInt}, {15, st::kInt}}, [](u32 r) { return 5 + r % 10; }},
      {"unsigned, n = 0", kRandomUnsigned, {{0, st::kInt}}, [](u32 r) { return r; }},
      {"unsigned, a to b", kRandomUnsigned, {{100, st::kInt}, {103, st::kInt}}, [](u32 r) { return 100 + r % 3; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both generators are seeded again for each row, so every row sees the same first draw and
    // does not depend on the rows before it.
    RandomSeed(77);
    std::mt19937 reference(77);
    EXPECT_EQ(Payload(Call(row.native, row.arguments)), row.expected(reference()));
  }
}

TEST_F(GeneralNativesTest, RandomFloatsScaleTheDrawInSinglePrecision) {
  RandomSeed(3);
  std::mt19937 reference(3);
  // Repeats the native's steps, product in double and then one rounding to single, because the
  // checks below ask for exact equality.
  const f32 t1 = static_cast<f32>(static_cast<f64>(kScale) * static_cast<f64>(reference()));
  u32 record = Call(kRandomFloat, {{std::bit_cast<u32>(2.0f), st::kFloat}});
  EXPECT_EQ(Type(record), st::kFloat);
  EXPECT_EQ(std::bit_cast<f32>(Payload(record)), t1 * 2.0f);
  EXPECT_TRUE(t1 >= 0.0f && t1 < 1.0f);
  const f32 t2 = static_cast<f32>(static_cast<f64>(kScale) * static_cast<f64>(reference()));
  record = Call(kRandomFloat, {{std::bit_cast<u32>(1.0f), st::kFloat}, {std::bit_cast<u32>(3.0f), st::kFloat}});
  // The bounds 1 and 3 give a width of 2 and an offset of 1.
  EXPECT_EQ(std::bit_cast<f32>(Payload(record)), std::fmaf(t2, 2.0f, 1.0f)) << "one fused multiply-add";
}

TEST_F(GeneralNativesTest, ConstantAndTextNativesAnswerCopies) {
  EXPECT_EQ(Payload(Call(kReturnOne, {})), 1u);
  // "zeta" stands twice because entries 5 and 6 of the table are one address; with different texts
  // the later write would replace the earlier one.
  const char* texts[8] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "zeta", "theta"};
  for (u32 i = 0; i < 8; ++i) image_.TextAt(G::kTexts[i], texts[i]);
  for (u32 i = 0; i < 8; ++i) {
    SCOPED_TRACE(texts[i]);
    const u32 record = Call(kTextNatives[i], {});
    EXPECT_EQ(Type(record), 5u) << "a counted copy";
    // A payload other than the image's address shows that the native answered a copy and not the
    // image's own text.
    EXPECT_NE(Payload(record), G::kTexts[i]);
    EXPECT_EQ(std::string(GuestTextAt(Payload(record))), texts[i]);
  }
}

// A list of three items: "first", an item without a name, and a missing
// item.
TEST_F(GeneralNativesTest, ListNativesAnswerCountsAndNamesWithinTheList) {
  // Registers the list type; without it the natives would take every handle for another type and
  // answer 0 or nil.
  RunStaticInitialisers();
  const u8 list_type = static_cast<u8>(NamedScriptTypeCode(NamedScriptType::kList));
  // The name address is the fourth word, at +12, where the name natives look for it.
  const u32 first = image_.Words({0, 0, 0, image_.Text("first")});
  const u32 unnamed = image_.Words({0, 0, 0, 0});
  const u32 items = image_.Words({first, unnamed, 0});
  // The count 3 lies at +8 and the address of the item array at +12. The count includes the
  // unnamed and the missing item, since the count native reads the number without looking at the
  // items.
  const u32 list = image_.Words({0, 0, 3, items});
  EXPECT_EQ(Payload(Call(kGetCount, {{list, list_type}})), 3u);
  EXPECT_EQ(Type(Call(kGetCount, {{list, list_type}})), st::kId);
  EXPECT_EQ(Payload(Call(kGetCount, {{0, list_type}})), 0u) << "no list";
  EXPECT_EQ(Payload(Call(kGetCount, {{list, st::kInt}})), 0u) << "another type";

  // One name lookup: the handle's payload and type, the index, and the text expected.
  struct Row {
    const char* name;
    u32 native;
    u32 list;
    u8 type;
    u32 index;
    const char* expected;  // nullptr: nil
  };
  const Row rows[] = {
      {"item 0", kGetItemName, list, list_type, 0, "first"},
      {"the first name", kGetFirstName, list, list_type, 0, "first"},
      {"an item without a name", kGetItemName, list, list_type, 1, nullptr},
      {"a missing item", kGetItemName, list, list_type, 2, nullptr},
      {"an index equal to the count", kGetItemName, list, list_type, 3, nullptr},
      {"another type", kGetFirstName, list, st::kInt, 0, nullptr},
      {"no list", kGetFirstName, 0, list_type, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The index is passed on every row, also to the first-name native, which does not read it.
    const u32 record = Call(row.native, {{row.list, row.type}, {row.index, st::kInt}});
    if (row.expected != nullptr) {
      // The name comes back as a static text, unlike the counted copies of the text natives.
      EXPECT_EQ(Type(record), st::kStaticText);
      EXPECT_EQ(std::string(GuestTextAt(Payload(record))), row.expected);
    } else {
      EXPECT_EQ(Type(record), st::kNil);
    }
  }
  // Only the count changes while the item array still holds "first", so the nil answer must come
  // from the count check.
  Store<u32>(list + ListNatives::kCountOffset, 0);
  EXPECT_EQ(Type(Call(kGetFirstName, {{list, list_type}})), st::kNil) << "an empty list";
}

TEST_F(GeneralNativesTest, SelectViewMakesTheViewWithTheIdentifierCurrent) {
  // Room up to and including the 4-byte link to the next view. The second view is made first
  // because its address goes into the first one's link.
  const u32 second = image_.Reserve(kRenderViewNextOffset + 4);
  Store<u32>(second, 9);
  const u32 first = image_.Reserve(kRenderViewNextOffset + 4);
  // The identifier is the first word of a view: 5 for the head of the list, 9 for the view behind
  // it.
  Store<u32>(first, 5);
  Store<u32>(first + kRenderViewNextOffset, second);
  image_.WordAt(kRenderViewListHead, first);
  // View 9 is not the head, so finding it takes a step along the link.
  const u32 record = Call(kSelectView, {{9, st::kId}});
  EXPECT_EQ(Load<u32>(kCurrentRenderView), second);
  EXPECT_EQ(Type(record), st::kNil);
  // The second view is still current from the call above, so the 0 below shows that an unknown
  // identifier clears the current view instead of keeping it.
  Call(kSelectView, {{4, st::kId}});
  EXPECT_EQ(Load<u32>(kCurrentRenderView), 0u) << "no view has the identifier";
}

}  // namespace
