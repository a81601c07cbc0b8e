/*
 * Holds what a machine knows about one peer of a session and carries the traffic to and from it.
 * Init gives the peer's channel, keyed and reliable parts the same send hook, so their messages
 * come back through SendMessage into one outgoing packet, which FlushPacket sends on the session's
 * socket together with queued voice. Received data goes to the matching part, and reliable
 * channels end in the Handle functions, which look up the current session and pass the value on.
 * Each Write function has a Read function that must take the same fields in the same order.
 */
#include "port/game/net/online/net_peer.h"

#include <algorithm>

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/online/session_negotiation.h"
#include "port/game/net/online/slot_table.h"
#include "port/game/net/online/voice_relay.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/datagram_socket.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "port/game/net/transport/reliable_messages.h"
#include "port/game/net/transport/traffic_meter.h"
#include "port/generated/default/port_addresses.h"

namespace {

u32 IdOf(u32 peer) { return Load<u16>(peer + NetPeer::kIdentifier); }

}  // namespace

namespace {

constexpr u32 kStatusBits = 8;
// Two bits can say 3, one more than a peer's player records, so ReadStatusByte limits the count
// after masking.
constexpr u32 kCountMask = 0x03;
constexpr u32 kModeShift = 4;
constexpr u32 kTwoBits = 0x03;
constexpr u32 kKindInPlayerInfo = 1;
constexpr u32 kKindInStatus = 2;
constexpr u32 kLinkStateMask = 0x0F;
constexpr u8 kFieldTop = 0xC0;
constexpr u8 kFieldOne = 0x40;
constexpr u32 kVoiceWriterBytes = 2048;
// Four bytes hold the largest control payload here, the 32 bits of an admission release;
// keep-alive and leave messages write nothing.
constexpr u32 kControlWriterBytes = 4;
constexpr u32 kUserFlagBits = 8;
constexpr u32 kLinkValueBits = 32;
constexpr u32 kSessionValueBits = 32;
constexpr u32 kAdmissionReleaseBits = 32;
constexpr u32 kConnectionKindVoice = 3;

NetPeer& P(u32 peer) { return NetPeer::At(peer); }
u32 Packet(u32 peer) { return peer + NetPeer::kOutgoing; }
u32 Queue(u32 peer) { return peer + NetPeer::kVoiceQueue; }
u32 Receiver(u32 peer) { return peer + NetPeer::kReliableReceiver; }
u32 Sender(u32 peer) { return peer + NetPeer::kReliableSender; }

// Modes 0 and 1 share class 0, mode 2 is class 1 and mode 3 is class 2.
u32 ModeClassOf(u32 mode) { return mode < 2 ? 0 : mode == 2 ? 1 : 2; }

// Sets the top two bits of each byte to 01 and keeps the low six: 0xFF becomes 0x7F.
void SetFieldBytes(NetPeer& p) {
  for (u8& b : p.fieldBytes) b = static_cast<u8>((b & ~kFieldTop) | kFieldOne);
}

// Appends without the link-state gate; a full packet is sent and the
// message appended once more.
void AppendOrFlush(u32 peer, u32 type, u32 writer) {
  if (OutgoingPacket::AppendMessage(Packet(peer), type, writer) != 0) return;
  // The flush also empties the packet, so the second append has the whole buffer to itself.
  NetPeer::FlushPacket(peer);
  OutgoingPacket::AppendMessage(Packet(peer), type, writer);
}

// Leave and disconnect: the message, the packet sent, the peer closed.
void Close(u32 peer, u32 type, u32 reason, u32 reason_bits) {
  // A peer is closed once; a later Leave or Disconnect sends nothing.
  if (P(peer).linkState == NetPeerState::kClosed) return;
  // The frame holds the writer and, straight after it, the writer's buffer, both in guest memory
  // because the writer works with guest addresses.
  GuestStackFrame frame(sizeof(BitWriter) + kControlWriterBytes);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), kControlWriterBytes);
  if (reason_bits != 0) BitWriter::WriteBits(writer, reason, reason_bits);
  // Goes past SendMessage and its link-state test, so a peer that was never linked can still be
  // told.
  AppendOrFlush(peer, type, writer);
  NetPeer::FlushPacket(peer);
  // Set even when there is no session and FlushPacket had no socket to send on.
  P(peer).linkState = NetPeerState::kClosed;
}

// Until a peer is linked, only types 14 and 15 and the two closing messages may go out;
// SendMessage drops the rest without a word.
bool Sendable(u32 link_state, u32 type) {
  return link_state != NetPeerState::kUnlinked || type == 14 || type == 15 || type == NetPeer::kLeaveType ||
         type == NetPeer::kDisconnectType;
}

// The user-id addresses of the peer's players, in a guest array.
u32 UserIdList(u32 peer, GuestStackFrame& frame) {
  // The list holds addresses inside the peer's own records, not copies of the ids. The caller's
  // frame must have room for kMaxPlayers words and must outlive the list.
  const u32 list = frame.address();
  for (u32 i = 0; i < NetPeer::PlayerRecords(peer); ++i) {
    Store<u32>(list + 4 * i, NetPeer::PlayerAt(peer, i) + offsetof(PeerPlayer, userId));
  }
  return list;
}

