/*
 * Drives the step-wise sound definition load against real files, with a service object whose lock,
 * unlock and prepare slots are replaced by recording functions. Tests write a definition, start
 * the load and step it until it is idle or reaches a chosen state, then compare the service's
 * lists, the order of lock classes and the prepare calls. Reads can be held in the platform layer,
 * which makes a pending read repeatable. Later tests run the same load through the command queue,
 * finally from a mounted package with one command per frame. The recorders are globals, so each
 * SetUp clears them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/platform_files.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/definitions/definition_load.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_system.h"
#include "port/game/world/resources/file_system.h"
#include "testing/definition_text_builder.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace {

using orv::testing::ImageBuilder;
using LockTrace = std::vector<s32>;

// The lock classes taken (+) and left (-), and what the preparation does:
// per call, the answer and whether it ends (in order; past the script it
// ends at once with 0).
LockTrace g_locks;
// One scripted reply. Answer 0 with done false makes the load keep the record and ask again at the
// next step; a nonzero answer to such a repeated call ends the preparation phase with that code.
struct PrepareStep {
  u32 answer;
  bool done;
};
std::vector<PrepareStep> g_prepare;
// One element per call, not per record: a record that waits once and then finishes appears twice
// in a row.
std::vector<u32> g_prepared;
// 0xFFFF stands for a callback that has not run, since the results looked for here are small
// codes.
u32 g_callback_result = 0xFFFF;

// The class is noted and then really locked, so tests can also probe the lock from another thread.
void TraceLock(u32 service, u32 lock_class) {
  g_locks.push_back(static_cast<s32>(lock_class));
  ServiceObject::Lock(service, lock_class);
}
// Class 0 has no negative, so taking and leaving it shows up as two zeros in the trace.
void TraceUnlock(u32 service, u32 lock_class) {
  g_locks.push_back(-static_cast<s32>(lock_class));
  ServiceObject::Unlock(service, lock_class);
}
u32 ScriptedPrepare(u32 /*service*/, u32 entry, u32 /*word*/, u32 flag, u32 done) {
  EXPECT_EQ(flag, 1u);
  g_prepared.push_back(entry);
  PrepareStep step{0, true};
  if (!g_prepare.empty()) {
    step = g_prepare.front();
    g_prepare.erase(g_prepare.begin());
  }
  // The byte is written in both cases because the load presets it differently: 1 before the first
  // call for a record, 0 before a repeated one. Left alone, a scripted wait would read as finished
  // on the first call, and a scripted end would read as still waiting on a later one.
  if (!step.done) {
    Store<u8>(done, 0);
  } else {
    Store<u8>(done, 1);
  }
  return step.answer;
}
void Completed(u32 result, u32 /*argument*/) { g_callback_result = result; }

class DefinitionLoadTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillFrameworkTypeWords();
    // These are globals and would otherwise carry one test's calls into the next.
    g_locks.clear();
    g_prepare.clear();
    g_prepared.clear();
    g_callback_result = 0xFFFF;
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    image_.TextAt(kSoundBasePathAddress, "sound\\");
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    service_ = image_.Reserve(sizeof(ServiceObject), 16);
    // No constructor is run on the service, so zero is its starting state: the cancel flag
    // flags[0] is clear and the three lists are empty.
    std::memset(Translate<u8>(service_), 0, sizeof(ServiceObject));
    const auto base = ServiceObjectTableSlots();
    // A copy of the port's own slots, so everything except the three functions replaced below runs
    // as it does in the game. Slot constants are byte offsets, hence the division by 4.
    std::vector<u32> slots(base.begin(), base.end());
    slots[service_slot::kLock / 4] = ImageBuilder::Bind(GuestEntry<&TraceLock>, "Lock");
    slots[service_slot::kUnlock / 4] = ImageBuilder::Bind(GuestEntry<&TraceUnlock>, "Unlock");
    slots[service_slot::kPrepareMember / 4] = ImageBuilder::Bind(GuestEntry<&ScriptedPrepare>, "Prepare");
    S().base.classTable = image_.DispatchTable(slots);
    S().requestKind = 2;
    // Each list gets room for eight guest words, all empty. A cursor of -1 means the next advance
    // lands on entry 0.
    for (IndexedList* list : {&S().loading, &S().members, &S().registered}) {
      list->data = image_.Reserve(kCapacity * 4, 4);
      std::memset(Translate<u8>(list->data), 0, kCapacity * 4);
      list->capacity = kCapacity;
      list->cursor = -1;
    }
    load_ = DefinitionLoad::Construct(image_.Reserve(sizeof(DefinitionLoad), 4));
    // Set after Construct, which clears the owner; with owner 0 a step would end the load with
    // answer 1.
    L().owner = service_;
  }
  void TearDown() override {
    // The hold is lifted before the drain so that held reads can finish. Only then are the two
    // file records closed and the directories removed, because a late read would still use both.
    PlatformHoldFileRequests(false);
    PlatformDrainFileRequests();
    AsyncFile::Close(L().fileRecord());
    AsyncFile::Close(ObjectRegistry::FileLoadRecord());
    roots_.reset();
    GuestTest::TearDown();
  }

  ServiceObject& S() { return *Translate<ServiceObject>(service_); }
  DefinitionLoad& L() { return *Translate<DefinitionLoad>(load_); }
  // Keeps the list order but leaves out empty words, as the load does when it walks a list, so the
  // result can be shorter than list.size.
  static std::vector<u32> Entries(const IndexedList& list) {
    std::vector<u32> entries;
    for (s32 i = 0; i < list.size; ++i) {
      if (const u32 e = Load<u32>(list.data + static_cast<u32>(i) * 4); e != 0) entries.push_back(e);
    }
    return entries;
  }
  // The sound directory matches the base path stored in SetUp, so tests can start a load with the
  // bare file name.
  void WriteFile(const std::string& name, const std::string& bytes) {
    orv::testing::ScopedFileRoots::Write(roots_->game() / "sound" / name, bytes);
  }
  static std::string Document(const std::string& body) {
    return orv::testing::DefinitionDeclaration() + "<ObjectDefinitions>" + body + "</ObjectDefinitions>";
  }
  // Steps until the load is idle (a pending read is waited for); the
  // answers of the steps that answered nonzero.
  std::vector<u32> StepToIdle() {
    std::vector<u32> answers;
    // The bound keeps a stuck load from hanging the run. Running out of steps is not reported
    // here, so callers that care check the state themselves.
    for (u32 step = 0; step < 100000 && L().state != DefinitionLoad::kIdle; ++step) {
      if (const u32 a = DefinitionLoad::Step(load_); a != 0) answers.push_back(a);
      // Gives the thread that serves the read a chance to run; without it the loop could use up
      // its steps while polling.
      std::this_thread::yield();
    }
    return answers;
  }
  // Steps while the load reads its file.
  void StepPastRead() {
    for (u32 step = 0; step < 100000; ++step) {
      const u32 s = L().state;
      if (s != DefinitionLoad::kTextOpened && s != DefinitionLoad::kTextReading && s != DefinitionLoad::kBinaryOpened &&
          s != DefinitionLoad::kBinaryReading) {
        return;
      }
      // The step that collects the read does not stop there: it goes on through the parse and data
      // choice until some state waits. On return the load may therefore already be in
      // kPrepareWait, or idle. Answers are dropped.
      DefinitionLoad::Step(load_);
      std::this_thread::yield();
    }
  }

  static constexpr s32 kCapacity = 8;
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  ImageBuilder image_;
  u32 service_ = 0, load_ = 0;
};

// A record's format keyword used to sit on the prepared flag, so a record
// that named its format was taken as prepared and never loaded.
TEST_F(DefinitionLoadTest, BankRecordsThatNameTheirFormatAreStillPrepared) {
  WriteFile("formats.xml", Document(R"(<BankRecord Name="p" Format="Pcm"/><BankRecord Name="a" Format="Adpcm"/>)"));
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("formats.xml")), 0u);
  EXPECT_EQ(StepToIdle(), std::vector<u32>{});
  const std::vector<u32> records = Entries(S().members);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(g_prepared, records) << "each prepared once";
  // The prepared byte has been set by now, so unchanged format codes show that the two do not
  // share a place in the record.
  EXPECT_EQ(Translate<WaveData>(records[0])->formatCode, 1u) << "Pcm kept";
  EXPECT_EQ(Translate<WaveData>(records[1])->formatCode, 6u) << "Adpcm kept";
}

