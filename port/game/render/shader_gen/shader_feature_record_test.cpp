/*
 * Exercises the feature lists, their resets and the kept copies on records laid out in guest
 * memory. The fixture fills each record with leftover bytes before resetting it, so a field that a
 * reset misses shows up in the checks. Most cases call the C++ functions directly, while some go
 * through guest addresses to check the registered entries as well. The remaining cases cover full
 * lists, texture coordinates, the stage-kind test against a plain loop, and kept copies with and
 * without memory.
 */
#include "port/game/render/shader_gen/shader_feature_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/game/render/shaders/shader_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Copies a guest list into a host vector so that a whole list can be compared at once. It reads as
// many words as the count says, so the record must have been reset: the leftover pattern would be
// taken as a count of 0xA5A5A5A5.
std::vector<u32> Words(const IdListView& list) {
  std::vector<u32> words;
  for (u32 i = 0; i < Load<u32>(list.count); ++i) words.push_back(Load<u32>(list.array + 4 * i));
  return words;
}

// Builds the guest-side inputs of the tests. What the helpers return are guest addresses inside
// image_, so they go through Translate or Load before host code can read them.
class FeatureRecordTest : public orv::testing::GuestTest {
 protected:
  // A record full of leftovers, as a stack record is before its reset.
  u32 Record(u32 size) {
    const u32 record = image_.Reserve(size, 16);
    std::memset(Translate<u8>(record), 0xA5, size);
    return record;
  }
  // Clear writes just the four counts, so the arrays still hold 0xA5 bytes when a test begins.
  u32 VertexRecord() {
    const u32 record = Record(sizeof(ShaderFeatureRecord));
    ShaderFeatureRecord::Clear(record);
    return record;
  }
  u32 PixelRecord() {
    const u32 record = Record(sizeof(PixelFeatureRecord));
    PixelFeatureRecord::Reset(record);
    return record;
  }
  // A description whose word +4 names a vertex format with these usage
  // indexes (0xFF ends them), or none.
  u32 Description(std::vector<u8> usage, bool with_format = true) {
    // Without a format, parameters stays 0 from this initialisation, which is the value
    // SetUpTextureCoordinates takes as having no format.
    ShaderDescription d{};
    if (with_format) {
      VertexFormat f{};
      std::memset(&f, 0x00, sizeof(f));
      // Positions past the given indexes get 0xFF, so a short list ends by itself; eight given
      // indexes leave no end mark among these eight elements.
      for (u32 k = 0; k < 8; ++k) f.elements[k].usageIndex = k < usage.size() ? usage[k] : 0xFF;
      d.parameters = image_.Bytes(&f, sizeof(f));
    }
    return image_.Bytes(&d, sizeof(d));
  }
  // The third word is the slot address, through which the kept-copy functions store their block's
  // address.
  u32 TextBuffer(u32 slot) { return image_.Words({0, 0, slot}); }

  orv::testing::ImageBuilder image_;
};

