/*
 * Checks the container statics in three stages: the words their initialisers write, the order in
 * which their destructors land on the exit list, and what those destructors free or reset. The
 * tests write guest memory directly, run the whole initialiser table or call chosen initialisers
 * by guest address, and then read the same addresses back. The exit list joins the two halves: a
 * destructor gets there when its initialiser runs, and RunExitRoutines takes the last registered
 * first. Freeing is judged by allocator A's used-block count against a baseline taken at the start
 * of the test.
 */
#include "port/game/system/statics/container_statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/net/storage/state_block.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/ui/frame_effects.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using namespace ContainerStatics;
using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

using ContainerStaticsTest = orv::testing::GuestTest;

// Only differences between two calls matter: the tests compare the count from before the
// initialisers with the one after the exit walk.
u32 UsedBlocksOfA() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s.usedBlocks;
}

// Loads 4 or 2 bytes, or 1 for other widths, and widens the result to u32, so that one table can
// hold expectations for words and single bytes.
u32 Read(u32 address, u32 width) {
  return width == 4 ? Load<u32>(address) : width == 2 ? Load<u16>(address) : Load<u8>(address);
}

// A word that nothing has written since the 0xAB fill reads as this.
constexpr u32 kPattern = 0xABABABAB;
constexpr u32 kLayerName = 0x820E6D10;

TEST_F(ContainerStaticsTest, TheTableLeavesEveryStaticInItsStartingStateAndTheRestAsTheImageHasIt) {
  // The image's bytes in and around the statics.
  struct Region {
    u32 begin;
    u32 size;
  };
  // 0x50 is four vertex lists of 20 bytes; 0xC0 is 48 bytes of layer lists and four views of 36
  // bytes. Several regions take in words the initialisers must not touch, so a store that goes too
  // far shows.
  const Region regions[] = {{0x8307D7A0, 0x50},    {0x8307D850, 32},   {kTailRecords, 4 * kTailRecordSize},
                            {0x8307E450, 4},       {0x830816F0, 0x30}, {0x83081750, 0xC0},
                            {kRegistryVector, 12}, {0x8315ACD0, 32}};
  // The fill has to come before the initialisers run: a word they clear then differs from one they
  // leave alone, which zeroed memory could not show.
  for (const Region& r : regions) {
    tol::memory::Fill(r.begin, 0xAB, r.size);
  }
  RunStaticInitialisers();
  const u32 layer_key = HashNameLookup2(kLayerName, 5, kNameSeed);
  struct Word {
    const char* what;
    u32 address;
    u32 width;
    u32 value;
  };
  // Guest words are big-endian, so 0xAB2BABAB is the pattern with one bit cleared in its second
  // byte: 0xAB & 0x7F = 0x2B. The single-byte check on the game-state block expects the same
  // result.
  std::vector<Word> words = {
      {"online flags: bit 7 of the second byte only", 0x8307D850, 4, 0xAB2BABAB},
      {"the game-state block's top bit", 0x8307E450, 1, 0x2B},
      {"the word between the transport blocks", 0x83081704, 4, kPattern},
      {"the registry vector is the image's", kRegistryVector, 4, kPattern},
      {"the wobble effect over the first slot", 0x8315ACD0, 4, 0x82531F04},
      {"past the seven slots", 0x8315ACEC, 4, kPattern},
      {"the critical section is set up", kCriticalSection + 16, 4, 0xFFFFFFFF},
  };
  for (u32 list : kDebugVertexLists) {
    for (u32 offset = 0; offset < 20; offset += 4) words.push_back({"vertex list", list + offset, 4, 0});
  }
  for (u32 offset = 4; offset < 32; offset += 4) words.push_back({"online words", 0x8307D850 + offset, 4, 0});
  // The body is sampled at its first and last words, +0 and +252; only the two words behind it, at
  // +256 and +260, may be cleared.
  for (u32 k = 0; k < 4; ++k) {
    const u32 record = kTailRecords + k * kTailRecordSize;
    words.push_back({"record body", record, 4, kPattern});
    words.push_back({"record body", record + 252, 4, kPattern});
    words.push_back({"record tail", record + 256, 4, 0});
    words.push_back({"record tail", record + 260, 4, 0});
  }
  // Each block is 20 bytes long but they start 24 apart, which leaves the word at 0x830816F0 + 20
  // = 0x83081704 checked above.
  for (u32 block : kTransportBlocks) {
    for (u32 offset = 0; offset < 20; offset += 4) words.push_back({"transport block", block + offset, 4, 0});
  }
  for (u32 offset = 0; offset < 48; offset += 4) words.push_back({"layer lists", 0x83081750 + offset, 4, 0});
  // A view is 36 bytes. The words at +24 and +28 keep the pattern, and of the last word only the
  // byte at +32 is cleared, so the byte at +33 must still be 0xAB.
  for (u32 k = 0; k < 4; ++k) {
    const u32 view = NodeLayers::kViews + 36 * k;
    words.push_back({"view class", view, 4, LayerView::kClassTable});
    words.push_back({"view key", view + 4, 4, layer_key});
    for (u32 offset = 8; offset <= 20; offset += 4) words.push_back({"view links", view + offset, 4, 0});
    words.push_back({"view layer index", view + 24, 4, kPattern});
    words.push_back({"view camera", view + 28, 4, kPattern});
    words.push_back({"view unbound", view + 32, 1, 0});
    words.push_back({"view padding", view + 33, 1, 0xAB});
  }
  for (u32 offset = 4; offset < 28; offset += 4) words.push_back({"effect slots", 0x8315ACD0 + offset, 4, 0});
  for (const Word& w : words) {
    EXPECT_EQ(Read(w.address, w.width), w.value) << w.what << " at " << std::hex << w.address;
  }
  // With a key of zero the view key check could not tell a stored key from a word that was merely
  // cleared.
  EXPECT_NE(layer_key, 0u);
  // The words the exit would free are the image's here: nothing to free.
  Store<u32>(kRegistryVector, 0);
}

