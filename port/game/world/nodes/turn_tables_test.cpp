/*
 * Checks the two computed direction tables against independent calculations. The modulo table is
 * compared with plain remainder arithmetic, and the turn table with a walk that moves one
 * direction at a time instead of using bit runs. A last test overwrites both tables and confirms
 * that making a set rebuilds them identically.
 */
#include "port/game/world/nodes/turn_tables.h"

#include <gtest/gtest.h>

#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::NodeTest;

class TurnTablesTest : public NodeTest {};

bool Open(u32 mask, s32 direction) { return ((mask >> direction) & 1) != 0; }

// The turn worked out by walking the directions one step at a time: from
// relative direction 2 round towards 1, 0, 5 ... past the open directions
// to the first closed one, then past the closed run. The other hand walks
// the mirror image: from 4 round towards 5, 0, 1 ...
u8 WalkedTurn(u32 mask, bool mirrored) {
  // Masks 0 and 63 must leave early: with nothing open the second loop would never end, and with
  // everything open the first would not.
  if (mask == 0) {
    return kNoTurn;
  }
  if (mask == 63) {
    return 0;
  }
  // Adding 5 modulo 6 steps back by one without d going negative.
  const s32 step = mirrored ? 1 : 5;
  s32 d = mirrored ? 4 : 2;
  // Mask 59 has only direction 2 closed, so the plain walk stops at once and then moves to 1.
  while (Open(mask, d)) {
    d = (d + step) % 6;
  }
  while (!Open(mask, d)) {
    d = (d + step) % 6;
  }
  return static_cast<u8>(d);
}

TEST_F(TurnTablesTest, TheModuloTableHoldsEveryValueFromMinus31To256) {
  BuildTurnTables();
  const Mod6Entries& mod6 = Mod6Table();
  EXPECT_EQ(mod6[0], 5) << "-31 mod 6";
  EXPECT_EQ(mod6[31], 0) << "0 mod 6";
  EXPECT_EQ(mod6[68], 1) << "37 mod 6, the last entry of the image's table";
  EXPECT_EQ(mod6[287], 256 % 6);
  for (u32 i = 0; i < kMod6TableSize; ++i) {
    const s32 v = static_cast<s32>(i) - kMod6TableBias;
    // The remainder of a negative value is not positive in C++: -31 % 6 is -1, and adding 6 gives
    // 5.
    EXPECT_EQ(mod6[i], ((v % 6) + 6) % 6) << "entry " << i << " (value " << v << ")";
  }
}

TEST_F(TurnTablesTest, TheTurnChoicesOfTheKnownMasks) {
  BuildTurnTables();
  const TurnChoiceEntries& turns = TurnChoiceTable();
  struct Row {
    const char* what;
    u32 entry;
    u8 turn;
  };
  const Row rows[] = {
      {"nothing open", 0, kNoTurn},         {"nothing open, other hand", 64, kNoTurn},
      {"all open: straight on", 63, 0},     {"all open, other hand", 127, 0},
      {"only straight on open", 65, 0},     {"only straight on open, mirrored", 1, 0},
      {"all but direction 2 open", 123, 1}, {"its mirror image, 47", 47, 5},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(turns[row.entry], row.turn) << row.what;
  }
}

TEST_F(TurnTablesTest, EveryTurnIsTheFirstOpenDirectionAfterTheClosedRun) {
  BuildTurnTables();
  const TurnChoiceEntries& turns = TurnChoiceTable();
  for (u32 mask = 0; mask < 64; ++mask) {
    EXPECT_EQ(turns[64 + mask], WalkedTurn(mask, false)) << "mask " << mask;
    EXPECT_EQ(turns[mask], WalkedTurn(mask, true)) << "mask " << mask << ", other hand";
    // Mask 0 is left out because its entry is 255, too large a shift for Open.
    if (mask != 0) {
      EXPECT_TRUE(Open(mask, turns[64 + mask])) << "mask " << mask;
      EXPECT_TRUE(Open(mask, turns[mask])) << "mask " << mask << ", other hand";
    }
  }
}

TEST_F(TurnTablesTest, EveryMapBuildsTheSameTables) {
  // 0xCC is no valid entry in either table, so leftovers from an earlier build cannot pass.
  Mod6Table().fill(0xCC);
  TurnChoiceTable().fill(0xCC);
  const u32 first = MakeSet(4, 3, 0);
  // Copied by value, so the second build cannot change what it is compared with.
  const Mod6Entries mod6 = Mod6Table();
  const TurnChoiceEntries turns = TurnChoiceTable();
  EXPECT_EQ(mod6[1], 0) << "built by the map's construction";
  EXPECT_EQ(turns[123], 1);
  MakeSet(6, 5, 0);
  EXPECT_EQ(Mod6Table(), mod6);
  EXPECT_EQ(TurnChoiceTable(), turns);
  BuildTurnTables();
  EXPECT_EQ(TurnChoiceTable(), turns);
  EXPECT_NE(first, 0u);
}

}  // namespace
