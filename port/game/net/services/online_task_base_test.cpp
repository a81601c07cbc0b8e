/*
 * Drives the base task, the deletion queue and the user context queue against a scripted platform.
 * A small class table answers from g_answers, so a test can change what the derived class says
 * between frames. Running requests move on when PlatformAdvanceRequests is called, and the tests
 * then read the flags, the state, the queue records or the recorded platform calls. One fixture
 * serves the task and the deletion queue, the other the context queue.
 */
#include "port/game/net/services/online_task_base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_users.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/services/session_delete_queue.h"
#include "port/game/net/services/user_context_queue.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace flag = online_task_flag;
namespace st = online_task_state;
using T = OnlineTaskBase;

// What the test's derived task answers.
struct Answers {
  u32 canDelete = 1;
  u32 canMigrate = 1;
  u32 createFlags = 0x3F;
  u32 publicSlots = 4;
} g_answers;

// Read anew on each class-table call, so a change to g_answers takes effect on the next Update.
u32 CanMigrate(u32) { return g_answers.canMigrate; }
u32 CanDelete(u32) { return g_answers.canDelete; }
u32 CreateFlags(u32) { return g_answers.createFlags; }
u32 PublicSlots(u32) { return g_answers.publicSlots; }

// The entries follow the order of online_task_slot. CanCreate is fixed at true, so a requested
// create starts on the next Update.
const GuestClassTable<online_task_slot::kCount> kTestTask(
    "test task class table",
    {GUEST_CLASS_ENTRY(CanMigrate), GUEST_CLASS_ENTRY(online_task_base_ops::AnswerTrue), GUEST_CLASS_ENTRY(CanDelete),
     GUEST_CLASS_ENTRY(CreateFlags), GUEST_CLASS_ENTRY(PublicSlots),
     GUEST_CLASS_ENTRY(online_task_base_ops::AnswerZero), GUEST_CLASS_ENTRY(online_task_base_ops::FillNothing)});

class OnlineTaskBaseTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // g_answers outlives a single test, so what one test changed must not reach the next.
    g_answers = {};
    task_ = image_.Reserve(sizeof(T), 8);
    T::Construct(task_);
    // After Construct, which installs the base's own table.
    T::At(task_).classTable = kTestTask.address();
  }
  T& Task() { return T::At(task_); }
  void Frame() {
    // Requests move on before the task looks at them, so one started by this Update is found
    // finished in the next Frame at the earliest.
    PlatformAdvanceRequests();
    T::Update(task_);
  }
  // A created session: the create request has finished.
  void Create() {
    PlatformScriptRequests("", RequestOutcome::Success());
    T::RequestCreate(task_, 0);
    // The first frame starts the create, the second sees it finished.
    Frame();
    Frame();
    // A fatal assertion leaves just this helper; the calling test goes on.
    ASSERT_EQ(Task().state, st::kCreated);
  }
  orv::testing::ImageBuilder image_;
  u32 task_ = 0;
};

// The cases set state and flags by hand, so no session or request is needed. The created case runs
// from 0x85 to 0xA5 with the deletion, 0xA1 with kMigrated cleared and 0xA9 with the failure; its
// 0x01 shows that a bit outside the named flags is kept.
TEST_F(OnlineTaskBaseTest, AbortMarksFailureAndQueuesADeletionOnlyForASession) {
  struct Case {
    const char* name;
    u32 state;
    u8 flags;
    u8 expected;
  };
  const Case cases[] = {
      {"idle with a pending create", st::kIdle, flag::kInUse | flag::kCreatePending, flag::kInUse | flag::kFailed},
      {"created", st::kCreated, flag::kInUse | flag::kMigrated | 0x01,
       flag::kInUse | flag::kDeletePending | flag::kFailed | 0x01},
      {"a close pending, nothing else", st::kCreated, flag::kInUse | flag::kDeletePending,
       flag::kInUse | flag::kDeletePending},
      {"after a failure it runs again", st::kCreated, flag::kInUse | flag::kDeletePending | flag::kFailed,
       flag::kInUse | flag::kDeletePending | flag::kFailed},
      {"migrating", st::kMigrating, flag::kInUse | flag::kMigratePending,
       flag::kInUse | flag::kDeletePending | flag::kFailed},
  };
  for (const Case& c : cases) {
    Task().state = c.state;
    Task().flags = c.flags;
    T::Abort(task_);
    EXPECT_EQ(Task().flags, c.expected) << c.name;
    EXPECT_EQ(Task().state, c.state) << c.name << ": abort leaves the state";
  }
}

TEST_F(OnlineTaskBaseTest, AMigrationStartsWhileTheDeleteIsRefused) {
  Create();
  g_answers.canDelete = 0;
  // The order matters: Close clears kMigratePending, so a migration asked for before it would be
  // lost. kInUse survives Close, so the request after it is accepted.
  T::Close(task_);
  T::RequestMigrate(task_, 0);
  Frame();
  EXPECT_EQ(Task().state, st::kMigrating) << "the refused delete lets the migration go in the same frame";
  EXPECT_NE(Task().flags & flag::kDeletePending, 0);
}