u32 CurrentSession() { return OnlineState::GetNetSession(); }
u32 SessionState(u32 session) { return Load<u32>(session + NetSession::kState); }

// Once a zero is met, the rest of the 16 bytes are written as zeros, so nothing after the
// terminator is carried over. A name that fills all 16 bytes loses its last character to the final
// zero.
void CopyName(char* to, u32 from) {
  bool ended = false;
  for (u32 i = 0; i < 16; ++i) {
    const char c = ended ? 0 : static_cast<char>(Load<u8>(from + i));
    ended = ended || c == 0;
    to[i] = c;
  }
  to[15] = 0;
}

}  // namespace

// The bound for the loops over player records: even if playerCount is larger, they stay inside the
// array.
u32 NetPeer::PlayerRecords(u32 peer) { return std::min<u32>(P(peer).playerCount, kMaxPlayers); }

// For raw memory. The parts are constructed before Init runs, because Init already calls into them
// to free payloads and bind the send hook.
u32 NetPeer::Construct(u32 peer) {
  NetPeer& p = P(peer);
  for (auto& id : p.introducedIds) id = 0;
  ChannelTable::Reset(peer + kChannelTable);
  KeyedEntryTable::Construct(peer + kKeyedTable);
  ReliableSender::Construct(Sender(peer));
  ReliableReceiver::Construct(Receiver(peer));
  p.peerId = 0;
  OutgoingPacket::Construct(Packet(peer));
  PeerVoiceQueue::Construct(Queue(peer));
  for (PeerPlayer& player : p.players) {
    player.playerId = 0;
    player.slotWord = 0;
  }
  p.addressFlags &= static_cast<u8>(~kAddressValid);
  SetFieldBytes(p);
  Init(peer);
  return peer;
}

// Puts a constructed peer back to unlinked and empty, and is used by both Construct and Destroy.
// Queued messages, pings, players and identity are dropped, while the constructed parts stay
// usable.
void NetPeer::Init(u32 peer) {
  NetPeer& p = P(peer);
  p.tickCount8A = p.tickCount8B = 0;
  p.tickCount16 = 0;
  p.tickCount32 = 0;
  p.latencyMs = 0;
  for (auto& t : p.pingSentAt) t = 0;
  for (auto& t : p.pingTag) t = 0;
  p.pingIndex = 0;
  for (auto& id : p.introducedIds) id = 0;
  p.introducedCount = 0;
  p.channelTable.count = 0;
  p.channelTable.cursor = ChannelTable::kNoCursor;
  // Payloads are freed while the count still covers the entries that hold them.
  KeyedEntryTable::FreePayloads(peer + kKeyedTable);
  p.keyedTable.count = 0;
  // Old handlers are cleared before the five below are set; clearing later would remove those as
  // well.
  for (auto& h : p.receiver.handlers) h = 0;
  // Each part receives the peer as context along with the hook's address, which is how SendHook
  // learns whose packet to fill.
  ChannelTable::Init(peer + kChannelTable, peer, orv::addr::kNetPeerSendHook);
  KeyedEntryTable::Bind(peer + kKeyedTable, peer, orv::addr::kNetPeerSendHook);
  ReliableSender::Init(Sender(peer), peer, orv::addr::kNetPeerSendHook);
  ReliableReceiver::Init(Receiver(peer), peer, orv::addr::kNetPeerSendHook);
  SetReliableHandler(peer, 2, orv::addr::kNetPeerHandleSessionValue, peer);
  SetReliableHandler(peer, 3, orv::addr::kNetPeerHandleSessionValueMark, peer);
  SetReliableHandler(peer, kAdmissionChannel, orv::addr::kNetPeerHandleAdmissionRelease, peer);
  SetReliableHandler(peer, 8, orv::addr::kNetPeerHandleChannel8, peer);
  SetReliableHandler(peer, 9, orv::addr::kNetPeerHandleChannel9, peer);
  p.peerId = 0;
  // Messages waiting in the packet are discarded here, not sent.
  p.packet.writer.position = 0;
  OutgoingPacket::ClearLength(Packet(peer));
  // The link set knows a peer by the address of its voice queue, the same one AttachPlayers passes
  // in.
  PlayerLinkSet::RemovePeer(OnlineState::GetPlayerLinkSet(), Queue(peer));
  p.mode = 0;
  p.modeClass = 0;
  p.linkState = NetPeerState::kUnlinked;
  p.sessionIdKind = 0;
  for (u8& b : p.sessionId) b = 0;
  p.playerCount = 0;
  for (u32 i = 0; i < kMaxPlayers; ++i) PeerPlayer::Clear(PlayerAt(peer, i));
  p.addressFlags &= static_cast<u8>(~kAddressValid);
  p.connectionKind = 0;
  p.unreadWords[0] = p.unreadWords[1] = 0;
  p.linked = 0;
  SetFieldBytes(p);
  // Flags in the mask survive a reset; the others are cleared.
  p.peerFlags &= kFlagsKeptByInit;
  p.admission = 0;
}

