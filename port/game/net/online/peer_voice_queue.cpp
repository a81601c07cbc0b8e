/*
 * Buffers voice entries between local and remote talkers, with flags deciding who may hear whom.
 * Local entries pass from QueueEntries to the send buffers, which WriteQueuedEntries drains into a
 * bit stream; ReadQueuedEntries fills the receive buffers, which PeekReceived shows and
 * ConsumeReceived empties. Flags travel apart from the voice, written by SendFlags and taken in by
 * ReadFlagBytes, and a change that closes a talker's last route drops its unsent entries.
 * AttachUsers has to follow Construct or Reset, since with no remotes nothing can be queued or
 * received.
 */
#include "port/game/net/online/peer_voice_queue.h"

#include <algorithm>
#include <cstring>

#include "port/game/net/transport/bit_stream.h"

namespace {

bool Open(u8 flags) { return (flags & PeerVoiceQueue::kBlockBits) == 0; }

void DropIfUnheard(u32 queue, u32 local) {
  if (PeerVoiceQueue::At(queue).locals[local].sendCount != 0 && PeerVoiceQueue::CanSendFrom(queue, local) == 0) {
    PeerVoiceQueue::At(queue).locals[local].sendCount = 0;
  }
}

}  // namespace

void PeerVoiceQueue::Construct(u32 queue) {
  NetPacket::Construct(FlagPacketOf(queue), queue + offsetof(PeerVoiceQueue, flagBuffer), kFlagChannel);
  Clear(queue);
}

void PeerVoiceQueue::Destroy(u32 queue) { NetPacket::Destroy(FlagPacketOf(queue)); }

void PeerVoiceQueue::Reset(u32 queue) {
  NetPacket::Restart(FlagPacketOf(queue));
  Clear(queue);
}

void PeerVoiceQueue::Clear(u32 queue) {
  At(queue).remoteCount = 0;
  At(queue).ticksWithData = 0;
}

void PeerVoiceQueue::AttachUsers(u32 queue, u32 users, u32 count) {
  PeerVoiceQueue& q = At(queue);
  count = std::min(count, kVoiceTalkers);
  for (u32 j = 0; j < count; ++j) {
    const u32 user = Load<u32>(users + 4 * j);
    for (u32 b = 0; b < sizeof(q.remotes[j].userId); ++b) q.remotes[j].userId[b] = Load<u8>(user + b);
    // Both sides start at flag value 1, and ReadFlagBytes replaces the remote half once the peer's
    // own flags arrive.
    q.remotes[j].remoteFlags[0] = q.remotes[j].remoteFlags[1] = 1;
    q.remotes[j].receiveCount = 0;
    q.locals[0].blockFlags[j] = q.locals[1].blockFlags[j] = 1;
    q.locals[0].sendCount = q.locals[1].sendCount = 0;
  }
  q.remoteCount = static_cast<u8>(count);
}

// The two directions are searched for separately, so they may be met by different remotes: open to
// remote 0 one way and to remote 1 the other still answers 1, though CanDeliver refuses both
// pairs.
u32 PeerVoiceQueue::CanSendFrom(u32 queue, u32 local) {
  const PeerVoiceQueue& q = At(queue);
  const u32 n = std::min<u32>(q.remoteCount, kVoiceTalkers);
  bool ours = false, theirs = false;
  for (u32 j = 0; j < n; ++j) {
    ours = ours || Open(q.locals[local].blockFlags[j]);
    theirs = theirs || Open(q.remotes[j].remoteFlags[local]);
  }
  return ours && theirs ? 1 : 0;
}

u32 PeerVoiceQueue::CanDeliver(u32 queue, u32 local, u32 remote) {
  const PeerVoiceQueue& q = At(queue);
  return Open(q.locals[local].blockFlags[remote]) && Open(q.remotes[remote].remoteFlags[local]) ? 1 : 0;
}

void PeerVoiceQueue::SetBlockFlags(u32 queue, u32 local, u32 remote, u32 bits) {
  At(queue).locals[local].blockFlags[remote] |= static_cast<u8>(bits);
  DropIfUnheard(queue, local);
}

void PeerVoiceQueue::ClearBlockFlags(u32 queue, u32 local, u32 remote, u32 bits) {
  At(queue).locals[local].blockFlags[remote] &= static_cast<u8>(~bits);
}

u32 PeerVoiceQueue::FlagsOpen(u32 flags) { return (flags & kOpenBits) == 0 ? 1 : 0; }

void PeerVoiceQueue::QueueEntries(u32 queue, u32 local, u32 length, u32 source) {
  if (CanSendFrom(queue, local) == 0) return;
  LocalTalkerQueue& t = At(queue).locals[local];
  const u32 n = length / kVoiceEntryBytes;
  // A batch that does not fit whole is dropped whole, so the entries already queued stay in order
  // and uncut.
  if (t.sendCount + n > kVoiceQueueEntries) return;
  tol::memory::Read(t.sendData + t.sendCount * kVoiceEntryBytes, source, n * kVoiceEntryBytes);
  t.sendCount = static_cast<u8>(t.sendCount + n);
}