TEST_F(DefinitionLoadTest, ATextDefinitionIsReadParsedAndItsBankRecordsPreparedThenTheLoadIsIdle) {
  // 5000 bytes exactly: the read of 6144 reports 5000 and is taken, and
  // the parse sees every byte, the closing tag at the very end.
  std::string text = Document(R"(<BankRecord Name="r1"/><BankRecord Name="r2"/>)");
  const std::string closing = "</ObjectDefinitions>";
  // The text must still be shorter than 5000 here, since the difference is unsigned. The spaces go
  // in front of the closing tag, which makes that tag the last thing in the file.
  text.insert(text.size() - closing.size(), std::string(5000 - text.size(), ' '));
  ASSERT_EQ(text.size(), 5000u);
  WriteFile("defs.xml", text);
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("defs.xml")), 0u);
  EXPECT_EQ(L().state, DefinitionLoad::kTextOpened);
  EXPECT_EQ(L().asynchronous, 1u);
  EXPECT_EQ(StepToIdle(), std::vector<u32>{});
  // The field first held the padded request, (5000 + 2047) / 2048 = 3 units or 6144 bytes.
  // Collecting the read replaced it with the file's size, which is the length the parser is given.
  EXPECT_EQ(L().bufferSize, 5000u);
  EXPECT_EQ(L().buffer, 0u) << "given back after the parse";
  const std::vector<u32> records = Entries(S().members);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(g_prepared, records) << "each prepared once, no bank waiting for data";
  for (u32 r : records) EXPECT_EQ(Load<u8>(r + DefinitionLoad::kEntryPrepared), 1u);
  // The parse's two adds under class 6, the data choice under class 0,
  // then the whole preparation phase under class 6.
  EXPECT_EQ(g_locks, (LockTrace{6, -6, 6, -6, 0, -0, 6, -6}));
  EXPECT_EQ(AsyncFile::At(L().fileRecord()).handle, kAsyncFileNoHandle);
  EXPECT_EQ(DefinitionLoad::IsIdle(load_), 1u);
}

TEST_F(DefinitionLoadTest, StartRefusesWhileBusyAndForAMissingFileAndAnEmptyFileFailsAtTheFirstStep) {
  WriteFile("defs.xml", Document(""));
  WriteFile("empty.xml", "");
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("defs.xml")), 0u);
  EXPECT_EQ(DefinitionLoad::Start(load_, image_.Text("defs.xml")), 1u);
  // The busy check comes before the state and the binary flag are written, so a refused binary
  // start cannot turn the running text load into a binary one.
  EXPECT_EQ(DefinitionLoad::StartBinary(load_, image_.Text("defs.xml")), 1u);
  EXPECT_EQ(L().state, DefinitionLoad::kTextOpened) << "the busy load goes on";
  EXPECT_EQ(L().binary, 0u);
  // The first load has to finish, or the starts below would be refused as busy and prove nothing
  // about their files.
  StepToIdle();

  EXPECT_EQ(DefinitionLoad::Start(load_, image_.Text("missing.xml")), 1u);
  EXPECT_EQ(L().state, DefinitionLoad::kIdle);

  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("empty.xml")), 0u);
  // A size of 0 pads to 0, which is refused before a buffer is requested or a read issued; one
  // step is enough to close the file and go idle.
  EXPECT_EQ(DefinitionLoad::Step(load_), 1u);
  EXPECT_EQ(L().state, DefinitionLoad::kIdle);
  EXPECT_EQ(L().buffer, 0u);
  EXPECT_EQ(AsyncFile::At(L().fileRecord()).handle, kAsyncFileNoHandle) << "closed";
}

TEST_F(DefinitionLoadTest, AParseErrorIsAnsweredAndTheObjectsBuiltBeforeItStay) {
  // The unfinished tag follows the closed root element, so the record has already been added when
  // the parser meets the error.
  WriteFile("bad.xml", Document(R"(<BankRecord Name="a"/>)") + "<Bank");
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("bad.xml")), 0u);
  // A failed parse goes straight to idle with the parser's code, passing over both the data phase
  // and the preparation.
  EXPECT_EQ(StepToIdle(), std::vector<u32>{1});
  EXPECT_EQ(Entries(S().members).size(), 1u);
  EXPECT_TRUE(g_prepared.empty()) << "no preparation after a failed parse";
  EXPECT_EQ(L().buffer, 0u);
}