TEST_F(FeatureRecordTest, ListsFillAsSetsOrSequencesAndResetsKeepTheArrays) {
  struct Row {
    const char* what;
    void (*insert)(u32 record, u32 id);
    bool pixel;
    u32 list;
  };
  // Each insert function is paired with the list number it should fill, so a function writing to
  // the wrong list fails both the content check and the check that the others stay empty.
  const Row rows[] = {
      {"vertex list 1", ShaderFeatureRecord::InsertList1, false, 1},
      {"vertex list 2", ShaderFeatureRecord::InsertList2, false, 2},
      {"vertex list 3", ShaderFeatureRecord::InsertList3, false, 3},
      {"pixel list 1", PixelFeatureRecord::InsertList1, true, 1},
      {"pixel list 3", PixelFeatureRecord::InsertList3, true, 3},
  };
  for (const Row& row : rows) {
    const u32 record = row.pixel ? PixelRecord() : VertexRecord();
    const IdListView list =
        row.pixel ? PixelFeatureRecord::List(record, row.list) : ShaderFeatureRecord::List(record, row.list);
    // The repeat of 35 comes after another id, so the search has to look beyond the newest entry.
    // The 0 shows that a zero id is stored like the others.
    row.insert(record, 35);
    row.insert(record, 100000008);
    row.insert(record, 35);
    row.insert(record, 0);
    EXPECT_EQ(Words(list), (std::vector<u32>{35, 100000008, 0})) << row.what << ": each id once, first order";
    // The other lists of the record stay empty.
    for (u32 n = 1; n <= (row.pixel ? 6u : 4u); ++n) {
      if (n == row.list) continue;
      const IdListView other = row.pixel ? PixelFeatureRecord::List(record, n) : ShaderFeatureRecord::List(record, n);
      EXPECT_EQ(Load<u32>(other.count), 0u) << row.what << " touched list " << n;
    }
  }

  // Vertex: 35 into list 1, 100000008 into list 2, 35 again.
  const u32 vertex = VertexRecord();
  ShaderFeatureRecord::InsertList1(vertex, 35);
  ShaderFeatureRecord::InsertList2(vertex, 100000008);
  ShaderFeatureRecord::InsertList1(vertex, 35);
  EXPECT_EQ(Words(ShaderFeatureRecord::List(vertex, 1)), (std::vector<u32>{35}));
  EXPECT_EQ(Words(ShaderFeatureRecord::List(vertex, 2)), (std::vector<u32>{100000008}));
  // A plain append keeps repeats.
  EXPECT_TRUE(IdSet::Append(ShaderFeatureRecord::List(vertex, 4), 7));
  EXPECT_TRUE(IdSet::Append(ShaderFeatureRecord::List(vertex, 4), 7));
  EXPECT_EQ(Words(ShaderFeatureRecord::List(vertex, 4)), (std::vector<u32>{7, 7}));
  ShaderFeatureRecord::Clear(vertex);
  for (u32 n = 1; n <= 4; ++n) EXPECT_EQ(Load<u32>(ShaderFeatureRecord::List(vertex, n).count), 0u) << n;
  EXPECT_EQ(Load<u32>(vertex + 4), 35u) << "the arrays are not cleared";

  // The pixel reset values, over leftovers.
  const PixelFeatureRecord& p = *Translate<PixelFeatureRecord>(PixelRecord());
  // A missed field would still hold 0xA5A5A5A5. That number is odd, so neither four of them here
  // nor six in the count check below can wrap around to a sum of 0.
  EXPECT_EQ(p.wordA + p.wordB + p.textureCoordinateCount + p.kind4StageCount, 0u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(p.samplerKinds[i], 0xFF) << i;
    EXPECT_EQ(p.stageFlags[i], 0) << i;
  }
  EXPECT_EQ(p.count1 + p.count2 + p.count3 + p.count4 + p.count5 + p.count6, 0u);
  // The leftover word must survive the reset. All its bytes are equal, so it reads the same in
  // either byte order.
  EXPECT_EQ(u32{p.list5[0]}, 0xA5A5A5A5u);
}

TEST_F(FeatureRecordTest, TheGuestEntriesInsertIntoTheirOwnLists) {
  const u32 vertex = VertexRecord();
  const u32 pixel = PixelRecord();
  // Each entry gets its own id, so two addresses registered to each other's functions would show
  // up as swapped values.
  GuestCall<void>(0x82149278u, vertex, 5u);
  GuestCall<void>(0x821492C8u, vertex, 6u);
  GuestCall<void>(0x82149318u, vertex, 7u);
  GuestCall<void>(0x821491D8u, pixel, 8u);
  GuestCall<void>(0x82149228u, pixel, 9u);
  EXPECT_EQ(Words(ShaderFeatureRecord::List(vertex, 1)), (std::vector<u32>{5}));
  EXPECT_EQ(Words(ShaderFeatureRecord::List(vertex, 2)), (std::vector<u32>{6}));
  EXPECT_EQ(Words(ShaderFeatureRecord::List(vertex, 3)), (std::vector<u32>{7}));
  EXPECT_EQ(Words(PixelFeatureRecord::List(pixel, 1)), (std::vector<u32>{8}));
  EXPECT_EQ(Words(PixelFeatureRecord::List(pixel, 3)), (std::vector<u32>{9}));
  GuestCall<void>(0x823C4CB0u, vertex);
  // The record's first word is count1, so this reads the count of list 1.
  EXPECT_EQ(Load<u32>(vertex), 0u);
  GuestCall<void>(0x823C6820u, pixel);
  EXPECT_EQ(Translate<PixelFeatureRecord>(pixel)->count1, 0u);
}

