#include "port/game/world/nodes/turn_tables.h"

namespace {

const GuestGlobal<Mod6Entries> g_mod6("Mod6Table");
const GuestGlobal<TurnChoiceEntries> g_turn_choice("TurnChoiceTable");

constexpr u32 kAllOpen = 63;
constexpr u32 kOtherHand = 64;

bool Bit(u32 value, s32 bit) { return ((value >> bit) & 1) != 0; }

}  // namespace

Mod6Entries& Mod6Table() { return g_mod6.get(); }
TurnChoiceEntries& TurnChoiceTable() { return g_turn_choice.get(); }

void BuildTurnTables() {
  Mod6Entries& mod6 = Mod6Table();
  u8 k = 5;  // -31 mod 6
  for (u32 entry = 0; entry < kMod6TableSize; ++entry) {
    mod6[entry] = k;
    k = k + 1 == 6 ? 0 : k + 1;
  }

  TurnChoiceEntries& turns = TurnChoiceTable();
  turns[0] = kNoTurn;
  turns[kOtherHand] = kNoTurn;
  turns[kAllOpen] = 0;  // straight on
  turns[kOtherHand + kAllOpen] = 0;
  for (u32 m = 1; m < kAllOpen; ++m) {
    // Direction j seen in a mirror is direction (6 - j) mod 6.
    u32 mirror = m & 1;
    for (s32 j = 1; j <= 5; ++j) {
      if (Bit(m, j)) {
        mirror |= 1u << (6 - j);
      }
    }
    // Bit p set: relative direction p mod 6 is closed, for p up to 23.
    u32 closed = m ^ kAllOpen;
    closed |= closed << 6;
    closed |= closed << 12;
    // From relative direction 2 down to the first closed direction, then
    // past the closed run: the first open direction after it. Some
    // direction is open and some closed, so b ends within 8..13.
    s32 b = 14;
    while (!Bit(closed, b)) {
      --b;
    }
    while (Bit(closed, b)) {
      --b;
    }
    turns[kOtherHand + m] = mod6[static_cast<u32>(b + kMod6TableBias)];
    turns[mirror] = mod6[static_cast<u32>(kMod6TableBias - b)];
  }
}