TEST_F(DefinitionLoadTest, TheDataPhaseLoadsTheFirstBankWaitingForItsData) {
  WriteFile("data.bin", "abcdefgh");
  // The file other.bin is never written. Had the load gone on to the second bank, the open would
  // have failed and its code would show among the answers.
  WriteFile("defs.xml", Document(R"(<Bank File="data.bin" Size="8"/><Bank File="other.bin" Size="4"/>)"));
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("defs.xml")), 0u);
  EXPECT_EQ(StepToIdle(), std::vector<u32>{});
  const std::vector<u32> banks = Entries(S().loading);
  ASSERT_EQ(banks.size(), 2u);
  const u32 data = Load<u32>(banks[0] + DefinitionLoad::kItemBuffer);
  ASSERT_NE(data, 0u);
  EXPECT_EQ(std::string(Translate<char>(data), 8), "abcdefgh");
  EXPECT_EQ(Load<u32>(banks[1] + DefinitionLoad::kItemBuffer), 0u) << "one bank per load";
}

TEST_F(DefinitionLoadTest, AFailedDataLoadIsAnsweredOnceThenEveryUnpreparedRecordIsRemoved) {
  WriteFile("defs.xml", Document(R"(<Bank File="missing.bin" Size="8"/><BankRecord Name="a"/><BankRecord Name="b"/>)"));
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("defs.xml")), 0u);
  // The failing step returns at once with the code, leaving the load in kDataEnd. The next step
  // removes both records and answers 0, so the failure is told once however many records it costs.
  EXPECT_EQ(StepToIdle(), std::vector<u32>{1});
  EXPECT_TRUE(Entries(S().loading).empty()) << "the bank is taken off the loading list";
  EXPECT_TRUE(Entries(S().members).empty()) << "removed, not prepared";
  EXPECT_TRUE(g_prepared.empty());
  EXPECT_EQ(L().errorFlag, 1u);
  EXPECT_EQ(L().state, DefinitionLoad::kIdle);
  // The parse's adds, the data choice and the bank's removal, then the
  // phase's class 6 left around each record's removal (which takes it).
  EXPECT_EQ(g_locks, (LockTrace{0, -0, 6, -6, 6, -6, 0, -0, 0, -0, 6, -6, 6, -6, 6, -6, 6, -6, 6, -6}));
}

TEST_F(DefinitionLoadTest, APreparationThatWaitsKeepsClassSixAcrossStepsAndOneThatFailsEndsThePhase) {
  WriteFile("defs.xml", Document(R"(<BankRecord Name="a"/><BankRecord Name="b"/><BankRecord Name="c"/>)"));
  // a at once; b over two calls; c waits, then fails with 7.
  g_prepare = {{0, true}, {0, false}, {0, true}, {0, false}, {7, false}};
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("defs.xml")), 0u);
  StepPastRead();
  // The step that finished the read also parsed the text, prepared a and made the first call for
  // b, which waits.
  EXPECT_EQ(L().state, DefinitionLoad::kPrepareWait);
  const std::vector<u32> records = Entries(S().members);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(L().listEntry, records[1]);
  EXPECT_EQ(g_locks.back(), 6) << "held between steps";
  // This one step finishes b, moves on and makes the first call for c, which waits in turn; that
  // is why the state is unchanged but listEntry is not.
  EXPECT_EQ(DefinitionLoad::Step(load_), 0u);
  EXPECT_EQ(L().state, DefinitionLoad::kPrepareWait);
  EXPECT_EQ(L().listEntry, records[2]);
  EXPECT_EQ(DefinitionLoad::Step(load_), 7u);
  // The failure is handed out before the clean-up: class 6 is still held here, and the load needs
  // one more step to release it and become idle.
  EXPECT_EQ(L().state, DefinitionLoad::kPrepareEnd);
  EXPECT_EQ(DefinitionLoad::Step(load_), 0u);
  EXPECT_EQ(L().state, DefinitionLoad::kIdle);
  EXPECT_EQ(g_locks.back(), -6);
  EXPECT_EQ(g_prepared, (std::vector<u32>{records[0], records[1], records[1], records[2], records[2]}));
  EXPECT_EQ(Load<u8>(records[0] + DefinitionLoad::kEntryPrepared), 1u);
  EXPECT_EQ(Load<u8>(records[1] + DefinitionLoad::kEntryPrepared), 1u);
  // The record whose preparation failed keeps a clear byte, so a later load would find it
  // unprepared and try it again.
  EXPECT_EQ(Load<u8>(records[2] + DefinitionLoad::kEntryPrepared), 0u);
}

