/*
 * Checks how sound records are filled from RIFF data held in memory, in a sound file or inside a
 * loaded bank. The fixture sets up two arenas and temporary file roots and hands out zeroed
 * records in guest memory. Tests build chunks with the RIFF helpers, run a whole walk or a single
 * chunk handler, then read the record through W and its format extension through E. The walk turns
 * size words in place, so cases work on fresh copies of their bytes. Several tests end their input
 * at a no-access page, where a read past the end faults.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/file_roots.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/riff/riff_builder.h"

namespace {

using orv::tools::PacketTableBody;
using orv::tools::RiffBytes;
using orv::tools::RiffFile;
using orv::tools::WaveFormatBody;

// Sound-data records filled from RIFF images in memory and from sound files.
class SoundFormatTest : public orv::testing::GuestTest {
 protected:
  // With the arena switch at 1, data loaded from a file is taken from the secondary arena; one
  // test clears that arena to see the load go without its data. The alignment of 8 is what the
  // misaligned-data test relies on.
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    image_.TextAt(kSoundBasePathAddress, "sound\\");
    primary_ = MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), image_.Reserve(0x8000, 16),
                                                0x8000, image_.Text("primary"));
    secondary_ = MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), image_.Reserve(0x8000, 16),
                                                  0x8000, image_.Text("secondary"));
    ArenaSwitch() = 1;
    CurrentArena() = primary_;
    CurrentTemporaryArena() = secondary_;
    ArenaAlignment() = 8;
  }
  void TearDown() override {
    roots_.reset();
    GuestTest::TearDown();
  }
  // Zeroed bytes stand for a record with no format, extension or data yet, so a test can tell a
  // field the load filled from one it left alone.
  u32 NewRecord() {
    const u32 record = image_.Reserve(sizeof(WaveData), 4);
    std::memset(Translate<u8>(record), 0, sizeof(WaveData));
    return record;
  }
  u32 WithExtension(u32 record) {
    W(record).formatRecord = WaveData::CreateFormatExtension();
    return record;
  }
  u32 Copy(const RiffBytes& bytes) { return image_.Bytes(bytes.data(), static_cast<u32>(bytes.size())); }
  // Writes the bytes as s.wav in the game root's sound folder, replacing the file of the call
  // before, and loads it by name. The answer goes to last_answer_, which the next load overwrites,
  // because callers need the record; tests that depend on success must check it first.
  u32 LoadFile(const RiffBytes& bytes, u8 streamed = 0) {
    orv::testing::ScopedFileRoots::Write(roots_->game() / "sound" / "s.wav", bytes);
    const u32 record = NewRecord();
    W(record).sourceKind = WaveData::kFromFile;
    W(record).streamedFlag = streamed;
    last_answer_ = SoundService::LoadSound(0, record, image_.Text("s.wav"), image_.Reserve(4, 4));
    return record;
  }
  // What the allocators and the two arenas have handed out.
  struct MemoryUse {
    u32 aUsed, aBlocks, bUsed, bBlocks, primaryTop, secondaryTop;
    bool operator==(const MemoryUse&) const = default;
  };
  MemoryUse Use() {
    HeapStatistics a{}, b{};
    AllocatorA().GetStatistics(&a);
    AllocatorB().GetStatistics(&b);
    return {a.usedBytes,
            a.usedBlocks,
            b.usedBytes,
            b.usedBlocks,
            Translate<MemoryArena>(primary_)->current,
            Translate<MemoryArena>(secondary_)->current};
  }
  // W and E give references into guest memory, so writes through them change the record itself. E
  // follows formatRecord, which must not be 0 by then.
  static WaveData& W(u32 record) { return *Translate<WaveData>(record); }
  static WaveFormatRecord& E(u32 record) { return *Translate<WaveFormatRecord>(W(record).formatRecord); }

  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
  u32 primary_ = 0, secondary_ = 0, last_answer_ = 0;
};

// The 50-byte ADPCM format is used as the game's files store it: in the
// game's own byte order.
RiffBytes BigEndianAdpcmFormat(u16 channels, u32 rate, u16 block_align) {
  // The calls to put below fill the first 16 bytes; the other 34 stay zero.
  RiffBytes out(50, 0);
  auto put = [&](size_t at, u32 v, int width) {
    for (int i = 0; i < width; ++i) {
      // Most significant byte first: for 32000 (0x7D00) in four bytes, the shifts 24, 16, 8 and 0
      // give 00 00 7D 00.
      out[at + static_cast<size_t>(i)] = static_cast<u8>(v >> (8 * (width - 1 - i)));
    }
  };
  put(0, 2, 2);
  put(2, channels, 2);
  put(4, rate, 4);
  put(8, rate, 4);
  put(12, block_align, 2);
  put(14, 4, 2);
  return out;
}

TEST_F(SoundFormatTest, EveryFormatSizeFillsTheRecordFromAnImageAndFromAFile) {
  struct Row {
    const char* name;
    RiffBytes fmt;
    u8 kind;
    u16 channels;
    u32 rate;
    u8 bits;
    u32 block_align;  // 0: the XMA2 format is copied instead
  };
  const std::vector<Row> rows = {
      {"PCM, 16 bytes", WaveFormatBody(1, 2, 44100, 16, 4, 16), WaveData::kPcm, 2, 44100, 16, 4},
      {"PCM, 18 bytes", WaveFormatBody(1, 1, 22050, 16, 2, 18), WaveData::kPcm, 1, 22050, 16, 2},
      {"xWMA, 18 bytes", WaveFormatBody(0x161, 2, 48000, 16, 2230, 18), WaveData::kXwma, 2, 48000, 16, 2230},
      {"ADPCM, 50 bytes", BigEndianAdpcmFormat(1, 32000, 512), WaveData::kAdpcm, 1, 32000, 4, 512},
      {"XMA2, 52 bytes", WaveFormatBody(0x166, 6, 48000, 16, 2048, 52), WaveData::kXma2, 6, 48000, 16, 0},
      // Stored whole as an XMA2 format, its bytes lay over the packet
      // table's address: it is read as the other formats are.
      {"PCM, 52 bytes", WaveFormatBody(1, 2, 44100, 16, 4, 52), WaveData::kPcm, 2, 44100, 16, 4},
  };
  for (const Row& row : rows) {
    const RiffBytes file = RiffFile("WAVE", {{"fmt ", row.fmt}, {"data", RiffBytes(24, 0x5A)}});
    const u32 image_record = WithExtension(NewRecord());
    const u32 image = Copy(file);
    WaveData::ParseRiffImage(0, image_record, image, static_cast<u32>(file.size()), 1);
    const u32 file_record = LoadFile(file);
    EXPECT_EQ(last_answer_, 0u) << row.name;
    for (u32 record : {image_record, file_record}) {
      const std::string where = std::string(row.name) + (record == image_record ? ", image" : ", file");
      EXPECT_EQ(W(record).codecKind, row.kind) << where;
      EXPECT_EQ(W(record).formatApplied, 1u) << where;
      EXPECT_EQ(W(record).channelCount.value(), row.channels) << where;
      EXPECT_EQ(W(record).floatSetting.value(), static_cast<f32>(row.rate)) << where;
      EXPECT_EQ(W(record).formatByte, row.bits) << where;
      EXPECT_EQ(W(record).dataSize.value(), 24u) << where;
      ASSERT_NE(W(record).formatRecord.value(), 0u) << where;
      // An XMA2 format is copied whole to offset 8 of the extension, over the words the other
      // kinds use, so other.blockAlign means nothing there. The channel count is the second 16-bit
      // word of the format, hence 8 + 2.
      if (row.block_align != 0) {
        EXPECT_EQ(E(record).other.blockAlign.value(), row.block_align) << where;
      } else {
        EXPECT_EQ(Load<u16>(W(record).formatRecord + 8 + 2), row.channels) << where << ": the stored XMA2 format";
      }
    }
    // The RIFF header takes 12 bytes and the two chunk headers 8 each, so a 16-byte format puts
    // the data at 12 + 8 + 16 + 8 = 44 and a 52-byte one at 80.
    EXPECT_EQ(W(image_record).dataPointer.value(), image + 12 + 8 + row.fmt.size() + 8) << row.name;
    EXPECT_EQ(Load<u8>(W(file_record).dataPointer), 0x5Au) << row.name << ": the data loaded";
  }
}

TEST_F(SoundFormatTest, IgnoredAndUnknownChunksDoNotStopTheWalkAndAShortFormatIsFollowedByItsData) {
  const RiffBytes file = RiffFile("WAVE", {{"LIST", RiffBytes(6, 1)},
                                           {"fmt ", WaveFormatBody(1, 1, 8000, 16, 2, 16)},
                                           {"cue ", RiffBytes(4, 2)},
                                           {"junk", RiffBytes(3, 3)},
                                           {"smpl", {}},
                                           {"data", RiffBytes(8, 4)}});
  const u32 record = WithExtension(NewRecord());
  const u32 image = Copy(file);
  WaveData::ParseRiffImage(0, record, image, static_cast<u32>(file.size()), 1);
  EXPECT_EQ(W(record).channelCount.value(), 1u);
  EXPECT_EQ(W(record).dataSize.value(), 8u);
  // Counted back from the end, the data chunk is an 8-byte header and 8 bytes of body, so this
  // does not depend on how the 3-byte chunk before it is padded.
  const u32 data_header = image + static_cast<u32>(file.size()) - 16;
  EXPECT_EQ(W(record).dataPointer.value(), data_header + 8);
  // Offset 50 is 12 for the RIFF header, 8 + 6 for LIST and 8 + 16 for the format, which is where
  // the cue tag lies. A conversion that ran on to 18 format bytes would alter the first two bytes
  // of this tag.
  EXPECT_EQ(Load<u32>(image + 12 + 8 + 6 + 8 + 16), 0x63756520u) << "the chunk after the 16-byte format untouched";

  const u32 from_file = LoadFile(file);
  EXPECT_EQ(W(from_file).channelCount.value(), 1u);
  EXPECT_EQ(W(from_file).dataSize.value(), 8u);
  EXPECT_EQ(Load<u8>(W(from_file).dataPointer), 4u);

  // Another form is refused with only its size turned.
  RiffBytes avi = RiffFile("AVI ", {{"data", RiffBytes(4, 0)}});
  const u32 other = Copy(avi);
  const u32 untouched = NewRecord();
  EXPECT_EQ(WaveData::ParseRiffImage(0, untouched, other, static_cast<u32>(avi.size()), 1), 1u);
  EXPECT_EQ(W(untouched).dataSize.value(), 0u);
  // The size is little-endian in the file while Load reads big-endian, so a match shows the word
  // was turned in place: 12 + 8 + 4 - 8 = 16.
  EXPECT_EQ(Load<u32>(other + 4), avi.size() - 8);
}

TEST_F(SoundFormatTest, SingleChunksTakeMisalignedDataAndStreamedPlacesAndPacketTables) {
  const u32 header = image_.Reserve(8, 4);
  const u32 record = WithExtension(NewRecord());
  // Four past a 16-byte boundary is off the arena alignment of 8, while odd + 4 is on it.
  const u32 odd = image_.Reserve(16, 16) + 4;
  Store<u32>(header, 0x64617461);
  Store<u32>(header + 4, 12);
  EXPECT_EQ(WaveData::ApplyChunk(odd, record, header), 1u) << "not on the arena alignment";
  EXPECT_EQ(W(record).dataPointer.value(), odd) << "recorded all the same";
  EXPECT_EQ(W(record).dataSize.value(), 12u);
  EXPECT_EQ(WaveData::ApplyChunk(odd + 4, record, header), 0u);
  EXPECT_EQ(WaveData::ApplyChunk(0, record, header), 1u);
  // For a streamed sound the value is kept as a position in dataStart, and the same address that
  // was refused above is accepted.
  W(record).streamedFlag = 1;
  EXPECT_EQ(WaveData::ApplyChunk(odd, record, header), 0u);
  EXPECT_EQ(W(record).dataStart.value(), odd) << "a streamed sound's data start";

  // Packet tables of a streamed sound go to its buffer, up to 16 KB.
  Store<u32>(header, 0x64706473);
  const u32 buffer = image_.Reserve(16388, 16);
  E(record).other.packetTable = buffer;
  E(record).other.blockAlign = 0;
  const u32 table = image_.Reserve(16388, 16);
  // One size is exactly at the limit and one a word above it. Both answer 0, but 16388 leaves the
  // recorded size at 0 and the marker uncopied, so an oversized table shows in packetTableSize and
  // not in the answer. The zero block align keeps the marker from being rebased.
  for (u32 size : {16384u, 16388u}) {
    Store<u32>(header + 4, size);
    Store<u32>(table + size - 4, 0xABCD);
    Store<u32>(buffer + size - 4, 0);
    EXPECT_EQ(WaveData::LoadPacketTable(table, record, header), 0u) << size;
    EXPECT_EQ(E(record).other.packetTableSize.value(), size == 16384 ? size : 0u) << size;
    EXPECT_EQ(Load<u32>(buffer + size - 4), size == 16384 ? 0xABCDu : 0u) << size;
  }
  // No format extension of the right class: refused.
  E(record).typeNameId = 0;
  EXPECT_EQ(WaveData::LoadPacketTable(table, record, header), 1u);
  W(record).formatRecord = 0;
  EXPECT_EQ(WaveData::ApplyChunk(table, record, header), 1u);
}

// An XMA2 record's extension holds its stored format where a packet
// table's words would lie: a table chunk is refused, nothing copied to
// where the format's bytes point and the format kept.
TEST_F(SoundFormatTest, AnXma2SoundTakesNoPacketTable) {
  for (const u8 streamed : {u8{0}, u8{1}}) {
    SCOPED_TRACE(streamed);
    const u32 record = WithExtension(NewRecord());
    W(record).codecKind = WaveData::kXma2;
    W(record).streamedFlag = streamed;
    // Gives the bytes 0x40 to 0x73, none of them zero. The extension has the format at 8 and a
    // table address at 16, so format bytes 8 to 11 would read as address 0x48494A4B if they were
    // taken for one.
    for (u32 i = 0; i < 52; ++i) Store<u8>(W(record).formatRecord + 8 + i, static_cast<u8>(0x40 + i));
    const std::vector<u8> format(Translate<u8>(W(record).formatRecord), Translate<u8>(W(record).formatRecord) + 60);
    const u32 header = image_.Reserve(8, 4);
    Store<u32>(header, 0x64706473);
    Store<u32>(header + 4, 16);
    const u32 table = image_.Reserve(16, 16);
    EXPECT_EQ(WaveData::LoadPacketTable(table, record, header), 1u);
    EXPECT_EQ(std::vector<u8>(Translate<u8>(W(record).formatRecord), Translate<u8>(W(record).formatRecord) + 60),
              format);
  }
}

// A sound has one format: a second format chunk is passed over. Found by
// fuzzing: an XMA2 format stored whole lay over the packet table's address
// and size, a second format of another kind made the record no XMA2 sound,
// and its table chunk was then copied to the address the XMA2 bytes gave.
TEST_F(SoundFormatTest, ASecondFormatChunkIsPassedOver) {
  RiffBytes xma2 = WaveFormatBody(0x166, 2, 48000, 16, 2048, 52);
  for (size_t i = 18; i < xma2.size(); ++i) xma2[i] = 0xFF;  // its own fields, over the table's words
  const RiffBytes pcm = WaveFormatBody(1, 1, 22050, 16, 2, 18);
  const RiffBytes table = PacketTableBody({100, 200, 300, 400});
  struct Row {
    const char* name;
    const RiffBytes& first;
    const RiffBytes& second;
  };
  for (const Row& row : {Row{"XMA2, then PCM", xma2, pcm}, Row{"PCM, then XMA2", pcm, xma2}}) {
    SCOPED_TRACE(row.name);
    // What a streamed sound's header walk leaves: the record, its extension
    // and its packet-table buffer, with the two formats and with the first.
    struct Result {
      u8 kind;
      u16 channels;
      std::vector<u8> extension, buffer;
    };
    // Runs one header walk on a fresh record, buffer and guarded image and copies the outcome out
    // as bytes, so that walks at different guest addresses can be compared. The buffer's address
    // must be in the extension before the walk, which copies a streamed sound's table there.
    auto walk = [&](const std::vector<orv::tools::RiffChunk>& chunks) {
      const RiffBytes file = RiffFile("WAVE", chunks);
      const u32 record = WithExtension(NewRecord());
      W(record).streamedFlag = 1;
      const u32 buffer = image_.Reserve(16384, 16);
      E(record).other.packetTable = buffer;
      orv::testing::GuardedInput image(file, 8);
      EXPECT_EQ(WaveData::ParseRiffImage(0, record, image.address(), image.size(), 1), 0u);
      const u8* e = Translate<u8>(W(record).formatRecord);
      Result r{W(record).codecKind, W(record).channelCount, std::vector<u8>(e, e + sizeof(WaveFormatRecord)),
               std::vector<u8>(Translate<u8>(buffer), Translate<u8>(buffer) + 16)};
      // The buffer's address, where the extension holds it, is this walk's.
      if (r.kind != WaveData::kXma2) std::memset(r.extension.data() + 16, 0, 4);
      return r;
    };
    const Result both = walk({{"fmt ", row.first}, {"fmt ", row.second}, {"dpds", table}, {"data", RiffBytes(8, 1)}});
    const Result one = walk({{"fmt ", row.first}, {"dpds", table}, {"data", RiffBytes(8, 1)}});
    EXPECT_EQ(both.kind, one.kind);
    EXPECT_EQ(both.channels, one.channels);
    EXPECT_EQ(both.extension, one.extension);
    EXPECT_EQ(both.buffer, one.buffer);

    // A sound file keeps its first format as well.
    const u32 file_record =
        LoadFile(RiffFile("WAVE", {{"fmt ", row.first}, {"fmt ", row.second}, {"data", RiffBytes(8, 1)}}));
    EXPECT_EQ(W(file_record).codecKind, one.kind);
    EXPECT_EQ(W(file_record).channelCount.value(), one.channels);
  }
}

TEST_F(SoundFormatTest, PacketTablesCountFromTheStartOfEachStreamingChunk) {
  // Here q is the number of table entries in one streaming chunk. The first two rows fit 65536 *
  // channels / block_align: 65536 / 16384 = 4 and 65536 * 2 / 2048 = 64. With no block align q is
  // 0 and the counts stay as they are.
  struct Row {
    const char* name;
    u16 channels;
    u32 block_align;
    u32 entries;
    u32 q;
  };
  for (const Row& row : {Row{"ten entries, q = 4", 1, 16384, 10, 4}, Row{"two channels, 2048", 2, 2048, 200, 64},
                         Row{"no alignment", 1, 0, 8, 0}}) {
    std::vector<u32> counts(row.entries);
    for (u32 i = 0; i < row.entries; ++i) {
      // The counts rise by uneven steps (100, 201, 304, 409, 516), so a base taken from the wrong
      // entry gives a wrong difference.
      counts[i] = (i + 1) * 100 + i * i;
    }
    const u32 record = WithExtension(NewRecord());
    W(record).channelCount = row.channels;
    E(record).other.blockAlign = row.block_align;
    const RiffBytes body = PacketTableBody(counts);
    // The walk turns sizes only: the table is used as the game stores it.
    const u32 table = image_.Reserve(row.entries * 4, 16);
    for (u32 i = 0; i < row.entries; ++i) {
      Store<u32>(table + i * 4, counts[i]);
    }
    const u32 header = image_.Reserve(8, 4);
    Store<u32>(header, 0x64706473);
    Store<u32>(header + 4, static_cast<u32>(body.size()));
    ASSERT_EQ(WaveData::LoadPacketTable(table, record, header), 0u) << row.name;
    // A sound that is not streamed keeps its table where it lies. The entries are rewritten in
    // place, so the expected values have to come from counts.
    EXPECT_EQ(E(record).other.packetTable.value(), table) << row.name;
    for (u32 i = 0; i < row.entries; ++i) {
      // The base is the last count of the chunk before. With q = 4, entry 5 (625) has the base
      // counts[3] = 409 and becomes 216; entries 0 to 3 have no chunk before them and keep their
      // counts.
      const u32 base = row.q == 0 || i < row.q ? 0 : counts[(i / row.q) * row.q - 1];
      EXPECT_EQ(Load<u32>(table + i * 4), counts[i] - base) << row.name << " entry " << i;
    }
  }
}

TEST_F(SoundFormatTest, FileChunksSkipRefuseAndPlaceStreamedDataWithoutReadingIt) {
  // A streamed sound's data is placed, not read: its header ends at 44.
  RiffBytes file = RiffFile("WAVE", {{"fmt ", WaveFormatBody(1, 2, 44100, 16, 4, 16)}, {"data", RiffBytes(1000, 7)}});
  const u32 before = Translate<MemoryArena>(secondary_)->current;
  const u32 streamed = LoadFile(file, 1);
  EXPECT_EQ(W(streamed).dataStart.value(), 44u);
  EXPECT_EQ(W(streamed).dataEnd.value(), 1044u);
  EXPECT_EQ(W(streamed).dataPointer.value(), 0u);
  EXPECT_EQ(Translate<MemoryArena>(secondary_)->current.value(), before) << "nothing allocated";

  // No secondary arena while the switch is on: the data cannot be had.
  CurrentTemporaryArena() = 0;
  const u32 no_memory = LoadFile(file);
  EXPECT_EQ(W(no_memory).dataPointer.value(), 0u);
  EXPECT_EQ(W(no_memory).channelCount.value(), 2u) << "the format was still read";
  CurrentTemporaryArena() = secondary_;

  // A 16-byte format needs 18 readable bytes.
  const RiffBytes cut = RiffFile("WAVE", {{"fmt ", WaveFormatBody(1, 2, 44100, 16, 4, 16)}});
  // The format body starts at 20 and the file ends at 36, leaving 16 bytes. The files above get
  // past this because a data chunk follows their format.
  const u32 short_format = LoadFile(cut);
  EXPECT_EQ(W(short_format).formatApplied, 0u);

  const u32 header = image_.Reserve(8, 4);
  const u32 record = NewRecord();
  // Tags are four ASCII characters in a big-endian word, so 0x4C495354 is LIST. The last tag,
  // dpds, is refused here on a record that has no format extension.
  for (const auto& [tag, answer] : std::vector<std::pair<u32, u32>>{
           {0x4C495354, 0}, {0x63756520, 0}, {0x7365656B, 0}, {0x736D706C, 0}, {0x70616461, 1}, {0x64706473, 1}}) {
    Store<u32>(header, tag);
    Store<u32>(header + 4, 4);
    EXPECT_EQ(WaveData::HandleFileChunk(0, record, header), answer) << std::hex << tag;
  }
}

TEST_F(SoundFormatTest, ABankSoundIsParsedAtItsDecimalOffsetAndWithoutABankNothingChanges) {
  const u32 service = image_.Reserve(sizeof(ServiceObject), 4);
  std::memset(Translate<u8>(service), 0, sizeof(ServiceObject));
  const u32 record = NewRecord();
  W(record).sourceKind = WaveData::kFromBank;
  W(record).name = image_.Text("4096");
  std::vector<u8> before(sizeof(WaveData));
  std::memcpy(before.data(), Translate<u8>(record), before.size());
  EXPECT_EQ(SoundService::BindBankSound(service, record), 1u);
  EXPECT_EQ(std::memcmp(before.data(), Translate<u8>(record), before.size()), 0);

  // The test fills a bank's reference at +8, its data size at +16 and its data address at +20. An
  // address of 0 means the data is not loaded: the bind then answers 1 but has already recorded
  // the reference, unlike the case with no bank.
  const u32 bank = image_.Reserve(24, 4);
  Store<u32>(bank + 8, 0x1234);
  Store<u32>(bank + 20, 0);
  Translate<ServiceObject>(service)->lastBank = bank;
  EXPECT_EQ(SoundService::BindBankSound(service, record), 1u) << "not loaded";
  EXPECT_EQ(W(record).bankReference.value(), 0x1234u);

  const RiffBytes sound = orv::tools::PcmWaveFile(2, 32000, std::vector<s16>(8, 3));
  const u32 data = image_.Reserve(4096 + static_cast<u32>(sound.size()), 16);
  std::memcpy(Translate<u8>(data + 4096), sound.data(), sound.size());
  Store<u32>(bank + 16, 4096 + static_cast<u32>(sound.size()));
  Store<u32>(bank + 20, data);
  const u32 done = image_.Reserve(4, 4);
  // The name argument is 0, so the offset comes from the name already in the record, 4096 read as
  // decimal. The bank data is 4096 + 44 + 16 = 4156 bytes long.
  EXPECT_EQ(SoundService::LoadSound(service, record, 0, done), 0u);
  EXPECT_EQ(Load<u8>(done), 1u);
  EXPECT_EQ(W(record).channelCount.value(), 2u);
  EXPECT_EQ(W(record).dataPointer.value(), data + 4096 + 44);
  EXPECT_EQ(W(record).dataSize.value(), 16u);
  EXPECT_EQ(E(record).typeNameId.value(), WaveFormatTypeId());
}

// Bank data comes from disk and the offsets from definition files: a sound
// is taken only inside the bank's data, which ends at a no-access page here.
TEST_F(SoundFormatTest, ABankSoundMustLieInsideTheBanksData) {
  // The first two sounds take 44 + 8 = 52 bytes each, and the third takes 60 but is stored without
  // its last 6. They start at 0, 52 and 104, and the bank ends at 158.
  const RiffBytes first = orv::tools::PcmWaveFile(1, 8000, std::vector<s16>(4, 1));
  const RiffBytes second = orv::tools::PcmWaveFile(2, 22050, std::vector<s16>(4, 2));
  // The bank's last sound is cut off by the bank's end.
  const RiffBytes third = orv::tools::PcmWaveFile(1, 8000, std::vector<s16>(8, 3));
  RiffBytes bank_bytes = first;
  bank_bytes.insert(bank_bytes.end(), second.begin(), second.end());
  const std::string second_offset = std::to_string(first.size());
  const std::string cut_offset = std::to_string(bank_bytes.size());
  bank_bytes.insert(bank_bytes.end(), third.begin(), third.end() - 6);
  // From offset 147 there are 11 bytes left, one short of the 12-byte RIFF header.
  const std::string last_bytes = std::to_string(bank_bytes.size() - 11);
  struct Row {
    const char* name;
    std::string offset;
    u32 answer;
    u16 channels;
  };
  // The last row answers 1 yet has a channel count, because the format is read before the data
  // chunk fails: 10 of its 16 bytes are in the bank.
  const std::vector<Row> rows = {
      {"the first sound", "0", 0, 1},
      {"the second sound, after the first", second_offset, 0, 2},
      {"an offset at the bank's end", std::to_string(bank_bytes.size()), 1, 0},
      {"an offset far past it", "4000000", 1, 0},
      {"a negative offset", "-4", 1, 0},
      {"too few bytes for a RIFF header", last_bytes, 1, 0},
      {"a sound whose data runs past the bank", cut_offset, 1, 1},
  };
  for (const Row& row : rows) {
    // Each row gets its own copy, since a parse turns size words in place and would hand changed
    // bytes to the next row.
    orv::testing::GuardedInput input(bank_bytes, 8);
    const u32 service = image_.Reserve(sizeof(ServiceObject), 4);
    std::memset(Translate<u8>(service), 0, sizeof(ServiceObject));
    const u32 bank = image_.Reserve(24, 4);
    Store<u32>(bank + 8, 7);
    Store<u32>(bank + 16, input.size());
    Store<u32>(bank + 20, input.address());
    Translate<ServiceObject>(service)->lastBank = bank;
    const u32 record = NewRecord();
    W(record).name = image_.Text(row.offset);
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(SoundService::BindBankSound(service, record), row.answer) << row.name;
    EXPECT_EQ(W(record).channelCount.value(), row.channels) << row.name;
    EXPECT_EQ(log.Messages().empty(), row.answer == 0) << row.name;
    // Summed in 64 bits, so a huge size cannot wrap round to a small end address. A refused sound
    // that left both words at 0 passes as well.
    EXPECT_LE(u64{W(record).dataPointer.value()} + W(record).dataSize.value(), u64{input.address()} + input.size())
        << row.name;
    // A walk that ran on past the first sound's end would turn the size word in the second one's
    // header, and a later bind of that sound would read it wrongly.
    if (row.offset == "0") {
      EXPECT_EQ(std::memcmp(Translate<u8>(input.address() + static_cast<u32>(first.size())), second.data(), 12), 0)
          << "the next sound's header stays as stored";
    }
  }
}

TEST_F(SoundFormatTest, MalformedImagesBeforeAGuardPageEndTheWalkCleanly) {
  const RiffBytes good = orv::tools::PcmWaveFile(1, 8000, std::vector<s16>(4, 1));
  // Writes v little-endian, as the file stores sizes. In the 52-byte good file the RIFF size is at
  // 4, the format chunk's size at 16 and the data chunk's size at 40.
  auto with_word = [&](size_t at, u32 v) {
    RiffBytes b = good;
    for (int i = 0; i < 4; ++i) {
      b[at + static_cast<size_t>(i)] = static_cast<u8>(v >> (8 * i));
    }
    return b;
  };
  struct Row {
    const char* name;
    RiffBytes bytes;
  };
  // 0xFFFFFFF8 plus the 8-byte chunk header is 0 in 32 bits, so a bounds check on that sum would
  // see no advance. The 16-byte row has the format's tag but not its size.
  const std::vector<Row> rows = {
      {"a data chunk past the end", with_word(40, 0x7FFFFFF0)},
      {"a format chunk past the end", with_word(16, 0x1000)},
      {"a chunk size that wraps", with_word(16, 0xFFFFFFF8)},
      {"a RIFF size beyond the image", with_word(4, 0xFFFFFFFF)},
      {"a header cut short", RiffBytes(good.begin(), good.begin() + 10)},
      {"a chunk header cut short", RiffBytes(good.begin(), good.begin() + 16)},
  };
  for (const Row& row : rows) {
    orv::testing::GuardedInput input(row.bytes, 8);
    const u32 record = WithExtension(NewRecord());
    // Taken after WithExtension, so that creating the extension is not counted against the walk.
    const MemoryUse before = Use();
    orv::testing::ScopedLogCapture log;
    WaveData::ParseRiffImage(0, record, input.address(), input.size(), 1);
    EXPECT_LE(W(record).dataPointer.value() + W(record).dataSize.value(), input.address() + input.size()) << row.name;
    EXPECT_EQ(Use(), before) << row.name << ": nothing allocated or freed";
  }
}

}  // namespace
