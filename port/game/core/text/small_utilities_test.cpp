/*
 * Runs the text utilities on guest memory that the fixture's image builder supplies. The copy
 * tests first fill the target with 0xCC, so a byte written beyond the expected end shows as a
 * change.
 */
#include "port/game/core/text/small_utilities.h"

#include <gtest/gtest.h>

#include <cstring>

#include "port/game/core/names/name_hash.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class SmallUtilitiesTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(SmallUtilitiesTest, HashNameStringIsTheNameIdentifierOfTheTextsBytes) {
  constexpr u32 kHashNameString = 0x824D8C08;
  for (const char* text : {"", "scene_intro", "a name longer than twelve bytes"}) {
    const u32 address = image_.Text(text);
    const u32 expected = HashNameLookup2(address, static_cast<u32>(std::strlen(text)), kNameSeed);
    // Calling by guest address also exercises the GUEST_FUNCTION registration, which the direct
    // call below bypasses.
    EXPECT_EQ(GuestCall<u32>(kHashNameString, address), expected) << text;
    EXPECT_EQ(HashNameText(address), expected) << text;
  }
  EXPECT_EQ(HashNameString(image_.Text("")), HashNameLookup2Bytes(nullptr, 0, kNameSeed));
  EXPECT_EQ(HashNameString(image_.Text("scene_intro")), NameId("scene_intro"));
}

TEST_F(SmallUtilitiesTest, RecordNamesAreZeroFilledAndAlwaysTerminated) {
  u32 record = image_.Reserve(kRecordNameSize + 4);
  std::memset(Translate<u8>(record), 0xCC, kRecordNameSize + 4);
  EXPECT_EQ(SetRecordName(record, image_.Text("abc")), 0u);
  EXPECT_STREQ(Translate<char>(record), "abc");
  EXPECT_EQ(Load<u8>(record + kRecordNameSize - 1), 0);
  EXPECT_EQ(Load<u8>(record + kRecordNameSize), 0xCC) << "nothing past the field";
  // 200 characters overrun the field: 127 are stored and the zero goes to index 127.
  SetRecordName(record, image_.Text(std::string(200, 'n')));
  EXPECT_EQ(std::strlen(Translate<char>(record)), kRecordNameSize - 1);
}

TEST_F(SmallUtilitiesTest, BoundedCopyStopsAtTheZeroOrTheEnd) {
  u32 out = image_.Reserve(16);
  std::memset(Translate<u8>(out), 0xCC, 16);
  CopyUntilZeroBounded(out, out + 8, image_.Text("hi"));
  EXPECT_STREQ(Translate<char>(out), "hi");
  EXPECT_EQ(Load<u8>(out + 3), 0xCC);
  // Four bytes of room for six letters: the bound ends the copy before any terminator, so the
  // result is compared by length.
  CopyUntilZeroBounded(out, out + 4, image_.Text("longer"));
  EXPECT_EQ(std::string(Translate<char>(out), 4), "long");
  EXPECT_EQ(Load<u8>(out + 4), 0xCC);
  // With destination equal to end nothing is copied, and the 'l' of "long" stays.
  CopyUntilZeroBounded(out, out, image_.Text("x"));
  EXPECT_EQ(Load<u8>(out), 'l');
}

TEST_F(SmallUtilitiesTest, TheFixedNoticeAndTheDispatchEntriesAnswerOne) {
  // 24 bytes just cover the word at +20 that the notice tests; the answer is 1 whatever it holds.
  EXPECT_EQ(WriteFixedNotice(0, image_.Reserve(24)), 1u);
  EXPECT_EQ(AnswerOne(), 1u);
}

}  // namespace