TEST_F(DefinitionLoadTest, CancelWhilePreparingReleasesClassSixForAnotherThreadAndLeavesTheLoadIdle) {
  WriteFile("defs.xml", Document(R"(<BankRecord Name="a"/>)"));
  g_prepare = {{0, false}};
  // Further waits than the test needs: if the cancelled load called the preparation again, the
  // script would not run out and the call would show in g_prepared.
  for (u32 i = 0; i < 8; ++i) g_prepare.push_back({0, false});
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text("defs.xml")), 0u);
  StepPastRead();
  ASSERT_EQ(L().state, DefinitionLoad::kPrepareWait);
  // The flag is looked at before any state runs. No read is in flight by now, so the very next
  // step cancels.
  S().flags[0] = 1;
  EXPECT_EQ(DefinitionLoad::Step(load_), 0u);
  EXPECT_EQ(L().state, DefinitionLoad::kIdle);
  EXPECT_EQ(g_locks.back(), -6);
  // The lock is tried from a second thread, because the thread that took it might be let in again.
  // It calls Lock and Unlock directly, so g_locks is not touched from there.
  auto taken = std::async(std::launch::async, [this] {
    ServiceObject::Lock(service_, ServiceObject::kMembersLock);
    ServiceObject::Unlock(service_, ServiceObject::kMembersLock);
    return true;
  });
  ASSERT_EQ(taken.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "class 6 still held";
  EXPECT_TRUE(taken.get());
  // A cancelled load stays idle and runs nothing more.
  EXPECT_EQ(DefinitionLoad::Step(load_), 0u);
  // Only the call made before the cancel is counted.
  EXPECT_EQ(g_prepared.size(), 1u);
}

TEST_F(DefinitionLoadTest, ACancelDuringAReadWaitsForItThenGivesTheBufferBackWhereItCameFrom) {
  WriteFile("defs.xml", Document(""));
  WriteFile("image.bin", std::string(100, '\0'));
  // The primary arena the binary buffer comes from while the switch is on.
  const u32 arena = MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), image_.Reserve(0x4000, 16),
                                                     0x4000, image_.Text("primary"));
  struct Case {
    const char* what;
    bool binary;
    bool fromArena;
  };
  for (const Case& c : {Case{"text", false, false}, Case{"binary from the heap", true, false},
                        Case{"binary from an arena", true, true}}) {
    SCOPED_TRACE(c.what);
    ArenaSwitch() = c.fromArena ? 1 : 0;
    CurrentArena() = c.fromArena ? arena : 0;
    // The round before left the cancel flag set, and the load would be cancelled before its first
    // read.
    S().flags[0] = 0;
    const u32 name = image_.Text(c.binary ? "image.bin" : "defs.xml");
    ASSERT_EQ(c.binary ? DefinitionLoad::StartBinary(load_, name) : DefinitionLoad::Start(load_, name), 0u);
    // The file is already open; holding requests from here leaves the read issued by the next step
    // pending for as long as the test wants.
    PlatformHoldFileRequests(true);
    EXPECT_EQ(DefinitionLoad::Step(load_), 0u);
    ASSERT_EQ(L().state, c.binary ? DefinitionLoad::kBinaryReading : DefinitionLoad::kTextReading);
    const u32 buffer = L().buffer;
    ASSERT_NE(buffer, 0u);
    // Taken after the buffer was allocated, so an arena that took the block back on cancel would
    // end below this mark.
    const u32 top = Translate<MemoryArena>(arena)->current;
    if (c.fromArena) {
      EXPECT_GE(buffer, Translate<MemoryArena>(arena)->base);
    }
    // The flag concerns binary buffers only. A text buffer leaves it 0 because it goes back
    // through FreeLoadBuffer, whichever way the switch stands.
    EXPECT_EQ(L().bufferFromHeap, c.binary && !c.fromArena ? 1u : 0u);
    S().flags[0] = 1;
    // The cancel flag is seen, but the pending read postpones the cancel; the step answers 0 and
    // changes nothing.
    EXPECT_EQ(DefinitionLoad::Step(load_), 0u);
    EXPECT_EQ(L().buffer, buffer) << "kept while the read still writes into it";
    PlatformHoldFileRequests(false);
    // After the drain the read has settled, so the step that follows is certain to carry out the
    // cancel.
    PlatformDrainFileRequests();
    EXPECT_EQ(DefinitionLoad::Step(load_), 0u);
    EXPECT_EQ(L().state, DefinitionLoad::kIdle);
    EXPECT_EQ(L().buffer, 0u);
    EXPECT_EQ(Translate<MemoryArena>(arena)->current, top) << "an arena's block is not given back";
    EXPECT_EQ(AsyncFile::At(L().fileRecord()).handle, kAsyncFileNoHandle);
  }
  ArenaSwitch() = 0;
  CurrentArena() = 0;
}

