/*
 * Decides whether a slot-word value a player asks for is still free, working on a SlotWordArbiter
 * that lies in guest memory. RebuildInUse copies the values of the slot table's players into the
 * in-use list and thins out the grants. IsAvailable then judges a request against both lists, and
 * RecordGrant covers the gap between a grant and the rebuild that first sees it in the table. The
 * answers are therefore as fresh as the last rebuild, except for the pair names, whose holder is
 * looked up in the live slot table.
 */
#include "port/game/net/online/slot_word_arbiter.h"

#include <cstring>

#include "port/game/core/names/name_hash.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/render/layers/frame_step.h"

namespace {

using A = SlotWordArbiter;

GuestGlobal<be<u32>> g_grant_lifetime("GrantLifetime", be<u32>(kGrantLifetimePlaceholder));

u32 ValueOf(u64 word) { return static_cast<u32>((word & SlotWord::kValueMask) >> SlotWord::kValueShift); }
bool IsValidWord(u64 word) { return (word & SlotWord::kValid) != 0; }

// Grants and expiry run on frameCounter: stamped on it and aged on the
// pause-stopped counter, every grant would expire after any pause.
u32 Now() { return Load<u32>(kFrameCountersAddress + offsetof(FrameCounters, frameCounter)); }

// The last grant moves into the gap, so the order of grants is not kept and index i holds a
// different grant afterwards. Needs i below grantCount, which also rules out a count of 0.
void RemoveGrant(A& a, u32 i) {
  a.grants[i] = a.grants[a.grantCount - 1];
  a.grantCount = static_cast<u8>(a.grantCount - 1);
}

// The player of slot entry i as the rebuild takes it: a valid word, a
// handle, its peer in the table and a player index below its count.
u32 SlotPlayer(u32 session, u32 slots, u32 i) {
  const SlotEntry& entry = SlotTable::At(slots).entries[i];
  // The word tested here is the slot entry's own; the value a player holds is in the player's
  // slotWord, which callers must test separately.
  if (!IsValidWord(entry.word) || entry.handle == 0) return 0;
  // A handle packs the peer id with a player index in its low two bits: 0x21 is player 1 of peer
  // 0x20.
  const u32 peer = NetSession::GetPeerById(session, entry.handle & 0xFFFC);
  if (peer == 0) return 0;
  const u32 index = entry.handle & 3;
  return index < NetPeer::PlayerRecords(peer) ? NetPeer::PlayerAt(peer, index) : 0;
}

// 1 when a remote player of the slot table holds the value.
bool HeldRemotely(u32 session, u32 value) {
  const u32 slots = NetSession::GetSlotTable(session);
  const u32 local = NetSession::GetLocalPeer(session);
  for (u32 i = 0; i < SlotTable::kSlots; ++i) {
    const u32 player = SlotPlayer(session, slots, i);
    if (player == 0) continue;
    const u64 word = PeerPlayer::At(player).slotWord;
    if (IsValidWord(word) && ValueOf(word) == value &&
        NetSession::GetPeerById(session, SlotTable::At(slots).entries[i].handle & 0xFFFC) != local) {
      return true;
    }
  }
  return false;
}

}  // namespace

u32 SlotWordName::SharedA() { return NameId(kSharedNameA); }
u32 SlotWordName::SharedB() { return NameId(kSharedNameB); }
u32 SlotWordName::PairA() { return NameId(kPairNameA); }
u32 SlotWordName::PairB() { return NameId(kPairNameB); }

u32 GetGrantLifetimeAddress() { return g_grant_lifetime.address(); }

void SlotWordArbiter::Construct(u32 arbiter) {
  A& a = At(arbiter);
  std::memset(a.keys, 0, sizeof(a.keys));
  for (auto& word : a.inUse) word = 0;
  for (SlotWordGrant& grant : a.grants) grant.word = 0;
  a.leadWords[0] = a.leadWords[1] = 0;
  a.groupCount = a.perGroup = a.keyCount = a.inUseCount = a.grantCount = 0;
  a.flag = 1;
}

// Zero counts alone empty the lists; the old keys, words and grants stay in memory unread.
// targetCount and flag keep their values.
void SlotWordArbiter::Reset(u32 arbiter) {
  A& a = At(arbiter);
  a.leadWords[0] = a.leadWords[1] = 0;
  a.groupCount = a.perGroup = a.keyCount = a.inUseCount = a.grantCount = 0;
}

void SlotWordArbiter::SetGroups(u32 arbiter, u32 target, u32 groups) {
  A& a = At(arbiter);
  a.targetCount = static_cast<u8>(target);
  a.groupCount = static_cast<u8>(groups);
  a.perGroup = 1;
}

