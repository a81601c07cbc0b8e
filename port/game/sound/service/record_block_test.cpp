/*
 * Loads hand-written record blocks through ObjectRegistry::LoadRecordBlock and checks which
 * records are linked, which are listed and where the walk stops. Block writes records with offsets
 * relative to its base. The loader stores a class table in a record and calls its link slot, which
 * leads to the scripted link functions here; they log the call in g_links and turn the offsets
 * into addresses, which the loader then reads to find the next record. Malformed blocks are placed
 * right before an inaccessible page, so a read beyond the block faults.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "port/game/sound/framework/framework_types.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/object_registry.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::PlayableObjects;

constexpr u32 kBankId = 0xB0000001, kLinkedId = 0xB0000002, kAttenuatedId = 0xB0000003, kGroupId = 0xB0000004;

// One call of a record's link slot as the loader made it; the defaulted comparison lets whole call
// sequences be compared in order.
struct Link {
  u32 record;
  u32 slot;
  u32 start;
  u32 registry;  // 0 for the bank's link
  bool operator==(const Link&) const = default;
};
// Global because the link functions are reached through guest tables and have no fixture to write
// to. SetUp clears it, and tests clear it again between loads.
std::vector<Link> g_links;
// Where the block being loaded ends: the scripted group link walks its
// chain no further.
u32 g_block_end = 0;

// An offset of 0 means there is no target and must stay 0; adding the start would turn it into a
// pointer to the block's first record.
void Relocate(u32 word, u32 start) {
  if (const u32 offset = Load<u32>(word); offset != 0) Store<u32>(word, offset + start);
}
u32 LinkBank(u32 record, u32 start) {
  g_links.push_back({record, 32, start, 0});
  // The loader reads this word as an address right after the link call, so a text at offset 48
  // must have become start + 48 by then.
  Relocate(record + 12, start);
  return 0;
}
u32 LinkLinked(u32 record, u32 start, u32 registry) {
  g_links.push_back({record, 40, start, registry});
  Relocate(record + 40, start);
  return 0;
}
u32 LinkAttenuated(u32 record, u32 start, u32 registry) {
  g_links.push_back({record, 108, start, registry});
  // This kind has no text or chain that the loader follows, so there is nothing to relocate.
  return 0;
}
u32 LinkGroup(u32 record, u32 start, u32 registry) {
  g_links.push_back({record, 108, start, registry});
  Relocate(record + 192, start);
  // A node's next word is relocated before the loop step reads it, because the step uses it as an
  // address. The bounds keep the function from writing outside the block when a test stores a bad
  // offset.
  for (u32 node = Load<u32>(record + 192); node != 0 && node + 8 <= g_block_end && node > record;
       node = Load<u32>(node + 4)) {
    Relocate(node + 4, start);
  }
  return 0;
}

// A block of stored records written at a base address, offsets relative to
// it (what the link methods relocate).
class Block {
 public:
  explicit Block(u32 base) : base_(base) {}
  u32 base() const { return base_; }
  void Word(u32 offset, u32 value) { Store<u32>(base_ + offset, value); }
  void Record(u32 offset, u32 type, u32 identifier, u32 size) {
    // The filler makes words a test forgot to set non-zero, so the text and chain words must be
    // written explicitly, even when they are 0. The fill comes first because it would wipe the
    // header words.
    std::memset(Translate<u8>(base_ + offset), 0xCC, size);
    // The loader overwrites this word with the class table when it links the record, so a 7 found
    // here later means the record was not linked.
    Word(offset, 0x00000007);  // a stored type code
    Word(offset + 4, type);
    Word(offset + 8, identifier);
  }
  void Bank(u32 offset, u32 identifier, u32 text_offset = 0) {
    Record(offset, kBankId, identifier, 24);
    Word(offset + 12, text_offset);
  }
  void Linked(u32 offset, u32 identifier, u32 text_offset = 0) {
    Record(offset, kLinkedId, identifier, 60);
    Word(offset + 40, text_offset);
  }
  void Attenuated(u32 offset, u32 identifier) { Record(offset, kAttenuatedId, identifier, 216); }
  void Group(u32 offset, u32 identifier, u32 chain_offset) {
    Record(offset, kGroupId, identifier, 204);
    Word(offset + 192, chain_offset);
  }
  void Node(u32 offset, u32 next_offset) {
    Word(offset, 0);
    Word(offset + 4, next_offset);
  }
  // With `terminated` false the text stops without a NUL, which lets a test run it up to the very
  // end of the block.
  void Text(u32 offset, const std::string& text, bool terminated = true) {
    std::memcpy(Translate<char>(base_ + offset), text.data(), text.size());
    if (terminated) Store<u8>(base_ + offset + static_cast<u32>(text.size()), 0);
  }

 private:
  u32 base_;
};

// A page whose successor is inaccessible for as long as it lives.
class GuardedPage {
 public:
  // Two pages are reserved, aligned to kPage, because mprotect changes whole pages; the second
  // becomes the barrier.
  explicit GuardedPage(orv::testing::ImageBuilder& image) : page_(image.Reserve(2 * kPage, kPage)) {
    EXPECT_EQ(mprotect(Translate<u8>(page_ + kPage), kPage, PROT_NONE), 0);
  }
  // Gives access back, since the reserved memory outlives this object.
  ~GuardedPage() { mprotect(Translate<u8>(page_ + kPage), kPage, PROT_READ | PROT_WRITE); }
  // A block must end exactly here for a read one byte too far to hit the barrier.
  u32 end() const { return page_ + kPage; }

 private:
  static constexpr u32 kPage = 4096;
  u32 page_;
};

class RecordBlockTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_links.clear();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    // The loader recognises a record by comparing its type with these four words, so they have to
    // be in place before a load.
    image_.WordAt(kBankTypeWord, kBankId);
    image_.WordAt(kLinkedRecordTypeWord, kLinkedId);
    image_.WordAt(kAttenuatedObjectTypeWord, kAttenuatedId);
    image_.WordAt(kOwnedObjectGroupTypeWord, kGroupId);
    using orv::testing::ImageBuilder;
    auto table = [this](u32 slot, tol::PPCFunc* entry) {
      // The table reaches just as far as the slot in use and is 0 elsewhere: slot 32 gives 9 words
      // with the entry at index 8, slot 108 gives 28 words with the entry at index 27.
      std::vector<u32> slots(slot / 4 + 1, 0);
      slots[slot / 4] = ImageBuilder::Bind(entry, "Link");
      return image_.DispatchTable(slots);
    };
    tables_ = {table(32, GuestEntry<&LinkBank>), table(40, GuestEntry<&LinkLinked>),
               table(108, GuestEntry<&LinkAttenuated>), table(108, GuestEntry<&LinkGroup>)};
    // Must stay in the same order as tables_, as the loop pairs them by index.
    const u32 ids[] = {kBankId, kLinkedId, kAttenuatedId, kGroupId};
    for (int i = 0; i < 4; ++i) FrameworkTypes::RegisterDispatchTable(ids[i], tables_[i]);
    // Banks are collected in `loading` and linked records in `members`; 8 slots each are enough
    // for the blocks used here.
    Reserve(S().loading, 8);
    Reserve(S().members, 8);
  }
  void TearDown() override {
    // Destroys the objects before the base class tears down; left to the fixture's destructor,
    // that would happen afterwards.
    objects_.reset();
    GuestTest::TearDown();
  }
  void Reserve(IndexedList& list, s32 capacity) {
    list.data = image_.Reserve(static_cast<u32>(capacity) * 4, 4);
    list.capacity = capacity;
    list.size = 0;
  }
  std::vector<u32> Entries(const IndexedList& list) {
    std::vector<u32> out;
    for (s32 i = 0; i < list.size; ++i) out.push_back(Load<u32>(list.data + static_cast<u32>(i) * 4));
    return out;
  }
  u32 registry() const { return objects_->registry(); }
  ServiceObject& S() { return objects_->record(); }

  // Declared before objects_, which keeps a reference to it, so that it is destroyed later.
  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  std::vector<u32> tables_;
};

TEST_F(RecordBlockTest, BanksLinkInTheBankPassAndTheOtherKindsInPassZeroEachSteppedOverByItsOwnRule) {
  // The base is aligned to 16, so rounding an address up to 4 rounds the offset alike: the first
  // text gives 48 + 5 + 2 = 55, hence 56.
  Block b(image_.Reserve(600, 16));
  b.Bank(0, 0xA1);       // 24 bytes without a text
  b.Bank(24, 0xA2, 48);  // its 5-character text ends 7 bytes on: next at 56
  b.Text(48, "abcde");
  b.Linked(56, 0xC1, 116);  // text "xy" at 116: next at 120
  b.Text(116, "xy");
  b.Attenuated(120, 0x50);  // 216 bytes: next at 336
  b.Group(336, 0x40, 540);  // two chain nodes: next after the last, 556
  b.Node(540, 548);
  b.Node(548, 0);
  b.Record(556, 0x12345678, 0, 8);  // no known kind: the walk ends
  const u32 start = b.base(), end = start + 600;
  g_block_end = end;

  ObjectRegistry::LoadRecordBlock(registry(), start, end, 1);
  EXPECT_EQ(g_links, (std::vector<Link>{{start, 32, start, 0}, {start + 24, 32, start, 0}}));
  EXPECT_EQ(Entries(S().loading), (std::vector<u32>{start, start + 24}));
  EXPECT_EQ(u32{S().lastBank}, start + 24);
  EXPECT_EQ(Load<u32>(start), tables_[0]) << "the stored type code replaced";
  EXPECT_EQ(Load<u32>(start + 56), 7u) << "the bank pass ends at the first other record";

  g_links.clear();
  // Runs after the bank pass on purpose. Pass 0 steps over banks without linking them, yet reads
  // their text words as addresses; the second bank's word still holding offset 48 would be refused
  // as a text outside the block.
  ObjectRegistry::LoadRecordBlock(registry(), start, end, 0);
  EXPECT_EQ(g_links, (std::vector<Link>{{start + 56, 40, start, registry()},
                                        {start + 120, 108, start, registry()},
                                        {start + 336, 108, start, registry()}}));
  EXPECT_EQ(Entries(S().loading).size(), 2u) << "banks are not added again";
  EXPECT_EQ(Entries(S().members), (std::vector<u32>{start + 56}));
  EXPECT_EQ(Entries(S().registered), (std::vector<u32>{start + 336, start + 120})) << "sorted by identifier";
  EXPECT_EQ(Load<u32>(start + 336 + 192), start + 540) << "the chain relocated by the link";
  EXPECT_EQ(Load<u32>(start + 556), 7u) << "the unknown record is left alone";
}

TEST_F(RecordBlockTest, ABlockThatStartsWithAnotherKindEndsTheBankPassAtOnce) {
  Block b(image_.Reserve(216 + 24, 16));
  b.Attenuated(0, 0x60);
  b.Bank(216, 0xA3);
  ObjectRegistry::LoadRecordBlock(registry(), b.base(), b.base() + 240, 1);
  EXPECT_TRUE(g_links.empty());
  // The bank at 216 was never linked, but its text word is 0, so it can be stepped over by its 24
  // bytes, which ends the walk exactly at 240.
  ObjectRegistry::LoadRecordBlock(registry(), b.base(), b.base() + 240, 0);
  EXPECT_EQ(Entries(S().registered), (std::vector<u32>{b.base()}));
  EXPECT_TRUE(Entries(S().loading).empty()) << "a bank after the others is stepped over in pass 0";
  ObjectRegistry::LoadRecordBlock(registry(), b.base(), b.base(), 0);
  ObjectRegistry::LoadRecordBlock(registry(), 0, b.base() + 240, 0);
  // The single link is the attenuated object's from the first pass 0 call; the two calls above
  // returned before reading a record.
  EXPECT_EQ(g_links.size(), 1u) << "an empty or null block does nothing";
}

TEST_F(RecordBlockTest, MalformedBlocksBeforeAnInaccessiblePageStopWithALogLine) {
  struct Row {
    const char* what;
    u32 size;  // of the block, which ends at the guarded page
    void (*write)(Block&);
    u32 pass;
    size_t links;  // link calls before the walk stopped
    // Records the registry took: one whose text or chain is refused is not
    // among them (a bank named by a text outside the block was loaded by it).
    size_t listed;
  };
  // Linking comes before the text and chain checks, and listing after them, so a record refused
  // there counts 1 link and 0 listed. The bank in the second row is whole, so it is listed before
  // the next header, with 4 of its 8 bytes left, ends the walk.
  const Row rows[] = {
      {"an attenuated object cut off", 100, [](Block& b) { b.Record(0, kAttenuatedId, 1, 100); }, 0, 0, 0},
      {"a header cut off after a bank", 28, [](Block& b) { b.Bank(0, 1); }, 1, 1, 1},
      {"a text running into the page", 32,
       [](Block& b) {
         b.Bank(0, 1, 24);
         b.Text(24, "endless!", false);
       },
       1, 1, 0},
      {"a text inside its own record", 48, [](Block& b) { b.Bank(0, 1, 4); }, 1, 1, 0},
      {"a text past the block", 64, [](Block& b) { b.Linked(0, 1, 0x4000); }, 0, 1, 0},
      {"a chain node past the block", 216, [](Block& b) { b.Group(0, 1, 212); }, 0, 1, 0},
      {"a chain that turns back", 232,
       [](Block& b) {
         b.Group(0, 1, 204);
         b.Node(204, 212);
         b.Node(212, 204);
       },
       0, 1, 0},
  };
  for (const Row& row : rows) {
    GuardedPage page(image_);
    // The sizes are multiples of 4, so the loader's rounding leaves the start where it is and the
    // block's last byte touches the barrier.
    Block b(page.end() - row.size);
    row.write(b);
    g_links.clear();
    g_block_end = page.end();
    const auto taken = [this] {
      return Entries(S().loading).size() + Entries(S().members).size() + Entries(S().registered).size();
    };
    // The lists keep their entries from row to row, so each row is judged by the growth, not by
    // the total.
    const size_t before = taken();
    orv::testing::ScopedLogCapture log;
    ObjectRegistry::LoadRecordBlock(registry(), b.base(), page.end(), row.pass);
    EXPECT_TRUE(log.Contains("Sound record block")) << row.what;
    EXPECT_EQ(g_links.size(), row.links) << row.what;
    EXPECT_EQ(taken() - before, row.listed) << row.what;
  }
}

TEST_F(RecordBlockTest, ARecordOfAClassWithoutATableIsNotLinked) {
  // Registering 0 takes away the table that SetUp registered for this class.
  FrameworkTypes::RegisterDispatchTable(kAttenuatedId, 0);
  Block b(image_.Reserve(216, 16));
  b.Attenuated(0, 1);
  orv::testing::ScopedLogCapture log;
  ObjectRegistry::LoadRecordBlock(registry(), b.base(), b.base() + 216, 0);
  EXPECT_TRUE(log.Contains("without a table"));
  // The loader gives up before storing a table, so the record keeps its type code.
  EXPECT_EQ(Load<u32>(b.base()), 7u);
  EXPECT_TRUE(Entries(S().registered).empty());
}

}  // namespace
