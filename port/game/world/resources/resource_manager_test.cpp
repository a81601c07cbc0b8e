/*
 * Drives the manager through a real file layer, with a scripted load routine bound to one kind, so
 * that a test decides how many calls a load takes and how it ends. A test fills the script,
 * requests names, pumps or waits, and then compares the recorded steps and unloads with the
 * expected order. The script is static and shared, so SetUp replaces it before each test. The last
 * test is apart from this and checks how the system language picks the variant.
 */
#include "port/game/world/resources/resource_manager.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "port/game/core/maps/static_maps.h"
#include "port/game/world/resources/file_system.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

constexpr u32 kScriptedKind = 5;
// SetUp binds nothing to this kind; the test that uses it clears the slot itself.
constexpr u32 kNoRoutineKind = 0;

// What the scripted load step answers for each name, one answer per call
// (1 once the script is used up), and what it does on the way.
struct Script {
  std::map<std::string, std::deque<s32>> answers;
  std::map<std::string, std::string> waitFor;  // a name to wait for inside the step
  std::vector<std::string> steps;
  std::vector<std::string> unloads;
};

Script& TheScript() {
  static Script script;
  return script;
}

std::string NameOf(u32 entry) { return Translate<char>(Translate<ResourceEntry>(entry)->name); }

u32 g_text_cursor = 0;
// Each call writes a fresh copy and moves the cursor on to the next multiple of 4: "scene.bin"
// needs 10 bytes and takes 12. Nothing is given back, so the names of one test have to fit the
// area SetUp reserves.
u32 GuestText(const std::string& text) {
  u32 at = g_text_cursor;
  std::memcpy(Translate<char>(at), text.c_str(), text.size() + 1);
  g_text_cursor += static_cast<u32>(text.size() + 1 + 3) & ~3u;
  return at;
}

s32 ScriptedStep(u32 manager, u32 entry) {
  std::string name = NameOf(entry);
  Script& s = TheScript();
  // Recorded before the nested wait, so the list shows the order in which the calls begin.
  s.steps.push_back(name);
  if (auto w = s.waitFor.find(name); w != s.waitFor.end()) {
    // The name is copied because erasing ends the iterator's life. Erasing before the wait makes
    // the step wait on its first call only.
    std::string other = w->second;
    s.waitFor.erase(w);
    ResourceManager::WaitForResource(manager, GuestText(other));
  }
  // A name without a script gets an empty queue here and so loads in one call.
  std::deque<s32>& a = s.answers[name];
  if (a.empty()) {
    // The low digits hold the number of steps recorded so far, which tells a test which call built
    // the data.
    Translate<ResourceEntry>(entry)->data = 0xD0000000 | static_cast<u32>(s.steps.size());
    Translate<ResourceEntry>(entry)->size = static_cast<u32>(name.size());
    return 1;
  }
  s32 r = a.front();
  a.pop_front();
  return r;
}

void ScriptedUnload(u32 /*manager*/, u32 entry) { TheScript().unloads.push_back(NameOf(entry)); }

class ResourceManagerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    TheScript() = Script{};
    g_text_cursor = image_.Reserve(0x10000);
    // The file layer registers asset handlers, so their registry has to stand before the layer is
    // created.
    AssetChunkRegistry::Construct();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    ResourceLoadStepTable().get()[kScriptedKind] = ImageBuilder::Bind(GuestEntry<&ScriptedStep>, "ScriptedStep");
    ResourceUnloadTable().get()[kScriptedKind] = ImageBuilder::Bind(GuestEntry<&ScriptedUnload>, "ScriptedUnload");
  }
  void TearDown() override {
    FileSystem::Destroy();
    GuestTest::TearDown();
  }

  void Acquire(const std::string& name, u32 kind = kScriptedKind) {
    ResourceManager::Acquire(layer_, GuestText(name), kind, 0);
  }
  void Release(const std::string& name) { ResourceManager::Release(layer_, GuestText(name)); }
  u32 EntryOf(const std::string& name) {
    return ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(GuestText(name)));
  }
  u32 StateOf(const std::string& name) { return Translate<ResourceEntry>(EntryOf(name))->state; }
  // Just the Update half of what the manager's own waits run, without the background service.
  void Pump() { FileSystem::Update(layer_); }

  ImageBuilder image_;
  u32 layer_ = 0;
};