u32 PeerVoiceQueue::PeekReceived(u32 queue, u32 remote, u32* out_length) {
  *out_length = At(queue).remotes[remote].receiveCount * kVoiceEntryBytes;
  return GetRemote(queue, remote) + offsetof(RemoteTalker, receiveData);
}

// Moves what is left to the front, so PeekReceived can keep answering the same address: with 5
// entries held and 2 consumed, 3 slide down over their own old place, hence memmove.
void PeerVoiceQueue::ConsumeReceived(u32 queue, u32 remote, u32 length) {
  RemoteTalker& r = At(queue).remotes[remote];
  const u32 held = std::min<u32>(r.receiveCount, kVoiceQueueEntries);
  const u32 n = std::min(length / kVoiceEntryBytes, held);
  std::memmove(r.receiveData, r.receiveData + n * kVoiceEntryBytes, (held - n) * kVoiceEntryBytes);
  r.receiveCount = static_cast<u8>(held - n);
}

u32 PeerVoiceQueue::RemoteFlagBit4(u32 queue, u32 remote) {
  return (At(queue).remotes[remote].remoteFlags[0] & kTalkBit) != 0 ? 1 : 0;
}

// Counts a step once even if both locals have entries, stops at kFlushTicks and starts again from
// 0 after WriteQueuedEntries.
void PeerVoiceQueue::Tick(u32 queue) {
  PeerVoiceQueue& q = At(queue);
  if (q.ticksWithData < kFlushTicks && (q.locals[0].sendCount != 0 || q.locals[1].sendCount != 0)) ++q.ticksWithData;
}

void PeerVoiceQueue::SendFlags(u32 queue) {
  const u32 packet = FlagPacketOf(queue);
  NetPacket::BeginRewrite(packet);
  const PeerVoiceQueue& q = At(queue);
  const u32 n = std::min<u32>(q.remoteCount, kVoiceTalkers);
  for (u32 g = 0; g < kVoiceTalkers; ++g) {
    for (u32 j = 0; j < n; ++j) {
      // Travelling flags 1 of local 1 towards remote 0 become (1 << 2) | (1 << 1) | 0 = 6; the
      // receiver reads that as its remote 1 and its own local 0.
      NetPacket::WriteBits(packet, ((q.locals[g].blockFlags[j] & kTravelBits) << 2) | (g << 1) | j, 8);
    }
  }
  NetPacket::StampSequence(packet);
}

void PeerVoiceQueue::Step(u32 queue) {
  Tick(queue);
  SendFlags(queue);
}

void PeerVoiceQueue::WriteQueuedEntries(u32 queue, u32 writer) {
  const u32 data = offsetof(LocalTalkerQueue, sendData);
  for (u32 g = 0; g < kVoiceTalkers; ++g) {
    LocalTalkerQueue& t = At(queue).locals[g];
    const u32 n = std::min<u32>(t.sendCount, kVoiceQueueEntries);
    if (n == 0) continue;
    BitWriter::Write(writer, (g << kTalkerShift) + (n & kCountMask), kHeaderBits);
    BitWriter::WriteBytes(writer, queue + offsetof(PeerVoiceQueue, locals) + g * sizeof(LocalTalkerQueue) + data,
                          n * kVoiceEntryBytes);
    t.sendCount = 0;
  }
  At(queue).ticksWithData = 0;
}

void PeerVoiceQueue::ReadQueuedEntries(u32 queue, u32 reader) {
  while (BitReader::At(reader).Remaining() >= kHeaderBits) {
    const u32 header = BitReader::ReadBits(reader, kHeaderBits);
    const u32 j = header >> kTalkerShift;
    const u32 n = header & kCountMask;
    const u32 bits = n * kVoiceEntryBytes * 8;
    // A count that claims more than the stream still holds ends the read before a byte is copied.
    if (bits > BitReader::At(reader).Remaining()) return;
    PeerVoiceQueue& q = At(queue);
    if (j < q.remoteCount && j < kVoiceTalkers && q.remotes[j].receiveCount + n <= kVoiceQueueEntries) {
      RemoteTalker& r = q.remotes[j];
      BitReader::PeekBytes(
          reader, GetRemote(queue, j) + offsetof(RemoteTalker, receiveData) + r.receiveCount * kVoiceEntryBytes,
          static_cast<s32>(n * kVoiceEntryBytes));
      r.receiveCount = static_cast<u8>(r.receiveCount + n);
    }
    // Skips the payload whether it was kept or dropped, so the next header is found in its place.
    BitReader::At(reader).position = BitReader::At(reader).position + bits;
  }
}

// Answers 0 if a byte for an unattached remote carries flags other than 1; the remaining bytes are
// still read.
u32 PeerVoiceQueue::ReadFlagBytes(u32 queue, u32 reader) {
  u32 result = 1;
  while (BitReader::At(reader).Remaining() >= 8) {
    const u32 b = BitReader::ReadBits(reader, 8);
    const u32 j = (b >> 1) & 1, i = b & 1, f = b >> 2;
    if (j < At(queue).remoteCount) {
      At(queue).remotes[j].remoteFlags[i] = static_cast<u8>(f);
      DropIfUnheard(queue, i);
    } else if (f != 1) {
      result = 0;
    }
  }
  return result;
}
