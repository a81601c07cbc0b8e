// The wire format end to end: datagrams built from the format's tables by
// the test's own builder are read by the port's receive side, and what the
// port's outgoing packet writes is read by the builder's reader; malformed
// datagrams, placed between no-access pages, are read no further than the
// reference reader goes.

#include <functional>
#include <random>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/net/session/session_messages.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

namespace wire = orv::testing::wire;
using orv::testing::GuardedInput;

wire::Bits Alternating(u32 n, u32 phase = 0) {
  wire::Bits b;
  for (u32 i = 0; i < n; ++i) b.Put((i + phase) % 3 == 0 ? 1 : 0, 1);
  return b;
}

// The messages of the table tests: every length class at its edges, an
// empty payload and a snapshot packet numbered 5.
std::vector<wire::Message> SampleMessages() {
  std::vector<wire::Message> messages;
  u32 type = 1;
  for (u32 length : {0u, 1u, 15u, 16u, 271u, 272u, 2319u, 2320u})
    messages.push_back({type++ % 64, Alternating(length, type)});
  messages.push_back({34, wire::Snapshot(5, wire::Bits().Put(0xDEADBEEF, 32).Put(3, 2))});
  return messages;
}

class WireFormatTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.BytesAt(kMessageLengthWidths, wire::kPlaceholderWidths.data(), 4);
  }

  // The port's receive side over a copy of the bytes between no-access
  // pages: the messages the header reader hands out (each payload also
  // taken through a snapshot packet's writer), the voice part, and whether
  // the message part was read to its end.
  wire::Parsed PortRead(const std::vector<u8>& bytes) {
    const GuardedInput input(bytes);
    GuestStackFrame frame(3 * sizeof(BitReader) + 4 + sizeof(NetPacket) + NetPacket::kBufferBytes);
    const u32 readers = frame.address();
    const u32 payload = readers + 2 * sizeof(BitReader);
    const u32 header = payload + sizeof(BitReader);
    const u32 packet = header + 4;
    SplitDatagram(readers, input.address(), input.size());
    wire::Parsed parsed;
    while (ReadNextMessage(readers, header, payload) != 0) {
      const BitReader p = BitReader::At(payload);
      EXPECT_GE(u64{p.data} * 8 + p.base, u64{input.address()} * 8) << "a payload before the datagram";
      EXPECT_LE(u64{p.data} * 8 + p.base + p.end, (u64{input.address()} + input.size()) * 8) << "a payload past it";
      wire::Message m{Load<u32>(header), {}};
      for (u32 i = 0; i < p.end; ++i) m.payload.Put(BitReader::ReadBits(payload, 1), 1);
      // A snapshot packet's reading of the payload: its number, then the
      // rest through the comparing writer.
      BitReader::At(payload) = p;
      NetPacket::Construct(packet, packet + sizeof(NetPacket), 9);
      NetPacket::BeginRewrite(packet);
      BitReader::ReadBits(payload, NetPacket::kSequenceBits);
      BitWriter::AppendReader(packet, payload);
      EXPECT_LE(NetPacket::At(packet).writer.position, NetPacket::kCapacityBits);
      parsed.messages.push_back(std::move(m));
    }
    parsed.whole = BitReader::At(readers).Remaining() < 8;
    const u32 voice = readers + sizeof(BitReader);
    const u32 voice_bytes = BitReader::At(voice).end / 8;
    const u32 out = image_.Reserve(voice_bytes + 1);
    BitReader::ReadBytes(voice, out, static_cast<s32>(voice_bytes));
    for (u32 i = 0; i < voice_bytes; ++i) parsed.voice.push_back(Load<u8>(out + i));
    return parsed;
  }
  u32 WriterOver(const wire::Bits& bits) {
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(bits.size() / 8 + 8), bits.size() / 8 + 8);
    for (u32 i = 0; i < bits.size(); ++i) BitWriter::WriteBits(writer, bits.at(i), 1);
    return writer;
  }

  orv::testing::ImageBuilder image_;
};

