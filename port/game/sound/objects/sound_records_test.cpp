/*
 * Checks how small guest-memory records of the sound code are built, loaded, modified and turned
 * back into file bytes: sound data, data references, level controls and placement records. The
 * fixture installs a scripted set of sound objects with a registry, and the loading tests hand
 * that registry blocks laid out by hand, as a data file would hold them. Offsets stored in a block
 * count from the block's start and become addresses once loaded. Many checks compare byte
 * snapshots taken before and after a call, so an unexpected write shows up even in a field no test
 * names.
 */
#include "port/game/sound/objects/sound_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/sound_placement.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using playable_test::PlayableObjects;

// Returns a host copy, not a view, so a snapshot keeps the old bytes while the guest memory under
// it changes.
std::vector<u8> Bytes(u32 address, u32 size) {
  std::vector<u8> out(size);
  std::memcpy(out.data(), Translate<u8>(address), size);
  return out;
}

// The image and the objects are fresh for each test, but values written to file-level globals are
// not, so a test that uses those resets them itself.
class SoundRecordsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The image is filled before the playable objects are built on it and installed; keep this
    // order.
    FillVoiceImage(image_);
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
  }
  void TearDown() override {
    // The objects go before the base class tears down. Left to the fixture's destructor they would
    // outlive that step, the reverse of the order in SetUp.
    objects_.reset();
    GuestTest::TearDown();
  }
  // A bank waiting for its data, with its buffer.
  u32 AddBank(u32 identifier, u32 buffer) {
    const u32 bank = objects_->NewObject(identifier, 0x77);
    Store<u32>(bank + kPendingDataBuffer, buffer);
    // The loading list is pointed at a new one-entry array, so whatever it held is dropped. A
    // second call would replace the first bank, not add to it.
    IndexedList& list = objects_->record().loading;
    list.data = image_.Reserve(4, 4);
    Store<u32>(list.data, bank);
    list.size = 1;
    list.capacity = 1;
    return bank;
  }
  // A stored data record inside a block: name text at +64, format record
  // at +80, both as offsets from the block.
  struct Stored {
    // The block's start, which stored offsets count from. It differs from the record's address on
    // purpose: offset 64 means block + 64, which is record + 60, so code using the wrong base
    // fails the tests.
    u32 block;
    u32 record;
  };
  Stored StoredRecord(bool with_name, bool with_format, u32 bank, u32 data_offset) {
    const u32 block = image_.Reserve(256);
    // The 60-byte record fills +4 to +63, so the name text at +64 follows it directly without
    // overlapping.
    const u32 record = block + 4;
    WaveData::Construct(record);
    WaveData& w = *Translate<WaveData>(record);
    w.dataPointer = data_offset;
    w.bankReference = bank;
    if (with_name) {
      // Four bytes, so the terminating zero is copied with the three digits.
      std::memcpy(Translate<char>(block + 64), "123", 4);
      w.name = 64;
    }
    if (with_format) {
      // The type goes in the second word. The first is where the class table is expected after
      // resolving.
      Store<u32>(block + 80 + 4, WaveFormatTypeId());
      w.formatRecord = 80;
    }
    return {block, record};
  }

  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
};

TEST_F(SoundRecordsTest, AWaveDataRecordStartsEmpty) {
  const u32 record = image_.Reserve(sizeof(WaveData));
  // A non-zero fill, so a field the constructor forgot would not pass for a zero it had written.
  std::memset(Translate<u8>(record), 0xCD, sizeof(WaveData));
  WaveData::Construct(record);
  const WaveData& w = *Translate<WaveData>(record);
  EXPECT_EQ(w.base.classTable, WaveDataClassTable());
  EXPECT_EQ(w.base.typeNameId, WaveData::ClassId());
  EXPECT_EQ(w.base.identifier, 0u);
  EXPECT_EQ(f32{w.floatSetting}, kWaveDataFloatSetting);
  EXPECT_EQ(w.channelCount, 1);
  EXPECT_EQ(w.formatByte, 16);
  // The zero ranges are bytes 16 to 31 and 53 to 59, the record's end. Byte 52 between them is the
  // format byte, which starts at 16 and is checked by name above.
  const u8 zeros[16] = {};
  EXPECT_EQ(std::memcmp(Translate<u8>(record + 16), zeros, 16), 0);
  EXPECT_EQ(std::memcmp(Translate<u8>(record + 53), zeros, 7), 0);

  WaveData::ConstructPrototype();
  const WaveData& p = *Translate<WaveData>(WaveDataPrototype());
  EXPECT_EQ(p.base.identifier, NameId(kWaveDataPrototypeName));
  EXPECT_EQ(p.base.classTable, WaveDataClassTable());
}

