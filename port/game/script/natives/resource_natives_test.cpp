/*
 * Runs small script modules against a real file layer over temporary folders and checks what the
 * resource natives record and leave in the manager's entries. A script starts running as soon as
 * it is spawned and goes on until its first wait or yield; after that the tests drive it with
 * frames, each pumping the file layer and then the script instances. Scripts report through a
 * recording native, whose values are compared with the expected ones. The limit calculation of the
 * timed wait is also tested directly, without a script.
 */
#include "port/game/script/natives/resource_natives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "testing/file_roots.h"
#include "tools/package/package_builder.h"

namespace {

using namespace natives_test;
using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
using Pool = ScriptInstancePool;

// The folders have to exist before the file layer is created, and the layer is destroyed before
// they go away, so teardown runs in the reverse order of setup.
class ResourceNativesTest : public ScriptsTest {
 protected:
  void SetUp() override {
    ScriptsTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    ScriptsTest::TearDown();
  }

  void WriteGame(const std::string& name, size_t size) {
    // The tests that use this helper depend on the file being there, not on its content, so one
    // repeated byte is enough.
    ScopedFileRoots::Write(roots_->game() / name, std::vector<u8>(size, 0x3C));
  }
  // Entries are keyed by the hash of the name; 0 means that the manager has no entry for it.
  u32 EntryOf(const std::string& name) { return ResourceManager::FindEntry(layer_, NameId(name)); }
  // The entry must exist, so check EntryOf first where that is in doubt. The reference points into
  // guest memory and should not be kept across a frame, since a script may release the entry
  // meanwhile.
  const ResourceEntry& E(const std::string& name) { return *Translate<ResourceEntry>(EntryOf(name)); }
  u32 EntryCount() { return ResourceManager::At(layer_).entries.count; }
  // One frame as the game runs it: the manager's pump, then the instances.
  void Frame() {
    // The pump comes first, so a load that ends in this frame is already seen as ended by the
    // script resumed in the same frame.
    FileSystem::Update(layer_);
    Pool::Update();
  }
  // Frames until no instance is left; answers how many it took. File reads
  // complete on the platform's worker, so frames are bounded by time.
  u32 FramesToEnd() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    u32 frames = 0;
    while (Pool::Count() != 0 && std::chrono::steady_clock::now() < give_up) {
      Frame();
      ++frames;
      // Gives the worker time to finish its reads instead of spinning through frames.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // An EXPECT, because gtest's fatal assertions can't be used in a function that returns a
    // value.
    EXPECT_EQ(Pool::Count(), 0u) << "the script ended";
    return frames;
  }
  // When this returns, the script has already run up to its first wait or yield, or to its end. A
  // failed assertion here leaves only this helper, not the calling test.
  void Run(const std::string& name, const std::string& source) {
    Module(name, source);
    ASSERT_NE(Pool::Spawn(NameId(name), 20, 0), 0u);
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  // The guest address of the file layer, which the tests also pass as the resource manager.
  u32 layer_ = 0;
};

// Covers both optional arguments of a load in the forms absent, 0, 1 and 2, and shows that
// repeating a waiting call takes no further reference.
TEST_F(ResourceNativesTest, LoadsTakeOneReferenceEachAndWaitOnlyForAWaitFlagOfOne) {
  for (const char* name : {"one.bin", "wait.bin", "flagged.bin", "nowait.bin", "two.bin", "again.bin"}) {
    WriteGame(name, 3000);
  }
  Run("loader", R"(
.variables 0
    push.text "one.bin"
    native 1, {load:2}          ; in the background, flag 0
    pop
    push.text "one.bin"
    native 1, {pending}
    native 1, {record}          ; 1: queued
    pop
    push.text "wait.bin"
    push.int8 1
    native 2, {load:2}          ; waits until loaded
    pop
    push.text "wait.bin"
    native 1, {pending}
    native 1, {record}          ; 0
    pop
    push.text "flagged.bin"
    push.int8 1
    push.int8 1
    native 3, {load:2}          ; waits, and the entry keeps flag 1
    pop
    push.text "nowait.bin"
    push.int8 0
    push.int8 1
    native 3, {load:2}          ; flag 1, no wait
    pop
    push.text "two.bin"
    push.int8 2
    push.int8 2
    native 3, {load:2}          ; 2 is not 1: neither waits nor flags
    pop
    push.text "nowait.bin"
    native 1, {pending}
    native 1, {record}          ; 1
    pop
    push.text "again.bin"
    push.int8 1
    native 2, {load:2}
    pop
    push.text "again.bin"
    push.int8 1
    native 2, {load:2}          ; loaded already: no wait, one more reference
    pop
    end
)");
  const u32 frames = FramesToEnd();
  EXPECT_GE(frames, 4u) << "three waits of at least one frame each";
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(1), Int(0), Int(1)}));
  for (const char* name : {"one.bin", "wait.bin", "flagged.bin", "nowait.bin", "two.bin"}) {
    ASSERT_NE(EntryOf(name), 0u) << name;
    // The loads of wait.bin and flagged.bin were repeated on each resume, so a count above 1 would
    // mean that a repeat had acquired again.
    EXPECT_EQ(E(name).refCount, 1u) << name << ": one reference per load, not per frame";
    EXPECT_EQ(E(name).kind, 2u) << name;
  }
  // Two separate native calls, each with a first call of its own, so two references.
  EXPECT_EQ(E("again.bin").refCount, 2u);
  // The first two flags are 0 because the third argument was absent, that of two.bin because its
  // payload was 2.
  EXPECT_EQ(E("one.bin").allocFlag, 0);
  EXPECT_EQ(E("wait.bin").allocFlag, 0);
  EXPECT_EQ(E("flagged.bin").allocFlag, 1);
  EXPECT_EQ(E("nowait.bin").allocFlag, 1);
  EXPECT_EQ(E("two.bin").allocFlag, 0);
  // Only names the script waited for are checked here; the others may still be loading when it
  // ends.
  EXPECT_EQ(E("wait.bin").state, kResourceLoaded);
  EXPECT_EQ(E("flagged.bin").state, kResourceLoaded);
}