void SlotWordArbiter::MarkKey(u32 arbiter, u32 marks, u32 key) {
  const A& a = At(arbiter);
  const u32 count = a.keyCount < kKeys ? a.keyCount : kKeys;
  for (u32 i = 0; i < count; ++i) {
    // A mark already set is passed over, so equal keys are claimed one per call. The caller's
    // array needs a byte for each key in use, up to 25.
    if (Load<u8>(marks + i) == 0 && std::memcmp(a.keys[i], Translate<u8>(key), 8) == 0) {
      Store<u8>(marks + i, 1);
      return;
    }
  }
}

u32 SlotWordArbiter::IsAvailable(u32 arbiter, u32 word) {
  const A& a = At(arbiter);
  const u32 v = ValueOf(Load<u64>(word));
  // Tested before the lists, so a shared name stays free even while players hold it.
  if (v == SlotWordName::SharedA() || v == SlotWordName::SharedB()) return 1;
  const u32 session = OnlineState::GetNetSession();
  const u32 in_use = a.inUseCount < kInUse ? a.inUseCount : kInUse;
  for (u32 i = 0; i < in_use; ++i) {
    const u32 u = ValueOf(a.inUse[i]);
    // Equality blocks whoever the holder is, the local machine included; the remote test below is
    // for the opposite pair name alone.
    if (u == v) return 0;
    const bool pair = (u == SlotWordName::PairA() && v == SlotWordName::PairB()) ||
                      (u == SlotWordName::PairB() && v == SlotWordName::PairA());
    // The holder is looked up by its value: the in-use list skips slots, so
    // its index is not the slot's.
    if (pair && session != 0 && HeldRemotely(session, u)) return 0;
  }
  // A grant blocks its own value and nothing else: the pair rule looks at the in-use list, not
  // here.
  const u32 grants = a.grantCount < kMaxGrants ? a.grantCount : kMaxGrants;
  for (u32 i = 0; i < grants; ++i) {
    if (ValueOf(a.grants[i].word) == v) return 0;
  }
  return 1;
}

void SlotWordArbiter::RecordGrant(u32 arbiter, u32 word) {
  A& a = At(arbiter);
  // The value is not searched for first, so recording it twice takes two of the seven entries.
  if (a.grantCount >= kMaxGrants) return;
  a.grants[a.grantCount].stamp = Now();
  a.grants[a.grantCount].word = Load<u64>(word);
  a.grantCount = static_cast<u8>(a.grantCount + 1);
}

void SlotWordArbiter::RebuildInUse(u32 arbiter, u32 session, u32 slots) {
  A& a = At(arbiter);
  for (auto& w : a.inUse) w = 0;
  a.inUseCount = 0;
  // Both loops below index grants by this count, and RemoveGrant reads its last entry, so it is
  // brought into range first.
  if (a.grantCount > kMaxGrants) a.grantCount = kMaxGrants;
  // The player count bounds the slot index, not the number of players found: with two players,
  // slot 2 is not visited even if slot 0 was skipped.
  for (u32 i = 0; i < SlotTable::kSlots && i < NetSession::CountPeerPlayers(session, 0); ++i) {
    const u32 player = SlotPlayer(session, slots, i);
    if (player == 0) continue;
    const u64 word = PeerPlayer::At(player).slotWord;
    if (!IsValidWord(word)) continue;
    // Built afresh from the value and the valid bit, so the other bits of the player's word do not
    // reach the list.
    a.inUse[a.inUseCount] = SlotWord::kValid | (u64{ValueOf(word)} << SlotWord::kValueShift);
    a.inUseCount = static_cast<u8>(a.inUseCount + 1);
    for (u32 g = 0; g < a.grantCount; ++g) {
      if (ValueOf(a.grants[g].word) == ValueOf(word)) {
        RemoveGrant(a, g);
        // The removal has moved another grant to index g, so the scan ends here: one slot clears
        // at most one grant.
        break;
      }
    }
  }
  if (a.grantCount == 0) return;
  const u32 limit = 2 * Load<u32>(g_grant_lifetime.address());
  const u32 now = Now();
  for (u32 g = 0; g < a.grantCount; ++g) {
    // The unsigned difference stays right when the counter wraps. With a lifetime of 300, a grant
    // stamped 5000 stands at 5600 and goes at 5601.
    if (now - a.grants[g].stamp > limit) {
      RemoveGrant(a, g);
      return;
    }
  }
}

// Judges by the in-use list alone: grants are not consulted and the shared names get no exception,
// unlike in IsAvailable.
u32 SlotWordArbiter::IsPlayerWordFree(u32 arbiter, u32 player) {
  const A& a = At(arbiter);
  const u64 word = PeerPlayer::At(player).slotWord;
  if (!IsValidWord(word)) return 0;
  const u32 in_use = a.inUseCount < kInUse ? a.inUseCount : kInUse;
  for (u32 i = 0; i < in_use; ++i) {
    if (ValueOf(a.inUse[i]) == ValueOf(word)) return 0;
  }
  return 1;
}