TEST_F(FeatureRecordTest, AListPastItsCapacityTakesNothingAndFailsTheBuild) {
  struct Row {
    const char* what;
    bool pixel;
    bool append;
    u32 capacity;
  };
  const Row rows[] = {
      {"vertex insert", false, false, 512},
      {"vertex append", false, true, 512},
      {"pixel insert", true, false, 500},
      {"pixel append", true, true, 500},
  };
  for (const Row& row : rows) {
    const u32 record = row.pixel ? PixelRecord() : VertexRecord();
    // The word after each of these lists matters to something else. Pixel list 6 ends at 6048 +
    // 2000 = 8048, where count1 lies, and vertex list 4 ends at 6160 + 2048 = 8208, the end of the
    // record.
    const IdListView list = row.pixel ? PixelFeatureRecord::List(record, 6) : ShaderFeatureRecord::List(record, 4);
    const u32 after = list.array + 4 * row.capacity;
    const u32 guard = Load<u32>(after);
    orv::testing::ScopedLogCapture capture;
    // The scope has to be open before the list overflows, since build.failed() is how the test
    // sees the mark.
    ShaderBuildScope build;
    for (u32 i = 0; i < row.capacity; ++i) {
      // An append may repeat 1, but an insert needs a new id each time or the count would stop
      // rising before the list is full.
      ASSERT_TRUE(row.append ? IdSet::Append(list, 1) : IdSet::InsertIfAbsent(list, i)) << row.what << " " << i;
    }
    EXPECT_FALSE(build.failed()) << row.what;
    // The inserts stored 0 to capacity - 1, so the id equal to the capacity is new and needs a
    // word that is not there.
    EXPECT_FALSE(row.append ? IdSet::Append(list, 1) : IdSet::InsertIfAbsent(list, row.capacity)) << row.what;
    // Append rows skip the lookup through the short circuit. For insert rows the id 3 is found
    // before room is checked.
    EXPECT_TRUE(row.append || IdSet::InsertIfAbsent(list, 3)) << row.what << ": a present id still answers";
    // This comes after the successful lookup, so it also shows that a later success does not undo
    // the failure mark.
    EXPECT_TRUE(build.failed()) << row.what;
    EXPECT_EQ(Load<u32>(list.count), row.capacity) << row.what;
    EXPECT_EQ(Load<u32>(after), guard) << row.what << ": the word after the list";
    EXPECT_TRUE(capture.Contains("is full")) << row.what;
  }
}

TEST_F(FeatureRecordTest, TextureCoordinatesFollowTheHighestUsageIndex) {
  struct Row {
    const char* what;
    std::vector<u8> usage;
    bool format;
    u32 count;
    std::vector<u32> list3;
  };
  // The first row puts the highest index in the middle, so taking the last one would give 2
  // instead of 3. In the last row reading stops at 0xFF: the highest index is 1, the count 2 and
  // the ids 3 and 4, with the 9 ignored.
  const Row rows[] = {
      {"usage 0, 2, 1", {0, 2, 1}, true, 3, {3, 4, 5}},
      {"one element of usage 0", {0}, true, 1, {3}},
      {"eight elements", {0, 1, 2, 3, 4, 5, 6, 7}, true, 8, {3, 4, 5, 6, 7, 8, 9, 10}},
      {"first usage 0xFF", {0xFF, 3}, true, 0, {}},
      {"no vertex format", {}, false, 0, {}},
      {"a usage past 0xFF's end is not read", {1, 0xFF, 9}, true, 2, {3, 4}},
  };
  for (const Row& row : rows) {
    // Each row needs a fresh record, because a count left by an earlier row would act as a lower
    // limit for the next.
    const u32 record = PixelRecord();
    PixelFeatureRecord::SetUpTextureCoordinates(record, Description(row.usage, row.format));
    EXPECT_EQ(Translate<PixelFeatureRecord>(record)->textureCoordinateCount, row.count) << row.what;
    EXPECT_EQ(Words(PixelFeatureRecord::List(record, 3)), row.list3) << row.what;
  }
}

