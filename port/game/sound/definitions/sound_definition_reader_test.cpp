/*
 * Tests the reader's construction, the reset of its group settings and its destruction, without
 * parsing a document. Each test starts from a reader built over memory filled with 0xA5, so a
 * checked field that construction missed would show that pattern instead of its default. The tests
 * then read or change the reader's fields directly through its guest address.
 */
#include "port/game/sound/definitions/sound_definition_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/named_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace def = sound_definition;

class SoundDefinitionReaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Both constants must be stored before Construct runs, because it loads them for the
    // positions, channels and curve values.
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    reader_ = image_.Reserve(sizeof(SoundDefinitionReader), 16);
    std::memset(Translate<u8>(reader_), 0xA5, sizeof(SoundDefinitionReader));
    SoundDefinitionReader::Construct(reader_, kOwner, kLoader);
  }

  SoundDefinitionReader& reader() { return *Translate<SoundDefinitionReader>(reader_); }
  DefinitionReader& base() { return reader().base.base; }

  // The fixture puts no objects at these two addresses; the construction test compares them as
  // plain words.
  static constexpr u32 kOwner = 0x82600000;
  static constexpr u32 kLoader = 0x82600100;
  orv::testing::ImageBuilder image_;
  u32 reader_ = 0;
};

TEST_F(SoundDefinitionReaderTest, ConstructionClearsTheSlotsAndSetsTheDefaults) {
  const SoundDefinitionReader& r = reader();
  EXPECT_EQ(Load<u32>(reader_), SoundDefinitionReaderClassTable());
  EXPECT_EQ(r.base.registry, kOwner);
  EXPECT_EQ(r.loader, kLoader);
  // Covers the eight words before the loader, +1856 to +1884, and the nine object slots, +1892 to
  // +1924.
  for (u32 offset = 1856; offset < 1928; offset += 4) {
    if (offset == 1888) continue;  // the loader
    EXPECT_EQ(Load<u32>(reader_ + offset), 0u) << "slot +" << offset;
  }
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(r.locationPosition[i], 0.0f);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(r.channelFirst[i], 0.0f);
    EXPECT_EQ(r.channelSecond[i], 0.0f);
    EXPECT_EQ(r.channelSwitch[i], 0);
  }
  EXPECT_EQ(base().depth, 0);
  EXPECT_EQ(base().recordCount, 0u);

  const GroupSettings& g = r.groupSettings;
  EXPECT_EQ(g.mode, 1u);
  EXPECT_EQ(g.lastMember, 0u);
  EXPECT_EQ(g.mode1Switch, 1u);
  EXPECT_EQ(g.mode1Number, 100);
  EXPECT_EQ(g.mode2FlagA, 1);
  EXPECT_EQ(g.curveFlag, 1);
  EXPECT_EQ(g.mode0Second, def::kGroupCurveDefault);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.curveTimes[i], 1000 * i);
  EXPECT_EQ(g.curveValues[0], 0.0f);
  EXPECT_EQ(g.curveValues[1], 1.0f);
  EXPECT_EQ(g.curveValues[2], 1.0f);
  EXPECT_EQ(g.curveValues[3], 0.0f);
  EXPECT_EQ(g.curvePoint, 0u);
}

TEST_F(SoundDefinitionReaderTest, ResettingTheGroupSettingsUndoesAnEarlierGroup) {
  GroupSettings& g = reader().groupSettings;
  // Each value differs from its default, so the checks below fail if the reset skips one of these
  // fields.
  g.mode = 5;
  g.mode1Number = 7;
  g.curveTimes[2] = 9;
  g.curvePoint = 3;
  g.mode5Number = 4;
  g.lastMember = 0x82000010;
  EXPECT_EQ(SoundDefinitionReader::ResetGroupSettings(reader_), 0u);
  EXPECT_EQ(g.mode, 1u);
  EXPECT_EQ(g.mode1Number, 100);
  EXPECT_EQ(g.curveTimes[2], 2000u);
  EXPECT_EQ(g.curvePoint, 0u);
  EXPECT_EQ(g.mode5Number, 0u);
  EXPECT_EQ(g.lastMember, 0u);
}

TEST_F(SoundDefinitionReaderTest, DestroyingTheReaderLeavesItsObjectsAlone) {
  orv::testing::ScopedLogCapture log;
  // The address stands for an object that was never built, which works because destruction only
  // prints the slot's value.
  reader().sound = 0x82000040;
  // The call goes through the class table, so the table's destruction entry is tested too. With
  // flags 0 it returns the reader's address, and the reader's memory is still read below.
  EXPECT_EQ(GuestVirtualCall<u32>(reader_, reader_slot::kDestruct, 0u), reader_);
  EXPECT_EQ(Load<u32>(reader_), DefinitionReaderClassTable());
  EXPECT_EQ(reader().sound, 0x82000040u);
  EXPECT_TRUE(log.Contains("sound 82000040 still open")) << "an object an incomplete document left is logged";
}

}  // namespace
