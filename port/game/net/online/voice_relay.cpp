/*
 * Moves voice frames between the chat engine held in the relay record and the peers' queues listed
 * in the link sets. Each update first copies frames read from the engine into the queues, then
 * submits received frames to the engine, then refreshes the pair flags. Loading players and
 * linking or unlinking peers change the first set only, while the per-frame passes walk every set.
 * The engine's reference count follows unmarked local users: LoadLocalPlayers raises it,
 * PlayerLinkSet::Reset lowers it. Local players must be loaded before peers are added, since an
 * inactive set takes no links.
 */
#include "port/game/net/online/voice_relay.h"

#include <algorithm>
#include <cstring>

#include "platform/online/platform_users.h"
#include "port/game/net/online/frame_traffic_history.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/online/slot_table.h"
#include "port/game/net/online/user_manager.h"

namespace {

using Set = PlayerLinkSetRecord;

VoiceRelayRecord& R(u32 relay) { return VoiceRelayRecord::At(relay); }
Set& First(u32 relay) { return R(relay).linkSets[0]; }
u32 Host(u32 relay) { return relay + VoiceRelay::kEngineHostOffset; }
// Address of the player list inside a set. The sets start at offset 0 of the relay, so set 1 gives
// relay + 240 + 8.
u32 SetList(u32 relay, u32 set) { return relay + set * sizeof(Set) + offsetof(Set, localPlayers); }

// The stored count is a byte and could read up to 255; clamping it to 16 keeps every walk inside
// the peers array.
u32 PeerCount(const Set& s) { return std::min<u32>(s.peerCount, Set::kMaxPeers); }
u32 LocalCount(const Set& s) { return std::min<u32>(s.localPlayers.count, LocalPlayerList::kCapacity); }
// Local entries a queue has talkers for.
u32 VoiceLocals(const Set& s) { return std::min<u32>(s.localPlayers.count, VoiceRelay::kVoiceLocals); }
u32 Remotes(u32 queue) { return std::min<u32>(PeerVoiceQueue::At(queue).remoteCount, kVoiceTalkers); }
u32 RemoteId(u32 queue, u32 m) { return PeerVoiceQueue::GetRemote(queue, m) + offsetof(RemoteTalker, userId); }

// Both arguments are addresses of 8-byte ids, not the ids themselves. Only equality matters, so
// the bytes are compared without regard to their order.
bool IdsEqual(u32 a, u32 b) { return std::memcmp(Translate<u8>(a), Translate<u8>(b), 8) == 0; }

// Drops a local talker's queued frames that no pair may carry any more.
void DropIfUnheard(u32 queue, u32 local) {
  LocalTalkerQueue& t = PeerVoiceQueue::At(queue).locals[local];
  // Zeroing the count is enough to drop the frames: the next copy starts at sendCount *
  // kVoiceEntryBytes, which is offset 0, and overwrites them.
  if (t.sendCount != 0 && PeerVoiceQueue::CanSendFrom(queue, local) == 0) t.sendCount = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The relay

u32 VoiceRelay::Construct(u32 relay) {
  for (Set& s : R(relay).linkSets) {
    std::memset(&s, 0, sizeof(s));
  }
  VoiceChat::Init(Host(relay));
  return relay;
}

// Clears only the active bits and peer counts. Local players, the peers arrays and the engine's
// reference count keep their values, no queue is reset and no talker is unregistered, unlike
// PlayerLinkSet::Reset.
void VoiceRelay::ClearLinks(u32 relay) {
  for (Set& s : R(relay).linkSets) {
    s.flags = static_cast<u8>(s.flags & ~Set::kActiveBit);
    s.peerCount = 0;
  }
}

// The session code finds the relay in the online block; without one (no
// online layer) nothing is linked and every answer is 0.
u32 VoiceRelay::IsFirstLinkSetActive(u32 relay) {
  return relay != 0 && (First(relay).flags & Set::kActiveBit) != 0 ? 1 : 0;
}

void VoiceRelay::Update(u32 relay) {
  if (relay == 0) return;
  bool any = false;
  // One active set lets the frame run for all of them. The steps themselves don't test the active
  // bit, so a set is passed over only when its peerCount is 0.
  for (const Set& s : R(relay).linkSets) any = any || (s.flags & Set::kActiveBit) != 0;
  if (!any) return;
  // Both chat passes use the pair flags left by linking or by the previous frame's refresh;
  // changes found by the refresh take effect for chat in the next frame.
  RelayLocalChat(relay);
  RelayRemoteChat(relay);
  RefreshTalkerFlags(relay);
}

void VoiceRelay::LoadLocalPlayers(u32 relay, u32 list) {
  if (relay == 0) return;
  const LocalPlayerList& l = LocalPlayerList::At(list);
  VoiceChatRecord& host = R(relay).engineHost;
  const u32 count = std::min<u32>(l.count, LocalPlayerList::kCapacity);
  for (u32 i = 0; i < count; ++i) {
    // IsUserLinked must see the old list here, which is why the new one is stored only after the
    // loop. Loading new users 0 and 1 takes the count from 0 to 2; loading them again finds both
    // linked and leaves it at 2.
    if (LocalPlayerList::IsMarkedUser(list, i) != 0 || IsUserLinked(relay, l.entries[i].userIndex) != 0) continue;
    if (host.refCount == 0) {
      VoiceChat::Create(Host(relay));
    } else {
      host.refCount = static_cast<u8>(host.refCount + 1);
    }
  }
  Set& s = First(relay);
  s.flags = static_cast<u8>(s.flags | Set::kActiveBit | Set::kTalkBit);
  s.localPlayers = l;
}

u32 VoiceRelay::IsUserLinked(u32 relay, u32 user_index) {
  if (relay == 0) return 0;
  for (const Set& s : R(relay).linkSets) {
    // Skipping inactive sets is what lets PlayerLinkSet::Reset clear its bit and then ask whether
    // another set still holds a user.
    if ((s.flags & Set::kActiveBit) == 0) continue;
    for (u32 k = 0; k < LocalCount(s); ++k) {
      if (s.localPlayers.entries[k].userIndex == user_index) return 1;
    }
  }
  return 0;
}

u32 VoiceRelay::IsRemoteUserLinked(u32 relay, u32 id) {
  if (relay == 0) return 0;
  for (const Set& s : R(relay).linkSets) {
    // Only queues below peerCount are searched. AddPlayers and RemoveEntry depend on this to leave
    // the queue they are working on out of the answer.
    for (u32 p = 0; p < PeerCount(s); ++p) {
      const u32 queue = s.peers[p];
      for (u32 m = 0; m < Remotes(queue); ++m) {
        if (IdsEqual(RemoteId(queue, m), id)) return 1;
      }
    }
  }
  return 0;
}

void VoiceRelay::LinkTalkerFlags(u32 relay, u32 queue) {
  const Set& s = First(relay);
  const u32 list = SetList(relay, 0);
  for (u32 m = 0; m < Remotes(queue); ++m) {
    for (u32 k = 0; k < VoiceLocals(s); ++k) {
      // Mask 1 is cleared here, and the two refreshes below settle the refused and talk bits, so a
      // new pair starts from current answers and not from what the queue held before.
      PeerVoiceQueue::At(queue).locals[k].blockFlags[m] &= static_cast<u8>(~1u);
      PlayerRecord::RefreshFlagBit1(list, k, queue, m);
      if ((s.flags & Set::kTalkBit) == 0) {
        PeerVoiceQueue::At(queue).locals[k].blockFlags[m] |= 4;
        DropIfUnheard(queue, k);
      }
      PlayerRecord::RefreshFlagBit4(relay, list, k, queue, m);
    }
  }
}

void VoiceRelay::RelayLocalChat(u32 relay) {
  u8 buffer[VoiceChat::kReadBytes];
  for (u32 user = 0; user < VoiceChatRecord::kUsers; ++user) {
    // Each user is read once and the same buffer is copied to every queue that lists him, so a
    // read per queue must not replace this.
    const u32 size = VoiceChat::ReadLocalData(Host(relay), user, buffer);
    if (size == 0) continue;
    const u32 frames = size / kVoiceEntryBytes;
    for (const Set& s : R(relay).linkSets) {
      for (u32 p = 0; p < PeerCount(s); ++p) {
        const u32 queue = s.peers[p];
        for (u32 k = 0; k < VoiceLocals(s); ++k) {
          if (s.localPlayers.entries[k].userIndex != user) continue;
          LocalTalkerQueue& t = PeerVoiceQueue::At(queue).locals[k];
          // A read is queued whole or not at all. With a limit of 63 entries, 60 queued frames
          // accept 3 more but refuse 4, and the refused frames are lost for this queue because the
          // buffer is reused for the next user.
          if (PeerVoiceQueue::CanSendFrom(queue, k) != 1 || t.sendCount + frames > kVoiceQueueEntries) continue;
          std::memcpy(t.sendData + t.sendCount * kVoiceEntryBytes, buffer, size);
          t.sendCount = static_cast<u8>(t.sendCount + frames);
        }
      }
    }
    // Traffic is counted in bits, once per read, however many queues took the frames: 250 bytes
    // add 2000.
    if (const u32 history = OnlineState::GetBufferObject(); history != 0) {
      FrameTrafficHistory::AddToCounter1(history, size * 8);
    }
  }
}

void VoiceRelay::RelayRemoteChat(u32 relay) {
  for (const Set& s : R(relay).linkSets) {
    for (u32 p = 0; p < PeerCount(s); ++p) {
      const u32 queue = s.peers[p];
      for (u32 m = 0; m < Remotes(queue); ++m) {
        RemoteTalker& r = PeerVoiceQueue::At(queue).remotes[m];
        const u32 held = std::min<u32>(r.receiveCount, kVoiceQueueEntries);
        if (held == 0) continue;
        // Indexed by user index, not by local entry, so the user must be below kUsers before his
        // flag is written. Frames are submitted even when no flag is set, which lets the queue
        // drain while nobody may listen.
        u8 flags[VoiceChatRecord::kUsers] = {};
        for (u32 k = 0; k < VoiceLocals(s); ++k) {
          const u32 user = s.localPlayers.entries[k].userIndex;
          if (user < VoiceChatRecord::kUsers && PeerVoiceQueue::CanDeliver(queue, k, m) == 1) flags[user] = 1;
        }
        const u32 size = held * kVoiceEntryBytes;
        const u32 taken = VoiceChat::SubmitRemoteData(Host(relay), RemoteId(queue, m), flags, size, r.receiveData);
        // Whole frames of what was given, whatever the engine answers.
        const u32 frames = std::min(taken, size) / kVoiceEntryBytes;
        // The ranges can overlap, so memmove is needed. With 30 bytes held and 15 taken, one whole
        // frame counts as gone, 20 bytes move to the front and receiveCount becomes 2.
        std::memmove(r.receiveData, r.receiveData + frames * kVoiceEntryBytes, size - frames * kVoiceEntryBytes);
        r.receiveCount = static_cast<u8>(held - frames);
      }
    }
  }
}

void VoiceRelay::RefreshTalkerFlags(u32 relay) {
  for (u32 set = 0; set < VoiceRelayRecord::kSets; ++set) {
    const Set& s = R(relay).linkSets[set];
    for (u32 p = 0; p < PeerCount(s); ++p) {
      const u32 queue = s.peers[p];
      for (u32 k = 0; k < VoiceLocals(s); ++k) {
        for (u32 m = 0; m < Remotes(queue); ++m) {
          PlayerRecord::RefreshFlagBit1(SetList(relay, set), k, queue, m);
          PlayerRecord::RefreshFlagBit4(relay, SetList(relay, set), k, queue, m);
        }
      }
      // Runs once per queue, after all its pairs are refreshed, so the flags are this frame's when
      // they are sent.
      PeerVoiceQueue::Tick(queue);
      PeerVoiceQueue::SendFlags(queue);
    }
  }
}

u32 VoiceRelay::LocalUserState(u32 relay, u32 entry) {
  if (relay == 0) return 0;
  const Set& s = First(relay);
  // The bound is the full list, not the two voice entries, so later local players get an answer
  // too.
  if ((s.flags & Set::kActiveBit) == 0 || entry >= LocalCount(s)) return 0;
  return VoiceChat::IsHeadsetPresent(Host(relay), s.localPlayers.entries[entry].userIndex);
}

u32 VoiceRelay::LocalUserFlag(u32 relay, u32 entry) {
  if (relay == 0) return 0;
  const Set& s = First(relay);
  if ((s.flags & Set::kActiveBit) == 0 || entry >= LocalCount(s)) return 0;
  return VoiceChat::IsLocalTalking(Host(relay), s.localPlayers.entries[entry].userIndex);
}

u32 VoiceRelay::RemoteUserFlag(u32 relay, u32 id) {
  return relay == 0 ? 0 : VoiceChat::IsRemoteTalking(Host(relay), id);
}

void VoiceRelay::ReleaseEngine(u32 relay) {
  if (relay != 0) VoiceChat::ReleaseEngine(Host(relay));
}

// ---------------------------------------------------------------------------
// Links

void PlayerLinkSet::AddPlayers(u32 relay, u32 users, u32 count, u32 queue) {
  // Done before any check, so the queue knows its players even when no link is made.
  PeerVoiceQueue::AttachUsers(queue, users, count);
  if (relay == 0) return;
  Set& s = First(relay);
  // Mended: a peer linked while the set is inactive could never be found
  // again, and a seventeenth would be stored past the array.
  if ((s.flags & Set::kActiveBit) == 0 || s.peerCount >= Set::kMaxPeers) return;
  // The slot is filled but not counted until the end. If peerCount were raised first,
  // IsRemoteUserLinked would find the ids in this very queue and no talker would be registered.
  s.peers[s.peerCount] = queue;
  for (u32 m = 0; m < Remotes(queue); ++m) {
    if (VoiceRelay::IsRemoteUserLinked(relay, RemoteId(queue, m)) == 0) {
      VoiceChat::RegisterRemoteTalker(Host(relay), RemoteId(queue, m));
    }
  }
  VoiceRelay::LinkTalkerFlags(relay, queue);
  s.peerCount = static_cast<u8>(s.peerCount + 1);
}

void PlayerLinkSet::RemoveEntry(u32 relay, u32 index) {
  if (relay == 0) return;
  Set& s = First(relay);
  const u32 count = PeerCount(s);
  if (index >= count) return;
  const u32 queue = s.peers[index];
  for (u32 i = index; i + 1 < count; ++i) s.peers[i] = s.peers[i + 1];
  // Lowered before the search below, so only the remaining queues are asked. A player carried by
  // two peers stays registered when the first goes and is unregistered with the second.
  s.peerCount = static_cast<u8>(count - 1);
  for (u32 m = 0; m < Remotes(queue); ++m) {
    if (VoiceRelay::IsRemoteUserLinked(relay, RemoteId(queue, m)) == 0) {
      VoiceChat::UnregisterRemoteTalker(Host(relay), RemoteId(queue, m));
    }
  }
  // Comes last because the loop above still reads the ids from this queue.
  PeerVoiceQueue::Reset(queue);
}

void PlayerLinkSet::RemovePeer(u32 relay, u32 queue) {
  if (relay != 0 && (First(relay).flags & Set::kActiveBit) != 0) {
    const Set& s = First(relay);
    for (u32 i = 0; i < PeerCount(s); ++i) {
      if (s.peers[i] == queue) {
        // RemoveEntry resets the queue itself, so the reset at the end is only for queues that
        // were not linked.
        RemoveEntry(relay, i);
        return;
      }
    }
  }
  PeerVoiceQueue::Reset(queue);
}

void PlayerLinkSet::Reset(u32 relay) {
  if (relay == 0) return;
  Set& s = First(relay);
  if ((s.flags & Set::kActiveBit) == 0) return;
  while (PeerCount(s) != 0) RemoveEntry(relay, PeerCount(s) - 1);
  // Must precede the loop: with the bit still set, each user would be found in this very set and
  // the count would never fall.
  s.flags = static_cast<u8>(s.flags & ~Set::kActiveBit);
  VoiceChatRecord& host = R(relay).engineHost;
  const u32 list = SetList(relay, 0);
  for (u32 i = 0; i < LocalCount(s); ++i) {
    if (LocalPlayerList::IsMarkedUser(list, i) != 0 ||
        VoiceRelay::IsUserLinked(relay, s.localPlayers.entries[i].userIndex) != 0) {
      continue;
    }
    // Mended: a count already at 0 is not lowered past it.
    if (host.refCount == 0) continue;
    host.refCount = static_cast<u8>(host.refCount - 1);
    // With two users the count goes from 2 to 1 to 0, and only the last step releases the engine.
    if (host.refCount == 0) VoiceChat::Release(Host(relay));
  }
  // Emptied last, since the loop above is bounded by this count.
  s.localPlayers.count = 0;
}

void PlayerLinkSet::RelinkPeer(u32 relay, u32 users, u32 count, u32 queue) {
  bool same = count == PeerVoiceQueue::At(queue).remoteCount;
  // Order matters: the same ids in other positions count as different, because pair flags are
  // indexed by a talker's position. The users argument is an array of 32-bit addresses, each
  // pointing to an id.
  for (u32 i = 0; same && i < count; ++i) same = IdsEqual(Load<u32>(users + 4 * i), RemoteId(queue, i));
  if (same) return;
  // A full unlink and link, so players who stay are also unregistered and registered again unless
  // another linked peer carries them.
  RemovePeer(relay, queue);
  AddPlayers(relay, users, count, queue);
}

// ---------------------------------------------------------------------------
// Pair permissions

void PlayerRecord::RefreshFlagBit4(u32 relay, u32 list, u32 local, u32 queue, u32 remote) {
  // Indexes outside the queue's two locals or its talkers are ignored, leaving the flags as they
  // are.
  if (local >= VoiceRelay::kVoiceLocals || remote >= kVoiceTalkers) return;
  const u8 pad = LocalPlayerList::At(list).entries[local].userIndex;
  const bool talk = UserManager::CanCommunicate(pad) == 1 && VoiceChat::IsHeadsetPresent(Host(relay), pad) == 1;
  u8& flags = PeerVoiceQueue::At(queue).locals[local].blockFlags[remote];
  if (talk) {
    flags |= PeerVoiceQueue::kTalkBit;
    DropIfUnheard(queue, local);
  } else {
    flags &= static_cast<u8>(~PeerVoiceQueue::kTalkBit);
  }
}

void PlayerRecord::RefreshFlagBit1(u32 list, u32 local, u32 queue, u32 remote) {
  if (local >= VoiceRelay::kVoiceLocals || remote >= kVoiceTalkers) return;
  const u8 pad = LocalPlayerList::At(list).entries[local].userIndex;
  // Starts as refused, so a user who may not communicate gets the bit without the platform being
  // asked.
  be<u32> refused{1};
  if (UserManager::CanCommunicate(pad) == 1) PlatformCheckRemoteUser(pad, Load<u64>(RemoteId(queue, remote)), &refused);
  u8& flags = PeerVoiceQueue::At(queue).locals[local].blockFlags[remote];
  if (refused != 0u) {
    flags |= 2;
    // A new refusal may close the talker's last open pair, and then frames already queued must not
    // go out.
    DropIfUnheard(queue, local);
  } else {
    flags &= static_cast<u8>(~2u);
  }
}
