#pragma once

// The host's judge of the slot-word values players ask for: a value held by
// a player of the slot table is taken, a value granted a moment ago is
// taken until the slot table shows it or the grant expires, and two fixed
// pair names keep each other out unless the local machine holds them.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A value granted recently and the frame counter at the grant.
struct SlotWordGrant {
  be<u32> stamp;   // +0: frameCounter at the grant
  u8 padding4[4];  // +4
  be<u64> word;    // +8: SlotWord as requested
};
static_assert(sizeof(SlotWordGrant) == 16 && offsetof(SlotWordGrant, word) == 8);

// The names whose identifiers take part in the availability rule: the two
// shared ones are always free, the two pair ones exclude each other.
namespace SlotWordName {
inline constexpr char kSharedNameA[] = "all";
inline constexpr char kSharedNameB[] = "shared";
inline constexpr char kPairNameA[] = "hunters";
inline constexpr char kPairNameB[] = "hunted_side";
static_assert(sizeof(kSharedNameA) == 4 && sizeof(kSharedNameB) == 7);
static_assert(sizeof(kPairNameA) == 8 && sizeof(kPairNameB) == 12);
u32 SharedA();
u32 SharedB();
u32 PairA();
u32 PairB();
}  // namespace SlotWordName

// How long a grant stands, in frames; it expires past twice this. The
// image's start-up data holds the game's value; until that is copied in, a
// placeholder of five seconds at sixty frames.
inline constexpr u32 kGrantLifetimePlaceholder = 300;
u32 GetGrantLifetimeAddress();

struct SlotWordArbiter {
  be<u32> leadWords[2];     // +0: cleared, not read
  u8 targetCount;           // +8
  u8 groupCount;            // +9
  u8 perGroup;              // +10
  u8 keyCount;              // +11
  u8 inUseCount;            // +12: 0-8
  u8 grantCount;            // +13: 0-7
  u8 padding14[2];          // +14
  u8 keys[25][8];           // +16
  be<u64> inUse[8];         // +216: SlotWords
  SlotWordGrant grants[8];  // +280: at most seven used
  u8 flag;                  // +408: 1 after construction, not read
  u8 padding409[7];         // +409

  static constexpr u32 kKeys = 25;
  static constexpr u32 kInUse = 8;
  static constexpr u32 kMaxGrants = 7;

  static SlotWordArbiter& At(u32 arbiter) { return *Translate<SlotWordArbiter>(arbiter); }

  static void Construct(u32 arbiter);
  static void Reset(u32 arbiter);
  static void ClearFirstWord(u32 arbiter) { At(arbiter).leadWords[0] = 0; }
  static void SetGroups(u32 arbiter, u32 target, u32 groups);
  // Sets the first clear mark (of the caller's byte array, parallel to the
  // keys) whose key equals the 8 bytes at `key`.
  static void MarkKey(u32 arbiter, u32 marks, u32 key);
  // 1 when the value of the SlotWord at `word` may be granted.
  static u32 IsAvailable(u32 arbiter, u32 word);
  // Stamped with frameCounter; nothing once seven stand.
  static void RecordGrant(u32 arbiter, u32 word);
  // The in-use list from the slot table's players, the grants it now shows
  // dropped, and at most one expired grant dropped.
  static void RebuildInUse(u32 arbiter, u32 session, u32 slots);
  static void Refresh(u32 arbiter, u32 session, u32 slots) { RebuildInUse(arbiter, session, slots); }
  // 1 when the player's slot word is valid and its value not in use.
  static u32 IsPlayerWordFree(u32 arbiter, u32 player);
  static u32 AlwaysOne(u32) { return 1; }
};
static_assert(sizeof(SlotWordArbiter) == 416);
static_assert(offsetof(SlotWordArbiter, keys) == 16 && offsetof(SlotWordArbiter, inUse) == 216);
static_assert(offsetof(SlotWordArbiter, grants) == 280 && offsetof(SlotWordArbiter, flag) == 408);
static_assert(std::is_trivially_copyable_v<SlotWordArbiter>);
