/*
 * Runs the save image through the calls the game makes: a script start names the record and its
 * size, the allocation makes a zeroed image, and the finish step writes it. The tests then read
 * the image word by word, or damage it and look at the code each of the two checks answers. The
 * script pool's spawn is replaced by a recorder, so starting a script only adds an entry to
 * g_spawns. The buffer record under test is the one the state block owns, reached through
 * buffer().
 */
#include "port/game/net/storage/options_save_buffer.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The script-instance pool's spawn entry, recorded.
struct Spawn {
  u32 module;
  u32 parameter;
  u32 flag;
  bool operator==(const Spawn&) const = default;
};
std::vector<Spawn> g_spawns;
u32 RecordSpawn(u32 module, u32 parameter, u32 flag) {
  g_spawns.push_back({module, parameter, flag});
  return 0x1000;
}

class OptionsSaveImageTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_spawns.clear();
    // Takes the place of the pool's spawn entry until TearDown, so the guest call in
    // StartOptionsScript lands in RecordSpawn.
    tol::runtime::RegisterHostFunction(GuestEntry<&RecordSpawn>, kScriptInstancePoolSpawn, "RecordSpawn");
    image_.TextAt(kOptionsSaveScriptName, "optionssave");
    image_.TextAt(kOptionsLoadScriptName, "optionsload");
    // Construction gives the state block the zeroed buffer record that buffer() reads; without it
    // there is nothing to translate.
    StateBlock::Construct(kStateBlockAddress);
    // An options record with every byte telling its place.
    options_ = image_.Reserve(508);
    // The factor 7 is odd, so the values repeat only after 256 bytes and a shifted copy shows. The
    // record is 8 bytes longer than the 500 that are saved, which lets a copy that runs too far
    // show as well.
    for (u32 i = 0; i < 508; ++i) {
      Store<u8>(options_ + i, static_cast<u8>(i * 7 + 3));
    }
  }
  void TearDown() override {
    tol::runtime::UnregisterHostFunction(kScriptInstancePoolSpawn);
    GuestTest::TearDown();
  }

  OptionsSaveBuffer& buffer() { return *Translate<OptionsSaveBuffer>(GetStateBlock().saveBuffer); }
  u32 Word(u32 offset) { return Load<u32>(buffer().image + offset); }
  void PutWord(u32 offset, u32 value) { Store<u32>(buffer().image + offset, value); }
  u32 Verify(u32 bytes) { return SignInMonitor::VerifySaveImage(kStateBlockAddress, bytes); }
  u32 CheckRecord(u32 bytes) { return CheckSaveRecord(kStateBlockAddress, bytes); }

  // Starts the save of the options and writes the image.
  void WriteOptionsImage() {
    // The order matters: the start sets the source and the data size, the allocation takes its
    // size from them, and the finish writes nothing without both an image and a source.
    ASSERT_EQ(SignInMonitor::StartOptionsScriptA(options_), 1u);
    SignInMonitor::AllocateSaveBuffer();
    ASSERT_NE(buffer().image, 0u);
    SignInMonitor::FinishSaveImage(kStateBlockAddress);
  }

  ImageBuilder image_;
  u32 options_ = 0;
};

TEST_F(OptionsSaveImageTest, SizesRoundTheImageUpToWholeBlocks) {
  const struct {
    u32 dataSize;
    u32 imageSize;
    u32 storedSize;
  } rows[] = {{500, 516, 2048}, {2032, 2048, 2048}, {2033, 2049, 4096}, {0, 16, 2048}};
  for (const auto& row : rows) {
    buffer().dataSize = row.dataSize;
    // Each pass frees the image of the pass before, so the loop leaves one live block.
    SignInMonitor::AllocateSaveBuffer();
    EXPECT_EQ(buffer().imageSize, row.imageSize) << row.dataSize;
    EXPECT_EQ(buffer().storedSize, row.storedSize) << row.dataSize;
    ASSERT_NE(buffer().image, 0u);
    EXPECT_EQ(buffer().allocation, buffer().image);
    EXPECT_EQ(buffer().data, buffer().image + 16);
    for (u32 i = 0; i < row.storedSize; i += 4) {
      ASSERT_EQ(Word(i), 0u) << "image zeroed at " << i;
    }
  }
  // Reallocation freed the earlier images: only the last one is live.
  const u32 last = buffer().allocation;
  SignInMonitor::FreeSaveBuffer();
  EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(last));
  EXPECT_EQ(buffer().image, 0u);
  EXPECT_EQ(buffer().data, 0u);
  EXPECT_EQ(buffer().source, 0u);
  EXPECT_EQ(buffer().allocation, 0u);
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);

  // A size whose stored size would wrap gets no image rather than a short one.
  buffer().dataSize = 0xFFFFFFF8;
  SignInMonitor::AllocateSaveBuffer();
  EXPECT_EQ(buffer().image, 0u);
  SignInMonitor::FinishSaveImage(kStateBlockAddress);
  // Zero bytes read equal the stored size of 0 here, yet the answer is a header mismatch because
  // there is no image.
  EXPECT_EQ(Verify(0), 0xDE2FC0B3u);
}

