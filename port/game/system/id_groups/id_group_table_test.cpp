/*
 * Builds group tables and member lists in guest memory, marks members for a key and compares the
 * whole flag array. Flags start at 7, neither 0 nor 1, so a flag that was wrongly cleared shows up
 * as clearly as one wrongly set.
 */
#include "port/game/system/id_groups/id_group_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class IdGroupTableTest : public orv::testing::GuestTest {
 protected:
  // A table of groups {key, identifiers}.
  u32 Table(const std::vector<std::pair<u32, std::vector<u32>>>& groups) {
    // The extra 4 bytes keep the reservation from being empty when there are no groups.
    const u32 array = image_.Reserve(static_cast<u32>(groups.size() * sizeof(IdGroup)) + 4);
    for (size_t i = 0; i < groups.size(); ++i) {
      auto& g = *Translate<IdGroup>(array + static_cast<u32>(i * sizeof(IdGroup)));
      g.key = groups[i].first;
      g.memberCount = static_cast<u32>(groups[i].second.size());
      for (size_t j = 0; j < groups[i].second.size(); ++j) {
        g.members[j] = groups[i].second[j];
      }
    }
    // The third word is the address of a separate count word, which is how MarkMembers reads it.
    return image_.Words({0, array, image_.Words({static_cast<u32>(groups.size())})});
  }
  // An object whose member list holds entries with these identifiers.
  u32 Object(const std::vector<u32>& ids) {
    std::vector<u32> entries;
    for (u32 id : ids) {
      // The identifier is the third word, at +8 of the entry.
      entries.push_back(image_.Words({0, 0, id}));
    }
    const u32 array = image_.Reserve(static_cast<u32>(entries.size() * 4) + 4);
    for (size_t k = 0; k < entries.size(); ++k) {
      Store<u32>(array + static_cast<u32>(k * 4), entries[k]);
    }
    const u32 list = image_.Words({0, 0, static_cast<u32>(ids.size()), array});
    const u32 object = image_.Reserve(kMemberListOffset + 4);
    Store<u32>(object + kMemberListOffset, list);
    return object;
  }
  std::vector<u16> Flags(u32 flags, size_t n) {
    std::vector<u16> out;
    for (size_t k = 0; k < n; ++k) {
      out.push_back(Load<u16>(flags + static_cast<u32>(k * 2)));
    }
    return out;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(IdGroupTableTest, EveryGroupWithTheKeyMarksTheFirstPositionOfEachMember) {
  const std::vector<u32> list = {0xA, 0xB, 0xC, 0xB, 0xD, 0xE};
  struct Case {
    std::string what;
    std::vector<std::pair<u32, std::vector<u32>>> groups;
    u32 key;
    std::vector<u16> flags;  // from a list of 7s
  };
  // In the third case key 1 selects the first and last groups: A marks position 0, E marks
  // position 5 and F is not in the list. C belongs to key 2, so position 2 keeps its 7.
  const Case cases[] = {
      {"a key no group carries", {{1, {0xA, 0xB}}}, 2, {7, 7, 7, 7, 7, 7}},
      {"an identifier listed twice marks its first place", {{1, {0xB}}}, 1, {7, 1, 7, 7, 7, 7}},
      {"two groups with the key both mark", {{1, {0xA}}, {2, {0xC}}, {1, {0xE, 0xF}}}, 1, {1, 7, 7, 7, 7, 1}},
      {"a member not in the list marks nothing", {{1, {0x99}}}, 1, {7, 7, 7, 7, 7, 7}},
      {"no groups", {}, 1, {7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for eight flags, two more than the list has entries, so that a write past the end can
    // be seen at +12.
    const u32 flags = image_.Reserve(16);
    for (u32 k = 0; k < 8; ++k) {
      Store<u16>(flags + k * 2, 7);
    }
    GuestCall<void>(0x824D77D8, Table(c.groups), Object(list), c.key, 0u, flags);
    EXPECT_EQ(Flags(flags, 6), c.flags);
    EXPECT_EQ(Load<u16>(flags + 12), 7u) << "nothing past the list";
  }
}

TEST_F(IdGroupTableTest, AnEmptyListMarksNothing) {
  const u32 flags = image_.Reserve(4);
  // One word holds two u16 flags of 7.
  Store<u32>(flags, 0x00070007);
  IdGroupTable::MarkMembers(Table({{1, {0xA}}}), Object({}), 1, 0, flags);
  EXPECT_EQ(Load<u32>(flags), 0x00070007u);
}

}  // namespace