// Init goes first so that the link set lets go of the voice queue before the queue is destroyed.
// The peer has to be constructed again before further use.
void NetPeer::Destroy(u32 peer) {
  Init(peer);
  PeerVoiceQueue::Destroy(Queue(peer));
  OutgoingPacket::Destroy(Packet(peer));
  // Each entry has a writer of its own, so all of them are destroyed, whether or not they are in
  // use.
  for (u32 i = 0; i < ReliableSender::kMaxEntries; ++i) BitWriter::Destroy(ReliableSender::EntryAt(Sender(peer), i));
  KeyedEntryTable::FreePayloads(peer + kKeyedTable);
}

void NetPeer::SendHook(u32 type, u32 writer, u32 peer) { SendMessage(peer, type, writer); }
// Ties the function to the guest address that Init hands to the parts, so that a call through that
// address arrives here.
GUEST_FUNCTION(orv::addr::kNetPeerSendHook, NetPeer::SendHook);

// Only the low byte of the type counts: 0x10E is handled as type 14.
void NetPeer::SendMessage(u32 peer, u32 type, u32 writer) {
  if (!Sendable(P(peer).linkState, type & 0xFF)) return;
  AppendOrFlush(peer, type & 0xFF, writer);
}

// guest 0x824911D0
void NetPeer::FlushPacket(u32 peer) {
  const u32 packet = Packet(peer);
  // Voice is written to a writer of its own and appended after the messages, so messages have the
  // first claim on the datagram's space.
  if (P(peer).voiceQueue.remoteCount != 0) {
    GuestStackFrame frame(sizeof(BitWriter) + kVoiceWriterBytes);
    const u32 voice = frame.address();
    BitWriter::Construct(voice, voice + sizeof(BitWriter), kVoiceWriterBytes);
    PeerVoiceQueue::WriteQueuedEntries(Queue(peer), voice);
    // Voice that does not fit the datagram is lost.
    if (BitWriter::GetByteCount(voice) != 0) OutgoingPacket::AppendStream(packet, voice);
  }
  // Without a session there is no socket, yet the packet is still cleared below, so its contents
  // are dropped and not kept for later.
  if (const u32 session = CurrentSession(); session != 0) {
    DatagramSocket::SendTo(session + NetSession::kSocket, OutgoingPacket::At(packet).lengthField,
                           OutgoingPacket::ByteSize(packet), peer + kAddressFlags);
  }
  OutgoingPacket::Clear(packet);
}
GUEST_FUNCTION(0x824911D0, NetPeer::FlushPacket);

// guest 0x824913D8
void NetPeer::Disconnect(u32 peer, u32 reason) { Close(peer, kDisconnectType, reason, kReasonBits); }
GUEST_FUNCTION(0x824913D8, NetPeer::Disconnect);

// Carries no reason: with 0 reason bits the payload stays empty.
void NetPeer::Leave(u32 peer) { Close(peer, kLeaveType, 0, 0); }

void NetPeer::UpdateLinkState(u32 peer) {
  NetPeer& p = P(peer);
  // Moves only between the two linked states. Unlinked and closed peers, and those in a state
  // below kLinked, keep theirs.
  if (p.linkState >= NetPeerState::kLinked && p.linkState != NetPeerState::kClosed) {
    const u32 session = CurrentSession();
    p.linkState = session != 0 && NetSession::LocalPrecedesHost(session) != 0 ? NetPeerState::kLinkedFirst
                                                                              : NetPeerState::kLinked;
  }
  // Comes after the state update because IsVoiceLinkWanted requires kLinkedFirst; computed
  // earlier, it would go by the old state.
  p.peerFlags = static_cast<u8>((p.peerFlags & ~kFlagVoiceLinkWanted) |
                                (IsVoiceLinkWanted(peer) != 0 ? kFlagVoiceLinkWanted : 0));
}

// Sent times live in a ring, with pingIndex at the newest slot. The new tag is the previous one
// plus 1 in 8 bits, so 255 is followed by 0.
u32 NetPeer::NextPingTag(u32 peer) {
  NetPeer& p = P(peer);
  const u32 old = p.pingIndex % kPingSlots;
  const u32 index = (old + 1) % kPingSlots;
  p.pingIndex = static_cast<u8>(index);
  p.pingSentAt[index] = SystemClockMs();
  p.pingTag[index] = static_cast<u8>(p.pingTag[old] + 1);
  return p.pingTag[index];
}

void NetPeer::ApplyPingReply(u32 peer, u32 tag) {
  NetPeer& p = P(peer);
  u32 slot = 0;
  while (slot < kPingSlots && p.pingTag[slot] != (tag & 0xFF)) ++slot;
  // The tag's slot has been reused by a later ping, or the tag was never sent, so there is no time
  // to measure from.
  if (slot == kPingSlots) return;
  // Half the round trip: sent at 1000 and answered at 1090 gives 45.
  s32 sample = static_cast<s32>(SystemClockMs() - p.pingSentAt[slot]) / 2;
  // A latency of 0 means no measurement yet, so a very fast reply counts as 1.
  if (sample == 0) sample = 1;
  if (sample < 0 || sample > kMaxLatencySample) return;
  const s32 latency = p.latencyMs;
  // The first sample is taken as it is; later ones are averaged with the old value, so 60 and a
  // sample of 45 give 52.
  p.latencyMs = static_cast<u16>(latency == 0 ? sample : (latency + sample) / 2);
}

