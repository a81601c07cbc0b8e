/*
 * Encodes messages as bit strings packed into datagrams, and decodes them again. A payload's
 * length travels as a class and an offset within that class; the class ranges follow one another
 * without a gap, so a length has one encoding. Frame and Parse both take their offsets from
 * ClassOffset, so they agree only when given the same widths. Messages are not aligned: only the
 * end of the whole message part is filled up to a byte.
 */
#include "testing/wire_builder.h"

#include <stdexcept>

namespace orv::testing::wire {

namespace {
constexpr u32 kTypeBits = 6;
constexpr u32 kClassBits = 2;
constexpr u32 kSequenceBits = 10;
}  // namespace

// Keeps one bit per element of bits_: Put(5, 3) appends 1, 0, 1. Higher bits of the value are
// dropped, and n of 0 appends nothing.
Bits& Bits::Put(u64 value, u32 n) {
  if (n > 64) throw std::invalid_argument("more than 64 bits");
  for (u32 i = n; i-- > 0;) bits_.push_back(static_cast<u8>((value >> i) & 1));
  return *this;
}

Bits& Bits::Append(const Bits& other) {
  bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
  return *this;
}

Bits& Bits::PutBytes(std::span<const u8> bytes) {
  for (u8 b : bytes) Put(b, 8);
  return *this;
}

std::vector<u8> Bits::Bytes() const {
  std::vector<u8> bytes((bits_.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits_.size(); ++i) {
    if (bits_[i] != 0) bytes[i / 8] = static_cast<u8>(bytes[i / 8] | (0x80 >> (i % 8)));
  }
  return bytes;
}

u64 Cursor::Take(u32 n) {
  u64 v = 0;
  for (u32 i = 0; i < n; ++i, ++at_) v = (v << 1) | (at_ < bits_.size() ? bits_.at(at_) : 0u);
  return v;
}

// With widths 4, 8, 11 and 16 the limits are 15, 271, 2319 and 67855, since each class adds
// 2^width lengths to those before it.
long long ClassLimit(int n, const Widths& widths) {
  long long sum = 0;
  for (int i = 0; i <= n && i < 4; ++i) sum += 1ll << widths[static_cast<size_t>(i)];
  return sum - 1;
}

// One past the limit of the class below: 271 + 1 = 272 for class 2, and -1 + 1 = 0 for class 0.
u64 ClassOffset(u32 c, const Widths& widths) {
  return static_cast<u64>(ClassLimit(static_cast<int>(c) - 1, widths) + 1);
}

u32 ClassOf(u64 length, const Widths& widths) {
  for (u32 c = 0; c < 4; ++c) {
    if (static_cast<long long>(length) <= ClassLimit(static_cast<int>(c), widths)) return c;
  }
  return 4;
}

Bits Frame(const Message& message, const Widths& widths) {
  const u32 c = ClassOf(message.payload.size(), widths);
  if (c == 4) throw std::invalid_argument("payload longer than the longest class");
  Bits bits;
  // The length counts bits, not bytes. A 300-bit payload falls in class 2 and writes 300 - 272 =
  // 28 in 11 bits.
  bits.Put(message.type, kTypeBits).Put(c, kClassBits).Put(message.payload.size() - ClassOffset(c, widths), widths[c]);
  return bits.Append(message.payload);
}

std::vector<u8> Datagram(const std::vector<Message>& messages, std::span<const u8> voice, const Widths& widths) {
  Bits part;
  for (const Message& m : messages) part.Append(Frame(m, widths));
  const std::vector<u8> bytes = part.Bytes();
  // The length goes high byte first and covers the message part alone; the voice bytes are
  // whatever follows it.
  std::vector<u8> datagram = {static_cast<u8>(bytes.size() >> 8), static_cast<u8>(bytes.size())};
  datagram.insert(datagram.end(), bytes.begin(), bytes.end());
  datagram.insert(datagram.end(), voice.begin(), voice.end());
  return datagram;
}

Bits Snapshot(u32 sequence, const Bits& body) { return Bits().Put(sequence, kSequenceBits).Append(body); }

Parsed Parse(std::span<const u8> datagram, const Widths& widths) {
  Parsed parsed;
  if (datagram.size() < 2) {
    parsed.whole = false;
    return parsed;
  }
  const size_t m = (size_t{datagram[0]} << 8) | datagram[1];
  if (m > datagram.size() - 2) {
    parsed.whole = false;
    return parsed;
  }
  // Taken before the messages are read, so the voice bytes survive a message that turns out
  // damaged.
  parsed.voice.assign(datagram.begin() + 2 + static_cast<long>(m), datagram.end());
  Bits part;
  part.PutBytes(datagram.subspan(2, m));
  Cursor cursor(part);
  // Fewer than eight bits cannot hold a type and class, so they are the zero fill at the end. The
  // checks below likewise look at left() before reading the length and the payload.
  while (cursor.left() >= kTypeBits + kClassBits) {
    Message message{static_cast<u32>(cursor.Take(kTypeBits)), {}};
    const u32 c = static_cast<u32>(cursor.Take(kClassBits));
    if (cursor.left() < widths[c]) {
      parsed.whole = false;
      break;
    }
    const u64 length = ClassOffset(c, widths) + cursor.Take(widths[c]);
    if (length > cursor.left()) {
      parsed.whole = false;
      break;
    }
    for (u64 i = 0; i < length; ++i) message.payload.Put(cursor.Take(1), 1);
    parsed.messages.push_back(std::move(message));
  }
  return parsed;
}

Bits StatusRecord(u32 mode, u32 players, const std::optional<u64>& session_id) {
  Bits b;
  // Mode 1 with two players gives 0x12.
  b.Put(0, 2).Put(mode, 2).Put(0, 2).Put(players, 2);
  if (session_id) b.Put(*session_id, 64);
  return b;
}

Bits PlayerInformation(const std::vector<PlayerRecord>& players, const std::optional<u64>& session_id) {
  Bits b;
  if (session_id) b.Put(*session_id, 64);
  for (const PlayerRecord& p : players) {
    // The name field is always 15 bytes: a longer name is cut and then has no terminator.
    for (size_t i = 0; i < 15; ++i) b.Put(i < p.name.size() ? static_cast<u8>(p.name[i]) : 0, 8);
    b.Put(p.flags, 8).Put(p.userId, 64);
  }
  return b;
}

Bits LinkStatus(u32 link_state, bool voice_link, bool bit4, bool bit5, const std::vector<PlayerRecord>& players) {
  Bits b;
  // (count - 1) lands in bits 4-7: all four set with no players.
  const bool none = players.empty();
  // Written from the top bit down: bit5, bit4, voice_link, then the two-player bit. Two players
  // with the flags clear and link state 3 give 0x13; no players give 0xF3.
  b.Put(bit5 || none ? 1 : 0, 1).Put(bit4 || none ? 1 : 0, 1).Put(voice_link || none ? 1 : 0, 1);
  b.Put(none || players.size() == 2 ? 1 : 0, 1);
  b.Put(link_state, 4);
  for (const PlayerRecord& p : players) b.Put(p.slotWord, 64).Put(p.linkByte, 8).Put(p.linkValue, 32);
  return b;
}

Bits SlotTable(const std::array<std::pair<u32, u64>, 8>& slots) {
  Bits b;
  for (const auto& [handle, word] : slots) b.Put(handle, 16).Put(word, 64);
  return b;
}

Bits VoicePart(const std::vector<VoiceGroup>& groups) {
  Bits b;
  for (const VoiceGroup& g : groups) {
    // Six bits count at most 63 entries in a group.
    b.Put(g.talker, 2).Put(g.entries.size(), 6);
    for (const auto& e : g.entries) b.PutBytes(e);
  }
  return b;
}

}  // namespace orv::testing::wire
