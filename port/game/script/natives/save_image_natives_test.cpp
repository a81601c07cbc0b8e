/*
 * Runs the options save and load natives against a small guest image, both from assembled scripts
 * and by direct calls. A caller script starts OptionsSave or OptionsLoad and waits while that
 * script, one step per frame, allocates the buffer, fills or reads it, stores or applies it, and
 * frees it. The state block ties the steps together: it holds the address of the image record and
 * the word with the number of bytes read, which the apply step checks. A vector in host memory
 * plays the storage, so a saved image outlives its guest buffer. Direct calls cover damaged
 * images, absent records and the end of the wait.
 */
#include "port/game/script/natives/save_image_natives.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/net/services/save_names.h"
#include "port/game/net/storage/options_save_buffer.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/net/storage/state_block.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/resources/file_system.h"

namespace {

using namespace natives_test;
using Pool = ScriptInstancePool;

// The tests' numbers for the natives, in a group the title leaves empty.
constexpr u32 kSaveNative = 0x0E01;
constexpr u32 kLoadNative = 0x0E02;
constexpr u32 kAllocNative = 0x0E03;
constexpr u32 kPrepareNative = 0x0E04;
constexpr u32 kApplyNative = 0x0E05;
constexpr u32 kFreeNative = 0x0E06;
// The tests' storage and key natives.
constexpr u32 kStoreNative = 0x0E10;
constexpr u32 kReadNative = 0x0E11;
constexpr u32 kTakeSaveKeyNative = 0x0E12;
constexpr u32 kTakeLoadKeyNative = 0x0E13;

// The fixed keys the pool is asked about: the image's script names hash to
// them, the tests' names do not, so the tests' scripts take them on.
constexpr u32 kSaveScriptKey = 0xDAFA80FC;
constexpr u32 kLoadScriptKey = 0xDDD7D9B8;

// The storage the scripts write the image to and read it back from.
std::vector<u8> g_storage;
u32 g_read_limit = 0xFFFFFFFF;

// Looks the record up through the state block on each use, so it follows a test that points the
// block at another record. While saveBuffer is 0 it must not be called.
OptionsSaveBuffer& SaveRecord() { return *Translate<OptionsSaveBuffer>(GetStateBlock().saveBuffer); }

// Copies the whole stored size, padding included, out of guest memory. It has to run before the
// free native, which zeroes the image address.
void StoreImage(ScriptVm*, NativeCallRecord*) {
  const OptionsSaveBuffer& b = SaveRecord();
  g_storage.assign(Translate<u8>(b.image), Translate<u8>(b.image) + b.storedSize);
  GetStateBlock().words[0] = b.storedSize.value();
}

// As the storage read: into the buffer, its count kept in the block.
void ReadImage(ScriptVm*, NativeCallRecord*) {
  const OptionsSaveBuffer& b = SaveRecord();
  // The count is the least of what the storage holds, what the buffer holds and the test's limit,
  // so the write cannot run past the buffer and a short read shows up in words[1].
  const u32 n = std::min<u32>({static_cast<u32>(g_storage.size()), b.storedSize, g_read_limit});
  tol::memory::Write(b.image, g_storage.data(), n);
  GetStateBlock().words[1] = n;
}

// The key is a template parameter because a native bound to a guest entry receives only the
// machine and the call record. A script calls it before its first yield, so the key is in place
// when its caller first asks whether a fixed-key instance still runs.
template <u32 Key>
void TakeKey(ScriptVm* vm, NativeCallRecord*) {
  Pool::OwnerSlot(vm->address())->key = Key;
}

// Writes the two-level lookup for a native number: the high byte picks a group, the low byte an
// entry in that group's array of 256 words. For 0x0E12 the group is 0x0E, its array starts at
// kNativeArrays + 0x3800, and the function goes 0x48 bytes into it. Natives of one group write the
// same group entry again, which does no harm because the array address is the same.
void PutNative(orv::testing::ImageBuilder& image, u32 number, u32 function) {
  const u32 group = (number >> 8) & 0xFF;
  const u32 array = synthetic_title::kNativeArrays + group * 256 * 4;
  image.WordAt(NativeGroupTable::EntryAddress(group), array);
  image.WordAt(array + (number & 0xFF) * 4, function);
}

// Returns a copy, so a snapshot taken before a native runs can be compared with the memory
// afterwards.
std::vector<u8> Bytes(u32 address, u32 size) {
  return std::vector<u8>(Translate<u8>(address), Translate<u8>(address) + size);
}

// Fills just the stored part of the options; later fields keep their values. Each byte is the low
// 8 bits of seed + 7 * i: with seed 3, byte 1 is 10, byte 36 is 255 and byte 37 wraps to 6. Seeds
// 3 and 100 differ by 97 at each position, so an applied image cannot be mistaken for options left
// unchanged.
void Pattern(u32 seed) {
  for (u32 i = 0; i < Options::kStoredSize; ++i) {
    Store<u8>(kOptionsAddress + i, static_cast<u8>(seed + i * 7));
  }
}

class SaveImageNativesTest : public ScriptsTest {
 protected:
  void SetUp() override {
    ScriptsTest::SetUp();
    g_storage.clear();
    g_read_limit = 0xFFFFFFFF;
    // The block has to exist before the natives run, since they reach the image record through its
    // saveBuffer word.
    StateBlock::Construct(kStateBlockAddress);
    ASSERT_NE(GetStateBlock().saveBuffer, 0u);
    PutNative(image_, kSaveNative, 0x8243CAD0);
    PutNative(image_, kLoadNative, 0x8243CBA0);
    PutNative(image_, kAllocNative, 0x8243C700);
    PutNative(image_, kPrepareNative, 0x8243C978);
    PutNative(image_, kApplyNative, 0x8243C9D0);
    PutNative(image_, kFreeNative, 0x8243C6A0);
    PutNative(image_, kStoreNative, orv::testing::ImageBuilder::Bind(GuestEntry<&StoreImage>, "StoreImage"));
    PutNative(image_, kReadNative, orv::testing::ImageBuilder::Bind(GuestEntry<&ReadImage>, "ReadImage"));
    PutNative(image_, kTakeSaveKeyNative,
              orv::testing::ImageBuilder::Bind(GuestEntry<&TakeKey<kSaveScriptKey>>, "TakeSaveKey"));
    PutNative(image_, kTakeLoadKeyNative,
              orv::testing::ImageBuilder::Bind(GuestEntry<&TakeKey<kLoadScriptKey>>, "TakeLoadKey"));
    image_.TextAt(kOptionsSaveScriptName, "OptionsSave");
    image_.TextAt(kOptionsLoadScriptName, "OptionsLoad");
    // The first word of the table is pad 0's record. 0x140 bytes are enough to hold the applied
    // byte at +0x132.
    pad0_ = image_.Reserve(0x140, 16);
    Store<u32>(kUserEntryRecordTable, pad0_);
    // A bare machine for direct calls, belonging to no pool instance. The natives leave their
    // request to wait in its runState.
    vm_ = image_.Reserve(sizeof(ScriptVm), 16);
    GetOptionBlock();
  }