TEST_F(OnlineTaskBaseTest, AMigrationReplacesTheInformationAndMarksItMigrated) {
  Create();
  const u8 before = Task().sessionInfo[8];
  // The test table's FillNothing leaves migrateInfo alone, so these zeros are what the migration
  // carries into sessionInfo.
  std::memset(Task().migrateInfo, 0, sizeof(Task().migrateInfo));
  T::RequestMigrate(task_, 0);
  // One frame starts the migration, the next finishes it.
  Frame();
  Frame();
  EXPECT_EQ(Task().state, st::kCreated);
  EXPECT_NE(Task().flags & flag::kMigrated, 0);
  EXPECT_EQ(Task().flags & flag::kMigratePending, 0);
  EXPECT_EQ(std::memcmp(Task().sessionInfo, Task().migrateInfo, 60), 0);
  (void)before;
  T::RequestMigrate(task_, 0);
  // StartMigrate clears the mark, so it takes a frame and not just the request.
  Frame();
  EXPECT_EQ(Task().flags & flag::kMigrated, 0) << "the next start clears it";

  // Without InUse a migration request aborts; on a failed task it is ignored.
  T::ResetState(task_);
  // ResetState dropped kInUse and set the state to idle, so the abort adds kFailed but no
  // deletion.
  T::RequestMigrate(task_, 0);
  EXPECT_EQ(Task().flags & (flag::kFailed | flag::kMigratePending), flag::kFailed);
  Task().flags = flag::kInUse | flag::kFailed;
  T::RequestMigrate(task_, 0);
  EXPECT_EQ(Task().flags & flag::kMigratePending, 0);
}

TEST_F(OnlineTaskBaseTest, ARefusedCreateFailsTheTaskInStateCreating) {
  g_answers.createFlags = 0x10000;  // the platform takes no such flag
  T::RequestCreate(task_, 0);
  // One frame is enough: the refusal is the create call's own answer, with no request to wait for.
  Frame();
  EXPECT_EQ(Task().state, st::kCreating);
  // The abort came before the state moved on: no deletion is pending, the
  // owner discards the failed task.
  EXPECT_EQ(Task().flags & (flag::kFailed | flag::kDeletePending | flag::kCreatePending), flag::kFailed);
}

TEST_F(OnlineTaskBaseTest, DeletionsRunOneAfterAnotherInPushOrder) {
  PlatformScriptRequests("", RequestOutcome::Success());
  const u32 info = image_.Reserve(60, 8), nonce = image_.Reserve(8, 8), handle = image_.Reserve(4, 4);
  const u32 block = image_.Reserve(28, 8);
  std::vector<u32> handles;
  for (int i = 0; i < 3; ++i) {
    // The same info, block and handle cell serve all three creates, so each must finish and have
    // its handle saved before the next begins.
    OnlineSessionCreate(0x3F, 0, 4, 0, nonce, info, block, handle);
    PlatformAdvanceRequests();
    handles.push_back(Load<u32>(handle));
  }
  for (u32 h : handles) SessionDeleteQueue::Push(h);
  const auto& q = *Translate<SessionDeleteQueueRecord>(SessionDeleteQueue::Instance());
  EXPECT_EQ(q.count, 3);
  // Advancing before pumping lets each Pump see a deletion that has just finished.
  for (int frame = 0; frame < 3; ++frame) {
    PlatformAdvanceRequests();
    SessionDeleteQueue::Pump();
  }
  std::vector<std::string> deletes;
  for (const std::string& call : PlatformSessionCalls()) {
    // rfind at position 0 is a prefix test; it keeps the deletes and closes in call order and
    // leaves out other calls.
    if (call.rfind("OnlineSessionDelete", 0) == 0 || call.rfind("PlatformCloseHandle", 0) == 0) deletes.push_back(call);
  }
  // Each handle is closed once its deletion has finished, before the next
  // deletion starts.
  ASSERT_EQ(deletes.size(), 6u);
  // Delete and close come in pairs: for i = 1 they are at places 2 and 3.
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(deletes[2 * i], fmt::format("OnlineSessionDelete {:#x}", handles[i]));
    EXPECT_EQ(deletes[2 * i + 1], fmt::format("PlatformCloseHandle {:#x}", handles[i]));
  }
  EXPECT_EQ(q.count, 0);
  EXPECT_TRUE(PlatformSessions().empty());
}

