/*
 * Builds controllers in guest memory and checks how they are destroyed, which ones ValidateTracks
 * accepts or refuses, and which class table a type code selects. FullSpec supplies the common
 * layout; a test either alters the spec before building or damages the built bytes afterwards. The
 * refusal tests go through ExpectRefused, which checks the result and the logged message together.
 * Parameterised tests run once per entry of kCurveEncodings, so key positions are worked out from
 * the key width, not fixed.
 */
#include "port/game/anim/controllers/anim_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "port/game/anim/controllers/curve_test_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/generated/default/port_addresses.h"

namespace {

using namespace anim_test;
using orv::testing::AuxTracks;
using orv::testing::MakeTrack;
using orv::testing::SwitchTrack;

CurveTrack Track(u32 components, std::vector<u32> endTimes) {
  return MakeTrack(components, std::move(endTimes), 0, [](u32 j, u32 e) { return static_cast<f32>(j + e); });
}

// A controller with every kind of track: channels with all four bits, an
// auxiliary channel with all three tracks and bit 3, scalar tracks.
ControllerSpec FullSpec(CurveEncoding encoding) {
  ControllerSpec spec;
  spec.encoding = encoding;
  // Channel 1 stays empty, as scalar 1 does below, so clear mask bits lie between set ones. The
  // mask takes 3 * 4 + 1 * 4 + 3 = 19 bits and fits in one word.
  spec.channels.resize(3);
  spec.channels[0].firstVector = Track(3, {10, 20});
  spec.channels[0].rotation = Track(4, {5});
  spec.channels[0].secondVector = Track(3, {7, 7, 9});
  spec.channels[0].switchTrack = SwitchTrack{0, {4, 8}};
  spec.channels[2].rotation = Track(4, {30, 31});
  spec.aux.resize(1);
  spec.aux[0].firstPair = Track(2, {3});
  spec.aux[0].middleValue = Track(1, {3, 4});
  spec.aux[0].secondPair = Track(2, {6});
  spec.aux[0].bit3 = true;
  spec.scalars.resize(3);
  spec.scalars[0] = Track(1, {2, 3, 3});
  spec.scalars[2] = Track(1, {12});
  return spec;
}

class AnimControllerTest : public ControllerFixture, public ::testing::WithParamInterface<CurveEncoding> {};

TEST_P(AnimControllerTest, DestructRestoresTheBaseTableAndFreesOnlyWhenAsked) {
  ControllerSpec spec = FullSpec(GetParam());
  BuiltController kept = Build(spec);
  // With 0 the memory stays in use, so the controller can still be read by the checks that follow.
  EXPECT_EQ(Translate<AnimController>(kept.address)->Destruct(0), kept.address);
  EXPECT_EQ(Load<u32>(kept.address), AnimControllerBaseTable());
  EXPECT_EQ(Load<u32>(AnimControllerBaseTable()), orv::addr::kAnimControllerDestruct);
  EXPECT_EQ(Load<u32>(kept.address + 8), 3u) << "the rest of the controller is untouched";

  // A controller of its own heap block, released through slot 0.
  u32 block = AllocateMemory(orv::testing::ControllerBytes(spec));
  ASSERT_NE(block, 0u);
  orv::testing::BuildController(spec, block);
  // The call goes through the class table in the object's first word, so it also shows that slot 0
  // leads to the destructor; 1 asks for the block to be freed.
  EXPECT_EQ(GuestVirtualCall<u32>(block, anim_slot::kDestruct, 1u), block);
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u) << "the heap still validates";
  // A block still in use could not be handed out again, so getting the same address proves the
  // release.
  u32 again = AllocateMemory(orv::testing::ControllerBytes(spec));
  EXPECT_EQ(again, block) << "the block went back to the allocator";
  FreeMemory(again);
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

#ifndef NDEBUG
TEST_P(AnimControllerTest, FreeingAControllerFromInsideABlockIsCaught) {
  ControllerSpec spec = FullSpec(GetParam());
  // The extra 64 bytes leave room for a whole controller at block + 64, which is not the address
  // AllocateMemory returned.
  u32 block = AllocateMemory(orv::testing::ControllerBytes(spec) + 64);
  ASSERT_NE(block, 0u);
  BuiltController inside = orv::testing::BuildController(spec, block + 64);
  EXPECT_DEATH(Translate<AnimController>(inside.address)->Destruct(1), "controller freed from inside another block");
}
#endif

TEST_P(AnimControllerTest, EveryBuiltControllerIsAccepted) {
  // Bit 0 drops the auxiliary channels and bit 1 widens to nine channels, so variant 3 does both.
  // Nine nibbles need 36 bits, four more than a word holds.
  for (u32 variant = 0; variant < 4; ++variant) {
    ControllerSpec spec = FullSpec(GetParam());
    if (variant & 1) {
      spec.aux.clear();
    }
    if (variant & 2) {
      spec.channels.resize(9);  // a second mask word
      spec.channels[8].firstVector = Track(3, {1, 1, 1, 1, 2, 200});
    }
    BuiltController built = Build(spec);
    EXPECT_TRUE(Translate<AnimController>(built.address)->ValidateTracks(built.blockStart, built.blockEnd))
        << "variant " << variant;
  }
}

struct Malformation {
  const char* name;
  const char* reason;  // part of the log line
  // Damages the built controller, and may move the block's bounds.
  std::function<void(const BuiltController&, u32& blockStart, u32& blockEnd)> damage;
};

class ValidateTracksTest : public AnimControllerTest {
 protected:
  void ExpectRefused(const BuiltController& built, u32 start, u32 end, const char* name, const char* reason) {
    orv::testing::ScopedLogCapture log;
    EXPECT_FALSE(Translate<AnimController>(built.address)->ValidateTracks(start, end)) << name;
    std::vector<std::string> messages = log.Messages();
    // A failure here leaves only this helper, before messages[0] is touched, and the caller's
    // remaining rows still run.
    ASSERT_EQ(messages.size(), 1u) << name;
    // The subtraction is unsigned: with the start moved 4 bytes past the controller, the expected
    // offset wraps to 0xfffffffc.
    EXPECT_NE(messages[0].find(fmt::format("offset {:#x}", built.address - start)), std::string::npos)
        << name << ": " << messages[0];
    EXPECT_NE(messages[0].find(reason), std::string::npos) << name << ": " << messages[0];
  }
  // Writes exactly one key-wide field. A 2-byte store into a list of 1-byte keys would also change
  // the next key, and the refusal might then have another cause.
  void SetKey(u32 address, u32 value) const {
    if (LayoutOf(GetParam()).keyWidth == 1) {
      Store<u8>(address, static_cast<u8>(value));
    } else {
      Store<u16>(address, static_cast<u16>(value));
    }
  }
};

TEST_P(ValidateTracksTest, EachMalformedControllerIsRefusedWithItsOffset) {
  const u32 kw = LayoutOf(GetParam()).keyWidth;
  // The rows that use SetKey count in key-wide fields from the start of a key list: field 1 is the
  // key count and the end times begin at field 2. Writing 21 to field 2 of channel 0's first track
  // turns {10, 20} into {21, 20}; writing 3 to field 3 of its switch track turns {4, 8} into {4,
  // 3}. Offset 20 of the controller holds the address of the value data, which the alignment and
  // range rows replace.
  const Malformation rows[] = {
      {"header outside the block", "header does not lie inside",
       [](const BuiltController& b, u32& start, u32&) { start = b.address + 4; }},
      {"class table of another class", "none of the curve controllers",
       [](const BuiltController& b, u32&, u32&) { Store<u32>(b.address, AnimControllerBaseTable()); }},
      {"counts whose mask does not fit", "ends past the block end",
       [](const BuiltController& b, u32&, u32&) { Store<u32>(b.address + 8, 0x00100000); }},
      {"counts that overflow the mask size", "need a mask of",
       [](const BuiltController& b, u32&, u32&) { Store<u32>(b.address + 16, 0x7FFFFFF0); }},
      {"key count 0", "has no keys",
       [&](const BuiltController& b, u32&, u32&) { SetKey(b.Channel(2, 1)->keyList + kw, 0); }},
      {"decreasing end times", "is below the",
       [&](const BuiltController& b, u32&, u32&) { SetKey(b.Channel(0, 0)->keyList + 2 * kw, 21); }},
      {"decreasing end times of a switch track", "is below the",
       [&](const BuiltController& b, u32&, u32&) { SetKey(b.Channel(0, 3)->keyList + 3 * kw, 3); }},
      {"misaligned value data", "not 4-byte aligned",
       [](const BuiltController& b, u32&, u32&) { Store<u32>(b.address + 20, b.valueData + 2); }},
      {"value data past the block", "lies outside the block",
       [](const BuiltController& b, u32&, u32&) { Store<u32>(b.address + 20, b.blockEnd + 4); }},
      {"value data before the block", "lies outside the block",
       [](const BuiltController& b, u32&, u32&) { Store<u32>(b.address + 20, b.blockStart - 4); }},
      {"value record crossing the block end", "value record at",
       [](const BuiltController& b, u32&, u32& end) {
         // Scalar 2 is the last keyed track, so its record ends the value data; an end one byte
         // short cuts only that record.
         const PlacedTrack& last = *b.Scalar(2);
         end = last.valueRecord + last.recordSize - 1;
       }},
  };
  for (const Malformation& row : rows) {
    // Each row damages a freshly built controller and its own copies of the bounds, so no damage
    // carries over to the next row.
    BuiltController built = Build(FullSpec(GetParam()));
    u32 start = built.blockStart;
    u32 end = built.blockEnd;
    row.damage(built, start, end);
    ExpectRefused(built, start, end, row.name, row.reason);
  }
}

TEST_P(ValidateTracksTest, KeyListCrossingTheBlockEndIsRefused) {
  // Switch tracks only: the key stream is the controller's last data.
  ControllerSpec spec;
  spec.encoding = GetParam();
  spec.channels.resize(2);
  spec.channels[0].switchTrack = SwitchTrack{0, {1, 2}};
  spec.channels[1].switchTrack = SwitchTrack{0, {3}};
  BuiltController built = Build(spec);
  const u32 kw = LayoutOf(GetParam()).keyWidth;
  // The largest count the key width can hold makes the list claim 255 or 131070 bytes of end
  // times, though only one key was built. No value data is involved, so the key list itself must
  // cause the refusal.
  SetKey(built.Channel(1, 3)->keyList + kw, kw == 1 ? 255 : 65535);
  ExpectRefused(built, built.blockStart, built.blockEnd, "a key count reaching past the block",
                "crosses the block end");
}

TEST_P(AnimControllerTest, EqualEndTimesAreAccepted) {
  ControllerSpec spec = FullSpec(GetParam());
  // End times may repeat, even at 0, as long as they never decrease.
  spec.channels[1].firstVector = Track(3, {0, 0, 5, 5, 5, 9});
  BuiltController built = Build(spec);
  EXPECT_TRUE(Translate<AnimController>(built.address)->ValidateTracks(built.blockStart, built.blockEnd));
}

std::string EncodingParamName(const ::testing::TestParamInfo<CurveEncoding>& info) {
  // Leaves just the encoding, such as "8x16" from "CurveController8x16", as the test name's
  // suffix.
  return std::string(CurveEncodingName(info.param)).substr(std::strlen("CurveController"));
}
INSTANTIATE_TEST_SUITE_P(Encodings, AnimControllerTest, ::testing::ValuesIn(kCurveEncodings), EncodingParamName);
// Deriving from AnimControllerTest does not bring its instantiation along; without this line the
// ValidateTracksTest cases would have no parameters to run with.
INSTANTIATE_TEST_SUITE_P(Encodings, ValidateTracksTest, ::testing::ValuesIn(kCurveEncodings), EncodingParamName);

TEST(AnimControllerTypes, TheFiveCodesSelectTheirClassTables) {
  orv::testing::GuestEnvironment env;
  const std::pair<AnimControllerType, CurveEncoding> codes[] = {
      {AnimControllerType::kCurve16x16, CurveEncoding::k16x16},
      {AnimControllerType::kCurve8x16, CurveEncoding::k8x16},
      {AnimControllerType::kCurve16xFloat, CurveEncoding::k16xFloat},
      {AnimControllerType::kCurve16x8, CurveEncoding::k16x8},
      {AnimControllerType::kCurve8x8, CurveEncoding::k8x8},
  };
  for (auto [code, encoding] : codes) {
    u32 table = AnimControllerClassTable(static_cast<u32>(code));
    EXPECT_EQ(table, CurveControllerClassTable(encoding));
    CurveEncoding back;
    // The lookup writes its output only on success, so back must not be read unless this assertion
    // holds.
    ASSERT_TRUE(CurveEncodingOfClassTable(table, &back));
    EXPECT_EQ(back, encoding);
    // The five classes share one destructor entry; their tables differ in the other slots.
    EXPECT_EQ(Load<u32>(table + anim_slot::kDestruct), orv::addr::kAnimControllerDestruct);
  }
  for (u32 code : {0u, 1u, 2u, 3u, 4u, 5u, 11u, 0xFFFFFFFFu}) {
    CurveEncoding none;
    EXPECT_FALSE(CurveEncodingOfClassTable(AnimControllerClassTable(code), &none))
        << "code " << code << " is not a curve controller's";
  }
  EXPECT_EQ(Load<u32>(CurveControllerClassTable(CurveEncoding::k8x8) + anim_slot::kSkipChannels),
            orv::addr::kCurveController8x8SkipChannels);
}

}  // namespace
