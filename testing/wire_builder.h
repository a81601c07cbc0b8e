#pragma once

// The transport's wire format, written here from its tables rather than
// from the port's writers: bit strings most significant bit first, framed
// messages, snapshot packets and datagrams, and a reader of datagrams that
// stops where a receiver must. Tests build with one side and parse with
// the other.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing::wire {

using tol::u32;
using tol::u64;
using tol::u8;

// The widths of the four length classes that tests and fuzz targets place
// at the image's width table.
using Widths = std::array<u8, 4>;
inline constexpr Widths kPlaceholderWidths = {4, 8, 11, 16};

// A string of bits; bit 0 is the most significant bit of byte 0.
class Bits {
 public:
  Bits() = default;
  // The low n bits of the value (n at most 64), most significant first.
  Bits& Put(u64 value, u32 n);
  Bits& Append(const Bits& other);
  Bits& PutBytes(std::span<const u8> bytes);
  u32 size() const { return static_cast<u32>(bits_.size()); }
  u32 at(u32 i) const { return bits_.at(i); }
  // The bits as bytes, the last one completed with zero bits.
  std::vector<u8> Bytes() const;
  bool operator==(const Bits&) const = default;

 private:
  std::vector<u8> bits_;
};

// Reads a Bits from the front.
class Cursor {
 public:
  explicit Cursor(const Bits& bits) : bits_(bits) {}
  u32 left() const { return bits_.size() - at_; }
  // The next n bits (at most 64); 0 for bits past the end.
  u64 Take(u32 n);

 private:
  const Bits& bits_;
  u32 at_ = 0;
};

// The longest payload classes 0..n frame (-1 below class 0), the payload
// length a class's field value 0 stands for, and the class of a length
// (4 when no class holds it).
long long ClassLimit(int n, const Widths& widths = kPlaceholderWidths);
u64 ClassOffset(u32 c, const Widths& widths = kPlaceholderWidths);
u32 ClassOf(u64 length, const Widths& widths = kPlaceholderWidths);

struct Message {
  u32 type;
  Bits payload;
  bool operator==(const Message&) const = default;
};

// Type (6 bits), class (2), length field, payload.
Bits Frame(const Message& message, const Widths& widths = kPlaceholderWidths);
// The u16 message-part length, the messages one after another completed
// to a byte, then the voice bytes.
std::vector<u8> Datagram(const std::vector<Message>& messages, std::span<const u8> voice = {},
                         const Widths& widths = kPlaceholderWidths);
// A snapshot packet's bits: its 10-bit sequence number, then the body.
Bits Snapshot(u32 sequence, const Bits& body);

struct Parsed {
  // False when the message part passes the datagram or a message's payload
  // passes the message part; the messages before that are kept.
  bool whole = true;
  std::vector<Message> messages;
  std::vector<u8> voice;
};
Parsed Parse(std::span<const u8> datagram, const Widths& widths = kPlaceholderWidths);

// The records a machine describes itself with, from their tables.
struct PlayerRecord {
  std::string name;  // its first 15 bytes travel, zero-filled
  u8 flags = 0;
  u64 userId = 0;
  u64 slotWord = 0;
  u8 linkByte = 0;
  u32 linkValue = 0;
};
// Status byte (mode in bits 4-5, player count in bits 0-1), then the
// session identifier when it is given.
Bits StatusRecord(u32 mode, u32 players, const std::optional<u64>& session_id = {});
// The session identifier when given, then per player name, flags, id.
Bits PlayerInformation(const std::vector<PlayerRecord>& players, const std::optional<u64>& session_id = {});
// Link byte from the link state and the three flags, then per player its
// slot word, link byte and link value.
Bits LinkStatus(u32 link_state, bool voice_link, bool bit4, bool bit5, const std::vector<PlayerRecord>& players);
// Eight slots of {16-bit handle, 64-bit word}.
Bits SlotTable(const std::array<std::pair<u32, u64>, 8>& slots);
// Voice part groups: talker index in 2 bits, entry count in 6, entries.
struct VoiceGroup {
  u32 talker;
  std::vector<std::array<u8, 10>> entries;
};
Bits VoicePart(const std::vector<VoiceGroup>& groups);

}  // namespace orv::testing::wire