// Serves as the reference for the bit arithmetic by looking at one four-bit field at a time. The
// mask 7 ignores a field's top bit, so 0x90000000 answers 1: field 7 holds 9, and 9 & 7 is 1.
u32 StageKind1BruteForce(u32 flags, u32 stages) {
  if ((flags & 0x200) == 0) return 0;
  for (u32 s = 0; s < 8; ++s) {
    if (((stages >> (4 * s)) & 7) == 1) return 1;
  }
  return 0;
}

TEST_F(FeatureRecordTest, StageKind1AgreesWithALoopOverTheFields) {
  const u32 description = image_.Reserve(sizeof(ShaderDescription), 4);
  // One description is rewritten for each case through this reference, so the guest address passed
  // to the function stays the same.
  auto& d = *Translate<ShaderDescription>(description);
  struct Row {
    u32 flags;
    u32 stages;
    u32 expected;
  };
  // The rows put a matching field at either end, use fields whose top bit is set, and clear the
  // 0x200 flag, once with all the other flags set.
  const Row rows[] = {
      {0x200, 0x11111111, 1}, {0x200, 0x11111112, 1}, {0x200, 0x01111111, 1},      {0x200, 0x00000000, 0},
      {0x200, 0x22222222, 0}, {0x200, 0x77777777, 0}, {0x200, 0x88888888, 0},      {0x200, 0x90000000, 1},
      {0x200, 0x00000009, 1}, {0x000, 0x11111111, 0}, {0xFFFFFDFF, 0x11111111, 0},
  };
  for (const Row& row : rows) {
    d.flags = row.flags;
    d.stageFields = row.stages;
    EXPECT_EQ(ShaderDescription::HasStageKind1(description), row.expected)
        << std::hex << row.flags << " " << row.stages;
    EXPECT_EQ(GuestCall<u32>(0x823C6E10u, description), row.expected);
  }
  // The seed differs from run to run and is printed on a mismatch, so that the failing sequence
  // can be repeated.
  const u32 seed = std::random_device{}();
  std::mt19937 random(seed);
  for (u32 i = 0; i < 1000000; ++i) {
    // Forcing the flag on keeps the random cases from ending at the flag test before the stage
    // fields are looked at.
    const u32 flags = random() | 0x200u;
    const u32 stages = random();
    d.flags = flags;
    d.stageFields = stages;
    if (ShaderDescription::HasStageKind1(description) != StageKind1BruteForce(flags, stages)) {
      // FAIL returns from the test, so the first mismatch ends the loop instead of producing up to
      // a million messages.
      FAIL() << "seed " << seed << ": stages " << std::hex << stages;
    }
  }
}

