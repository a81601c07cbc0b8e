// The session's own messages: pings, keep-alives, the status and player
// packets of every peer, and the slot-word request and answer.

#include <cstring>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/random/random.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/online/session_negotiation.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/generated/default/port_addresses.h"

namespace {

using R = NetSessionRecord;

R& S(u32 session) { return R::At(session); }
NetPeer& P(u32 peer) { return NetPeer::At(peer); }

// Room for the short messages: a pong carries one byte, a keep-alive none.
constexpr u32 kSmallWriterBytes = 4;
constexpr u32 kWordWriterBytes = 8;
// Bit 62 of a slot word is the host's verdict: set for granted, clear for refused. The player
// index sits just below it, in bits 58 to 61.
constexpr u64 kAnswerBit = u64{1} << 62;

// A small writer in guest stack memory, for the lifetime of the frame.
class StackWriter {
 public:
  // The writer record and its buffer share one frame, the buffer starting right behind the record.
  // Both go away with this object, so a message must be sent while it is in scope.
  explicit StackWriter(u32 bytes) : frame_(sizeof(BitWriter) + bytes) {
    BitWriter::Construct(frame_.address(), frame_.address() + sizeof(BitWriter), bytes);
  }
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

// The first byte read becomes the most significant one: a word that starts with bytes 0x44 and
// 0x01 reads as 0x4401 followed by the other six.
u64 ReadWord(u32 reader) {
  u64 w = 0;
  for (u32 i = 0; i < 8; ++i) w = (w << 8) | BitReader::ReadBits(reader, 8);
  return w;
}

}  // namespace

void NetSession::AnswerPing(u32 reader, u32 peer) {
  // The tag is read before the peer is tested, so the reader moves past it even when there is
  // nobody to answer. The same tag goes back unchanged, which lets the sender match the reply to
  // its ping.
  const u32 tag = BitReader::ReadBits(reader, 8);
  if (peer == 0) return;
  StackWriter writer(kSmallWriterBytes);
  BitWriter::WriteBits(writer.address(), tag, 8);
  if (P(peer).linkState != NetPeerState::kUnlinked) NetPeer::SendMessage(peer, kPongMessage, writer.address());
}

void NetSession::ReceivePong(u32 reader, u32 peer) {
  if (peer != 0) NetPeer::ApplyPingReply(peer, BitReader::ReadBits(reader, 8));
}

void NetSession::SendKeepAlives(u32 session) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0) continue;
    const NetPeer& p = P(peer);
    if (p.linkState == NetPeerState::kUnlinked || p.linkState == NetPeerState::kClosed) continue;
    // A peer with data waiting to be flushed needs no keep-alive. Otherwise one goes out once
    // tickCount8B has reached kKeepAliveTicks.
    if (NetPeer::NeedsFlush(peer) != 0 || p.tickCount8B < kKeepAliveTicks) continue;
    // Nothing is written to this writer: the message type alone is the keep-alive.
    StackWriter writer(kSmallWriterBytes);
    NetPeer::SendMessage(peer, kKeepAliveMessage, writer.address());
  }
}

// The keyed handlers take the reader, the peer and the context given at registration, which
// RegisterHandlers sets to the session.
u32 NetSession::OnKey32(u32 reader, u32, u32 session) {
  ReceivePeerList(session, reader);
  return 1;
}
GUEST_FUNCTION(orv::addr::kNetSessionOnKey32, NetSession::OnKey32);

u32 NetSession::OnKey33(u32 reader, u32, u32 session) { return ReceiveSessionState(session, reader); }
GUEST_FUNCTION(orv::addr::kNetSessionOnKey33, NetSession::OnKey33);

u32 NetSession::OnKey34(u32 reader, u32 peer, u32) {
  NetPeer::ReadLinkStatus(peer, reader);
  return 1;
}
GUEST_FUNCTION(orv::addr::kNetSessionOnKey34, NetSession::OnKey34);