  // Runs the frames until the script records its value; answers the frames.
  u32 FramesUntilRecorded(size_t count) {
    u32 frames = 0;
    // The limit of 20 frames turns a wait that never ends into a failed count instead of a hung
    // test.
    while (Recorded().size() < count && frames < 20) {
      Pool::Update();
      ++frames;
    }
    return frames;
  }

  // Calls a native directly; answers whether it asked to wait.
  bool Call(u32 native, bool first_call = true, u32* result_type = nullptr) {
    orv::testing::NativeCallBuilder call(image_);
    call.FirstCall(first_call);
    // Reset before each call, so that a CallAgain seen afterwards was set by this call and not
    // left by an earlier one.
    Translate<ScriptVm>(vm_)->runState = ScriptRunState::Running;
    const u32 record = call.Call(native, vm_);
    if (result_type != nullptr) {
      *result_type = orv::testing::NativeCallBuilder::ResultType(record);
    }
    // A native waits by setting CallAgain, which has the machine repeat the call; the repeat
    // arrives with first_call false and then polls instead of starting the script again.
    return Translate<ScriptVm>(vm_)->runState == ScriptRunState::CallAgain;
  }

  // A valid image of the current options in an allocated buffer.
  void SealedImage() {
    OptionsSaveBuffer& b = SaveRecord();
    // The data size and source come first: the allocation works out the image and stored sizes
    // from the data size, and the fill copies from the source. Freeing clears the source, so both
    // are set again for each new image.
    b.dataSize = kOptionsSaveDataSize;
    b.source = kOptionsAddress;
    SignInMonitor::AllocateSaveBuffer();
    SignInMonitor::FinishSaveImage(kStateBlockAddress);
    // Stands in for a complete read, because the apply native compares this count with the stored
    // size before it accepts the image.
    GetStateBlock().words[1] = b.storedSize.value();
  }