TEST_F(OptionsSaveImageTest, OptionsScriptsNameTheRecordAndStartTheirModules) {
  GetStateBlock().byte14 = 1;
  // The load goes first, while the flag is still 1; the save after it clears the flag.
  EXPECT_EQ(SignInMonitor::StartOptionsScriptB(options_), 1u);
  EXPECT_EQ(GetStateBlock().byte14, 1u) << "the load leaves the script-start flag";
  // The address is moved by 4 so that the source must have been replaced by the second start.
  EXPECT_EQ(SignInMonitor::StartOptionsScriptA(options_ + 4), 1u);
  EXPECT_EQ(GetStateBlock().byte14, 0u);
  EXPECT_EQ(buffer().source, options_ + 4);
  EXPECT_EQ(buffer().dataSize, 500u);
  EXPECT_EQ(g_spawns, (std::vector<Spawn>{{NameId("optionsload"), 20, 0}, {NameId("optionssave"), 20, 0}}));
}

TEST_F(OptionsSaveImageTest, WrittenImageReadsBackValid) {
  WriteOptionsImage();
  u32 data_sum = 0;
  for (u32 i = 0; i < 500; i += 4) {
    data_sum += Load<u32>(options_ + i);
  }
  EXPECT_EQ(Word(4), 19u);
  EXPECT_EQ(Word(8), data_sum);
  EXPECT_EQ(Word(12), 500u);
  // The data sum counts twice, once as the header's third word and once through the data words
  // themselves.
  EXPECT_EQ(Word(0), 19u + 500u + 2 * data_sum) << "version, size, the data sum and the data";
  EXPECT_EQ(std::memcmp(Translate<u8>(buffer().data), Translate<u8>(options_), 500), 0);
  // Byte 500 of the record is 175 (500 * 7 + 3 modulo 256), so a zero here proves the copy stopped
  // before it.
  EXPECT_EQ(Load<u8>(buffer().data + 500), 0u) << "only 500 bytes of the record are stored";
  EXPECT_EQ(OptionsSaveBuffer::Checksum(GetStateBlock().saveBuffer), Word(0));

  // Read back as stored: the whole 2048-byte image.
  EXPECT_EQ(Verify(2048), 0x5421CAC8u);
  EXPECT_EQ(CheckRecord(2048), 0x5421CAC8u);
}

TEST_F(OptionsSaveImageTest, DamagedImagesAreRefusedWithTheirCodes) {
  WriteOptionsImage();
  // Each row starts from this copy, so damage does not add up from one row to the next.
  const std::vector<u8> good(Translate<u8>(buffer().image), Translate<u8>(buffer().image) + 2048);
  const u32 checksum = Word(0);
  struct Row {
    const char* damage;
    u32 bytesRead;
    u32 offset;  // word changed, or 0xFFFFFFFF for none
    u32 value;
    // Set where the checksum should still match, so that the refusal must come from an earlier
    // check.
    bool fixChecksum;
    // The two codes differ only for the wrong version, which VerifySaveImage reports as a header
    // mismatch.
    u32 verifyCode;
    u32 recordCode;
  };
  const Row rows[] = {
      {"one byte short", 2047, 0xFFFFFFFF, 0, false, 0xDE2FC0B3, 0xDE2FC0B3},
      {"a whole block more", 4096, 0xFFFFFFFF, 0, false, 0xDE2FC0B3, 0xDE2FC0B3},
      {"version 18 with its checksum", 2048, 4, 18, true, 0xDE2FC0B3, 0xA3A93174},
      {"another data size", 2048, 12, 496, true, 0xDE2FC0B3, 0xDE2FC0B3},
      {"data sum altered", 2048, 8, 0x1234, false, 0xCBB1EA4E, 0xCBB1EA4E},
      {"a data byte altered", 2048, 16 + 200, 0xFFFFFFFF, false, 0xCBB1EA4E, 0xCBB1EA4E},
      {"checksum altered", 2048, 0, 0, false, 0xCBB1EA4E, 0xCBB1EA4E},
  };
  for (const Row& row : rows) {
    std::memcpy(Translate<u8>(buffer().image), good.data(), good.size());
    if (row.offset != 0xFFFFFFFF) {
      const u32 old = Word(row.offset);
      PutWord(row.offset, row.value);
      if (row.fixChecksum) {
        // The checksum is a plain sum, so changing one word moves it by the difference: version 18
        // in place of 19 lowers it by 1.
        PutWord(0, checksum - old + row.value);
      }
    }
    EXPECT_EQ(Verify(row.bytesRead), row.verifyCode) << row.damage;
    EXPECT_EQ(CheckRecord(row.bytesRead), row.recordCode) << row.damage;
  }
  // A check reads the image and applies nothing.
  for (u32 i = 0; i < 508; ++i) {
    ASSERT_EQ(Load<u8>(options_ + i), static_cast<u8>(i * 7 + 3));
  }
}

}  // namespace