u32 NetSession::OnKey35(u32 reader, u32 peer, u32) {
  const u32 count = BitReader::ReadBits(reader, 8);
  // The count comes from the other machine and sizes the records read next, so it is checked
  // before anything is stored. With room for two players, a count of 3 leaves the peer as it was,
  // and the handler still returns 1.
  if (count > NetPeer::kMaxPlayers) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Peer {:08X} sent {} players; the packet is dropped", peer, count);
    return 1;
  }
  // The count must be in place before the next two calls, which are given no count of their own.
  P(peer).playerCount = count;
  NetPeer::ReadPlayerInfo(peer, reader);
  NetPeer::RelinkPlayers(peer);
  return 1;
}
GUEST_FUNCTION(orv::addr::kNetSessionOnKey35, NetSession::OnKey35);

// guest 0x82497408
void NetPeer::RegisterHandlers(u32 session, u32 peer) {
  // Keys 32 and 33 flow from the host to the others: a joining machine listens for them on its
  // host peer, and the hosting machine attaches its packets to every peer but its own. Keys 34 and
  // 35 go both ways. The channel entries point at packets inside the session, so the peers share
  // them and the session must outlive the entries.
  const R& s = S(session);
  if (peer == s.hostPeer) {
    AddKeyedHandler(peer, 32, orv::addr::kNetSessionOnKey32, session);
    AddKeyedHandler(peer, 33, orv::addr::kNetSessionOnKey33, session);
  } else if ((s.flags & R::kFlagHost) != 0) {
    AddChannelEntry(peer, 32, session + offsetof(R, key32Packet));
    AddChannelEntry(peer, 33, session + offsetof(R, key33Packet));
  }
  AddChannelEntry(peer, 34, session + offsetof(R, statusPacket));
  AddKeyedHandler(peer, 34, orv::addr::kNetSessionOnKey34, session);
  AddChannelEntry(peer, 35, session + offsetof(R, playersPacket));
  AddKeyedHandler(peer, 35, orv::addr::kNetSessionOnKey35, session);
}
GUEST_FUNCTION(0x82497408, NetPeer::RegisterHandlers);

// Mirrors RegisterHandlers and picks its branch by the same two tests. It has to run before
// hostPeer or the host flag changes, or entries of the other branch stay in the tables.
void NetSession::UnregisterPeerHandlers(u32 session, u32 peer) {
  const u32 channels = peer + NetPeer::kChannelTable;
  const u32 keyed = peer + NetPeer::kKeyedTable;
  if (peer == S(session).hostPeer) {
    KeyedEntryTable::Remove(keyed, 32);
    KeyedEntryTable::Remove(keyed, 33);
  } else if ((S(session).flags & R::kFlagHost) != 0) {
    ChannelTable::Remove(channels, 32);
    ChannelTable::Remove(channels, 33);
  }
  ChannelTable::Remove(channels, 34);
  KeyedEntryTable::Remove(keyed, 34);
  ChannelTable::Remove(channels, 35);
  KeyedEntryTable::Remove(keyed, 35);
}

void NetSession::ReceiveSlotRequest(u32 session, u32 reader, u32 peer) {
  if (peer == 0) return;
  if ((S(session).flags & R::kFlagHost) == 0) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Slot request from peer {:08X} while not hosting; dropped", peer);
    return;
  }
  GuestStackFrame word_frame(8);
  const u32 word = word_frame.address();
  Store<u64>(word, ReadWord(reader));
  const u32 arbiter = session + offsetof(R, arbiter);
  const u32 granted = SlotWordArbiter::IsAvailable(arbiter, word);
  // Whatever verdict bit the requester sent is replaced by the arbiter's own answer.
  Store<u64>(word, (Load<u64>(word) & ~kAnswerBit) | (granted != 0 ? kAnswerBit : 0));
  // The finished word is asked about again, and the grant is recorded only on an answer of exactly
  // 1. A refused word is not recorded but is still sent back, with bit 62 clear.
  if (SlotWordArbiter::IsAvailable(arbiter, word) == 1) SlotWordArbiter::RecordGrant(arbiter, word);
  StackWriter answer(kWordWriterBytes);
  BitWriter::WriteBytes(answer.address(), word, 8);
  NetPeer::PushReliable(peer, answer.address(), kSlotAnswerChannel, 0, 0);
}