TEST_F(WireFormatTest, DatagramsBuiltFromTheTablesAreReadByThePort) {
  const std::vector<u8> voice = {0x10, 0x20, 0x30};
  const std::vector<wire::Message> all = SampleMessages();
  struct Row {
    const char* name;
    std::vector<wire::Message> messages;
    std::vector<u8> voice;
  };
  const Row rows[] = {
      {"no message and no voice", {}, {}},
      {"only voice, from byte 2", {}, voice},
      {"one empty message", {{7, {}}}, {}},
      {"every class at its edges, and a snapshot", all, {}},
      {"messages and voice", {all[1], all[8]}, voice},
      {"spare bits that make no message", {{5, Alternating(3)}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<u8> datagram = wire::Datagram(row.messages, row.voice);
    const wire::Parsed port = PortRead(datagram);
    EXPECT_TRUE(port.whole);
    EXPECT_EQ(port.messages, row.messages);
    EXPECT_EQ(port.voice, row.voice);
  }
  EXPECT_EQ(wire::Datagram({}, voice), (std::vector<u8>{0, 0, 0x10, 0x20, 0x30})) << "M = 0, voice at byte 2";
}

// The outgoing packet, the snapshot packet and the stream append, written
// by the port, give exactly the bytes the tables give.
TEST_F(WireFormatTest, WhatThePortWritesIsWhatTheTablesSay) {
  const std::vector<wire::Message> messages = SampleMessages();
  const u32 packet = image_.Reserve(sizeof(OutgoingPacket));
  OutgoingPacket::Construct(packet);
  for (const wire::Message& m : messages) {
    if (m.type == 34) {
      // The snapshot goes out from a packet of the port's own.
      const u32 snapshot = image_.Reserve(sizeof(NetPacket) + NetPacket::kBufferBytes);
      Store<u16>(NetPacket::kChannelCounters + 2 * 3, 4);
      NetPacket::Construct(snapshot, snapshot + sizeof(NetPacket), 3);
      BitWriter::WriteU64(snapshot, (u64{0xDEADBEEF} << 32) | 0xC0000000u);
      BitWriter::At(snapshot).position = 10 + 34;
      ASSERT_EQ(OutgoingPacket::AppendMessage(packet, m.type, snapshot), 1u);
    } else {
      ASSERT_EQ(OutgoingPacket::AppendMessage(packet, m.type, WriterOver(m.payload)), 1u) << "type " << m.type;
    }
  }
  const std::vector<u8> voice = {0xA1, 0xB2, 0xC3, 0xD4};
  ASSERT_EQ(OutgoingPacket::AppendStream(packet, WriterOver(wire::Bits().PutBytes(voice))), 1u);
  const std::vector<u8> bytes(Translate<u8>(packet), Translate<u8>(packet) + OutgoingPacket::ByteSize(packet));
  EXPECT_EQ(bytes, wire::Datagram(messages, voice));
  const wire::Parsed parsed = wire::Parse(bytes);
  EXPECT_TRUE(parsed.whole);
  EXPECT_EQ(parsed.messages, messages);
  EXPECT_EQ(parsed.voice, voice);
}

// The transport packets' edge cases, one row each, from the port's own
// packets and readers.
TEST_F(WireFormatTest, ThePacketsEdgeCasesHold) {
  const auto counter = [](u32 channel) { return NetPacket::kChannelCounters + 2 * channel; };
  const auto snapshot = [this](u32 channel) {
    const u32 p = image_.Reserve(sizeof(NetPacket) + NetPacket::kBufferBytes);
    NetPacket::Construct(p, p + sizeof(NetPacket), channel);
    return p;
  };
  // The sequence number after a first body of 11 bits and a rewrite.
  const auto renumbered = [&](const std::function<void(u32)>& rewrite) -> u64 {
    const u32 p = snapshot(12);
    BitWriter::Write(p, 0x5A5, 11);
    NetPacket::StampSequence(p);
    const u32 before = NetPacket::GetSequence(p);
    NetPacket::BeginRewrite(p);
    rewrite(p);
    NetPacket::StampSequence(p);
    return NetPacket::GetSequence(p) != before;
  };
  // The first `n` bits of a packet holding one message of `type` with a
  // payload of `length` bits.
  const auto framed = [this](u32 type, u32 length, u32 n) -> u64 {
    const u32 packet = image_.Reserve(sizeof(OutgoingPacket));
    OutgoingPacket::Construct(packet);
    EXPECT_EQ(OutgoingPacket::AppendMessage(packet, type, WriterOver(Alternating(length))), 1u);
    return GetBufferBits(n, packet + OutgoingPacket::kLengthBytes, 0);
  };
  struct Row {
    const char* name;
    std::function<u64()> got;
    u64 expected;
  };
  const Row rows[] = {
      {"a counter of 0 gives 1",
       [&] {
         Store<u16>(counter(20), 0);
         return NetPacket::GetSequence(snapshot(20));
       },
       1},
      {"after 1023 comes 0",
       [&] {
         Store<u16>(counter(21), 1023);
         return NetPacket::GetSequence(snapshot(21));
       },
       0},
      {"two packets on one channel number take consecutive numbers",
       [&] {
         Store<u16>(counter(22), 40);
         const u32 first = snapshot(22);
         const u32 second = snapshot(22);
         return u64{NetPacket::GetSequence(first)} << 16 | NetPacket::GetSequence(second);
       },
       u64{41} << 16 | 42},
      {"a rewrite of the same bits keeps the number",
       [&] { return renumbered([](u32 p) { BitWriter::Write(p, 0x5A5, 11); }); }, 0},
      {"one different bit changes it", [&] { return renumbered([](u32 p) { BitWriter::Write(p, 0x5A4, 11); }); }, 1},
      {"one bit fewer changes it", [&] { return renumbered([](u32 p) { BitWriter::Write(p, 0x2D2, 10); }); }, 1},
      {"0x1FF in 8 bits over 0xFF marks the packet changed",
       [&] {
         const u32 p = snapshot(23);
         Store<u8>(NetPacket::At(p).writer.data + 2, 0xFF);
         NetPacket::At(p).writer.position = 16;
         NetPacket::WriteBits(p, 0x1FF, 8);
         return u64{(NetPacket::At(p).flags & net_packet_flag::kChanged) != 0};
       },
       1},
      {"an empty payload: class 0, length field 0", [&] { return framed(9, 0, 12); }, 9u << 6},
      {"type 21 in class 0 starts with 0x54", [&] { return framed(21, 5, 8); }, 0x54},
      {"sequence 5 starts with 0x01, then 01",
       [&] {
         Store<u16>(counter(24), 4);
         return GetBufferBits(10, NetPacket::At(snapshot(24)).writer.data, 0);
       },
       0x005},
      {"one bit past class 0's limit: class 1, field 0",
       [&] { return framed(3, static_cast<u32>(LengthClassLimit(0)) + 1, 16); }, (3u << 10) | (1u << 8)},
      {"1 to 7 spare bits make no message",
       [&] {
         u64 count = 0;
         for (u32 spare = 1; spare <= 7; ++spare) {
           // A message of 8 + 4 + n bits leaves 8 - (12 + n) % 8 bits spare.
           count += PortRead(wire::Datagram({{6, Alternating((20 - spare) % 8)}})).messages.size();
         }
         return count;
       },
       7},
      {"only voice: M = 0 and the voice from byte 2",
       [&] {
         const std::vector<u8> voice = {0x77, 0x66};
         const std::vector<u8> bytes = wire::Datagram({}, voice);
         const wire::Parsed port = PortRead(bytes);
         return u64{port.messages.empty() && port.voice == voice} << 32 | u64{bytes[0]} << 24 | u64{bytes[1]} << 16 |
                u64{bytes[2]} << 8 | bytes[3];
       },
       u64{1} << 32 | 0x00007766},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.got(), row.expected) << row.name;
  }
}

// Every malformed datagram is read no further than the reference reader
// reads it, and never outside its bytes.
TEST_F(WireFormatTest, MalformedDatagramsFailCleanly) {
  struct Row {
    const char* name;
    std::vector<u8> bytes;
  };
  const Row rows[] = {
      {"length 0", {}},
      {"length 1", {0x00}},
      {"M past the datagram", {0x00, 0x05, 0x38, 0x90, 0x00, 0x00}},
      {"M of 0xFFFF", {0xFF, 0xFF, 0x38}},
      {"a payload past the end", {0x00, 0x02, 0x38, 0xF0}},
      {"a length field past the end", {0x00, 0x01, 0x3E}},
      {"a good message, then one past the end", {0x00, 0x04, 0x1C, 0x00, 0x5B, 0xF0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const wire::Parsed reference = wire::Parse(row.bytes);
    EXPECT_FALSE(reference.whole);
    const wire::Parsed port = PortRead(row.bytes);
    EXPECT_EQ(port.messages, reference.messages);
    EXPECT_EQ(port.voice, reference.voice);
  }
}

TEST_F(WireFormatTest, AMutatedCorpusIsReadAsTheReferenceReadsIt) {
  const std::vector<wire::Message> all = SampleMessages();
  const std::vector<std::vector<u8>> corpus = {
      wire::Datagram({all[0], all[2], all[3]}, std::vector<u8>{1, 2, 3}),
      wire::Datagram({all[4], all[5]}),
      wire::Datagram({all[8], all[1]}, std::vector<u8>(40, 0x5A)),
  };
  constexpr u32 kSeed = 0x5EED;
  std::mt19937 random(kSeed);
  for (u32 round = 0; round < 600; ++round) {
    std::vector<u8> bytes = corpus[round % corpus.size()];
    switch (random() % 4) {
      case 0:  // flip a few bits
        for (u32 f = 0, n = 1 + random() % 4; f < n; ++f)
          bytes[random() % bytes.size()] ^= static_cast<u8>(1u << (random() % 8));
        break;
      case 1:  // cut it short
        bytes.resize(random() % bytes.size());
        break;
      case 2:  // a new message-part length
        bytes[0] = static_cast<u8>(random() % 3 == 0 ? random() : 0);
        bytes[1] = static_cast<u8>(random());
        break;
      default:  // bytes added at the end
        for (u32 i = 0, n = 1 + random() % 16; i < n; ++i) bytes.push_back(static_cast<u8>(random()));
        break;
    }
    SCOPED_TRACE(fmt::format("seed {:#x}, round {}", kSeed, round));
    const wire::Parsed reference = wire::Parse(bytes);
    const wire::Parsed port = PortRead(bytes);
    ASSERT_EQ(port.messages, reference.messages);
    ASSERT_EQ(port.voice, reference.voice);
    // A datagram whose message part does not fit is refused whole, so its
    // empty part is read to its end.
    const bool refused = bytes.size() < 2 || ((size_t{bytes[0]} << 8) | bytes[1]) > bytes.size() - 2;
    ASSERT_EQ(port.whole, reference.whole || refused);
  }
}

}  // namespace