TEST_F(ResourceManagerTest, TwoRequestsShareOneEntryAndTheLastReleaseUnloads) {
  Acquire("scene.bin");
  Acquire("scene.bin", 9);  // another kind gets the same entry
  // This reference points into the entry's own memory, which the last Release frees, so it is not
  // used after that.
  ResourceEntry& e = *Translate<ResourceEntry>(EntryOf("scene.bin"));
  EXPECT_EQ(e.refCount, 2u);
  EXPECT_EQ(e.kind, kScriptedKind);
  EXPECT_EQ(ResourceManager::IsPending(layer_, GuestText("scene.bin")), 1);
  Pump();
  EXPECT_EQ(e.state, kResourceLoaded);
  Release("scene.bin");
  EXPECT_NE(EntryOf("scene.bin"), 0u);
  EXPECT_TRUE(TheScript().unloads.empty());
  Release("scene.bin");
  EXPECT_EQ(EntryOf("scene.bin"), 0u);
  EXPECT_EQ(TheScript().unloads, std::vector<std::string>{"scene.bin"});
  Release("scene.bin");  // no entry: nothing happens
}

TEST_F(ResourceManagerTest, LoadsRunOneAtATimeInRequestOrder) {
  // Two answers of 0 and then an empty script make three calls for "a". With one each for "b" and
  // "c", five pumps empty the queue.
  TheScript().answers["a"] = {0, 0};
  Acquire("a");
  Acquire("b");
  Acquire("c");
  EXPECT_EQ(ResourceManager::PendingCount(layer_), 3u);
  for (int i = 0; i < 5; ++i) {
    Pump();
  }
  EXPECT_EQ(TheScript().steps, (std::vector<std::string>{"a", "a", "a", "b", "c"}));
  EXPECT_EQ(ResourceManager::PendingCount(layer_), 0u);
  u32 result = image_.Reserve(4);
  // "b" was the fourth step recorded, hence the 4. The size word below is the length of its name,
  // 1.
  EXPECT_EQ(ResourceManager::GetByName(result, layer_, GuestText("b")), 0xD0000004u);
  EXPECT_EQ(Load<u32>(result), 0xD0000004u);
  EXPECT_EQ(ResourceManager::GetDataByName(layer_, GuestText("b")), 1u);
  Pump();  // an empty queue
}

TEST_F(ResourceManagerTest, FailedAndUnservedKindsEndInStateThreeAndAnswerZero) {
  TheScript().answers["bad"] = {0, -1};
  // A kind whose slot the table leaves empty.
  ResourceLoadStepTable().get()[kNoRoutineKind] = 0;
  Acquire("bad");
  Acquire("nobody", kNoRoutineKind);
  // 40 lies beyond the 15 kinds, so the table must not be indexed with it.
  Acquire("no such kind", 40);
  u32 result = image_.Reserve(4);
  // The getter waits, which uses up both answers, 0 and then -1, and leaves the two other entries
  // queued.
  EXPECT_EQ(ResourceManager::GetByName(result, layer_, GuestText("bad")), 0u);
  EXPECT_EQ(StateOf("bad"), kResourceFailed);
  // One pump for each of the two entries left. Neither has a routine, so each fails in a single
  // pump.
  Pump();
  Pump();
  EXPECT_EQ(StateOf("nobody"), kResourceFailed);
  EXPECT_EQ(StateOf("no such kind"), kResourceFailed);
  EXPECT_EQ(ResourceManager::IsPending(layer_, GuestText("nobody")), 0);
  EXPECT_EQ(ResourceManager::GetDataByName(layer_, GuestText("nobody")), 0u);
  EXPECT_EQ(ResourceManager::GetByName(result, layer_, GuestText("never asked")), 0u);
  Release("bad");
  EXPECT_TRUE(TheScript().unloads.empty()) << "a failed load is not unloaded";
  EXPECT_EQ(EntryOf("bad"), 0u);
}

