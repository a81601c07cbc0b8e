/*
 * Reads and writes guest-memory values by address: 16-bit player handles, the bit fields of a
 * 64-bit settings word, and a session description. A handle keeps its peer part and player index
 * in separate bits, so the two are split and joined with masks alone. New peer parts come from one
 * counter in guest memory that all callers share. The description's head crosses the wire as 31
 * bytes, and WriteHead and PacketRead16And15Bytes must agree on that length.
 */
#include "port/game/net/online/player_handle.h"

#include <algorithm>

#include "port/game/net/transport/bit_stream.h"

namespace {

u64 Word(u32 word) { return Load<u64>(word); }
// Shifts the field down to bit 0, then masks it to its width. With 0x0123456789ABCDEF, low 56 and
// bits 4, the shift leaves 0x01 and the mask gives 1.
u32 Field(u32 word, u32 low, u32 bits) { return static_cast<u32>((Word(word) >> low) & ((u64{1} << bits) - 1)); }

constexpr u32 kFirstHeadBytes = 16;

}  // namespace

void PlayerHandle::Clear(u32 handle) { Store<u16>(handle, 0); }
u32 PlayerHandle::Get(u32 handle) { return Load<u16>(handle); }
u32 PlayerHandle::GetPlayerIndex(u32 handle) { return Load<u16>(handle) & kIndexMask; }
void PlayerHandle::Copy(u32 handle, u32 source) { Store<u16>(handle, Load<u16>(source)); }
// The index is ORed in, so it replaces nothing: a source that already holds index 1, composed with
// 2, yields 3. Pass a source with clear index bits and an index of 0 to 3.
void PlayerHandle::Compose(u32 handle, u32 source, u32 index) {
  Store<u16>(handle, static_cast<u16>(Load<u16>(source) | index));
}
void PlayerHandle::PeerPart(u32 handle, u32 source) {
  Store<u16>(handle, static_cast<u16>(Load<u16>(source) & kPeerMask));
}
// Both operands are at most 0xFFFC, so the signed difference cannot overflow and its sign orders
// the peers: 0x0010 against 0x0014 gives -4.
s32 PlayerHandle::ComparePeer(u32 handle, u32 other) {
  return static_cast<s32>(Load<u16>(handle) & kPeerMask) - static_cast<s32>(Load<u16>(other) & kPeerMask);
}

void PlayerHandle::AssignNextPeerId(u32 handle) {
  u16 id = Load<u16>(kIdCounter);
  // From 65532 the sum wraps to 0 and the loop steps once more, to 4. Zero is the value Clear
  // leaves, so no assigned handle looks cleared.
  do {
    id = static_cast<u16>(id + kPeerStep);
  } while (id == 0);
  Store<u16>(kIdCounter, id);
  Store<u16>(handle, id);
}

u32 PlayerHandle::SetIdCounter(u32 value) {
  // The counter keeps the low 16 bits, while the caller gets back the full value it passed.
  Store<u16>(kIdCounter, static_cast<u16>(value));
  return value;
}

void PlayerHandle::Write(u32 handle, u32 writer) { BitWriter::Write(writer, Load<u16>(handle), kBits); }
void PlayerHandle::Read(u32 handle, u32 reader) {
  Store<u16>(handle, static_cast<u16>(BitReader::ReadBits(reader, kBits)));
}

// The word stores the count less 2, so four bits cover 2 to 17.
u32 SlotSettings::GetPublicSlots(u32 word) { return Field(word, 60, 4) + 2; }
u32 SlotSettings::GetPlayerCap(u32 word) { return Field(word, 56, 4); }
u32 SlotSettings::GetReservedSlots(u32 word) { return Field(word, 53, 3); }
u32 SlotSettings::GetPrivateSlots(u32 word) { return Field(word, 50, 3); }
u32 SlotSettings::GetBits43To49(u32 word) { return Field(word, 43, 7); }
u32 SlotSettings::GetBits36To38(u32 word) { return Field(word, 36, 3); }
u32 SlotSettings::GetStatsRead(u32 word) { return Field(word, 35, 1); }
u32 SlotSettings::GetStatsBlock(u32 word) { return Field(word, 33, 2); }
u32 SlotSettings::GetBits0To14(u32 word) { return Field(word, 0, 15); }
// Only the top four bits change; GetPublicSlots then returns 6 + 2 = 8.
void SlotSettings::SetPublicBaseSix(u32 word) { Store<u64>(word, (Word(word) & ~(u64{0xF} << 60)) | (u64{6} << 60)); }

void SessionDescription::Init(u32 description) {
  SessionDescription& d = At(description);
  d.settings = kInitialSettings;
  d.descWord2 = 0;
  for (char* name : {d.descRecordA, d.descRecordB}) {
    std::fill_n(name, sizeof(d.descRecordA), 0);
    name[0] = kNoName;
  }
}

void SessionDescription::SetName(u32 description, u32 text) {
  char* name = At(description).descRecordA;
  bool ended = false;
  for (u32 i = 0; i < sizeof(At(description).descRecordA); ++i) {
    // Once a zero byte or the 15-character limit is reached, the text is no longer loaded, so a
    // short text near the end of its memory is not overrun. The last byte of the record is always
    // 0.
    const char c = ended || i >= kNameLength ? 0 : static_cast<char>(Load<u8>(text + i));
    ended = ended || c == 0;
    name[i] = c;
  }
}

// guest 0x82498360
void SessionDescription::WriteHead(u32 description, u32 writer) {
  // 31 bytes are the 16 before the name plus 15 characters; the name's terminator is not sent.
  for (u32 i = 0; i < kHeadBytes; ++i) BitWriter::Write(writer, Load<u8>(description + i), 8);
}
GUEST_FUNCTION(0x82498360, SessionDescription::WriteHead);

void PacketRead16And15Bytes(u32 description, u32 reader, u32 keep_name) {
  BitReader::ReadBytes(reader, description, kFirstHeadBytes);
  constexpr u32 kNameBytes = SessionDescription::kHeadBytes - kFirstHeadBytes;
  if (keep_name != 0) {
    BitReader::ReadBytes(reader, description + kFirstHeadBytes, kNameBytes);
    // The terminator is not on the wire, so it is put back here, just after the last name byte.
    Store<u8>(description + SessionDescription::kHeadBytes, 0);
  } else {
    // Moves past the 15 unread bytes, 120 bits, so that whatever follows the head is read from the
    // right place.
    BitReader::At(reader).position = BitReader::At(reader).position + kNameBytes * 8;
  }
}