TEST_F(SoundRecordsTest, TheStartUpBuildsThePrototypeLoadedRecordsTakeTheirTableFrom) {
  // The table must be absent first; otherwise the last check could pass without the initialisers
  // having built anything.
  EXPECT_EQ(LookupClassDispatchTable(WaveData::ClassId()), 0u);
  RunStaticInitialisers();
  const WaveData& p = *Translate<WaveData>(WaveDataPrototype());
  EXPECT_EQ(p.base.identifier, NameId(kWaveDataPrototypeName));
  EXPECT_EQ(p.base.typeNameId, WaveData::ClassId());
  EXPECT_EQ(LookupClassDispatchTable(WaveData::ClassId()), WaveDataClassTable());
}

TEST_F(SoundRecordsTest, TheClassLookupKnowsItsClassesOnly) {
  // Loaded sound-data records have no table until the prototype is built.
  EXPECT_EQ(LookupClassDispatchTable(WaveData::ClassId()), 0u);
  WaveData::ConstructPrototype();
  // Pairs of type identifier and expected table. The last identifier belongs to no class and must
  // give 0, not some default table.
  const struct {
    u32 id;
    u32 table;
  } cases[] = {{WaveData::ClassId(), WaveDataClassTable()},
               {DataReferenceTypeId(), DataReferenceClassTable()},
               {LevelControlTypeId(), LevelControlClassTable()},
               {WaveFormatTypeId(), WaveFormatClassTable()},
               {OwnedObjectTypeId(), kOwnedObjectClassTable},
               {AttenuatedObjectTypeId(), kAttenuatedObjectClassTable},
               {0x12345678, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(LookupClassDispatchTable(c.id), c.table) << std::hex << c.id;
    // The same look-up through its guest address, so the function bound there is held to the same
    // answers as the direct call.
    EXPECT_EQ(GuestCall<u32>(0x823D1720u, c.id), c.table) << std::hex << c.id;
  }
  // An identifier word filled later counts from then on.
  const u32 before = Load<u32>(kAttenuatedObjectTypeWord);
  // The look-up has to read the identifier word at each call: a value cached earlier would miss
  // this one. The old word is put back below.
  Store<u32>(kAttenuatedObjectTypeWord, 0x0A77E4u);
  EXPECT_EQ(LookupClassDispatchTable(0x0A77E4u), kAttenuatedObjectClassTable);
  Store<u32>(kAttenuatedObjectTypeWord, before);
}

TEST_F(SoundRecordsTest, ResolvingAndUnrelocatingGiveTheStoredBytesBack) {
  AddBank(0xB0B0, 0x40000000);
  // The eight masks cover each combination: bit 0 a name, bit 1 a format record, bit 2 a bank.
  // Mask 5, for example, has a name and a bank: the name 64 becomes block + 64, the format stays
  // 0, and the data offset 0x300 becomes 0x40000000 + 0x300 = 0x40000300.
  for (int mask = 0; mask < 8; ++mask) {
    const bool name = (mask & 1) != 0;
    const bool format = (mask & 2) != 0;
    const u32 bank = (mask & 4) != 0 ? 0xB0B0u : 0u;
    const Stored s = StoredRecord(name, format, bank, 0x300);
    const std::vector<u8> stored = Bytes(s.block, 256);
    ASSERT_EQ(WaveData::ResolveReferences(s.record, s.block, objects_->registry()), 0u) << mask;
    const WaveData& w = *Translate<WaveData>(s.record);
    // An absent name is stored as 0 and must stay 0. Adding the base to it would turn "none" into
    // a pointer to the block's start.
    EXPECT_EQ(u32{w.name}, name ? s.block + 64 : 0u) << mask;
    EXPECT_EQ(u32{w.formatRecord}, format ? s.block + 80 : 0u) << mask;
    if (format) {
      EXPECT_EQ(Load<u32>(s.block + 80), WaveFormatClassTable()) << mask;
    }
    EXPECT_EQ(u32{w.dataPointer}, bank != 0 ? 0x40000300u : 0x300u) << mask;
    WaveData::Unrelocate(s.record, s.block, objects_->registry(), 0);
    // The whole block is compared, not just the record, because resolving also writes the class
    // table into the format record's first word and that must be undone too.
    EXPECT_EQ(Bytes(s.block, 256), stored) << mask;
  }
  // Base 0 changes nothing, not even the bank-relative pointer.
  const Stored s = StoredRecord(true, true, 0xB0B0, 0x300);
  const std::vector<u8> stored = Bytes(s.block, 256);
  EXPECT_EQ(WaveData::ResolveReferences(s.record, 0, objects_->registry()), 0u);
  // The last argument is 1 here, unlike in the loop, and with base 0 the bytes must still stay as
  // they were.
  WaveData::Unrelocate(s.record, 0, objects_->registry(), 1);
  EXPECT_EQ(Bytes(s.block, 256), stored);
  // An unknown bank leaves the data pointer as it is.
  const Stored lost = StoredRecord(false, false, 0xDEAD, 0x300);
  WaveData::ResolveReferences(lost.record, lost.block, objects_->registry());
  EXPECT_EQ(Translate<WaveData>(lost.record)->dataPointer, 0x300u);
}

// A data file's banks are data references and its records of the second
// kind sound-data records, told by the image's type words: the class
// look-up answers their tables, so a block of both is made live.
TEST_F(SoundRecordsTest, ADataFilesBanksAndSoundDataRecordsLoadThroughTheirOwnClasses) {
  constexpr u32 kBankId = 0x8A4C0001;
  constexpr u32 kRecordId = 0x5D0A0002;
  // The two type words are set before the look-ups, which compare against what the image holds,
  // and the prototype is built before a sound-data table is asked for.
  image_.WordAt(kBankTypeWord, kBankId);
  image_.WordAt(kLinkedRecordTypeWord, kRecordId);
  WaveData::ConstructPrototype();
  EXPECT_EQ(LookupClassDispatchTable(kBankId), DataReferenceClassTable());
  EXPECT_EQ(LookupClassDispatchTable(kRecordId), WaveDataClassTable());

  ServiceObject& r = objects_->record();
  // Both lists get empty arrays of their own with room for four, so the sizes checked later count
  // only what this block adds.
  for (IndexedList* list : {&r.loading, &r.members}) {
    list->data = image_.Reserve(16, 4);
    std::memset(Translate<u8>(list->data), 0, 16);
    list->capacity = 4;
    list->size = 0;
  }
  // The block must come from the framework's allocator: the end of this test shows that a record
  // outside every allocation is refused.
  const u32 block = AllocateFrameworkMemory(128);
  ASSERT_NE(block, 0u);
  std::memset(Translate<u8>(block), 0, 128);
  // The bank: its file name at +24, an offset in the block.
  Store<u32>(block + 4, kBankId);
  // The bank's identifier. The sound-data record names the same value at its +48, which is how it
  // finds its bank.
  Store<u32>(block + 8, 0xB0B0);
  Store<u32>(block + 12, 24);
  Store<u32>(block + 16, 4096);
  std::memcpy(Translate<char>(block + 24), "b.bnk", 6);
  // The sound-data record after it: its offset in the bank, its name at +92.
  const u32 record = block + 32;
  // The record occupies block + 32 to block + 91 and its name text starts at 92, still counted
  // from the block and not from the record.
  Store<u32>(record + 4, kRecordId);
  Store<u32>(record + 8, 0x5D5D);
  Store<u32>(record + 16, 0x40);
  Store<u32>(record + 40, 92);
  Store<u32>(record + 48, 0xB0B0);
  std::memcpy(Translate<char>(block + 92), "100", 4);

  // The first pass, with 1 as its last argument, takes the banks. It has to come before the record
  // pass, whose data offsets need a bank to count from.
  ObjectRegistry::LoadRecordBlock(objects_->registry(), block, block + 128, 1);
  EXPECT_EQ(Load<u32>(block), DataReferenceClassTable());
  EXPECT_EQ(Translate<DataReference>(block)->dataPointer, block + 24) << "relocated";
  ASSERT_EQ(r.loading.size, 1);
  EXPECT_EQ(Load<u32>(r.loading.data), block);
  EXPECT_EQ(r.members.size, 0) << "the bank pass ends at the first record of another kind";

  // The buffer address has to be in place before the second pass, which turns the record's offset
  // 0x40 into 0x20000000 + 0x40 = 0x20000040.
  Store<u32>(block + kPendingDataBuffer, 0x20000000);  // the bank's data arrived
  ObjectRegistry::LoadRecordBlock(objects_->registry(), block, block + 128, 0);
  const WaveData& w = *Translate<WaveData>(record);
  EXPECT_EQ(w.base.classTable, WaveDataClassTable());
  EXPECT_EQ(w.name, block + 92);
  EXPECT_EQ(w.dataPointer, 0x20000040u) << "on its bank's data";
  ASSERT_EQ(r.members.size, 1);
  EXPECT_EQ(Load<u32>(r.members.data), record);

  // A record outside every allocation is refused untouched.
  const u32 loose = image_.Reserve(60, 4);
  // A copy of the resolved record in reserved memory, outside the allocator. Its name is set back
  // to the offset 92, so a relocation would be visible as loose + 92.
  std::memcpy(Translate<u8>(loose), Translate<u8>(record), 60);
  Store<u32>(loose + 40, 92);
  EXPECT_EQ(WaveData::ResolveLoaded(loose, loose, objects_->registry()), 1u);
  EXPECT_EQ(Translate<WaveData>(loose)->name, 92u);
}

// A data file's sounds and sound groups are linked through byte 108 of
// their class tables and registered: the group's member, stored as the
// identifier of the sound before it in the block, is that sound once
// loaded.
TEST_F(SoundRecordsTest, ADataFilesAttenuatedObjectsAndGroupsAreLinkedAndRegistered) {
  constexpr u32 kSoundType = 0x50A70003, kGroupType = 0x50A70004;
  constexpr u32 kSoundId = 0x5001, kGroupId = 0x6001;
  image_.WordAt(kAttenuatedObjectTypeWord, kSoundType);
  image_.WordAt(kOwnedObjectGroupTypeWord, kGroupType);
  EXPECT_EQ(LookupClassDispatchTable(kSoundType), kAttenuatedObjectClassTable);
  EXPECT_EQ(LookupClassDispatchTable(kGroupType), OwnedObjectGroupClassTable());

  const IndexedList& registered = objects_->record().registered;
  // The count is taken before loading and compared as a difference, so entries already registered
  // do not matter.
  const s32 before = registered.size;
  // The block as the file holds it: the sound (216 bytes, its voice words
  // left as whatever was written), then the group (204 bytes) with its one
  // member entry, the list's sentinel and its node; the list's words are
  // offsets from the block's start.
  constexpr u32 kGroup = 216, kEntry = kGroup + 204, kSentinel = kEntry + 44, kNode = kSentinel + 8;
  // With the sizes above, the entry starts at 216 + 204 = 420, the sentinel at 464 and the node at
  // 472, which makes the block 480 bytes. A change to one part moves the ones after it.
  constexpr u32 kSize = kNode + 8;
  const u32 block = AllocateFrameworkMemory(kSize);
  ASSERT_NE(block, 0u);
  std::memset(Translate<u8>(block), 0, kSize);
  Store<u32>(block + 4, kSoundType);
  Store<u32>(block + 8, kSoundId);
  // Stale values instead of zeros, here and in the words below, so the checks after loading prove
  // that they were overwritten and not merely left at 0.
  Store<u32>(block + 116, 0xCCCCCCCC);
  Store<u32>(block + 204, 0xCCCCCCCC);
  Store<u32>(block + 208, 0xCCCCCCCC);
  Store<u8>(block + 212, 0xCC);
  const u32 group = block + kGroup;
  Store<u32>(group + 4, kGroupType);
  Store<u32>(group + 8, kGroupId);
  Store<u32>(group + 116, 0xCCCCCCCC);
  Store<u32>(group + 188, 1);
  // All three list words start at the sentinel's offset. The chain runs from the sentinel's second
  // word to the node, and from the node's first word to the entry.
  for (u32 word : {192u, 196u, 200u}) Store<u32>(group + word, kSentinel);
  // The member is stored as the sound's identifier, 0x5001; after loading the same word must hold
  // the sound's address.
  Store<u32>(block + kEntry + 40, kSoundId);
  Store<u32>(block + kSentinel + 4, kNode);
  Store<u32>(block + kNode, kEntry);

  ObjectRegistry::LoadRecordBlock(objects_->registry(), block, block + kSize, 0);
  const AttenuatedObject& sound = *Translate<AttenuatedObject>(block);
  EXPECT_EQ(Load<u32>(block), kAttenuatedObjectClassTable);
  EXPECT_EQ(sound.owned.common.params.owner, objects_->registry()) << "linked";
  EXPECT_EQ(sound.memoryVoice, 0u) << "no voice comes with an image";
  EXPECT_EQ(sound.streamVoice, 0u);
  EXPECT_EQ(sound.voiceCreated, 0);
  const OwnedObjectGroup& g = *Translate<OwnedObjectGroup>(group);
  EXPECT_EQ(Load<u32>(group), OwnedObjectGroupClassTable());
  EXPECT_EQ(g.owned.common.params.owner, objects_->registry()) << "linked";
  EXPECT_EQ(g.members.count, 1);
  EXPECT_EQ(u32{g.members.sentinel}, block + kSentinel) << "relocated";
  EXPECT_EQ(Translate<GroupEntry>(block + kEntry)->member, block) << "its member is the loaded sound";
  // The search answers with the member's entry, not with the 8-byte list node that points at it.
  EXPECT_EQ(OwnedObjectGroup::FindNode(group, block), block + kEntry);
  std::vector<u32> entries;
  // The entries are copied to the host so they can be searched. Their order in the list is not
  // part of what is tested.
  for (s32 i = 0; i < registered.size; ++i) entries.push_back(Load<u32>(registered.data + 4 * static_cast<u32>(i)));
  EXPECT_EQ(registered.size, before + 2);
  EXPECT_NE(std::find(entries.begin(), entries.end(), block), entries.end()) << "the sound is registered";
  EXPECT_NE(std::find(entries.begin(), entries.end(), group), entries.end()) << "the group is registered";
}

TEST_F(SoundRecordsTest, BadImagesAreRefusedBeforeAnythingMoves) {
  // An offset of 0 means the part is absent, and a formatType of 0 means the proper wave format
  // type. The memory is 256 bytes in each case; blockSize only sets the limit given to the call,
  // so 40 cuts off a record that ends at 64.
  struct Case {
    const char* what;
    u32 name;
    u32 format;
    u32 formatType;
    u32 blockSize;
  };
  const Case cases[] = {
      {"a format record of no known class", 0, 80, 0x0BADC1A5, 256},
      {"a name past the block", 300, 0, 0, 256},
      {"a format record running past the block", 0, 200, 0, 256},
      {"a record longer than its block", 0, 0, 0, 40},
      // Its table would be called with the format's arguments.
      {"a format record of another known class", 0, 80, WaveData::ClassId(), 256},
      // Its class table would be stored over the record's own words.
      {"a format record over the record", 0, 32, 0, 256},
      {"a format record off its words", 0, 82, 0, 256},
  };
  for (const Case& c : cases) {
    const Stored s = StoredRecord(false, false, 0, 0x300);
    WaveData& w = *Translate<WaveData>(s.record);
    w.name = c.name;
    w.formatRecord = c.format;
    // The type word is written only where it fits the 256 bytes. Offset 200 passes this test, so
    // that case has a valid type and must be refused for its extent alone.
    if (c.format != 0 && c.format + 8 <= 256) {
      Store<u32>(s.block + c.format + 4, c.formatType != 0 ? c.formatType : WaveFormatTypeId());
    }
    // Taken after the type word is written, since in the overlapping case that word lies inside
    // the record itself.
    const std::vector<u8> before = Bytes(s.block, 256);
    const RecordBlock block{s.block, s.block + c.blockSize};
    EXPECT_EQ(WaveData::ResolveReferencesWithin(s.record, s.block, objects_->registry(), block), 1u) << c.what;
    EXPECT_EQ(Bytes(s.block, 256), before) << c.what;
  }
  // The counterpart to the refusals: a well-formed record passes through the same call with the
  // full block, so the cases above fail for their own defects.
  const Stored good = StoredRecord(true, true, 0, 0x300);
  EXPECT_EQ(WaveData::ResolveReferencesWithin(good.record, good.block, objects_->registry(),
                                              RecordBlock{good.block, good.block + 256}),
            0u);
}

TEST_F(SoundRecordsTest, ByteReversalTwiceRestoresEveryRecord) {
  const u32 wave = image_.Reserve(sizeof(WaveData));
  WaveData::Construct(wave);
  Translate<WaveData>(wave)->bankReference = 0x01020304;
  Translate<WaveData>(wave)->channelCount = 0x0102;
  const std::vector<u8> w0 = Bytes(wave, sizeof(WaveData));
  // Reversal goes by field width: the 16-bit 0x0102 becomes 0x0201, the 32-bit 0x01020304 becomes
  // 0x04030201, and the single byte at +52 stays 16.
  WaveData::ReverseByteOrder(wave);
  EXPECT_EQ(Load<u16>(wave + 44), 0x0201);
  EXPECT_EQ(Load<u32>(wave + 48), 0x04030201u);
  EXPECT_EQ(Load<u8>(wave + 52), 16);
  WaveData::ReverseByteOrder(wave);
  EXPECT_EQ(Bytes(wave, sizeof(WaveData)), w0);

  const u32 ref = image_.Reserve(sizeof(DataReference));
  DataReference::ConstructDefault(ref);
  Translate<DataReference>(ref)->dataWord = 0x0A0B0C0D;
  const std::vector<u8> r0 = Bytes(ref, sizeof(DataReference));
  DataReference::ReverseByteOrder(ref);
  EXPECT_EQ(Load<u32>(ref + 16), 0x0D0C0B0Au);
  DataReference::ReverseByteOrder(ref);
  EXPECT_EQ(Bytes(ref, sizeof(DataReference)), r0);
}

TEST_F(SoundRecordsTest, ADataReferenceRelocatesAndTurnsBackIntoItsImage) {
  const u32 name = image_.Reserve(8);
  std::memcpy(Translate<char>(name), "Ref", 4);
  const u32 ref = image_.Reserve(sizeof(DataReference));
  DataReference::Construct(ref, name);
  DataReference& r = *Translate<DataReference>(ref);
  EXPECT_EQ(r.base.identifier, NameId("Ref"));
  EXPECT_EQ(r.base.typeNameId, DataReferenceTypeId());
  // A null pointer must survive relocation as null, so the base 0x1000 is not added to it.
  DataReference::Relocate(ref, 0x1000);
  EXPECT_EQ(r.dataPointer, 0u);
  r.dataPointer = 0x24;
  r.runtimeWord = 9;
  // Now there is an offset to move: 0x24 + 0x1000 = 0x1024. Preparing the image with the same base
  // takes it back to 0x24.
  DataReference::Relocate(ref, 0x1000);
  EXPECT_EQ(r.dataPointer, 0x1024u);
  DataReference::PrepareImage(ref, 0x1000, 0);
  EXPECT_EQ(r.dataPointer, 0x24u);
  EXPECT_EQ(r.runtimeWord, 0u);
  // With swap: reversed, the type in the first word.
  r.dataWord = 5;
  // Base 0 leaves the pointer at 0x24. In the swapped image the type takes the class table's word
  // and the fields move down by one: the identifier from +8 to +4, the pointer from +12 to +8. The
  // record can no longer be read through r.
  DataReference::PrepareImage(ref, 0, 1);
  EXPECT_EQ(Load<u32>(ref + 0), tol::ByteSwap(DataReferenceTypeId()));
  EXPECT_EQ(Load<u32>(ref + 4), tol::ByteSwap(NameId("Ref")));
  EXPECT_EQ(Load<u32>(ref + 8), tol::ByteSwap(0x24u));
}

TEST_F(SoundRecordsTest, LevelModifiersAddUpAndAverageOverAFrame) {
  const u32 control = image_.Reserve(sizeof(LevelControl));
  LevelControl::Construct(control);
  LevelControl& c = *Translate<LevelControl>(control);
  c.value = 0.8f;
  c.level = 1000;
  // Level deltas add and factors multiply: -600 and -300 give -900, while 0.5 and 0.5 give 0.25.
  LevelControl::AddModifier(control, -600, 0.5f);
  LevelControl::AddModifier(control, -300, 0.5f);
  EXPECT_EQ(c.levelModifier, -900);
  EXPECT_EQ(f32{c.valueModifier}, 0.25f);
  EXPECT_EQ(LevelControl::GetValue(control, 0), 0.8f * 0.25f);
  EXPECT_EQ(LevelControl::GetValue(control, 1), 0.8f);
  // With elapsed 0 the ramps stand still and only the averaging shows: -900 over two modifiers is
  // -450, so the level reads 1000 - 450 = 550. The count returns to 0, which marks the combination
  // as finished.
  LevelControl::Update(control, 0);
  EXPECT_EQ(c.levelModifier, -450);
  EXPECT_EQ(c.modifierCount, 0u);
  EXPECT_EQ(LevelControl::GetLevel(control, 1), 1000);
  EXPECT_EQ(LevelControl::GetLevel(control, 0), 550);
  // The next modifier starts a new combination.
  LevelControl::AddModifier(control, 100, 2.0f);
  EXPECT_EQ(c.levelModifier, 100);
  EXPECT_EQ(f32{c.valueModifier}, 2.0f);
}

// The callback is a plain function with no object behind it, so its results go into globals, and
// the test clears the call count before use.
u32 g_done_calls = 0;
u32 g_done_which = 0;
// The identifier must be the control's own and the argument the one stored beside the callback;
// the last value tells which ramp ended.
void RampDone(u32 argument, u32 identifier, u32 which) {
  ++g_done_calls;
  g_done_which = which;
  EXPECT_EQ(argument, 0xA4u);
  EXPECT_EQ(identifier, 0x77u);
}

TEST_F(SoundRecordsTest, RampsAdvanceToTheirDurationAndReportItOnce) {
  const u32 control = image_.Reserve(sizeof(LevelControl));
  LevelControl::Construct(control);
  LevelControl& c = *Translate<LevelControl>(control);
  c.base.identifier = 0x77;
  // Ramp B goes from 0 to 400 over 100 units of time, so after 50 it adds 200 to a level that
  // starts at 0.
  c.rampB = {be<u16>{0}, be<u16>{400}, be<u32>{100}, be<u32>{0}};
  // The control holds a 32-bit guest address, so the host function has to be bound to one before
  // it can be stored.
  c.rampDoneCallback = ImageBuilder::Bind(tol::abi::GuestEntry<&RampDone>, "RampDone");
  c.rampDoneArgument = 0xA4;
  g_done_calls = 0;
  LevelControl::Update(control, 50);
  EXPECT_EQ(c.rampB.elapsed, 50u);
  EXPECT_EQ(LevelControl::GetLevel(control, 0), 200);
  EXPECT_EQ(g_done_calls, 0u);
  // 50 + 80 would be 130, but the elapsed time stops at the duration, 100. Reaching it triggers
  // the callback, with 2 for ramp B.
  LevelControl::Update(control, 80);
  EXPECT_EQ(c.rampB.elapsed, 100u);
  EXPECT_EQ(g_done_calls, 1u);
  EXPECT_EQ(g_done_which, 2u);
  // A finished ramp must stay quiet, so the count remains 1 after further updates.
  LevelControl::Update(control, 80);
  EXPECT_EQ(g_done_calls, 1u);
}

TEST_F(SoundRecordsTest, APlacementRecordStartsWithItsDefaults) {
  const u32 record = image_.Reserve(sizeof(SoundInstanceRecord));
  std::memset(Translate<u8>(record), 0xCD, sizeof(SoundInstanceRecord));
  // Written before construction, over the fill, to prove that the constructor leaves the sound
  // identifier alone.
  Store<u32>(record + 48, 0x1234);
  EXPECT_EQ(SoundPlacement::Construct(record), record);
  const SoundInstanceRecord& r = *Translate<SoundInstanceRecord>(record);
  EXPECT_EQ(r.base.classTable, SoundPlacementClassTable());
  EXPECT_EQ(r.base.typeNameId, NamedObjectTypeId());
  EXPECT_EQ(r.base.identifier, 0u);
  EXPECT_EQ(r.reservedWord, 0u);
  EXPECT_EQ(f32{r.position[2]}, 0.0f);
  EXPECT_EQ(f32{r.pairFirst}, 100.0f);
  EXPECT_EQ(f32{r.pairSecond}, kPlacementSecondValue);
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(f32{r.pitch}, 1.0f);
  EXPECT_EQ(r.positioningMode, 1u);
  EXPECT_EQ(r.soundId, 0x1234u);  // left for the definitions
  EXPECT_EQ(r.secondId, -1);
  EXPECT_EQ(r.flagA, 1);
  EXPECT_EQ(r.flagB, 1);
  EXPECT_EQ(r.extraValue, 0u);
}

TEST_F(SoundRecordsTest, ResettingAnInstanceRecordKeepsItsSoundAndIdentity) {
  const u32 record = image_.Reserve(sizeof(SoundInstanceRecord));
  SoundPlacement::Construct(record);
  SoundInstanceRecord& r = *Translate<SoundInstanceRecord>(record);
  EXPECT_EQ(SoundInstanceRecord::SetNameText(record, image_.Text("Door_Creak")), 0u);
  EXPECT_EQ(r.base.identifier, NameId("Door_Creak"));
  // The fields changed here are set away from their defaults, so the reset has something to undo.
  // The sound identifier and the name must come through it unchanged.
  r.soundId = 0x77;
  r.position[1] = 4.0f;
  r.pitch = 3.0f;
  r.secondId = 9;
  r.flagB = 0;
  r.extraValue = 5;
  r.level = 300;
  SoundInstanceRecord::ResetDefaults(record);
  EXPECT_EQ(r.soundId, 0x77u);
  EXPECT_EQ(r.base.identifier, NameId("Door_Creak"));
  EXPECT_EQ(f32{r.position[1]}, 0.0f);
  EXPECT_EQ(f32{r.pitch}, 1.0f);
  EXPECT_EQ(r.secondId, -1);
  EXPECT_EQ(r.flagB, 1);
  EXPECT_EQ(r.extraValue, 0u);
  EXPECT_EQ(r.level, 0);
  // A null name is accepted, not refused: the call still returns 0 and the identifier becomes 0.
  EXPECT_EQ(SoundInstanceRecord::SetNameText(record, 0), 0u);
  EXPECT_EQ(r.base.identifier, 0u);
  // The identifier is already 0 after the null name, so it is set again to make the destructor's
  // clearing visible.
  r.base.identifier = 5;
  SoundInstanceRecord::Destruct(record);
  EXPECT_EQ(r.base.classTable, kNamedObjectClassTable);
  EXPECT_EQ(r.base.identifier, 0u);
}

}  // namespace