// No files are written for these names: the entry and its kind exist as soon as the load is asked
// for, whatever becomes of the read.
TEST_F(ResourceNativesTest, EachLoadNativeAsksForItsOwnKind) {
  Run("kinds", R"(
.variables 0
    push.text "k1"
    native 1, {load:1}
    pop
    push.text "k2"
    native 1, {load:2}
    pop
    push.text "k4"
    native 1, {load:4}
    pop
    push.text "k5"
    native 1, {load:5}
    pop
    push.text "k6"
    native 1, {load:6}
    pop
    push.text "k8"
    native 1, {load:8}
    pop
    push.text "k9"
    native 1, {load:9}
    pop
    push.text "k10"
    native 1, {load:10}
    pop
    push.text "k11"
    native 1, {load:11}
    pop
    push.text "k12"
    native 1, {load:12}
    pop
    push.text "k13"
    native 1, {load:13}
    pop
    push.int8 5
    native 1, {load:2}          ; a number is no name: nothing is asked for
    pop
    end
)");
  // No frame has run, so this also shows that loads without a wait flag never hold the script.
  EXPECT_EQ(Pool::Count(), 0u);
  for (u32 kind : {1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u, 11u, 12u, 13u}) {
    const std::string name = "k" + std::to_string(kind);
    ASSERT_NE(EntryOf(name), 0u) << name;
    EXPECT_EQ(E(name).kind, kind);
  }
  // One entry for each of the eleven kinds; the call given a number instead of a text added none.
  EXPECT_EQ(EntryCount(), 11u);
}

// The count goes 1, 2 with the two loads, then 1 and 0 with the first two unloads; the third
// unload finds no entry. The yield in between lets the test look at the state with one reference
// left.
TEST_F(ResourceNativesTest, ReleasingDownToTheLastReferenceUnloads) {
  WriteGame("pair.bin", 5000);
  Run("releaser", R"(
.variables 0
    push.text "pair.bin"
    push.int8 1
    native 2, {load:2}
    pop
    push.text "pair.bin"
    native 1, {load:2}
    pop
    push.text "pair.bin"
    native 1, {loaded}
    native 1, {record}          ; the loaded data's address
    pop
    push.text "pair.bin"
    native 1, {unload}
    pop
    push.nil
    yield
    push.text "pair.bin"
    native 1, {unload}          ; the last reference
    pop
    push.text "pair.bin"
    native 1, {unload}          ; nothing left: harmless
    pop
    push.text "pair.bin"
    native 1, {loaded}
    native 1, {record}          ; 0
    pop
    end
)");
  // FramesToEnd would run past the yield, so this loop stops at the first recorded value. The
  // script goes on from that record through the first unload to its yield in the same resume, so
  // the reference is already dropped when the loop ends.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       Recorded().empty() && std::chrono::steady_clock::now() < give_up;) {
    Frame();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_FALSE(Recorded().empty());
  ASSERT_NE(EntryOf("pair.bin"), 0u) << "the script waits at its yield, past the first release";
  EXPECT_EQ(Recorded()[0], Id(E("pair.bin").data));
  EXPECT_EQ(E("pair.bin").refCount, 1u) << "one reference is left";
  // Needed beside the address comparison above, which would also hold if both sides were 0.
  EXPECT_NE(E("pair.bin").data, 0u);
  // Resumes the script past its yield, through the last two unloads and the final query.
  FramesToEnd();
  EXPECT_EQ(EntryOf("pair.bin"), 0u) << "unloaded with the last reference";
  EXPECT_EQ(Recorded().back(), Id(0));
  EXPECT_EQ(EntryCount(), 0u);
}