TEST_F(DefinitionLoadTest, BinaryReadsShortOfTheFileSizeFailAndLongerOnesAreTaken) {
  // An image of no known record: both passes stop at its first word.
  WriteFile("image.bin", std::string(100, '\0'));
  struct Case {
    const char* what;
    u32 claimed;
    u32 answer;
  };
  // The file really holds 100 bytes. Claimed as 120, the read moves 100, fewer than 120, and is
  // refused with 1; claimed as 80, the 100 bytes cover it and the load continues with a size of
  // 80.
  for (const Case& c : {Case{"short", 120, 1}, Case{"long", 80, 0}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(DefinitionLoad::StartBinary(load_, image_.Text("image.bin")), 0u);
    EXPECT_EQ(L().state, DefinitionLoad::kBinaryOpened);
    // Changed between the start and the first step, since both the padded request and the later
    // check of the read take the size from this field.
    AsyncFile::At(L().fileRecord()).fileSize = c.claimed;
    const std::vector<u32> answers = StepToIdle();
    EXPECT_EQ(answers, c.answer == 0 ? std::vector<u32>{} : std::vector<u32>{c.answer});
    EXPECT_EQ(L().state, DefinitionLoad::kIdle);
    if (c.answer == 0) {
      EXPECT_EQ(L().bufferSize, 80u);
      EXPECT_NE(L().buffer, 0u) << "the image's records are used in place";
    } else {
      EXPECT_EQ(L().buffer, 0u) << "the heap buffer of a failed read is given back";
    }
    // After its second pass over the records a binary load goes directly to idle and never enters
    // the preparation states.
    EXPECT_TRUE(g_prepared.empty()) << "no preparation phase";
  }
}

TEST_F(DefinitionLoadTest, APostedLoadRunsThroughTheQueueAndAnUnknownNameCompletesWithOne) {
  WriteFile("defs.xml", Document(R"(<BankRecord Name="a"/>)"));
  const u32 queue = CommandQueue::Construct(image_.Reserve(sizeof(CommandQueueRecord), 4));
  CommandQueueRecord& q = *Translate<CommandQueueRecord>(queue);
  q.registry = service_;
  // The queue carries a loader of its own, separate from load_, and that loader needs the service
  // as its owner too.
  q.loader.owner = service_;
  // Posting and executing take no queue argument; they work on the instance set here.
  CommandQueue::SetInstance(queue);
  EXPECT_EQ(q.loader.state, DefinitionLoad::kIdle);

  ASSERT_EQ(CommandQueue::PostNamed(image_.Text("defs.xml")), 0u);
  u32 frames = 0;
  // A begin that succeeds leaves the load busy, and its step command is then run frame after frame
  // until the loader is idle. The bound stops a load that never finishes.
  while (CommandQueue::IsEmpty() == 0 && frames < 100000) {
    EXPECT_EQ(CommandQueue::ExecuteNext(), 0u);
    ++frames;
    if (frames == 1) {
      EXPECT_EQ(q.loader.state, DefinitionLoad::kTextOpened) << "the begin's frame";
    }
    std::this_thread::yield();
  }
  EXPECT_GE(frames, 2u);
  EXPECT_EQ(Entries(S().members).size(), 1u);
  EXPECT_EQ(g_prepared.size(), 1u);

  // The begin of a name that is not there completes with 1; its step finds
  // the load idle and ends at once.
  ASSERT_EQ(CommandQueue::PostNamed(image_.Text("missing.xml")), 0u);
  // The queue was empty before the post, so the slot at readIndex is the one just filled.
  q.slots[q.readIndex].callback = ImageBuilder::Bind(GuestEntry<&Completed>, "Completed");
  EXPECT_EQ(CommandQueue::ExecuteNext(), 1u);
  EXPECT_EQ(g_callback_result, 1u);
  EXPECT_EQ(CommandQueue::ExecuteNext(), 0u);
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);
  // The queue lives in this test's guest memory and must not stay the current instance after it.
  CommandQueue::SetInstance(0);
}