// guest 0x82490EB8
void NetPeer::QueueIntroduction(u32 peer, u32 identifier) {
  NetPeer& p = P(peer);
  // Limited before it is used as an index, so the scan and the store below stay inside the array.
  const u32 count = std::min<u32>(p.introducedCount, kMaxPendingIds);
  for (u32 i = 0; i < count; ++i) {
    if (p.introducedIds[i] == (identifier & 0xFFFF)) return;
  }
  // A full list drops the new identifier. Duplicates have already returned above, so they never
  // use up a place.
  if (count >= kMaxPendingIds) return;
  p.introducedIds[count] = static_cast<u16>(identifier);
  p.introducedCount = static_cast<u8>(count + 1);
}
GUEST_FUNCTION(0x82490EB8, NetPeer::QueueIntroduction);

// Asks the other side to clear its own admission. The 32 zero bits only fill the message, as
// HandleAdmissionRelease does not read them.
void NetPeer::SendAdmissionRelease(u32 peer) {
  GuestStackFrame frame(sizeof(BitWriter) + kControlWriterBytes);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), kControlWriterBytes);
  BitWriter::WriteBits(writer, 0, kAdmissionReleaseBits);
  ReliableSender::Push(Sender(peer), writer, kAdmissionChannel, orv::addr::kNetPeerOnAdmissionReleaseAcked, 0);
}

// Turns a nonzero admission into 1 but leaves 0 alone, so a late acknowledgement cannot bring back
// an admission that was cleared meanwhile.
void NetPeer::OnAdmissionReleaseAcked(u32, u32, u32 peer, u32) {
  if (peer != 0 && P(peer).admission != 0) P(peer).admission = 1;
}
GUEST_FUNCTION(orv::addr::kNetPeerOnAdmissionReleaseAcked, NetPeer::OnAdmissionReleaseAcked);

void NetPeer::DeliverHeld(u32 peer) { ReliableReceiver::DeliverHeld(Receiver(peer)); }
bool NetPeer::AddKeyedHandler(u32 peer, u32 key, u32 function, u32 context) {
  return KeyedEntryTable::Add(peer + kKeyedTable, key, function, context);
}

// True when a message is waiting, or when voice for at least one remote talker has waited
// kFlushTicks. Voice younger than that stays queued so that more can share a datagram.
u32 NetPeer::NeedsFlush(u32 peer) {
  const NetPeer& p = P(peer);
  return p.packet.writer.position != 0 ||
                 (p.voiceQueue.remoteCount != 0 && p.voiceQueue.ticksWithData >= PeerVoiceQueue::kFlushTicks)
             ? 1
             : 0;
}

void NetPeer::SendKeepAlive(u32 peer) {
  if (P(peer).linkState == NetPeerState::kClosed) return;
  // An unlinked peer gets no keep-alive message, but the flush below still sends whatever its
  // packet holds.
  if (P(peer).linkState != NetPeerState::kUnlinked) {
    GuestStackFrame frame(sizeof(BitWriter) + kControlWriterBytes);
    const u32 writer = frame.address();
    BitWriter::Construct(writer, writer + sizeof(BitWriter), kControlWriterBytes);
    AppendOrFlush(peer, kKeepAliveType, writer);
  }
  FlushPacket(peer);
}

void NetPeer::DiscardReliableChannel(u32 peer, u32 channel) { ReliableSender::DiscardChannel(Sender(peer), channel); }
void NetPeer::PushReliable(u32 peer, u32 payload, u32 channel, u32 callback, u32 context) {
  ReliableSender::Push(Sender(peer), payload, channel, callback, context);
}
void NetPeer::ApplyReliableFloor(u32 peer, u32 reader) { ReliableReceiver::ApplyFloor(Receiver(peer), reader); }
// Acknowledgements are queued ahead of pending messages, so they take their place in the packet
// first.
void NetPeer::SendReliableTraffic(u32 peer) {
  ReliableReceiver::SendAcknowledgements(Receiver(peer));
  ReliableSender::SendPending(Sender(peer));
}

// The table carries its own two message types. A type that matches neither is ignored and the
// reader is not touched.
void NetPeer::ApplyChannelRecords(u32 peer, u32 type, u32 reader) {
  const ChannelTable& t = P(peer).channelTable;
  if (type == t.clearType) {
    ChannelTable::ApplyClearRecords(peer + kChannelTable, reader);
  } else if (type == t.setType) {
    ChannelTable::ApplySetRecords(peer + kChannelTable, reader);
  }
}

// The first player shares the peer's id and the second has the lowest bit set: id 6 gives players
// 6 and 7. Ids therefore need to be even, or both players would get the same one.
void NetPeer::SetId(u32 peer, u32 id) {
  P(peer).peerId = static_cast<u16>(id);
  P(peer).players[0].playerId = static_cast<u16>(id);
  P(peer).players[1].playerId = static_cast<u16>(id | 1);
}