  u8 AppliedByte() { return Load<u8>(pad0_ + kUserEntryAppliedByte); }

  u32 pad0_ = 0;
  u32 vm_ = 0;
};

// The saving script yields twice and the loading script once, which lets the test see the caller
// waiting between their steps. The callers record 1 and 2 after their native returns, so the
// length of Recorded() tells which of them has got past its wait.
TEST_F(SaveImageNativesTest, OptionsRoundTripThroughTheSavingAndLoadingScripts) {
  Package({
      {"saver", fmt::format(".variables 0\n    native 0, {:#x}\n    pop\n    push.int8 1\n    native 1, {{record}}\n"
                            "    pop\n    end\n",
                            kSaveNative)},
      {"OptionsSave", fmt::format(".variables 0\n    native 0, {:#x}\n    pop\n    native 0, {:#x}\n    pop\n"
                                  "    push.nil\n    yield\n    native 0, {:#x}\n    pop\n    push.nil\n    yield\n"
                                  "    native 0, {:#x}\n    pop\n    native 0, {:#x}\n    pop\n    end\n",
                                  kTakeSaveKeyNative, kAllocNative, kPrepareNative, kStoreNative, kFreeNative)},
      {"loader", fmt::format(".variables 0\n    native 0, {:#x}\n    pop\n    push.int8 2\n    native 1, {{record}}\n"
                             "    pop\n    end\n",
                             kLoadNative)},
      {"OptionsLoad", fmt::format(".variables 0\n    native 0, {:#x}\n    pop\n    native 0, {:#x}\n    pop\n"
                                  "    push.nil\n    yield\n    native 0, {:#x}\n    pop\n    native 0, {:#x}\n"
                                  "    pop\n    native 0, {:#x}\n    pop\n    end\n",
                                  kTakeLoadKeyNative, kAllocNative, kReadNative, kApplyNative, kFreeNative)},
  });
  // Without byte +6 the save native would start no script and return at once.
  GetStateBlock().byte6 = 1;
  GetStateBlock().byte14 = 1;
  Pattern(3);
  const std::vector<u8> saved = Bytes(kOptionsAddress, Options::kStoredSize);

  // 1. The save: the saving script runs beside the waiting caller.
  Pool::Spawn(NameId("saver"), 20, 0);
  // The spawn has already run the caller into its wait and OptionsSave up to its first yield, so
  // the buffer is allocated and its sizes are known. The image is the 500 data bytes plus a
  // 16-byte header, 516 in all, kept in a 2048-byte stored block.
  EXPECT_EQ(SaveRecord().dataSize, 500u);
  EXPECT_EQ(SaveRecord().imageSize, 516u);
  EXPECT_EQ(SaveRecord().storedSize, 2048u);
  EXPECT_EQ(GetStateBlock().byte14, 0u) << "a save clears byte +0x0E";
  EXPECT_EQ(Pool::HasEitherFixedKey(), 1u);
  EXPECT_TRUE(Recorded().empty()) << "the caller waits";
  // Two frames finish the script: one prepares the image, the next stores and frees it. The caller
  // notices that the key is gone in the third.
  EXPECT_EQ(FramesUntilRecorded(1), 3u) << "until the saving script has ended";
  EXPECT_EQ(Pool::HasEitherFixedKey(), 0u);
  ASSERT_EQ(g_storage.size(), 2048u);
  EXPECT_EQ(SaveRecord().allocation, 0u) << "the script freed the buffer";

  // Guest words lie with the most significant byte first, so the bytes 00 00 01 F4 read as 500
  // whatever the host's own order.
  auto word = [&](u32 offset) {
    return static_cast<u32>(g_storage[offset] << 24 | g_storage[offset + 1] << 16 | g_storage[offset + 2] << 8 |
                            g_storage[offset + 3]);
  };
  u32 data_sum = 0;
  // The 500 data bytes are summed as 125 words, starting behind the four header words. The sum is
  // unsigned and wraps at 32 bits.
  for (u32 i = 0; i < 125; ++i) {
    data_sum += word(16 + i * 4);
  }
  EXPECT_EQ(word(4), 19u);
  EXPECT_EQ(word(8), data_sum);
  EXPECT_EQ(word(12), 500u);
  // Word 0 is the sum of the other words of the 516-byte image: the version 19, the data sum, the
  // size 500, and the data words themselves, which add the data sum a second time.
  EXPECT_EQ(word(0), 19u + 500u + 2u * data_sum) << "sealed";
  EXPECT_EQ(std::vector<u8>(g_storage.begin() + 16, g_storage.begin() + 516), saved);

  // 2. The load into changed options.
  Pattern(100);
  // This field lies past the stored part, where neither Pattern nor the 500-byte copy reaches, so
  // the value must survive the load.
  const u32 user_word = Translate<Options>(kOptionsAddress)->userWord = 0x5EED;
  image_.FloatAt(state_sound::kOptionScale, 0.5f);
  // A value that no scaled level can give, because the scale is positive and the level is an
  // unsigned byte. It shows whether the levels have been applied yet.
  GetStateHandles().mainGain = -1.0f;
  Pool::Spawn(NameId("loader"), 20, 0);
  // In this frame the loading script reads, applies and frees the image and ends. The caller gets
  // past its wait only in the next frame, and the gain is set then.
  Pool::Update();
  EXPECT_EQ(GetStateHandles().mainGain, -1.0f) << "the levels wait until the loading script has ended";
  EXPECT_EQ(FramesUntilRecorded(2), 1u);
  EXPECT_EQ(GetStateHandles().mainGain, 0.5f * saved[offsetof(Options, levels) + 1]) << "then they are applied";

  // 3. The options are the saved record again.
  EXPECT_EQ(Bytes(kOptionsAddress, Options::kStoredSize), saved);
  EXPECT_EQ(Translate<Options>(kOptionsAddress)->userWord, user_word) << "past the stored part: untouched";
  EXPECT_EQ(AppliedByte() & kUserEntryAppliedBit, kUserEntryAppliedBit);
  EXPECT_EQ(Pool::Count(), 0u);
}

// Each case starts from the same sealed image and changes one thing, so a refusal can be put down
// to that change. The intact case comes last and shows that the setup itself is acceptable.
TEST_F(SaveImageNativesTest, DamagedImagesAreRefusedAndTheOptionsStay) {
  Pattern(3);
  SealedImage();
  const OptionsSaveBuffer& b = SaveRecord();
  const std::vector<u8> intact = Bytes(b.image, b.storedSize);
  struct Case {
    const char* what;
    u32 offset;  // the word changed, 0xFFFF for none
    u32 value;
    u32 bytes_read;
    bool applied;
  };
  for (const Case& c : {
           Case{"version 18", 4, 18, 2048, false},
           Case{"size 499", 12, 499, 2048, false},
           Case{"a flipped data word", 16 + 40, 0, 2048, false},
           Case{"a 2047-byte read", 0xFFFF, 0, 2047, false},
           Case{"intact", 0xFFFF, 0, 2048, true},
       }) {
    // Undoes the change made by the previous case.
    tol::memory::Write(b.image, intact.data(), static_cast<u32>(intact.size()));
    if (c.offset == 16 + 40) {
      // Flipping one bit of the word at offset 56, the eleventh data word, moves the data sum by
      // 65536 up or down, so it no longer matches header word 8.
      Store<u32>(b.image + c.offset, Load<u32>(b.image + c.offset) ^ 0x00010000);
    } else if (c.offset != 0xFFFF) {
      Store<u32>(b.image + c.offset, c.value);
    }
    // The image in the buffer can be whole and still be refused: 2047 is one byte short of the
    // stored size.
    GetStateBlock().words[1] = c.bytes_read;
    // The image was made from seed 3, so options filled from seed 100 show whether the copy took
    // place.
    Pattern(100);
    const std::vector<u8> before = Bytes(kOptionsAddress, Options::kStoredSize);
    Store<u8>(pad0_ + kUserEntryAppliedByte, 0);
    orv::testing::ScopedLogCapture log;
    u32 type = 0;
    EXPECT_FALSE(Call(0x8243C9D0, true, &type));
    EXPECT_EQ(type, 2u) << c.what << ": integer 0 either way";
    if (c.applied) {
      EXPECT_EQ(Bytes(kOptionsAddress, Options::kStoredSize), Bytes(b.data, 500)) << c.what;
      EXPECT_EQ(AppliedByte(), kUserEntryAppliedBit) << c.what;
    } else {
      EXPECT_EQ(Bytes(kOptionsAddress, Options::kStoredSize), before) << c.what << ": options unchanged";
      EXPECT_EQ(AppliedByte(), 0u) << c.what << ": not marked";
      EXPECT_TRUE(log.Contains("Save image refused")) << c.what;
    }
  }
}

// Takes away one thing at a time: the buffer, the memory for it, the image record, and last the
// pad's record. The first three must leave the options as they were; without the pad's record the
// image is still applied.
TEST_F(SaveImageNativesTest, MissingRecordsAndBuffersWriteNothing) {
  Pattern(3);
  SealedImage();
  Call(0x8243C6A0);  // free
  EXPECT_EQ(SaveRecord().allocation, 0u);
  EXPECT_EQ(SaveRecord().image, 0u);
  EXPECT_EQ(SaveRecord().data, 0u);
  EXPECT_EQ(SaveRecord().source, 0u);
  EXPECT_EQ(SaveRecord().storedSize, 2048u) << "the sizes stay";
  Pattern(100);
  const std::vector<u8> before = Bytes(kOptionsAddress, Options::kStoredSize);
  {
    orv::testing::ScopedLogCapture log;
    Call(0x8243C9D0);  // apply without a buffer
    EXPECT_TRUE(log.Contains("No save image to apply"));
  }
  Call(0x8243C978);  // prepare without a buffer
  EXPECT_EQ(Bytes(kOptionsAddress, Options::kStoredSize), before);
  EXPECT_EQ(AppliedByte(), 0u);

  // An allocation that fails leaves no buffer to fill or apply.
  SaveRecord().dataSize = 0x7FFFF000;
  SaveRecord().source = kOptionsAddress;
  {
    orv::testing::ScopedLogCapture log;
    Call(0x8243C700);
  }
  EXPECT_EQ(SaveRecord().allocation, 0u);
  EXPECT_EQ(SaveRecord().image, 0u);
  Call(0x8243C978);
  Call(0x8243C9D0);
  EXPECT_EQ(Bytes(kOptionsAddress, Options::kStoredSize), before);
  EXPECT_EQ(AppliedByte(), 0u);

  // No image record at all, and no record for pad 0.
  GetStateBlock().saveBuffer = 0;
  for (u32 native : {0x8243C700u, 0x8243C978u, 0x8243C9D0u, 0x8243C6A0u}) {
    u32 type = 0;
    Call(native, true, &type);
    EXPECT_NE(type, 0u) << std::hex << native << " writes its result";
  }
  EXPECT_EQ(Bytes(kOptionsAddress, Options::kStoredSize), before);
  Store<u32>(kUserEntryRecordTable, 0);
  // A fresh record lets SealedImage build a valid image again, so that the pad's record is the one
  // thing absent in the last call.
  GetStateBlock().saveBuffer = image_.Reserve(StateBlock::kSaveBufferSize, 16);
  Pattern(3);
  SealedImage();
  Pattern(100);
  Call(0x8243C9D0);
  EXPECT_EQ(Bytes(kOptionsAddress, Options::kStoredSize), Bytes(SaveRecord().data, 500)) << "applied, nobody marked";
}

// The script in this test takes the saving key and then yields forever, so the wait cannot end
// because the script did.
TEST_F(SaveImageNativesTest, SavingNeedsFlag6AndStopsWaitingOnAModeRequest) {
  Module("OptionsSave", fmt::format(".variables 0\n    native 0, {:#x}\n    pop\nloop:\n    push.nil\n    yield\n"
                                    "    jump loop\n",
                                    kTakeSaveKeyNative));
  GetStateBlock().byte6 = 0;
  EXPECT_FALSE(Call(0x8243CAD0)) << "flag 6 clear: no save, no wait";
  EXPECT_EQ(Pool::Count(), 0u);

  GetStateBlock().byte6 = 1;
  // The first call starts the script, which takes its key before its first yield; the native then
  // finds the key in use and asks to wait.
  EXPECT_TRUE(Call(0x8243CAD0));
  EXPECT_EQ(Pool::Count(), 1u);
  Store<u32>(kSaveFileNameWord, kSaveFileNameText);
  // Any nonzero value will do: the repeated call has to clear it, which proves that the wait also
  // runs the monitor's update.
  GetStateBlock().activeFlag = 5;
  EXPECT_TRUE(Call(0x8243CAD0, false)) << "the saving script runs";
  EXPECT_EQ(GetStateBlock().activeFlag, 0u) << "the monitor's update polled: no user is signed in";
  const u32 game = image_.Reserve(kGameAppSize, 16);
  // The game object is installed only now, so the polls before this one had no mode request to
  // find.
  GameAppInstance() = game;
  Translate<GameApp>(game)->requestState = 1;
  EXPECT_FALSE(Call(0x8243CAD0, false)) << "a mode request ends the wait";
  // The global is cleared again so that no later code follows it into this test's image memory.
  GameAppInstance() = 0;
  orv::testing::NativeCallBuilder ask(image_);
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultPayload(ask.Call(0x8243C5B8, vm_)), 1u)
      << "the saving script still runs";
  // Ending the instance releases the key, and the query native then answers 0 instead of 1.
  Pool::EndByKey(kSaveScriptKey);
  orv::testing::NativeCallBuilder again(image_);
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultPayload(again.Call(0x8243C5B8, vm_)), 0u);
}

