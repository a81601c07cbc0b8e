/*
 * Each refresh checks its indexes, finds the local player's pad, turns the platform's answer into
 * one bit and hands it to Apply. Apply writes that bit into the voice queue's flag byte for the
 * slot, the same bytes HasIdleSlot scans to tell whether the player still has a remote talker to
 * send to.
 */
#include "port/game/net/services/player_talk_flags.h"

#include <algorithm>

#include "platform/online/platform_voice.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/voice_chat.h"

namespace {

// Both indexes go straight into fixed arrays afterwards, so the refreshes test them before
// touching the player list or the queue.
bool InRange(u32 local, u32 slot) { return local < kVoiceTalkers && slot < kVoiceTalkers; }

u8 PadOf(u32 players, u32 local) { return LocalPlayerList::At(players).entries[local].userIndex; }

// Changes the one bit and keeps the others: clearing 0x02 in 0x12 leaves 0x10.
void Apply(u32 pool, u32 local, u32 slot, u8 bit, bool set) {
  LocalTalkerQueue& t = PeerVoiceQueue::At(pool).locals[local];
  if (!set) {
    t.blockFlags[slot] &= static_cast<u8>(~bit);
    return;
  }
  t.blockFlags[slot] |= bit;
  // Runs after the bit is written, so that the slot just closed counts as closed. With no remote
  // talkers HasIdleSlot also answers 0, and the queued voice is dropped too.
  if (t.sendCount != 0 && AsyncSlotPool::HasIdleSlot(pool, local) == 0) t.sendCount = 0;
}

}  // namespace

u32 AsyncSlotPool::HasIdleSlot(u32 pool, u32 local) {
  if (local >= kVoiceTalkers) return 0;
  const PeerVoiceQueue& q = PeerVoiceQueue::At(pool);
  // The count is clamped because it bounds the index into blockFlags.
  const u32 n = std::min<u32>(q.remoteCount, kVoiceTalkers);
  for (u32 j = 0; j < n; ++j) {
    if ((q.locals[local].blockFlags[j] & PeerVoiceQueue::kBlockBits) == 0) return 1;
  }
  return 0;
}

void PlayerRecord::RefreshFlagBit4(u32 voice_chat, u32 players, u32 local, u32 pool, u32 slot) {
  if (!InRange(local, slot)) return;
  const u8 pad = PadOf(players, local);
  const bool talk = UserManager::CanCommunicate(pad) == 1 && VoiceChat::IsHeadsetPresent(voice_chat, pad) == 1;
  Apply(pool, local, slot, kTalkBit, talk);
}

void PlayerRecord::RefreshFlagBit1(u32 players, u32 local, u32 pool, u32 slot) {
  if (!InRange(local, slot)) return;
  const u8 pad = PadOf(players, local);
  // A pad that may not communicate is refused without asking the platform.
  u32 refused = 1;
  if (UserManager::CanCommunicate(pad) == 1) {
    // The platform writes its answer through a guest word, which starts at 1, so an answer left
    // unwritten counts as refused.
    tol::cpu::GuestStackFrame answer(4);
    auto* word = answer.as<be<u32>>();
    *word = 1;
    PlatformCheckRemoteUser(pad, Load<u64>(PeerVoiceQueue::GetRemote(pool, slot)), word);
    refused = *word;
  }
  Apply(pool, local, slot, kRefusedBit, refused != 0);
}