void NetPeer::ReceiveReliable(u32 peer, u32 channel, u32 reader) {
  ReliableReceiver::Receive(Receiver(peer), channel, reader);
}
void NetPeer::ProcessReliableAcks(u32 peer, u32 reader) { ReliableSender::ProcessAcks(Sender(peer), reader); }
// In the keyed table, clear records go out before set records.
void NetPeer::SendChannelTraffic(u32 peer) {
  ChannelTable::SendNext(peer + kChannelTable);
  KeyedEntryTable::SendClearRecords(peer + kKeyedTable);
  KeyedEntryTable::SendSetRecords(peer + kKeyedTable);
}
void NetPeer::ReceiveVoice(u32 peer, u32 reader) { PeerVoiceQueue::ReadQueuedEntries(Queue(peer), reader); }
void NetPeer::ReceiveKeyed(u32 peer, u32 key, u32 reader) { KeyedEntryTable::Receive(peer + kKeyedTable, key, reader); }
void NetPeer::RetryKeyed(u32 peer) { KeyedEntryTable::RetryPayloads(peer + kKeyedTable); }
void NetPeer::RemoveKeyedHandler(u32 peer, u32 key) { KeyedEntryTable::Remove(peer + kKeyedTable, key); }

// Only the host starts a peer choice; anyone else's word is dropped.
static bool FromHost(u32 session, u32 peer) {
  // The host is recognised by the address of its peer record, not by an id in the message.
  if (peer == Load<u32>(session + NetSession::kHostPeer)) return true;
  TOL_LOG_DEBUG(GetCoreLogCategory(), "Session value from peer {:08X}, not the host; dropped", peer);
  return false;
}

// Acts only in an active session. The value is read after all the checks, so a dropped message
// leaves the reader where it was.
void NetPeer::HandleSessionValue(u32 reader, u32 peer, u32) {
  const u32 session = CurrentSession();
  if (peer == 0 || session == 0 || SessionState(session) != NetSession::kActiveState) return;
  if (!FromHost(session, peer)) return;
  NetSession::BeginPeerChoice(session, BitReader::ReadBits(reader, kSessionValueBits));
}
GUEST_FUNCTION(orv::addr::kNetPeerHandleSessionValue, NetPeer::HandleSessionValue);

void NetPeer::HandleSessionValueMark(u32 reader, u32 peer, u32) {
  const u32 session = CurrentSession();
  if (peer == 0 || session == 0 || SessionState(session) != NetSession::kActiveState) return;
  if (!FromHost(session, peer)) return;
  const u32 value = BitReader::ReadBits(reader, kSessionValueBits);
  // The mark is stored before the choice begins, so code run by BeginPeerChoice already finds it
  // on the local peer. Without a local peer the choice still starts.
  if (const u32 local = Load<u32>(session + NetSession::kLocalPeer); local != 0)
    P(local).peerFlags |= kFlagPeerChoiceMarked;
  NetSession::BeginPeerChoice(session, value);
}
GUEST_FUNCTION(orv::addr::kNetPeerHandleSessionValueMark, NetPeer::HandleSessionValueMark);

// The other end of SendAdmissionRelease. It clears the admission of this machine's own peer, not
// the sender's.
void NetPeer::HandleAdmissionRelease(u32, u32 peer, u32) {
  const u32 session = CurrentSession();
  if (peer == 0 || session == 0 || SessionState(session) == NetSession::kEndedState) return;
  if (const u32 local = Load<u32>(session + NetSession::kLocalPeer); local != 0) P(local).admission = 0;
}
GUEST_FUNCTION(orv::addr::kNetPeerHandleAdmissionRelease, NetPeer::HandleAdmissionRelease);

void NetPeer::HandleChannel8(u32 reader, u32 peer, u32) {
  const u32 session = CurrentSession();
  if (peer != 0 && session != 0) NetSession::ReceiveSlotRequest(session, reader, peer);
}
GUEST_FUNCTION(orv::addr::kNetPeerHandleChannel8, NetPeer::HandleChannel8);

void NetPeer::HandleChannel9(u32 reader, u32 peer, u32) {
  const u32 session = CurrentSession();
  if (peer != 0 && session != 0) NetSession::ReceiveSlotAnswer(session, reader, peer);
}
GUEST_FUNCTION(orv::addr::kNetPeerHandleChannel9, NetPeer::HandleChannel9);

// guest 0x82491078
void NetPeer::WriteStatusByte(u32 peer, u32 writer) {
  const NetPeer& p = P(peer);
  // Count in the low bits and mode from bit 4 up: mode 3 with two players is 0x32.
  BitWriter::WriteBits(writer, ((p.playerCount % 256) | ((p.mode * 16) % 256)) & 0xFF, kStatusBits);
  // The identity travels either here or in WritePlayerInfo, depending on sessionIdKind. Neither
  // message carries the kind, so both sides must already agree on it or the reader loses its
  // place.
  if (p.sessionIdKind == kKindInStatus) BitWriter::WriteBytes(writer, peer + kIdentity, kIdentityBytes);
}
GUEST_FUNCTION(0x82491078, NetPeer::WriteStatusByte);

// guest 0x82491E30
void NetPeer::ReadStatusByte(u32 peer, u32 reader) {
  NetPeer& p = P(peer);
  const u32 status = BitReader::ReadBits(reader, kStatusBits);
  p.mode = (status >> kModeShift) & kTwoBits;
  u32 count = status & kCountMask;
  if (count > kMaxPlayers) {
    // Two player records and two remote talkers are all a peer has.
    TOL_LOG_WARN(GetCoreLogCategory(), "Peer {:08X} claims {} players; two are kept", peer, count);
    count = kMaxPlayers;
  }
  p.playerCount = count;
  // Derived from the mode just read, so it has to be set again whenever the mode changes.
  p.modeClass = ModeClassOf(p.mode);
  if (p.sessionIdKind == kKindInStatus) BitReader::ReadBytes(reader, peer + kIdentity, kIdentityBytes);
}
GUEST_FUNCTION(0x82491E30, NetPeer::ReadStatusByte);