TEST_F(ContainerStaticsTest, TheDestructorsGoOnTheExitListInTheTablesOrder) {
  RunStaticInitialisers();
  // Ascending initialiser addresses; each registers as its last action.
  const std::vector<u32> expected = {
      0x824E21A0, 0x824E2200, 0x824E2260, 0x824E22C0, 0x824E2320, 0x824E2328, 0x824E2370, 0x824E2380, 0x824E2398,
      0x824E23A8, 0x824E23B0, 0x824E23B8, 0x824E2488, 0x824E2558, 0x824E2680, 0x824E2698, 0x824E26E8, 0x824E2710,
      0x824E2718, 0x824E2750, 0x824E27A8, 0x824E27C0, 0x824E27D8, 0x824E27F0, 0x824E27F8, 0x824E2810, 0x824E2828,
      0x824E2860, 0x824E2930, 0x824E2948, 0x824E2A60, 0x824E2A70, 0x824E2A78, 0x824E2A80, 0x824E2A88, 0x824E2A90,
      0x824E2A98, 0x824E2AB0, 0x824E2B20, 0x824E2B80, 0x824E2B90, 0x824E2BA8};
  std::vector<u32> registered;
  // Other statics register destructors too, so the list is filtered down to the expected ones. The
  // filter keeps list order and repeats, so a routine that is absent, registered twice or out of
  // place fails the comparison.
  for (u32 routine : ExitRoutines()) {
    if (std::find(expected.begin(), expected.end(), routine) != expected.end()) {
      registered.push_back(routine);
    }
  }
  EXPECT_EQ(registered, expected);
  // An address with no function behind it would be skipped by the exit walk, and its static would
  // never be torn down.
  for (u32 routine : expected) {
    EXPECT_NE(tol::runtime::LookupFunction(routine), nullptr) << std::hex << routine;
  }
  RunExitRoutines();
  EXPECT_EQ(ExitRoutineCount(), 0u);
}

