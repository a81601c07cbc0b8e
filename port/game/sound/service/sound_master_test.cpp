#include "port/game/sound/service/sound_master.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

class SoundMasterTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(SoundMasterTest, TheMasterLevelObjectTakesItsValue) {
  // The object's bytes 36 to 47 before and after, written out by hand from
  // the field order: u16 first level +36, u16 second level +38, u32 first
  // word +40, u32 second word +44. Everything else stays 0xAA.
  struct Row {
    const char* what;
    s32 value;
    std::array<u8, 12> after;
  };
  const Row rows[] = {
      {"-1 clears only the second level and word",
       -1,
       {0x27, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0xB0, 0x00, 0x00, 0x00, 0x00}},
      {"0 clears the first level too and stores 0",
       0,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"1200 is stored in the first word; the first level stays",
       1200,
       {0x27, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0xB0, 0x00, 0x00, 0x00, 0x00}},
      {"a negative time other than -1 is stored as it is",
       -2,
       {0x27, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const u32 object = image_.Reserve(52);
    std::memset(Translate<u8>(object), 0xAA, 52);
    // Silence on both levels, 1200 in the first word, 7 in the second.
    const u8 before[12] = {0x27, 0x10, 0x27, 0x10, 0x00, 0x00, 0x04, 0xB0, 0x00, 0x00, 0x00, 0x07};
    std::memcpy(Translate<u8>(object + 36), before, sizeof(before));
    ApplyFixedObjectValue(object, row.value);
    for (u32 i = 0; i < 12; ++i) {
      EXPECT_EQ(Load<u8>(object + 36 + i), row.after[i]) << "byte +" << 36 + i;
    }
    EXPECT_EQ(Load<u32>(object + 32), 0xAAAAAAAAu) << "nothing before the levels";
    EXPECT_EQ(Load<u32>(object + 48), 0xAAAAAAAAu) << "nothing after the second word";
  }
}

TEST_F(SoundMasterTest, WithoutTheFrameworkNoSoundObjectResolves) {
  SetFixedObjectValue(5);  // no object: nothing to write, no fault
  EXPECT_EQ(IsSoundObjectPlaying(0x1234), 0u);
  HandleObjectPlayIfIdle(1);
  HandleObjectSetGain(1, 0.5f);
}

TEST_F(SoundMasterTest, SoundObjectsAreAskedThroughTheFrameworksSlotsAndKeepTheirIdentifiers) {
  playable_test::PlayableObjects objects(image_);
  objects.Install();
  const u32 object = objects.Add(0x1234, playable_test::kSingleType);
  // The base SetId sits in its slot: a call of it would store a stray word.
  image_.WordAt(objects.objectTable() + framework_slot::kSetId, orv::addr::kNamedObjectSetId);
  std::vector<u32> slots;
  auto calls = [&] {
    slots.clear();
    for (const playable_test::Call& c : objects.calls()) slots.push_back(c.slot);
    objects.calls().clear();
    return slots;
  };
  objects.ScriptBusy(object, {{0, 1}, {1, 0}});
  EXPECT_EQ(IsSoundObjectPlaying(0x1234), 1u);
  EXPECT_EQ(calls(), (std::vector<u32>{framework_slot::kIsBusy}));
  HandleObjectPlayIfIdle(0x1234);
  EXPECT_EQ(calls(), (std::vector<u32>{framework_slot::kIsBusy})) << "busy: not started again";
  objects.AdvanceFrame();
  HandleObjectPlayIfIdle(0x1234);
  EXPECT_EQ(calls(), (std::vector<u32>{framework_slot::kIsBusy, framework_slot::kStart}));
  HandleObjectActivate(0x1234);
  EXPECT_EQ(calls(), (std::vector<u32>{framework_slot::kActivate}));
  EXPECT_EQ(Translate<NamedObject>(object)->identifier, 0x1234u);
}

}  // namespace