// guest 0x82490D50
void NetPeer::WritePlayerInfo(u32 peer, u32 writer) {
  if (P(peer).sessionIdKind == kKindInPlayerInfo) BitWriter::WriteBytes(writer, peer + kIdentity, kIdentityBytes);
  // The number of records is not written. The reader goes by the count from the status byte, so
  // that byte has to be read before the player info.
  for (u32 i = 0; i < PlayerRecords(peer); ++i) {
    const u32 player = PlayerAt(peer, i);
    // The name is the first field of the record, so the player's address is also the name's.
    BitWriter::WriteBytes(writer, player, PeerPlayer::kNameTravels);
    BitWriter::WriteBits(writer, PeerPlayer::At(player).userFlags & 0xFF, kUserFlagBits);
    BitWriter::WriteBytes(writer, player + offsetof(PeerPlayer, userId), kIdentityBytes);
  }
}
GUEST_FUNCTION(0x82490D50, NetPeer::WritePlayerInfo);

// guest 0x82491CC8
void NetPeer::ReadPlayerInfo(u32 peer, u32 reader) {
  if (P(peer).sessionIdKind == kKindInPlayerInfo) BitReader::ReadBytes(reader, peer + kIdentity, kIdentityBytes);
  const u32 session = CurrentSession();
  for (u32 i = 0; i < PlayerRecords(peer); ++i) {
    const u32 player = PlayerAt(peer, i);
    BitReader::ReadBytes(reader, player, PeerPlayer::kNameTravels);
    // Only kNameTravels characters are sent, so the terminator is put in here and does not depend
    // on the sender.
    PeerPlayer::At(player).name[PeerPlayer::kNameTravels] = 0;
    PeerPlayer::At(player).userFlags = BitReader::ReadBits(reader, kUserFlagBits);
    BitReader::ReadBytes(reader, player + offsetof(PeerPlayer, userId), kIdentityBytes);
    if (session != 0) NetSession::RememberUserId(session, player + offsetof(PeerPlayer, userId));
  }
}
GUEST_FUNCTION(0x82491CC8, NetPeer::ReadPlayerInfo);

void NetPeer::WriteLinkStatus(u32 peer, u32 writer) {
  const NetPeer& p = P(peer);
  // Adding 255 is the same as subtracting 1 once the result is cut to 8 bits, so bit 4 is 0 for
  // one player and 1 for two. The link state has to fit in the low four bits.
  u32 byte = (p.linkState | ((p.playerCount + 255) * 16)) % 256;
  byte |= (p.peerFlags & kFlagVoiceLinkWanted) != 0 ? 0x20 : 0;
  byte |= (p.peerFlags & kFlagLinkBit4) != 0 ? 0x40 : 0;
  byte |= (p.peerFlags & kFlagLinkBit5) != 0 ? 0x80 : 0;
  // Through the writer's class: a packet sees what changed and sends again.
  BitWriter::Write(writer, byte, 8);
  for (u32 i = 0; i < PlayerRecords(peer); ++i) PeerPlayer::WriteLinkFields(PlayerAt(peer, i), writer);
}

// Takes the link state and three flags. The player bit is not used, so the number of records read
// below comes from the count already stored in the peer.
void NetPeer::ReadLinkStatus(u32 peer, u32 reader) {
  NetPeer& p = P(peer);
  const u32 byte = BitReader::ReadBits(reader, 8);
  p.linkState = byte & kLinkStateMask;
  // Just the three flags that travel are replaced; the other peer flags are this machine's own and
  // stay.
  u8 flags = static_cast<u8>(p.peerFlags & ~(kFlagVoiceLinkWanted | kFlagLinkBit4 | kFlagLinkBit5));
  flags |= (byte & 0x20) != 0 ? kFlagVoiceLinkWanted : 0;
  flags |= (byte & 0x40) != 0 ? kFlagLinkBit4 : 0;
  flags |= (byte & 0x80) != 0 ? kFlagLinkBit5 : 0;
  p.peerFlags = flags;
  for (u32 i = 0; i < PlayerRecords(peer); ++i) PeerPlayer::ReadLinkFields(PlayerAt(peer, i), reader);
}

void NetPeer::LoadLocalStatus(u32 peer) {
  NetPeer& p = P(peer);
  const u32 session = CurrentSession();
  if (session == 0) {
    p.mode = 0;
  } else {
    // The flags are tested from the highest mode down, so flag 4 wins over flag 2, and flag 2 over
    // flag 1.
    p.mode = NetSession::IsOptionFlag4Set(session) != 0   ? 3
             : NetSession::IsOptionFlag2Set(session) != 0 ? 2
             : NetSession::IsOptionFlag1Set(session) != 0 ? 1
                                                          : 0;
  }
  p.modeClass = ModeClassOf(p.mode);
  LoadLocalPlayers(peer);
  if (const u32 negotiation = session != 0 ? NetSession::GetNegotiation(session) : 0; negotiation != 0) {
    // Picks the message that will carry the identity: 1 for the player info, 2 for the status
    // byte. Without a negotiation, both kind and identity keep their old values.
    p.sessionIdKind =
        SessionNegotiation::GetState(negotiation) == 4 && (SessionNegotiation::GetFlags(negotiation) & 0x80) != 0 ? 1
                                                                                                                  : 2;
    tol::memory::Read(p.sessionId, SessionNegotiation::GetRemoteIdentifier(negotiation), kIdentityBytes);
  }
  // Left for UpdateLinkState to work out from the link itself.
  p.peerFlags &= static_cast<u8>(~kFlagVoiceLinkWanted);
}