TEST_F(ResourceManagerTest, ReleasingAQueuedEntryWaitsForItsLoadThenUnloads) {
  TheScript().answers["a"] = {0};
  TheScript().answers["b"] = {0, 0};
  Acquire("a");
  Acquire("b");
  // "a" is ahead in the queue and has to finish first: two calls for "a", then three for "b",
  // whose unload follows.
  Release("b");
  EXPECT_EQ(TheScript().steps, (std::vector<std::string>{"a", "a", "b", "b", "b"}));
  EXPECT_EQ(TheScript().unloads, std::vector<std::string>{"b"});
  EXPECT_EQ(EntryOf("b"), 0u);
  EXPECT_EQ(StateOf("a"), kResourceLoaded);
  EXPECT_EQ(ResourceManager::At(layer_).waitDepth, 0u);
}

TEST_F(ResourceManagerTest, FlushLetsTheLoadingEntryFinishAndCancelsTheRest) {
  TheScript().answers["a"] = {0, 0};
  Acquire("a");
  Acquire("b");
  Acquire("c");
  // One pump uses the first 0 of "a" and leaves it loading. The flush then calls it twice more,
  // for the second 0 and the final 1, while "b" and "c" fail without a step.
  Pump();
  EXPECT_EQ(StateOf("a"), kResourceLoading);
  FileSystem::FlushPending(layer_, 1);
  EXPECT_EQ(StateOf("a"), kResourceLoaded);
  EXPECT_EQ(StateOf("b"), kResourceFailed);
  EXPECT_EQ(StateOf("c"), kResourceFailed);
  EXPECT_EQ(ResourceManager::PendingCount(layer_), 0u);
  EXPECT_EQ(TheScript().steps, (std::vector<std::string>{"a", "a", "a"}));
}

TEST_F(ResourceManagerTest, AWaitInsideALoadStepAdvancesTheNextEntry) {
  // "a" waits for "b" from inside its own step: the nested pumps must not
  // run "a" again, but "b" behind it.
  TheScript().waitFor["a"] = "b";
  TheScript().answers["b"] = {0, 0};
  Acquire("a");
  Acquire("b");
  // One pump is enough: inside the step of "a" the wait runs "b" three times, for 0, 0 and 1, and
  // then "a" itself returns 1.
  Pump();
  EXPECT_EQ(TheScript().steps, (std::vector<std::string>{"a", "b", "b", "b"}));
  EXPECT_EQ(StateOf("a"), kResourceLoaded);
  EXPECT_EQ(StateOf("b"), kResourceLoaded);
  EXPECT_EQ(ResourceManager::PendingCount(layer_), 0u);
}

TEST_F(ResourceManagerTest, AStepThatWaitsForItselfFailsTheWaitInsteadOfSpinning) {
  TheScript().waitFor["a"] = "a";
  Acquire("a");
  orv::testing::ScopedLogCapture log;
  Pump();
  EXPECT_TRUE(log.Contains("cannot finish loading"));
  // Only the wait gives up. The step carries on, finds no scripted answer and returns 1, so the
  // entry still loads.
  EXPECT_EQ(StateOf("a"), kResourceLoaded);
}