// Variants 0 to 10 index the display names directly, while larger ones fall back to entry 0. The
// cases sit on both sides of that limit: 10 gets its own text, 11 and 0x7FFFFFFF get the fallback.
TEST_F(SaveImageNativesTest, InitialisingSaveDataSelectsTheNamesOnce) {
  const SaveTexts& texts = *Translate<SaveTexts>(SaveTextsTable());
  const u32 own = texts.displayNames[5];
  const u32 fallback = texts.displayNames[0];
  ASSERT_NE(own, fallback);
  ASSERT_NE(texts.displayNames[4], own) << "the second call's locale has a text of its own";
  const u32 layer = image_.Reserve(sizeof(FileSystem), 16);
  FileSystemInstance() = layer;
  struct Case {
    u32 variant;
    u32 chosen;
  };
  for (const Case& c :
       {Case{5, own}, Case{10, texts.displayNames[10]}, Case{11, fallback}, Case{0x7FFFFFFF, fallback}}) {
    // Clearing the byte makes the next call count as the first of the run, so each case selects
    // its name afresh.
    Store<u8>(kSaveDataInitialisedByte, 0);
    Translate<FileSystem>(layer)->base.languageVariant = c.variant;
    u32 type = 0;
    Call(0x8243CA48, true, &type);
    EXPECT_EQ(type, 3u);
    // The second call sees another variant but must not select again; the name expected below is
    // still the one from the first call.
    Translate<FileSystem>(layer)->base.languageVariant = 4;
    Call(0x8243CA48);
    EXPECT_EQ(Load<u32>(kSaveDisplayNameWord), c.chosen) << "variant " << c.variant;
    EXPECT_EQ(Load<u32>(kSaveFileNameWord), kSaveFileNameText);
    EXPECT_EQ(Load<u8>(kSaveDataInitialisedByte), 1u);
  }
  FileSystemInstance() = 0;
}

}  // namespace