// No session or no list means zero players. Records past the new count are not cleared, but the
// loops bounded by PlayerRecords skip them.
void NetPeer::LoadLocalPlayers(u32 peer) {
  const u32 session = CurrentSession();
  const u32 list = session != 0 ? NetSession::GetLocalPlayers(session) : 0;
  const u32 count = list != 0 ? std::min<u32>(LocalPlayerList::GetCount(list), kMaxPlayers) : 0;
  P(peer).playerCount = count;
  for (u32 i = 0; i < count; ++i) PeerPlayer::LoadLocalPlayer(PlayerAt(peer, i), i);
}

// guest 0x82491FD0
void NetPeer::AttachPlayers(u32 peer) {
  const ChannelTable& channels = P(peer).channelTable;
  const KeyedEntryTable& keyed = P(peer).keyedTable;
  // Everything that could refuse the voice entries is tested before anything is changed, so a peer
  // never ends up linked with only one of its two entries.
  if (channels.count >= ChannelTable::kMaxEntries || keyed.count >= KeyedEntryTable::kMaxEntries ||
      ChannelTable::Find(peer + kChannelTable, kVoiceKey, nullptr) != 0 ||
      KeyedEntryTable::Contains(peer + kKeyedTable, kVoiceKey) != 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Peer {:08X}: no room for its voice channel, or it is open already", peer);
    return;
  }
  GuestStackFrame frame(4 * kMaxPlayers);
  PlayerLinkSet::AddPlayers(OnlineState::GetPlayerLinkSet(), UserIdList(peer, frame), PlayerRecords(peer), Queue(peer));
  // The channel entry sends this side's voice flags, and the keyed handler below receives the
  // other side's; both use the same key.
  AddChannelEntry(peer, kVoiceKey, PeerVoiceQueue::FlagPacketOf(Queue(peer)));
  AddKeyedHandler(peer, kVoiceKey, orv::addr::kNetPeerOnVoiceChannel, Queue(peer));
}
GUEST_FUNCTION(0x82491FD0, NetPeer::AttachPlayers);

// Renews the links of the current players only; the voice entries made by AttachPlayers are not
// touched.
void NetPeer::RelinkPlayers(u32 peer) {
  GuestStackFrame frame(4 * kMaxPlayers);
  PlayerLinkSet::RelinkPeer(OnlineState::GetPlayerLinkSet(), UserIdList(peer, frame), PlayerRecords(peer), Queue(peer));
}

u32 NetPeer::OnVoiceChannel(u32 reader, u32, u32 queue) { return PeerVoiceQueue::ReadFlagBytes(queue, reader); }
GUEST_FUNCTION(orv::addr::kNetPeerOnVoiceChannel, NetPeer::OnVoiceChannel);

// guest 0x82497408

void NetPeer::AdvanceTickCounts(u32 peer) {
  NetPeer& p = P(peer);
  ++p.tickCount8A;
  ++p.tickCount8B;
  p.tickCount16 = static_cast<u16>(p.tickCount16 + 1);
  p.tickCount32 = p.tickCount32 + 1;
}

// Takes the newest identifier first: after 5 and then 9 were queued, 9 comes out. When none is
// left, the destination is not written, so the caller must be able to tell that case apart.
void NetPeer::PopIntroducedId(u32 destination, u32 peer) {
  NetPeer& p = P(peer);
  if (p.introducedCount == 0) return;
  p.introducedCount = static_cast<u8>(std::min<u32>(p.introducedCount, kMaxPendingIds) - 1);
  Store<u16>(destination, p.introducedIds[p.introducedCount]);
}

void NetPeer::SetReliableHandler(u32 peer, u32 channel, u32 function, u32 context) {
  ReliableReceiver::SetHandler(Receiver(peer), channel, function, context);
}
// A channel number outside the table is ignored.
void NetPeer::ClearReliableHandler(u32 peer, u32 channel) {
  if (channel < ReliableReceiver::kChannels) P(peer).receiver.handlers[channel] = 0;
}
bool NetPeer::AddChannelEntry(u32 peer, u32 key, u32 packet) {
  return ChannelTable::Add(peer + kChannelTable, key, packet);
}
void NetPeer::RemoveChannelEntry(u32 peer, u32 key) { ChannelTable::Remove(peer + kChannelTable, key); }
void NetPeer::UpdateModeClass(u32 peer) { P(peer).modeClass = ModeClassOf(P(peer).mode); }
// All four must hold: linked in the kLinkedFirst state, linked set, a voice connection, and link
// bit 4 clear.
u32 NetPeer::IsVoiceLinkWanted(u32 peer) {
  const NetPeer& p = P(peer);
  return p.linkState == NetPeerState::kLinkedFirst && p.linked != 0 && p.connectionKind == kConnectionKindVoice &&
                 (p.peerFlags & kFlagLinkBit4) == 0
             ? 1
             : 0;
}

