/*
 * Feeds definition texts and single parser events to the object definition reader, then checks the
 * objects that come out by reading them from guest memory. The fixture ties a reader to a
 * recording registry, whose collections and lock trace show what was added and in which order.
 * Some tests parse a whole text; others send start, attribute and end events by hand, so they can
 * look at the reader's slots and half-filled objects between two events. Objects are handled as
 * 32-bit guest addresses, with 0 for none, and are translated to host pointers only to be
 * inspected.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/definitions/definition_reader.h"
#include "port/game/sound/definitions/object_definition_texts.h"
#include "port/game/sound/definitions/sound_definition_reader.h"
#include "port/game/sound/framework/record_chain.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/fade_set.h"
#include "port/game/sound/objects/sound_records.h"
#include "port/game/sound/objects/voice_pool.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "testing/definition_text_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_registry.h"

namespace {

using orv::testing::ScopedLogCapture;
using registry_test::LockTrace;
using registry_test::RecordingRegistry;
using Slot = ObjectDefinitionReader::Slot;

// Parses as decimal, skipping leading blanks and stopping at the first character that is no digit:
// " -42" gives -42 and "12abc" gives 12. Expectations go through it so that the odd number texts
// are judged by the C library's rule.
s32 Strtol(const char* text) { return static_cast<s32>(std::strtol(text, nullptr, 10)); }

class ObjectDefinitionReaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    registry_ = std::make_unique<RecordingRegistry>(image_);
    reader_ = image_.Reserve(sizeof(ObjectDefinitionReader), 16);
    // Fills the reader with a nonzero pattern first, so a slot or name that construction fails to
    // clear shows up as 0xA5 bytes instead of passing as zero by luck.
    std::memset(Translate<u8>(reader_), 0xA5, sizeof(ObjectDefinitionReader));
    ObjectDefinitionReader::Construct(reader_, registry_->address());
  }
  void TearDown() override {
    // The registry was built on the image after the base set-up, so it is released before the base
    // tear-down runs.
    registry_.reset();
    GuestTest::TearDown();
  }

  ObjectDefinitionReader& reader() { return *Translate<ObjectDefinitionReader>(reader_); }
  ServiceObject& record() { return registry_->record(); }
  LockTrace& locks() { return registry_->locks(); }
  // Guest address of the object the reader is currently filling for that kind, or 0 when there is
  // none.
  u32 slot(Slot s) { return reader().slots[s]; }

  // Puts the declaration in front of the body, so callers pass only elements. The length given to
  // the parser is the text's own, without a terminator. A result of 0 means the text was read to
  // its end, even if no object could be made from it.
  u32 Parse(const std::string& body) {
    const std::string text = orv::testing::DefinitionDeclaration() + body;
    return DefinitionReader::Parse(reader_, image_.Bytes(text.data(), static_cast<u32>(text.size())),
                                   static_cast<u32>(text.size()));
  }
  // Event 2 opens an element, 4 closes the innermost one, 5 carries an attribute's name and 6 its
  // value.
  void Start(const std::string& element) { DefinitionReader::DispatchEvent(reader_, 2, image_.Text(element)); }
  void End() { DefinitionReader::DispatchEvent(reader_, 4, 0); }
  // The order matters: the name event leaves the name in the reader's currentChild buffer, and the
  // value event that follows is matched against it.
  void Attribute(const std::string& name, const std::string& value) {
    DefinitionReader::DispatchEvent(reader_, 5, image_.Text(name));
    DefinitionReader::DispatchEvent(reader_, 6, image_.Text(value));
  }
  // An arena over a fresh region of the given size, made the current one.
  u32 UseArena(u32 size) {
    const u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
    MemoryArena& a = *Translate<MemoryArena>(arena);
    a.base = image_.Reserve(size + 4, 4);
    a.current = a.base;
    a.size = size;
    // The switch and the current arena are global state that outlives this call, so a test that
    // goes through several set-ups has to set both again for each one.
    ArenaSwitch() = 1;
    CurrentArena() = arena;
    return arena;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingRegistry> registry_;
  u32 reader_ = 0;
};

// Views a guest address as a host object without checking its type or that it is nonzero, so tests
// assert the address or the collection's size first.
template <typename T>
const T& As(u32 object) {
  return *Translate<T>(object);
}
u32 IdOf(u32 object) { return As<NamedObject>(object).identifier; }
// Gives a missing text a printable form, so an expectation can name it as "(null)" without reading
// through address 0.
std::string TextAt(u32 address) { return address != 0 ? std::string(Translate<char>(address)) : "(null)"; }

TEST_F(ObjectDefinitionReaderTest, ConstructionLeavesTheObjectReaderTableTheRegistryAndEmptySlots) {
  EXPECT_EQ(Load<u32>(reader_), ObjectDefinitionReaderClassTable());
  EXPECT_EQ(reader().registry, registry_->address());
  for (u32 i = 0; i < ObjectDefinitionReader::kSlotCount; ++i) EXPECT_EQ(reader().slots[i], 0u) << i;
  EXPECT_EQ(reader().base.currentChild[0], 0);
  // Destruction puts the base reader's class table back in the first word, which is how the test
  // sees that the derived part has been taken down.
  ObjectDefinitionReader::Destruct(reader_);
  EXPECT_EQ(Load<u32>(reader_), DefinitionReaderClassTable());
}

TEST_F(ObjectDefinitionReaderTest, OneTextMakesFillsLinksAndHandsOverEveryKindOfObject) {
  ASSERT_EQ(Parse(orv::testing::ObjectDefinitionSample()), 0u);

  // The registry operations in document order, told by their lock classes:
  // five adds and links of the first collection, the mixes' add, link to
  // the first collection (3 then 4), add and link within, two banks, four
  // bank records, the voice pool, and the chains: a look-up by each name,
  // and at each end a look-up, the first chain's also its add.
  EXPECT_EQ(locks(), (LockTrace{4, -4, 4, -4, 4, -4, 4, -4, 4, -4,                //
                                3, -3, 3, -3, 4, -4, 3, -3, 3, -3,                //
                                0, 0,  0, 0,  6, -6, 6, -6, 6, -6, 6, -6, 2, -2,  //
                                9, -9, 9, -9, 9, -9, 9, -9, 9, -9}));

  // Categories, sub-categories and mixes.
  const std::vector<u32> firsts = RecordingRegistry::Entries(record().secondSlots);
  // Fatal on purpose: the lines below index the vector, and a wrong size would read past its end.
  ASSERT_EQ(firsts.size(), 3u);
  EXPECT_EQ(IdOf(firsts[0]), NameId("Music"));
  EXPECT_EQ(IdOf(firsts[1]), NameId("Effects"));
  EXPECT_EQ(IdOf(firsts[2]), NameId("Drums"));
  // They are level controls, which fade sets drive.
  for (u32 a : firsts) {
    EXPECT_EQ(As<NamedObject>(a).typeNameId, LevelControlTypeId());
    EXPECT_EQ(As<NamedObject>(a).classTable, LevelControlClassTable());
    EXPECT_EQ(As<LevelControl>(a).value, 1.0f) << "constructed as a level control";
  }
  // A control word of 0 means the level control is linked to no other; otherwise it holds the
  // guest address of the control it links to.
  EXPECT_EQ(As<LevelControl>(firsts[0]).controlWord, 0u);
  EXPECT_EQ(As<LevelControl>(firsts[2]).controlWord, firsts[1]) << "the second link attribute wins";
  const std::vector<u32> mixes = RecordingRegistry::Entries(record().firstSlots);
  ASSERT_EQ(mixes.size(), 2u);
  EXPECT_EQ(IdOf(mixes[0]), NameId("Loud"));
  EXPECT_EQ(As<LevelControl>(mixes[0]).controlWord, firsts[2]) << "a mix links to the first collection";
  EXPECT_EQ(As<LevelControl>(mixes[1]).controlWord, mixes[0]) << "and within its own";

  // Banks: each added at its own end; the slot keeps the second.
  const std::vector<u32> banks = RecordingRegistry::Entries(record().loading);
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_EQ(record().lastBank, banks[1]);
  EXPECT_EQ(slot(ObjectDefinitionReader::kBank), banks[1]);
  // A bank is a data reference: its file name, then the data size and the
  // buffer where the data load looks for them.
  const DataReference& music = As<DataReference>(banks[0]);
  EXPECT_EQ(TextAt(music.dataPointer), "music.bnk");
  EXPECT_EQ(IdOf(banks[0]), NameId("music.bnk")) << "named with its text";
  // The size text " -42" is kept as a signed number's bits, so the unsigned word reads 0xFFFFFFD6.
  // Negative sizes are stored as they come, not clamped.
  EXPECT_EQ(Load<u32>(banks[0] + kPendingDataSize), static_cast<u32>(Strtol(" -42")));
  // Reading a definition only notes the size; no data buffer is attached yet.
  EXPECT_EQ(Load<u32>(banks[0] + kPendingDataBuffer), 0u);
  // The trailing letters are ignored, so the second bank's data word is 12.
  EXPECT_EQ(As<DataReference>(banks[1]).dataWord, static_cast<u32>(Strtol("12abc")));
  EXPECT_EQ(As<NamedObject>(banks[0]).typeNameId, DataReferenceTypeId());
  EXPECT_EQ(As<NamedObject>(banks[0]).classTable, DataReferenceClassTable());

  // Bank records are sound-data records: the mode is the source kind, the
  // flag the streamed flag, the text the name (a file name, or the offset
  // in its bank), the integer the start position; the rest keeps the
  // record's construction values.
  const std::vector<u32> records = RecordingRegistry::Entries(record().members);
  ASSERT_EQ(records.size(), 4u);
  struct Expected {
    const char* name;
    u8 mode, code, flag;
    u32 integer;
    const char* text;
  };
  // Rows stand in document order, which is also the order in which the registry lists the records,
  // so row i describes records[i].
  const Expected expected[] = {
      {"r1", WaveData::kFromFile, 11, 0, 44100, "a.wav"},  // upper-case mode; the second code-11 keyword; "01"
      {"r2", WaveData::kFromBank, 11, 1, 0, "(null)"},     // the first code-11 keyword; "1"
      {"r3", WaveData::kFromFile, 15, 1, 0, "(null)"},     // an empty flag text
      {"r4", 0, 0, 0, 0, "(null)"},                        // a later unknown mode clears it; an unknown code; "0"
  };
  for (u32 i = 0; i < 4; ++i) {
    const WaveData& c = As<WaveData>(records[i]);
    const Expected& e = expected[i];
    EXPECT_EQ(IdOf(records[i]), NameId(e.name)) << e.name;
    EXPECT_EQ(c.sourceKind, e.mode) << e.name;
    EXPECT_EQ(c.formatCode, e.code) << e.name;
    EXPECT_EQ(c.streamedFlag, e.flag) << e.name;
    EXPECT_EQ(c.basePosition, e.integer) << e.name;
    EXPECT_EQ(TextAt(c.name), e.text) << e.name;
    EXPECT_EQ(c.base.typeNameId, WaveData::ClassId()) << e.name;
    EXPECT_EQ(c.base.classTable, WaveDataClassTable()) << e.name;
    EXPECT_EQ(c.floatSetting, kWaveDataFloatSetting) << e.name;
    EXPECT_EQ(c.channelCount, 1) << e.name;
    EXPECT_EQ(c.formatByte, 16) << e.name;
    EXPECT_EQ(c.dataPointer, 0u) << e.name;
    EXPECT_EQ(c.dataSize, 0u) << e.name;
    EXPECT_EQ(c.bankReference, 0u) << e.name;
  }

  // Only the voice pool directly inside the library is made and added.
  const std::vector<u32> pools = RecordingRegistry::Entries(record().searchable);
  ASSERT_EQ(pools.size(), 1u);
  const VoicePool& pool = As<VoicePool>(pools[0]);
  EXPECT_EQ(IdOf(pools[0]), NameId("voices"));
  EXPECT_EQ(pool.base.classTable, VoicePoolClassTable());
  EXPECT_EQ(pool.owner, registry_->address());
  ASSERT_EQ(pool.entryCount, 3u);
  ASSERT_NE(pool.entries, 0u);
  // Its voices come from its owner, all free.
  ASSERT_EQ(registry_->voices().size(), 3u) << "the stray pool made none";
  for (u32 i = 0; i < 3; ++i) {
    // The entries lie one after another in guest memory, so entry i is found by stepping the
    // structure's size from the first one.
    const VoicePoolEntry& e = As<VoicePoolEntry>(pool.entries + i * sizeof(VoicePoolEntry));
    EXPECT_EQ(e.voice, registry_->voices()[i]) << i;
    EXPECT_EQ(e.priority, VoicePool::kFree) << i;
    EXPECT_EQ(e.releaseCallback, 0u) << i;
  }

  // One fade set, found again by its second element and refilled; its
  // entries added once each.
  const std::vector<u32> chains = RecordingRegistry::Entries(record().classNine);
  ASSERT_EQ(chains.size(), 1u);
  const FadeSet& chain = As<FadeSet>(chains[0]);
  EXPECT_EQ(IdOf(chains[0]), NameId("steps"));
  EXPECT_EQ(chain.base.typeNameId, FadeSetTypeId());
  EXPECT_EQ(chain.owner, registry_->address());
  EXPECT_EQ(chain.applied, 0) << "the second element's text is no number";
  EXPECT_EQ(chain.fadeTime, 7);
  EXPECT_EQ(chain.entries.count, 2);
  // Entries are looked up by the hash of their name within the set; 0 would mean that no such
  // entry exists.
  const u32 first = FadeSet::FindEntry(chains[0], NameId("first"));
  const u32 second = FadeSet::FindEntry(chains[0], NameId("second"));
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(FadeSet::EntryAt(chains[0], 0), first) << "in document order";
  const FadeSetEntry& a = As<FadeSetEntry>(first);
  EXPECT_EQ(As<NamedObject>(first).typeNameId, FadeSetEntryTypeId());
  EXPECT_EQ(a.levelRamp.start, 0);
  EXPECT_EQ(a.levelRamp.end, 3) << "the reused entry took the later count";
  EXPECT_EQ(a.levelRamp.duration, 7u) << "the set's fade time reset its entries";
  EXPECT_EQ(a.levelRamp.elapsed, 0u);
  EXPECT_EQ(a.floatRamp.start, 1.0f);
  EXPECT_EQ(a.floatRamp.end, 2.5f);
  EXPECT_EQ(a.floatRamp.duration, 7u);
  const FadeSetEntry& b = As<FadeSetEntry>(second);
  EXPECT_EQ(b.levelRamp.end, 0);
  // 0.1 has no exact binary form, so the expected value is narrowed to f32 before comparing. The
  // stored float would never equal the double 0.1.
  EXPECT_EQ(b.floatRamp.end, static_cast<f32>(std::strtod("0.1", nullptr)));
  // Closing an element empties its slot, so nothing later in a text can write into a finished
  // object.
  EXPECT_EQ(slot(ObjectDefinitionReader::kChain), 0u);
  EXPECT_EQ(slot(ObjectDefinitionReader::kChainRecord), 0u) << "the orphan record was never made";
}

TEST_F(ObjectDefinitionReaderTest, ChainAttributesEnableLimitAndTheRecordPairs) {
  Start("Library");
  Start("Chain");
  Attribute("Name", "c");
  // The flag is stored as 1 for a nonzero number, not as the number itself, so -2 also switches
  // the set on.
  Attribute("Enabled", "-2");
  // Read only after the name was given, because a chain is looked up, or made, when its name
  // arrives rather than when its element opens.
  const u32 chain = slot(ObjectDefinitionReader::kChain);
  ASSERT_NE(chain, 0u);
  EXPECT_EQ(As<FadeSet>(chain).applied, 1);
  Start("ChainRecord");
  Attribute("Name", "r");
  // Closes only the record. The chain stays open, so the limits sent next go to the chain and not
  // to its entry.
  End();
  const u32 record = FadeSet::FindEntry(chain, NameId("r"));
  ASSERT_NE(record, 0u);
  // A writable host view of the entry in guest memory, so the test can plant values and see what
  // the reader writes over them.
  FadeSetEntry& r = *Translate<FadeSetEntry>(record);

  // No fade time leaves the entries alone; any other resets them.
  r.levelRamp.duration = 9;
  Attribute("Limit", "-1");
  EXPECT_EQ(As<FadeSet>(chain).fadeTime, FadeSet::kNoFadeTime);
  EXPECT_EQ(r.levelRamp.duration, 9u);
  Attribute("Limit", "5");
  EXPECT_EQ(r.levelRamp.duration, 5u);

  // An entry's limit lowers the elapsed times above it, compared unsigned.
  struct Row {
    const char* limit;
    u32 counters, first, second;
  };
  // With limit 5, an elapsed time of 9 drops to 5 while 2 stays. A limit of -1 is 4294967295 when
  // unsigned, so 9 is not above it and stays; a signed comparison would have lowered it. With
  // limit 0, a time of 1 becomes 0.
  const Row rows[] = {{"5", 9, 5, 5}, {"5", 2, 2, 2}, {"-1", 9, 9, 9}, {"0", 1, 0, 0}};
  // Opening a record with a name the chain already holds selects that entry again, and from here
  // on the limit belongs to the entry.
  Start("ChainRecord");
  Attribute("Name", "r");
  ASSERT_EQ(slot(ObjectDefinitionReader::kChainRecord), record) << "the chain's record is reused";
  for (const Row& row : rows) {
    // Planted anew for every row, since the limit of the row before may have lowered both times.
    r.levelRamp.elapsed = row.counters;
    r.floatRamp.elapsed = row.counters;
    Attribute("Limit", row.limit);
    EXPECT_EQ(r.levelRamp.duration, static_cast<u32>(Strtol(row.limit))) << row.limit;
    EXPECT_EQ(r.levelRamp.elapsed, row.first) << row.limit << " " << row.counters;
    EXPECT_EQ(r.floatRamp.elapsed, row.second) << row.limit << " " << row.counters;
  }
  Attribute("Count", "7");
  EXPECT_EQ(r.levelRamp.elapsed, 0u);
  EXPECT_EQ(r.levelRamp.end, 7);
}

// With the switch off, objects come from the general allocator. With it on, they come from the
// current arena alone: if there is none or it is full, the object is skipped with no fallback, and
// parsing still goes on to the end.
TEST_F(ObjectDefinitionReaderTest, TheAllocationRuleDecidesWhereObjectsComeFromOrThatNoneAre) {
  const std::string text = R"(<ObjectDefinitions><Category Name="A"/><Bank File="b"/><Library><Chain Name="c">)"
                           R"(<ChainRecord Name="r"/></Chain></Library></ObjectDefinitions>)";
  struct Row {
    const char* what;
    bool on;
    u32 arena_size;  // 0: no arena
    size_t categories, banks, chains;
    LockTrace locks;
  };
  // The traces tell how far each element got. A category that is made takes lock 4 and a bank
  // takes lock 0. A chain takes lock 9 three times: look-up by name, look-up at its end, and add.
  // When nothing can be allocated, only the chain's look-up by name remains, hence the lone pair
  // of 9 in the last two rows.
  const Row rows[] = {
      {"switch off", false, 0, 1, 1, 1, {4, -4, 0, 0, 9, -9, 9, -9, 9, -9}},
      {"on with an arena", true, 4096, 1, 1, 1, {4, -4, 0, 0, 9, -9, 9, -9, 9, -9}},
      {"on without an arena", true, 0, 0, 0, 0, {9, -9}},
      {"an arena that runs out after the category", true, 80, 1, 0, 0, {4, -4, 9, -9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    registry_.reset();
    registry_ = std::make_unique<RecordingRegistry>(image_);
    // The reader keeps its registry's address, so it is constructed again over the same memory
    // once the registry has been replaced.
    ObjectDefinitionReader::Construct(reader_, registry_->address());
    ArenaSwitch() = row.on ? 1 : 0;
    // Drops the arena of the row before; without this, the row that wants the switch on and no
    // arena would still find the previous one.
    CurrentArena() = 0;
    u32 base = 0;
    u32 size = 0;
    if (row.arena_size != 0) {
      const MemoryArena& a = *Translate<MemoryArena>(UseArena(row.arena_size));
      base = a.base;
      size = a.size;
    }
    EXPECT_EQ(Parse(text), 0u) << "the whole text is read";
    EXPECT_EQ(locks(), row.locks);
    const std::vector<u32> categories = RecordingRegistry::Entries(record().secondSlots);
    const std::vector<u32> banks = RecordingRegistry::Entries(record().loading);
    const std::vector<u32> chains = RecordingRegistry::Entries(record().classNine);
    EXPECT_EQ(categories.size(), row.categories);
    EXPECT_EQ(banks.size(), row.banks);
    EXPECT_EQ(chains.size(), row.chains);
    std::vector<u32> made = categories;
    made.insert(made.end(), banks.begin(), banks.end());
    made.insert(made.end(), chains.begin(), chains.end());
    for (u32 object : made) {
      // The arena check is a half-open range: an object at the base belongs to it, one at base
      // plus size does not.
      if (row.on) {
        EXPECT_TRUE(object >= base && object < base + size) << std::hex << object;
      } else {
        EXPECT_TRUE(AllocatorA().Owns(object)) << std::hex << object;
      }
    }
    // Rows in which nothing could be allocated leave these collections empty, so the contents are
    // looked at only when there are some.
    if (!banks.empty()) {
      EXPECT_EQ(TextAt(As<DataReference>(banks[0]).dataPointer), "b");
    }
    if (!chains.empty()) {
      EXPECT_EQ(As<FadeSet>(chains[0]).entries.count, 1);
    }
  }
}

TEST_F(ObjectDefinitionReaderTest, AVoiceCountIsSixteenBitsWideAndANegativeOneMakesNoVoices) {
  struct Row {
    const char* voices;
    u32 made;
    bool logged;
  };
  // The count is cut to a signed 16-bit value. 65539 is 65536 + 3 and so makes 3 voices, while
  // 32768 turns into -32768 and is refused like -1. A count of 0 makes no voices either, but
  // without a log message.
  const Row rows[] = {{"3", 3, false}, {"0", 0, false}, {"-1", 0, true}, {"65539", 3, false}, {"32768", 0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.voices);
    registry_.reset();
    registry_ = std::make_unique<RecordingRegistry>(image_);
    ObjectDefinitionReader::Construct(reader_, registry_->address());
    // Created inside the loop, so a refusal logged for one row is not counted for the next.
    ScopedLogCapture capture;
    // The library has to be open first, because a voice pool is made only directly inside one.
    Start("Library");
    Start("VoicePool");
    // Unlike a chain, the pool exists as soon as its element opens, before any attribute.
    const u32 pool = slot(ObjectDefinitionReader::kVoicePool);
    ASSERT_NE(pool, 0u);
    Attribute("Voices", row.voices);
    const VoicePool& v = As<VoicePool>(pool);
    EXPECT_EQ(v.entryCount, row.made);
    EXPECT_EQ(registry_->voices().size(), row.made);
    EXPECT_EQ(capture.Contains("refused"), row.logged);
    if (row.logged) {
      EXPECT_EQ(v.entries, 0u);
    }
  }
}

TEST_F(ObjectDefinitionReaderTest, ElementTestsFailOutsideTheStackAndNamesStayInsideTheirBuffer) {
  // No element open: an end or a value changes nothing.
  End();
  DefinitionReader::DispatchEvent(reader_, 6, image_.Text("x"));
  EXPECT_TRUE(locks().empty());

  // A depth past the stack is not read past its end.
  Start("Bank");
  const u32 bank = slot(ObjectDefinitionReader::kBank);
  ASSERT_NE(bank, 0u);
  // Sets the depth by hand to a value beyond the element stack. The end handler is then called
  // directly, so it meets exactly this depth.
  reader().base.depth = 13;
  ObjectDefinitionReader::OnElementEnd(reader_, 0);
  EXPECT_TRUE(locks().empty()) << "the bank is not added at depth 13";
  // Back to one open element, the bank, so that the same end call further down can succeed.
  reader().base.depth = 1;

  // An attribute name that fills the whole buffer has no terminator; it is
  // compared as its 128 bytes, not as "File" followed by what lies after.
  const std::string long_name = "File" + std::string(124, 'x');
  Attribute(long_name, "a.bnk");
  // Takes four characters by count, because building a string from the bare pointer would run past
  // the unterminated buffer.
  EXPECT_EQ(std::string(reader().base.currentChild, 4), "File");
  // A match on "File" would have stored the text here, so 0 shows that the long name was not taken
  // for it.
  EXPECT_EQ(As<DataReference>(bank).dataPointer, 0u);
  ObjectDefinitionReader::OnElementEnd(reader_, 0);
  // One bank add: lock class 0 is taken and then released, and as zero has no negative, both steps
  // appear as 0 in the trace.
  EXPECT_EQ(locks(), (LockTrace{0, 0}));
}

TEST_F(ObjectDefinitionReaderTest, TheSoundReaderHandsEveryEventToTheObjectReaderFirst) {
  const u32 sound = image_.Reserve(sizeof(SoundDefinitionReader), 16);
  image_.FloatAt(kFrameworkZero, 0.0f);
  image_.FloatAt(kFrameworkUnit, 1.0f);
  SoundDefinitionReader::Construct(sound, registry_->address(), 0);
  const std::string text = orv::testing::DefinitionDeclaration() + R"(<Bank File="s.bnk" Size="4"/>)";
  // Spelled out because the fixture's Parse is bound to its own object reader, while this text
  // must enter through the sound reader.
  ASSERT_EQ(DefinitionReader::Parse(sound, image_.Bytes(text.data(), static_cast<u32>(text.size())),
                                    static_cast<u32>(text.size())),
            0u);
  // The bank turns up in the shared registry although only the sound reader was given the text, so
  // its events did reach the object reader.
  const std::vector<u32> banks = RecordingRegistry::Entries(record().loading);
  ASSERT_EQ(banks.size(), 1u);
  EXPECT_EQ(TextAt(As<DataReference>(banks[0]).dataPointer), "s.bnk");
  EXPECT_EQ(As<DataReference>(banks[0]).dataWord, 4u);
}

}  // namespace