TEST_F(DefinitionLoadTest, TheLoadersFileRecordKeepsItsPathWithinTheRoomTheQueueGivesIt) {
  // The longest name the look-up takes; its package path is longer than
  // the record's room.
  const std::string name = std::string(117, 'n') + ".xml";
  WriteFile(name, Document(""));
  // Marks in the fields behind the file record. Start does not write these three, so any change
  // would come from a path running past its room.
  L().dataItem = 0xA5A5A5A5;
  L().listEntry = 0x5A5A5A5A;
  L().errorFlag = 0x77;
  ASSERT_EQ(DefinitionLoad::Start(load_, image_.Text(name)), 0u) << "opened from the whole path";
  const char* path = Translate<char>(L().fileRecord() + offsetof(AsyncFile, path));
  const size_t room = DefinitionLoad::kFileRoom - offsetof(AsyncFile, path);
  // One byte of the room is kept for the terminator, so the cut text is room - 1 characters long.
  EXPECT_EQ(strnlen(path, room), room - 1) << "cut to the room";
  // These two words lie directly behind the file record. The start zeroes them before the name is
  // resolved, so a path written too far would leave them nonzero.
  EXPECT_EQ(L().buffer, 0u);
  EXPECT_EQ(L().bufferSize, 0u);
  EXPECT_EQ(L().dataItem, 0xA5A5A5A5u) << "nothing past the file record written";
  EXPECT_EQ(L().listEntry, 0x5A5A5A5Au);
  EXPECT_EQ(L().errorFlag, 0x77u);
  // The marks are not valid addresses and have to go before the load is stepped, as the states use
  // dataItem and listEntry to reach guest memory.
  L().dataItem = 0;
  L().listEntry = 0;
  L().errorFlag = 0;
  // The shortened path is no obstacle to the rest of the load, which reads through the file opened
  // at the start.
  EXPECT_EQ(StepToIdle(), std::vector<u32>{});
}

// A definition from the sound definition builder in a mounted package,
// posted by name and run one command per frame with every file read held
// until the frame after it was issued.
class DefinitionLoadEndToEndTest : public DefinitionLoadTest {
 protected:
  void SetUp() override {
    DefinitionLoadTest::SetUp();
    // Three framework globals get freshly constructed objects here: the instance table, the pooled
    // list and the object collection. The base fixture leaves them unset.
    const u32 table = image_.Reserve(sizeof(SoundInstanceTable), 4);
    SoundInstanceTable::Construct(table);
    Store<u32>(kFrameworkRecordWord, table);
    const u32 records = image_.Reserve(sizeof(PooledList), 4);
    PooledList::Init(records);
    Store<u32>(kPooledListWord, records);
    const u32 collection = image_.Reserve(sizeof(ObjectCollection), 4);
    ObjectCollection::Construct(collection);
    Store<u32>(kFrameUpdateObjectWord, collection);
    queue_ = CommandQueue::Construct(image_.Reserve(sizeof(CommandQueueRecord), 4));
    Q().registry = service_;
    Q().loader.owner = service_;
    CommandQueue::SetInstance(queue_);
  }
  void TearDown() override {
    PlatformHoldFileRequests(false);
    PlatformDrainFileRequests();
    // The base fixture closes the file of load_ only, so the file inside the queue's own loader is
    // closed here, once its reads are drained. The file system goes before the base class removes
    // the directories the package lies in.
    AsyncFile::Close(queue_ + offsetof(CommandQueueRecord, loader) + offsetof(DefinitionLoad, file));
    CommandQueue::SetInstance(0);
    FileSystem::Destroy();
    DefinitionLoadTest::TearDown();
  }
  CommandQueueRecord& Q() { return *Translate<CommandQueueRecord>(queue_); }
  void Mount(const std::vector<std::pair<std::string, std::string>>& files) {
    const u32 layer = FileSystem::Create();
    orv::tools::PackageBuilder package;
    for (const auto& [name, bytes] : files) package.Add("sound\\" + name, std::vector<u8>(bytes.begin(), bytes.end()));
    orv::testing::ScopedFileRoots::Write(roots_->game() / "sound.pkg", package.Build());
    FileSystem::MountPackage(layer, image_.Text("sound.pkg"));
  }
  u32 queue_ = 0;
};