// The rows keep their old bytes, but present is 0 until SetRow fills the first one again. Of
// voiceActive, only its one bit is cleared.
void PeerPlayer::Clear(u32 player) {
  PeerPlayer& p = At(player);
  p.name[0] = 0;
  p.userFlags = 0;
  for (u8& b : p.userId) b = 0;
  p.playerId = 0;
  p.slotWord = 0;
  p.linkByte = 0;
  p.linkValue = 0;
  p.present = 0;
  p.voiceHold = 0;
  p.voiceActive &= static_cast<u8>(~kVoiceActiveBit);
}

void PeerPlayer::LoadLocalPlayer(u32 player, u32 index) {
  const u32 session = CurrentSession();
  const u32 list = session != 0 ? NetSession::GetLocalPlayers(session) : 0;
  // Without a list the record is left as it was, not cleared.
  if (list == 0) return;
  PeerPlayer& p = At(player);
  tol::memory::Read(p.userId, LocalPlayerList::GetUserId(list, index), UserId::kBytes);
  CopyName(p.name, LocalPlayerList::GetName(list, index));
  p.userFlags = LocalPlayerList::GetUserFlags(list, index);
  // The same rule as in SetSlotWord: while the local machine precedes the host, the slot word is
  // not overwritten.
  if (NetSession::LocalPrecedesHost(session) != 0) return;
  const u32 negotiation = NetSession::GetNegotiation(session);
  // A negotiation has one local slot word, which every local player then gets; without one, each
  // player's word comes from its own list entry. Both calls give an address, which is loaded
  // below.
  const u32 word =
      negotiation != 0 ? SessionNegotiation::GetLocalSlotWord(negotiation) : LocalPlayerList::GetSlotWord(list, index);
  p.slotWord = Load<u64>(word);
}

void PeerPlayer::SetSlotWord(u32 player, u32 word) {
  const u32 session = CurrentSession();
  if (session != 0 && NetSession::LocalPrecedesHost(session) != 0) return;
  At(player).slotWord = Load<u64>(word);
}

u32 PeerPlayer::HasValidSlotWord(u32 player) { return SlotWord::IsValid(GetSlotWord(player)); }

// Thirteen bytes for each player: eight of slot word, one of link byte and four of link value.
// ReadLinkFields must keep to the same sizes and order, or the next player's fields shift.
void PeerPlayer::WriteLinkFields(u32 player, u32 writer) {
  BitWriter::WriteBytes(writer, GetSlotWord(player), 8);
  BitWriter::Write(writer, At(player).linkByte, 8);
  BitWriter::Write(writer, At(player).linkValue, kLinkValueBits);
}

void PeerPlayer::ReadLinkFields(u32 player, u32 reader) {
  BitReader::ReadBytes(reader, GetSlotWord(player), 8);
  BitReader::ReadBytes(reader, player + offsetof(PeerPlayer, linkByte), 1);
  At(player).linkValue = BitReader::ReadBits(reader, kLinkValueBits);
}

void PeerPlayer::SetRow(u32 player, u32 row) {
  At(player).present = 1;
  tol::memory::Read(At(player).rows[0], row, sizeof(At(player).rows[0]));
}

// Any nonzero selector gives the second row, 80 bytes after the first.
u32 PeerPlayer::GetRow(u32 player, u32 which) { return player + offsetof(PeerPlayer, rows) + (which != 0 ? 80 : 0); }

// Only the lowest bit of the value counts, so 2 switches the bit off. The other bits of the byte
// are kept.
void PeerPlayer::SetVoiceActive(u32 player, u32 value) {
  At(player).voiceActive =
      static_cast<u8>((At(player).voiceActive & ~kVoiceActiveBit) | ((value & 1) != 0 ? kVoiceActiveBit : 0));
}

void PeerPlayer::TickVoiceHold(u32 player) {
  // Stops at 0; one more decrement would wrap an unsigned count round to its maximum.
  if (At(player).voiceHold != 0) --At(player).voiceHold;
}

// The arguments are addresses of array entries, each holding a handle's address, hence the two
// loads. Only the peer bits are compared, in ascending order, so two players of one peer can
// compare equal.
s32 ComparePlayerHandlePeers(u32 a, u32 b) {
  const u32 ha = Load<u16>(Load<u32>(a)), hb = Load<u16>(Load<u32>(b));
  return static_cast<s32>(ha & PlayerHandle::kPeerMask) - static_cast<s32>(hb & PlayerHandle::kPeerMask);
}

void SetFlagBit5(u32 byte) {
  if (byte != 0) Store<u8>(byte, Load<u8>(byte) | 0x20);
}

// guest 0x82494AD0
s32 ComparePeersByIdDescending(u32 a, u32 b) {
  // Subtracting the first id from the second puts higher ids in front: 4 against 9 gives 5, so 9
  // comes first. Both ids are 16 bits wide, so the difference cannot overflow.
  return static_cast<s32>(IdOf(Load<u32>(b))) - static_cast<s32>(IdOf(Load<u32>(a)));
}
GUEST_FUNCTION(0x82494AD0, ComparePeersByIdDescending);