// The script never yields or sets a wait flag, so any progress of its loads has to come from
// pumping inside the natives.
TEST_F(ResourceNativesTest, WaitingAndQueryingPumpInsideTheCall) {
  WriteGame("late.bin", 4000);
  Run("queries", R"(
.variables 0
    push.text "late.bin"
    native 1, {load:2}
    pop
    push.text "late.bin"
    native 1, {waitfor}         ; pumps until loaded, in this call
    pop
    push.text "late.bin"
    native 1, {pending}
    native 1, {record}          ; 0
    pop
    push.text "missing.bin"
    native 1, {pending}
    native 1, {record}          ; 0: no entry
    pop
    push.text "missing.bin"
    native 1, {waitfor}         ; returns at once
    pop
    push.text "missing.bin"
    native 1, {loaded}
    native 1, {record}          ; 0
    pop
    push.text "gone.bin"
    native 1, {load:2}
    pop
    push.text "gone.bin"
    native 1, {loaded}          ; the load fails inside the wait
    native 1, {record}          ; 0
    pop
    end
)");
  // Run has spawned the script but no frame has followed, so an empty pool means that it ended
  // within the spawn.
  EXPECT_EQ(Pool::Count(), 0u) << "no native waited across frames";
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(0), Int(0), Id(0), Id(0)}));
  EXPECT_EQ(E("late.bin").state, kResourceLoaded);
  // A failed load keeps its entry in the failed state, while a name that was only queried or
  // waited for gets no entry at all.
  EXPECT_EQ(E("gone.bin").state, kResourceFailed);
  EXPECT_EQ(EntryOf("missing.bin"), 0u);
}

TEST_F(ResourceNativesTest, LoadsReadFromAMountedPackageAndAWaitForANameNoneHoldsEnds) {
  std::vector<u8> payload(6000);
  // The first term repeats every 256 bytes and the second adds one per block, so blocks differ:
  // index 0 holds 0 and index 256 holds 1. Data read from the wrong offset would not match.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<u8>(i * 7 + (i >> 8));
  orv::tools::PackageBuilder package;
  ASSERT_TRUE(package.Add("packed.bin", payload));
  // The payload is written only inside the package, never as a loose file, so its bytes can reach
  // the script only through the mount.
  ScopedFileRoots::Write(roots_->game() / "data.pkg", package.Build());
  FileSystem::MountPackage(layer_, image_.Text("data.pkg"));
  Run("packaged", R"(
.variables 0
    push.text "packed.bin"
    push.int8 1
    native 2, {load:2}          ; waits for the package's file
    pop
    push.text "packed.bin"
    native 1, {loaded}
    native 1, {record}
    pop
    push.text "nowhere.bin"
    push.int8 1
    native 2, {load:2}          ; neither the package nor the folder has it
    pop
    push.text "nowhere.bin"
    native 1, {pending}
    native 1, {record}          ; 0: the wait ended with the failed load
    pop
    end
)");
  FramesToEnd();
  ASSERT_EQ(Recorded().size(), 2u);
  ASSERT_NE(EntryOf("packed.bin"), 0u);
  const u32 data = E("packed.bin").data;
  ASSERT_NE(data, 0u);
  EXPECT_EQ(Recorded()[0], Id(data));
  std::vector<u8> loaded(payload.size());
  tol::memory::Read(loaded.data(), data, static_cast<u32>(loaded.size()));
  EXPECT_EQ(loaded, payload) << "the bytes of the package's entry";
  EXPECT_EQ(Recorded()[1], Int(0));
  EXPECT_EQ(E("nowhere.bin").state, kResourceFailed);
  // A failed load still holds the reference that its caller took, until that is released.
  EXPECT_EQ(E("nowhere.bin").refCount, 1u);
}