u32 NetSession::SlotAnswerVariable() { return NameId(kSlotAnswerVariableName); }

void NetSession::ReceiveSlotAnswer(u32 session, u32 reader, u32 peer) {
  R& s = S(session);
  // A host gives these answers and does not take them. This return and the next leave
  // kFlagSlotAsked set, so a stray answer does not end the wait for the real one.
  if (peer == 0 || (s.flags & R::kFlagHost) != 0) return;
  if (peer != s.hostPeer) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Slot answer from peer {:08X}, not the host; dropped", peer);
    return;
  }
  GuestStackFrame word_frame(8);
  const u32 word = word_frame.address();
  const u64 w = ReadWord(reader);
  Store<u64>(word, w);
  // For example, a word starting with byte 0x44 has bit 62 set, and its bits 58 to 61 give k = 1,
  // the second local player.
  const u32 k = static_cast<u32>((w >> 58) & 0xF);
  const u32 list = session + offsetof(R, localPlayers);
  u32 answer = 0;
  // An index past the local players or the local peer's two records
  // names nobody: taken as a refusal.
  if ((w & kAnswerBit) != 0 && k < LocalPlayerList::GetCount(list) && k < LocalPlayerList::kCapacity &&
      k < NetPeer::kMaxPlayers && s.localPeer != 0) {
    LocalPlayerList::SetSlotWordByUser(list, LocalPlayerList::GetUserIndex(list, k), word);
    // The peer's own copy is updated only while the local machine does not precede the host. The
    // list above takes the word either way.
    if (LocalPrecedesHost(OnlineState::GetNetSession()) == 0) P(s.localPeer).players[k].slotWord = w;
    answer = 1;
  }
  // Refusals are published as well, as 0, and the asked flag is then cleared for both outcomes.
  StateVariableTree::SetByteValue(SlotAnswerVariable(), static_cast<u8>(answer));
  s.flags &= static_cast<u8>(~R::kFlagSlotAsked);
}

void NetSession::AdoptNegotiatedSlotWord(u32 session, u32 accept) {
  R& s = S(session);
  // Only the low byte of accept counts, so 0x100 means no. The negotiated slot word is given to
  // the first local player in either case.
  if ((accept & 0xFF) != 0) SessionNegotiation::Accept(s.negotiation);
  const u32 list = session + offsetof(R, localPlayers);
  LocalPlayerList::SetSlotWordByUser(list, LocalPlayerList::GetUserIndex(list, 0),
                                     SessionNegotiation::GetLocalSlotWord(s.negotiation));
}

void NetSession::ResetVoiceLinks(u32) {
  if (const u32 relay = OnlineState::GetPlayerLinkSet(); relay != 0) PlayerLinkSet::Reset(relay);
}

void NetSession::WriteSlotInfo(u32 session, u32 writer) {
  const s32 open = GetOpenSlots(session, 0);
  const u32 players = CountPeerPlayers(session, 0);
  SessionDescription::WriteHead(session + kSettings, writer);
  // Both counts are cut to four bits, so 15 is the largest that arrives unchanged. A reader has to
  // take them in this order, behind the description head.
  BitWriter::Write(writer, static_cast<u32>(open) & 0xF, 4);
  BitWriter::Write(writer, players & 0xF, 4);
}

// Returning a reference lets callers set the probability through the call. It starts at 0.
float& SimulatedLossProbability() {
  static float probability = 0.0f;
  return probability;
}

u32 RollSimulatedPacketLoss() {
  const float x = static_cast<float>(RandomNext()) * kLossDrawScale;
  // The comparison is strict, so with probability 0 even a draw of exactly 0 loses no packet.
  return SimulatedLossProbability() > x ? 1 : 0;
}