TEST_F(FeatureRecordTest, KeptCopiesCarryTheListsAndTheirTerminator) {
  const u32 vertex = VertexRecord();
  // The id 0 comes first to show that the copy goes by the count and does not take a zero word as
  // the end.
  ShaderFeatureRecord::InsertList1(vertex, 0);
  ShaderFeatureRecord::InsertList1(vertex, 35);
  // This id sits in list 2 and must be absent from the copy, as a vertex record keeps list 1
  // alone.
  ShaderFeatureRecord::InsertList2(vertex, 100000001);
  const u32 vertex_slot = image_.Words({0xDEAD});
  const u32 vertex_buffer = TextBuffer(vertex_slot);
  PersistedFeatureList::KeepVertex(vertex, vertex_buffer, false);
  // Two ids and the terminator make 3; the terminator is part of the reported count.
  EXPECT_EQ(Translate<ShaderTextBuffer>(vertex_buffer)->bindingCount, 3u);
  const u32 kept = Load<u32>(vertex_slot);
  ASSERT_NE(kept, 0u);
  EXPECT_EQ(kept % 16, 0u);
  EXPECT_EQ((std::vector<u32>{Load<u32>(kept), Load<u32>(kept + 4), Load<u32>(kept + 8)}),
            (std::vector<u32>{0, 35, 74}));

  const u32 pixel = PixelRecord();
  PixelFeatureRecord::InsertList1(pixel, 0);
  PixelFeatureRecord::InsertList1(pixel, 3);
  // These words are appended, not inserted, because list 2 is a sequence. They must follow the two
  // ids of list 1 in the copy, giving 2 + 3 + 1 = 6 words.
  for (u32 w : {104u, 0x00010002u, 0x05060700u}) IdSet::Append(PixelFeatureRecord::List(pixel, 2), w);
  const u32 pixel_slot = image_.Words({0});
  const u32 pixel_buffer = TextBuffer(pixel_slot);
  PersistedFeatureList::KeepPixel(pixel, pixel_buffer);
  EXPECT_EQ(Translate<ShaderTextBuffer>(pixel_buffer)->bindingCount, 6u);
  const u32 pixel_kept = Load<u32>(pixel_slot);
  ASSERT_NE(pixel_kept, 0u);
  std::vector<u32> words;
  for (u32 i = 0; i < 6; ++i) words.push_back(Load<u32>(pixel_kept + 4 * i));
  EXPECT_EQ(words, (std::vector<u32>{0, 3, 104, 0x00010002, 0x05060700, 106}));

  // In slot_after, 1 is not a value to compare: it says that the slot must have received a block.
  // Other values are compared directly, and 0xDEAD means that the slot was left alone.
  struct Empty {
    const char* what;
    bool pixel;
    bool path_a;
    u32 slot_after;
    u32 count_after;
  };
  const Empty empties[] = {
      {"vertex path A keeps nothing", false, true, 0, 0},
      {"vertex path B keeps the terminator", false, false, 1, 1},
      {"pixel keeps nothing", true, false, 0xDEAD, 0},
  };
  for (const Empty& e : empties) {
    const u32 record = e.pixel ? PixelRecord() : VertexRecord();
    const u32 slot = image_.Words({0xDEAD});
    const u32 buffer = TextBuffer(slot);
    if (e.pixel) {
      PersistedFeatureList::KeepPixel(record, buffer);
    } else {
      PersistedFeatureList::KeepVertex(record, buffer, e.path_a);
    }
    EXPECT_EQ(Translate<ShaderTextBuffer>(buffer)->bindingCount, e.count_after) << e.what;
    if (e.slot_after == 1) {
      ASSERT_NE(Load<u32>(slot), 0xDEADu) << e.what;
      // The block's first word is already the terminator, since there were no ids to put before
      // it.
      EXPECT_EQ(Load<u32>(Load<u32>(slot)), 74u) << e.what;
    } else {
      EXPECT_EQ(Load<u32>(slot), e.slot_after) << e.what;
    }
  }
}

TEST_F(FeatureRecordTest, AKeptCopyWithoutMemoryStoresNothingAndSaysSo) {
  // Each record gets one id, because an empty pixel record or an empty path A list would return
  // before asking for memory.
  for (bool pixel : {false, true}) {
    const u32 record = pixel ? PixelRecord() : VertexRecord();
    if (pixel) {
      PixelFeatureRecord::InsertList1(record, 0);
    } else {
      ShaderFeatureRecord::InsertList1(record, 0);
    }
    const u32 slot = image_.Words({0xDEAD});
    const u32 buffer = TextBuffer(slot);
    orv::testing::ScopedLogCapture capture;
    {
      // The inner braces end the forced failure before the results are read, so it covers just the
      // one kept copy.
      allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kA);
      if (pixel) {
        PersistedFeatureList::KeepPixel(record, buffer);
      } else {
        PersistedFeatureList::KeepVertex(record, buffer, true);
      }
      // Confirms that a request was really refused; otherwise the zeros below could have another
      // cause.
      EXPECT_TRUE(allocation_failure_testing::Refused()) << pixel;
    }
    // The slot started as 0xDEAD, so 0 shows that the failure path wrote it.
    EXPECT_EQ(Load<u32>(slot), 0u) << pixel;
    EXPECT_EQ(Translate<ShaderTextBuffer>(buffer)->bindingCount, 0u) << pixel;
    EXPECT_TRUE(capture.Contains("could not be allocated")) << pixel;
  }
}

}  // namespace