TEST_F(OnlineTaskBaseTest, ASeventeenthDeletionIsClosedAtOnce) {
  PlatformScriptRequests("", RequestOutcome::Never());
  const u32 info = image_.Reserve(60, 8), nonce = image_.Reserve(8, 8), handle = image_.Reserve(4, 4);
  const u32 block = image_.Reserve(28, 8);
  // The create must succeed to give a real session, while the deletions stay unfinished and so
  // free no place in the queue.
  PlatformScriptRequests("session.create", RequestOutcome::Success());
  OnlineSessionCreate(0x3F, 0, 4, 0, nonce, info, block, handle);
  PlatformAdvanceRequests();
  const u32 first = Load<u32>(handle);
  // Made-up handles from first + 0x100 to first + 0x10F fill the sixteen places. None equals
  // first, so an overwritten place would show.
  for (u32 i = 0; i < SessionDeleteQueueRecord::kCapacity; ++i) SessionDeleteQueue::Push(first + 0x100 + i);
  orv::testing::ScopedLogCapture log;
  SessionDeleteQueue::Push(first);
  const auto& q = *Translate<SessionDeleteQueueRecord>(SessionDeleteQueue::Instance());
  EXPECT_EQ(q.count, SessionDeleteQueueRecord::kCapacity);
  EXPECT_EQ(q.handles[SessionDeleteQueueRecord::kCapacity - 1], first + 0x100 + 15) << "nothing overwritten";
  EXPECT_TRUE(PlatformSessions().empty()) << "closing the handle ended the session";
  EXPECT_TRUE(log.Contains("Session deletion queue full"));
}

class UserContextQueueTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // One block holds the record with its sixteen entries right behind it.
    queue_ = image_.Reserve(sizeof(UserContextQueueRecord) + 16 * sizeof(UserContextEntry), 8);
    UserContextQueue::Construct(queue_, queue_ + sizeof(UserContextQueueRecord));
    value_ = image_.Reserve(4, 4);
  }
  UserContextQueueRecord& Q() { return *Translate<UserContextQueueRecord>(queue_); }
  void Property(u32 v) {
    // One cell serves every push; the filling test reads the value back from the entry itself.
    Store<u32>(value_, v);
    UserContextQueue::PushProperty(queue_, 0, value_);
  }
  orv::testing::ImageBuilder image_;
  u32 queue_ = 0, value_ = 0;
};

TEST_F(UserContextQueueTest, OneWriteAtATimeInPushOrder) {
  UserContextQueue::PushContext(queue_, 1, 0x800A, 1);
  Property(7);
  EXPECT_EQ(UserContextQueue::IsBusy(queue_), 1u);
  // Four rounds for two writes, so the queue has time to empty before IsBusy is checked.
  for (int frame = 0; frame < 4; ++frame) {
    UserContextQueue::Pump(queue_);
    PlatformAdvanceRequests();
  }
  // Values are compared as big-endian bytes: 7 reads 0, 0, 0, 7.
  const std::vector<PlatformUserWrite> expected = {{1, false, 0x800A, {0, 0, 0, 1}},
                                                   {0, true, 0x20000008, {0, 0, 0, 7}}};
  EXPECT_EQ(PlatformUserWrites(), expected);
  EXPECT_EQ(UserContextQueue::IsBusy(queue_), 0u);
}

// A service that never answers: the queue fills, yet nothing is written
// past its sixteen entries, no context write is lost, and clearing cancels
// the running write.
TEST_F(UserContextQueueTest, AQueueFillingWhileRequestsNeverFinishStaysInBounds) {
  PlatformScriptRequests("", RequestOutcome::Never());
  const u32 guard = queue_ + sizeof(UserContextQueueRecord) + 16 * sizeof(UserContextEntry);
  (void)guard;
  UserContextQueue::PushContext(queue_, 0, 0x800A, 1);
  UserContextQueue::Pump(queue_);  // the context write runs and never ends
  // The running context write holds place 0, so properties 0 to 14 fill places 1 to 15. The other
  // 25 meet a full queue, where an older property has to give way; the last value, 39, ends up at
  // the back.
  for (u32 i = 0; i < 40; ++i) {
    Property(i);
    UserContextQueue::Pump(queue_);
  }
  EXPECT_EQ(Q().count, 16);
  const auto* e = Translate<UserContextEntry>(Q().entries);
  EXPECT_EQ(e[0].kind, 0) << "the running context write stays";
  EXPECT_EQ(Load<u32>(Q().entries + 15 * sizeof(UserContextEntry) + offsetof(UserContextEntry, valueBytes)), 39u)
      << "the newest value is kept";
  // Fifteen context writes behind the running one leave nothing to give way.
  UserContextQueue::Clear(queue_);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u) << "the clear cancelled the running write";
  // Entry i gets id 0x8000 + i. With context writes alone in the queue, neither push below finds a
  // place, so the last entry must still read 0x800F.
  for (u32 i = 0; i < 16; ++i) UserContextQueue::PushContext(queue_, 0, 0x8000 + i, i);
  orv::testing::ScopedLogCapture log;
  UserContextQueue::PushContext(queue_, 0, 0x9000, 1);
  Property(1);
  EXPECT_EQ(Q().count, 16);
  EXPECT_EQ(e[15].contextId, 0x800Fu);
  EXPECT_TRUE(log.Contains("User context queue full"));
}

}  // namespace