TEST_F(ResourceManagerTest, FullStoresRefuseRequestsCleanly) {
  TheScript().answers["hold"] = std::deque<s32>(100, 0);
  // The list has 65 nodes and its head takes one, so 64 requests without a pump fill it while the
  // map still has room.
  for (int i = 0; i < 64; ++i) {
    Acquire(i == 0 ? "hold" : "queued " + std::to_string(i));
  }
  orv::testing::ScopedLogCapture log;
  Acquire("one too many");
  EXPECT_TRUE(log.Contains("refused"));
  EXPECT_EQ(EntryOf("one too many"), 0u);
  EXPECT_EQ(ResourceManager::PendingCount(layer_), 64u);
  Acquire("queued 5");  // an existing name only counts a reference
  EXPECT_EQ(Translate<ResourceEntry>(EntryOf("queued 5"))->refCount, 2u);
}

TEST_F(ResourceManagerTest, AThousandAndTwentyFourEntriesFillTheMap) {
  for (int i = 0; i < 1024; ++i) {
    Acquire("r" + std::to_string(i));
    // Pumping after each request keeps the queue short, so it is the map's store that runs out:
    // 1025 nodes less the head.
    Pump();
  }
  orv::testing::ScopedLogCapture log;
  Acquire("r1024");
  EXPECT_EQ(EntryOf("r1024"), 0u);
  EXPECT_TRUE(log.Contains("refused"));
  // The release gives one map node back, which is what lets the refused name in.
  Release("r17");
  Acquire("r1024");
  EXPECT_NE(EntryOf("r1024"), 0u);
}

TEST_F(ResourceManagerTest, UnloadAllUnloadsWhatLoadedAndFreesEveryEntry) {
  TheScript().answers["failing"] = {-1};
  TheScript().answers["slow"] = {0, 0, 0};
  Acquire("loaded");
  Acquire("failing");
  // A second reference, which UnloadAll must not let stand in the way.
  Acquire("loaded");
  Pump();
  Pump();
  Acquire("slow");
  Acquire("queued");
  // "slow" has now started and "queued" has not, so the flush in UnloadAll finishes the first and
  // fails the second. That leaves "loaded" and "slow" to be unloaded.
  Pump();
  ResourceManager::UnloadAll(layer_);
  std::vector<std::string> unloads = TheScript().unloads;
  // UnloadAll walks the map in the order of the hashed keys, not of the requests, so the names are
  // sorted before they are compared.
  std::sort(unloads.begin(), unloads.end());
  EXPECT_EQ(unloads, (std::vector<std::string>{"loaded", "slow"}));
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u);
  EXPECT_EQ(EntryOf("loaded"), 0u);
}

u32 g_language = 0;
u32 AnswerLanguage(u32) { return g_language; }
u32 AnswerRegion(u32) { return 0x12345678; }

TEST_F(ResourceManagerTest, TheSystemLanguageSelectsTheVariant) {
  // A table of 0x50 / 4 + 1 = 21 words, in which the byte offsets 0x48 and 0x4C are slots 18 and
  // 19.
  std::vector<u32> slots(0x50 / 4 + 1, 0);
  slots[0x48 / 4] = ImageBuilder::Bind(GuestEntry<&AnswerRegion>);
  slots[0x4C / 4] = ImageBuilder::Bind(GuestEntry<&AnswerLanguage>);
  u32 system = image_.Object(image_.DispatchTable(slots), 16);
  Store<u32>(0x8267CD38, system);
  const std::pair<u32, u32> cases[] = {
      {kLanguageVariantA, 4}, {kLanguageVariantB, 5}, {kLanguageVariantC, 6}, {kLanguageVariantD, 10}, {0x11111111, 0}};
  for (auto [language, variant] : cases) {
    g_language = language;
    // 99 is none of the expected variants, so a call that wrote nothing would fail even the case
    // that expects 0.
    ResourceManager::At(layer_).languageVariant = 99;
    FileSystem::SelectLanguage(layer_);
    EXPECT_EQ(ResourceManager::At(layer_).languageVariant, variant) << std::hex << language;
  }
  // With this word 0 there is no system object to ask, and the variant has to come out as 0.
  Store<u32>(0x8267CD38, 0);
  FileSystem::SelectLanguage(layer_);
  EXPECT_EQ(ResourceManager::At(layer_).languageVariant, 0u);
}

}  // namespace