TEST_F(DefinitionLoadEndToEndTest, APackagedDefinitionPostedByNameLoadsOverFramesIntoWhatItsDescriptionSays) {
  orv::tools::SoundDocument doc;
  for (const char* name : {"SoundA", "SoundB"}) {
    orv::tools::SoundSpec sound;
    sound.name = name;
    doc.sounds.push_back(sound);
  }
  orv::tools::GroupSpec group;
  group.name = "GroupA";
  for (const char* name : {"SoundA", "SoundB"}) {
    orv::tools::MemberSpec member;
    member.name = name;
    group.members.push_back(member);
  }
  doc.groups.push_back(group);
  // A bank with its data file beside the sounds.
  doc.banks = {{"bank.bin", "8"}};
  const std::string text = orv::tools::BuildSoundDefinition(doc);
  Mount({{"defs.xml", text}, {"bank.bin", "BANKDATA"}});
  // A sound-data record waiting for its preparation, which takes two calls.
  const u32 data = image_.Reserve(sizeof(WaveData), 4);
  WaveData::Construct(data);
  // Placed in the members list by hand: the document describes sounds, a group and a bank but no
  // sound-data record, and the preparation phase would have nothing to do.
  Store<u32>(S().members.data, data);
  S().members.size = 1;
  g_prepare = {{0, false}, {0, true}};

  orv::testing::ScopedLogCapture log;
  // Held before the first command runs, so no read can complete within the frame that issues it
  // and the sequence of states is the same on each run.
  PlatformHoldFileRequests(true);
  ASSERT_EQ(CommandQueue::PostNamed(image_.Text("defs.xml")), 0u);
  // Each frame's state after its command; a read issued in a frame is let
  // through before the next.
  std::vector<u32> states;
  for (u32 frame = 0; frame < 20 && CommandQueue::IsEmpty() == 0; ++frame) {
    ASSERT_EQ(CommandQueue::ExecuteNext(), 0u) << "frame " << frame;
    states.push_back(Q().loader.state);
    // Frame 0 ran the begin and frame 1 the first step, which issued the read. The size is still
    // the padded request here; the next frame replaces it with the file's size.
    if (frame == 1) {
      EXPECT_EQ(Q().loader.bufferSize, (text.size() + 2047) / 2048 * 2048) << "whole 2048-byte units";
    }
    // Opens the gate just long enough for the issued read to finish, then closes it again for the
    // reads of the next frame.
    PlatformHoldFileRequests(false);
    PlatformDrainFileRequests();
    PlatformHoldFileRequests(true);
  }
  // Begin; the file's read; the parse and the bank's data file opened;
  // its read; its end and the record's preparation waiting; its end.
  EXPECT_EQ(states,
            (std::vector<u32>{DefinitionLoad::kTextOpened, DefinitionLoad::kTextReading, DefinitionLoad::kDataWait,
                              DefinitionLoad::kDataWait, DefinitionLoad::kPrepareWait, DefinitionLoad::kIdle}));
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);

  std::vector<u32> ids;
  for (u32 object : Entries(S().registered)) ids.push_back(Translate<NamedObject>(object)->identifier);
  // The registered list is kept in ascending order of identifier, not in document order, so the
  // expected identifiers are sorted before the comparison.
  std::vector<u32> sorted = {NameId("SoundA"), NameId("SoundB"), NameId("GroupA")};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ids, sorted) << "the two sounds and the group, ascending";
  const std::vector<u32> banks = Entries(S().loading);
  ASSERT_EQ(banks.size(), 1u);
  const u32 bank_data = Load<u32>(banks[0] + DefinitionLoad::kItemBuffer);
  ASSERT_NE(bank_data, 0u);
  EXPECT_EQ(std::string(Translate<char>(bank_data), 8), "BANKDATA");
  // The same record twice: the first call waited and the second finished it.
  EXPECT_EQ(g_prepared, (std::vector<u32>{data, data}));
  EXPECT_EQ(Load<u8>(data + DefinitionLoad::kEntryPrepared), 1u);
  for (const int level : log.Levels()) EXPECT_LT(level, 4) << "no error lines";
}

}  // namespace
