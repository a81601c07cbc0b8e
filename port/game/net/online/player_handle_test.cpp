/*
 * Checks handles, the settings word and the session description against fixed values in reserved
 * guest memory. The wire tests write through a BitWriter and point a BitReader at the same bytes,
 * so both directions are held to one layout. Memory is often filled with a pattern first, which
 * exposes a field that was written when it should have been left alone.
 */
#include "port/game/net/online/player_handle.h"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

namespace wire = orv::testing::wire;

class PlayerHandleTest : public orv::testing::GuestTest {
 protected:
  u32 Handle(u16 value) {
    const u32 h = image_.Reserve(4);
    Store<u16>(h, value);
    return h;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(PlayerHandleTest, PeerIdentifiersStepByFourAndSkipZero) {
  const u32 h = Handle(0);
  struct Row {
    u16 counter, next;
  };
  // The last two rows sit at the top of the range: 65528 still has room for one step, while 65532
  // wraps to 0 and must go on to 4.
  for (const Row r : {Row{0, 4}, Row{8, 12}, Row{65528, 65532}, Row{65532, 4}}) {
    PlayerHandle::SetIdCounter(r.counter);
    PlayerHandle::AssignNextPeerId(h);
    EXPECT_EQ(PlayerHandle::Get(h), r.next) << r.counter;
    // The counter must hold the same value as the handle, or the next call would hand out the
    // identifier again.
    EXPECT_EQ(Load<u16>(PlayerHandle::kIdCounter), r.next);
  }
}

TEST_F(PlayerHandleTest, HandlesSplitIntoPeerAndPlayerIndex) {
  // `out` starts with all bits set, so PeerPart passes only if it replaces the old value instead
  // of merging into it.
  const u32 peer = Handle(0x0010), one = Handle(0), out = Handle(0xFFFF);
  PlayerHandle::Compose(one, peer, 1);
  EXPECT_EQ(PlayerHandle::Get(one), 0x0011);
  EXPECT_EQ(PlayerHandle::GetPlayerIndex(one), 1u);
  PlayerHandle::PeerPart(out, one);
  EXPECT_EQ(PlayerHandle::Get(out), 0x0010);
  EXPECT_EQ(PlayerHandle::ComparePeer(one, peer), 0);
  EXPECT_LT(PlayerHandle::ComparePeer(peer, Handle(0x0014)), 0);
  PlayerHandle::Clear(out);
  EXPECT_EQ(PlayerHandle::Get(out), 0u);

  // 16 bits on the wire; 0 once the reader has run out.
  const u32 writer = image_.Reserve(sizeof(BitWriter));
  // Three bytes hold 24 bits: the first handle takes 16, and the 8 left over cannot take the
  // second, so the position stays at 16.
  BitWriter::Construct(writer, image_.Reserve(4), 3);
  PlayerHandle::Write(one, writer);
  PlayerHandle::Write(one, writer);
  EXPECT_EQ(BitWriter::At(writer).position, 16u) << "a second handle does not fit";
  const u32 reader = image_.Reserve(sizeof(BitReader));
  // The reader gets the same 24 bits, so its second read also finds only 8 and yields 0.
  BitReader::At(reader) = BitReader{0, 24, 0, BitWriter::At(writer).data};
  PlayerHandle::Read(out, reader);
  EXPECT_EQ(PlayerHandle::Get(out), 0x0011);
  PlayerHandle::Read(out, reader);
  EXPECT_EQ(PlayerHandle::Get(out), 0u);
}

TEST_F(PlayerHandleTest, SlotSettingsFieldsOfOneWord) {
  const u32 word = image_.Reserve(8);
  // Neighbouring fields get different bits here, so a wrong shift shows up. Bits 43-49, for
  // example, straddle two bytes: the low two bits of 0x23 (11) and the high five of 0x45 (01000)
  // make 1101000, or 0x68.
  Store<u64>(word, 0x0123456789ABCDEFull);
  struct Row {
    const char* name;
    u32 (*get)(u32);
    u32 value;
  };
  for (const Row& r :
       {Row{"public slots", SlotSettings::GetPublicSlots, 2}, Row{"player cap", SlotSettings::GetPlayerCap, 1},
        Row{"reserved", SlotSettings::GetReservedSlots, 1}, Row{"private", SlotSettings::GetPrivateSlots, 0},
        Row{"bits 43-49", SlotSettings::GetBits43To49, 0x68}, Row{"bits 36-38", SlotSettings::GetBits36To38, 6},
        Row{"stats read", SlotSettings::GetStatsRead, 0}, Row{"stats block", SlotSettings::GetStatsBlock, 3},
        Row{"bits 0-14", SlotSettings::GetBits0To14, 0x4DEF}}) {
    EXPECT_EQ(r.get(word), r.value) << r.name;
  }
  SlotSettings::SetPublicBaseSix(word);
  // Only the first hex digit may differ from the word stored above.
  EXPECT_EQ(Load<u64>(word), 0x6123456789ABCDEFull);
}

TEST_F(PlayerHandleTest, TheDescriptionStartsNamelessAndItsHeadTravels) {
  const u32 d = image_.Reserve(sizeof(SessionDescription));
  // The 0xAA pattern makes descWord3, which Init must not write, recognisable afterwards.
  tol::memory::Fill(d, 0xAA, sizeof(SessionDescription));
  SessionDescription::Init(d);
  // The settings are checked byte by byte, high byte first, because WriteHead sends them in
  // exactly this memory order.
  const u8 settings[8] = {0x68, 0x00, 0x02, 0x00, 0x19, 0x80, 0x00, 0x00};
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(Load<u8>(d + i), settings[i]) << i;
  // 63 is the character code of '?'.
  EXPECT_EQ(Load<u8>(d + 16), 63);
  EXPECT_EQ(Load<u8>(d + 17), 0);
  EXPECT_EQ(Load<u8>(d + 32), 63);
  EXPECT_EQ(Load<u32>(d + 12), 0xAAAAAAAAu) << "descWord3 untouched";

  const std::string text = "A name longer than fifteen";
  const u32 source = image_.Reserve(64);
  // Running up to and including size() stores the terminator as well.
  for (u32 i = 0; i <= text.size(); ++i) Store<u8>(source + i, i < text.size() ? text[i] : 0);
  SessionDescription::SetName(d, source);
  EXPECT_STREQ(SessionDescription::At(d).descRecordA, "A name longer t");

  const u32 writer = image_.Reserve(sizeof(BitWriter));
  BitWriter::Construct(writer, image_.Reserve(64), 64);
  SessionDescription::WriteHead(d, writer);
  wire::Bits expected;
  expected.PutBytes(std::span<const u8>(Translate<u8>(d), 31));
  ASSERT_EQ(BitWriter::At(writer).position, 248u);
  EXPECT_EQ(std::vector<u8>(Translate<u8>(BitWriter::At(writer).data), Translate<u8>(BitWriter::At(writer).data) + 31),
            expected.Bytes());

  // Both runs must end at bit 248, whether the name is taken or skipped; only the bytes from +16
  // on may differ.
  for (const u32 keep : {1u, 0u}) {
    SCOPED_TRACE(keep);
    const u32 copy = image_.Reserve(sizeof(SessionDescription));
    tol::memory::Fill(copy, 0x55, sizeof(SessionDescription));
    const u32 reader = image_.Reserve(sizeof(BitReader));
    // The limit is exactly the head's 248 bits, so reading even one byte more would run past it.
    BitReader::At(reader) = BitReader{0, 248, 0, BitWriter::At(writer).data};
    PacketRead16And15Bytes(copy, reader, keep);
    EXPECT_EQ(BitReader::At(reader).position, 248u);
    EXPECT_EQ(Load<u64>(copy), Load<u64>(d));
    if (keep != 0) {
      EXPECT_STREQ(SessionDescription::At(copy).descRecordA, "A name longer t");
    } else {
      EXPECT_EQ(Load<u8>(copy + 16), 0x55) << "the name is left alone";
    }
  }
}

}  // namespace