TEST_F(ContainerStaticsTest, AtExitStorageIsFreedWhereThereIsSomeAndTheLayersGoFromTheFourthToTheFirst) {
  const u32 baseline = UsedBlocksOfA();
  // The initialisers of these statics, in the table's order.
  for (u32 initialiser : {0x824DE7B8u, 0x824DE7F0u, 0x824DE828u, 0x824DE860u, 0x824DE950u, 0x824DECF0u, 0x824DEE10u,
                          0x824DEE68u, 0x824DEFA8u, 0x824E00A8u}) {
    // Calling the initialisers singly keeps the destructors of unrelated statics off the exit
    // list, so the block count and the destruction order below depend on these statics alone.
    GuestCall(initialiser);
  }
  ImageBuilder image;
  RecordingClass objects(image);
  // Vertex list 1 and the vector own a block; list 2 holds words but no storage.
  Store<u32>(kDebugVertexLists[1] + 12, AllocateMemory(64));
  // The word at +12 is the storage pointer and is zero here, so the values at +8 and +16 must not
  // lead to a free; they only have to be cleared.
  Store<u32>(kDebugVertexLists[2] + 8, 2048);
  Store<u32>(kDebugVertexLists[2] + 16, 0x40000000);
  const u32 storage = AllocateMemory(16);
  // The vector holds two of the four words its 16-byte block has room for: end is begin + 8 and
  // the end of storage is begin + 16.
  Store<u32>(kRegistryVector, storage);
  Store<u32>(kRegistryVector + 4, storage + 8);
  Store<u32>(kRegistryVector + 8, storage + 16);
  // One object in each layer's live list and in the game's lists.
  std::vector<u32> models;
  for (u32 k = 0; k < 5; ++k) {
    const u32 model = image.Reserve(48, 4);
    // The first word of an object is its class table; the recording table notes the calls made
    // through it and the object they were made on.
    Store<u32>(model, objects.table());
    models.push_back(model);
  }
  for (u32 k = 0; k < 4; ++k) NodeLayers::Lists(k).models = models[k];
  GlobalObjectLists().models = models[4];
  RunExitRoutines();
  // The storage manager's save-buffer record stays: its destructor only
  // puts the base class back.
  EXPECT_EQ(UsedBlocksOfA(), baseline + 1) << "both blocks freed";
  for (u32 list : kDebugVertexLists) {
    for (u32 offset = 0; offset < 20; offset += 4) EXPECT_EQ(Load<u32>(list + offset), 0u) << std::hex << list;
  }
  for (u32 offset = 0; offset < 12; offset += 4) EXPECT_EQ(Load<u32>(kRegistryVector + offset), 0u);
  std::vector<u32> destroyed;
  // The calls are kept in the order they were made, so those to entry 0 of the table give the
  // order of destruction.
  for (const auto& call : objects.CallsTo(0)) destroyed.push_back(call.object);
  EXPECT_EQ(destroyed, (std::vector<u32>{models[3], models[2], models[1], models[0], models[4]}))
      << "the layers' lists first (registered later), fourth to first, then the game's";
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(NodeLayers::View(k).classTable, LayerView::kBaseClassTable) << k;
    EXPECT_EQ(NodeLayers::Lists(k).models, 0u) << k;
  }
  EXPECT_EQ(Load<u32>(kStateBlockAddress), StateBlockClassTable()) << "the storage manager leaves its base class";
  EXPECT_EQ(Load<u32>(kResourceHandler), kResourceHandlerBaseClass);
}

TEST_F(ContainerStaticsTest, AnEmptyVectorAndAListWithoutStorageFreeNothing) {
  const u32 baseline = UsedBlocksOfA();
  GuestCall(0x824DE7B8u);
  GuestCall(0x824DEFA8u);
  // Only the storage pointer at +12 and the vector's begin decide whether anything is freed. The
  // non-zero words stored here also prove that the destructors clear their objects even when there
  // is nothing to free.
  Store<u32>(kDebugVertexLists[0] + 4, 7);
  Store<u32>(kRegistryVector + 4, 0x40000010);  // an end without a begin
  RunExitRoutines();
  EXPECT_EQ(UsedBlocksOfA(), baseline);
  EXPECT_EQ(Load<u32>(kDebugVertexLists[0] + 4), 0u);
  EXPECT_EQ(Load<u32>(kRegistryVector + 4), 0u);
}

}  // namespace