TEST_F(ResourceNativesTest, TheTimedWaitEndsOnTheRepeatedCallThatFindsTheCounterAtItsLimit) {
  struct Row {
    const char* seconds;
    u32 resumes;  // repeated calls until the wait is over
  };
  // 0.05 s at sixty ticks a second is a limit of 3: the counter goes 0, 1,
  // 2, 3 over three repeated calls and the fourth finds 3.
  const Row rows[] = {{"0.0", 1}, {"0.05", 4}};
  // Read from guest memory, so it also checks that the registered initial value has reached the
  // image.
  ASSERT_EQ(Load<f32>(kTicksPerSecondConstant), kTicksPerSecond) << "the image's value";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    // The loop below stops at the first recorded value, so one left by the previous row would end
    // it at once.
    Recorded().clear();
    // The row's index gives each module a name of its own, wait0 and wait1.
    const std::string name = std::string("wait") + std::to_string(&row - rows);
    Run(name, std::string(R"(
.variables 0
    push.float )") +
                  row.seconds + R"(
    native 1, {seconds}
    pop
    push.int8 1
    native 1, {record}
    pop
    end
)");
    // The first call was made inside Run, so this counts only repeated calls. The cap of 10 ends
    // the loop if the wait never does.
    u32 resumes = 0;
    while (Recorded().empty() && resumes < 10) {
      Pool::Update();
      ++resumes;
    }
    EXPECT_EQ(resumes, row.resumes);
    EXPECT_EQ(Pool::Count(), 0u);
  }
}

TEST(TimedWaitLimit, IsTheLowWordOfTheTruncatedSingleProduct) {
  struct Row {
    f32 seconds;
    u32 limit;
  };
  // The last row's product is 6000000000, and taking away 4294967296 leaves 1705032704.
  const Row rows[] = {
      {0.0f, 0},
      {0.05f, 3},  // 3.0000000447 rounds to 3.0 in single precision
      {2.5f, 150},
      {0.999f, 59},                                        // truncated toward zero
      {-1.0f, 0xFFFFFFC4},                                 // -60: read as unsigned, very large
      {std::numeric_limits<f32>::quiet_NaN(), 0},          // the most negative value: its low word is 0
      {std::numeric_limits<f32>::infinity(), 0xFFFFFFFF},  // the most positive value
      {-std::numeric_limits<f32>::infinity(), 0},
      {100000000.0f, 1705032704},  // 6e9 keeps only its low word
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TimedWaitLimit(row.seconds, 60.0f), row.limit) << row.seconds;
  }
}

// The stub is bound as a plain function and can carry no state, so the test sets its answer
// through this global.
u32 g_language = 0;
u32 AnswerLanguage(u32) { return g_language; }
u32 AnswerQuery(u32) { return 0x12345678; }

TEST_F(ResourceNativesTest, SelectingTheLanguageSetsTheIndexForEachIdentifier) {
  // One word for each slot up to byte offset 0x50, which makes 21; only words 18 and 19, at
  // offsets 0x48 and 0x4C, get a function.
  std::vector<u32> slots(0x50 / 4 + 1, 0);
  slots[0x48 / 4] = ImageBuilder::Bind(GuestEntry<&AnswerQuery>, "AnswerQuery");
  slots[0x4C / 4] = ImageBuilder::Bind(GuestEntry<&AnswerLanguage>, "AnswerLanguage");
  SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
  Module("language", R"(
.variables 0
    native 0, {language}
    native 1, {record}          ; before
    pop
    native 0, {selectlanguage}
    native 1, {record}          ; nil
    pop
    native 0, {language}
    native 1, {record}          ; after
    pop
    end
)");
  struct Row {
    u32 language;
    s32 index;
  };
  // The last two identifiers match no variant and fall back to index 0.
  const Row rows[] = {{kLanguageVariantA, 4},  {kLanguageVariantB, 5}, {kLanguageVariantC, 6},
                      {kLanguageVariantD, 10}, {0x11111111, 0},        {0, 0}};
  for (const Row& row : rows) {
    g_language = row.language;
    // 7 is none of the expected indices, so a 0 afterwards shows that the selection really wrote
    // it.
    ResourceManager::At(layer_).languageVariant = 7;
    Recorded().clear();
    Pool::Spawn(NameId("language"), 20, 0);
    EXPECT_EQ(Recorded(), (std::vector<Value>{Int(7), Nil(), Int(row.index)})) << std::hex << row.language;
  }
  // Takes the stub object out again so that nothing after this test calls into it.
  SystemServicesInstance() = 0;
}

}  // namespace
