// The online state block on the real allocators: start-up, the getters and
// the resets, the per-frame poll through the task states, and the shutdown
// (its order read from the kit's call log, where the online layers' least
// forms record their calls).

#include "port/game/net/online/online_state.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/voice_engine.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/net/online/frame_traffic_history.h"
#include "port/game/net/online/matchmaking_tasks.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/online/recent_session_list.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/online/voice_relay.h"
#include "port/game/net/services/online_ui.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using tol::system::CallLog;
using tol::system::ScopedCallLog;
using Names = std::vector<std::string>;

namespace ob = online_object;

// Empties the word before the caller frees the block it named, so neither Poll nor Shutdown meets
// the freed address later.
u32 Take(be<u32>& word) {
  const u32 value = word;
  word = 0;
  return value;
}

class OnlineStateTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override { GuestTest::SetUp(); }

  static OnlineState& S() { return GetOnlineState(); }
  // Bytes in use in allocator A; the shutdown tests compare it before and after to prove that
  // nothing is left or, after a reset, that nothing was freed.
  static u32 UsedBytes() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }
  static u32 Block(u32 size) { return AllocatorA().Allocate(size, 0); }

  // The names of the online objects' steps and releases, in call order.
  static Names OnlineCalls(const ScopedCallLog& log) {
    // Calls not named here, such as OnlineNetStartup or the creation of a listener, are filtered
    // out, so the expected lists hold only steps and releases.
    return log.Only({"SignInWatcher::Pump", "MatchmakingSearch::Update", "ProfileTask::BeginRead",
                     "ProfileTask::PollRead", "ProfileTask::BeginWrite", "ProfileTask::PollWrite",
                     "ProfileTask::PollFinal", "SignInTask::Begin", "SignInTask::Poll", "OnlineNotifications::Pump",
                     "MatchmakingSearch::Destroy", "PlatformCancelOverlapped", "OnlineSocketsShutdown",
                     "OnlineNetCleanup"});
  }

  // A task in the online block's field, for the block's session.
  static u32 OrHostTask(u32 state) {
    const u32 task = SearchOrHostTask::Construct(Block(SearchOrHostTask::kSize), S().netSession);
    SearchOrHostTaskRecord::At(task).state = state;
    return task;
  }
  static u32 JoinTask(u32 state) {
    const u32 task = SearchJoinTask::Construct(Block(SearchJoinTask::kSize), S().netSession);
    SearchJoinTaskRecord::At(task).state = state;
    return task;
  }
  // Sets the outcome of a search by hand, so the task that owns it finds it finished or failed on
  // its next step without a real search.
  static void SetSearch(u32 search, u32 state, u32 found) {
    MatchmakingSearch::At(search).state = state;
    MatchmakingSearch::At(search).foundCount = static_cast<u8>(found);
  }

  // The search is made by a call of its own after the block's other objects, which is why a test
  // can also have a search without a start-up.
  void StartUp() {
    InitOnlineState();
    CreateMatchmakingSearch();
  }

  ImageBuilder image_;
};

TEST_F(OnlineStateTest, StartUpCreatesEveryObjectInOrderWithItsStartFields) {
  // A counter that starts at 5 shows that the records take their numbers from it: 5, 6, 7 and 8,
  // leaving 9.
  Store<u32>(ob::kProfileCounter, 5);
  ScopedCallLog log;
  StartUp();
  EXPECT_EQ(log.Only({"OnlineNetStartup", "OnlineSocketsStartup", "PlatformCreateNotificationListener",
                      "MatchmakingSearch::Construct"}),
            (Names{"OnlineNetStartup", "OnlineSocketsStartup", "PlatformCreateNotificationListener",
                   "MatchmakingSearch::Construct"}));
  const OnlineState& s = S();
  EXPECT_EQ(NetSessionRecord::At(s.netSession).platform.task.base.classTable, OnlineSessionTask::ClassTable())
      << "the session's platform-session task was built";
  EXPECT_EQ(s.flags & OnlineState::kCreatedBit, OnlineState::kCreatedBit);
  // The two session task words are left out, since start-up does not fill them.
  for (u32 word : {s.signinWatcher.value(), s.playerLinkSet.value(), s.netSession.value(), s.search.value(),
                   s.sessionRecord.value(), s.peerMessageHost.value(), s.notifications.value(), s.signinTask.value(),
                   s.bufferObject.value(), s.serviceObject.value()}) {
    EXPECT_NE(word, 0u);
  }
  EXPECT_EQ(s.sessionStepTask, 0u) << "the session tasks come from the online code";
  // The session record was built in place: idle, default settings, no socket.
  EXPECT_EQ(NetSession::IsBusy(s.netSession), 0u);
  EXPECT_EQ(Load<u64>(NetSession::GetSettingsAddress(s.netSession)), NetSessionRecord::kDefaultSettings);
  EXPECT_EQ(DatagramSocket::At(NetSession::GetSocket(s.netSession)).handle, DatagramSocket::kClosed);
  EXPECT_EQ(NetSessionRecord::At(s.netSession).idCursorA, NetSessionRecord::kNoCursor);
  EXPECT_EQ(s.sessionJoinTask, 0u);

  EXPECT_EQ(Load<u32>(s.signinWatcher + ob::kSignInWatcherListener), 0u);
  const u32 listener = Load<u32>(s.notifications + ob::kNotificationsListener);
  ASSERT_NE(PlatformFindNotificationListener(listener), nullptr) << "the notification object's listener";
  EXPECT_EQ(PlatformFindNotificationListener(listener)->areas, ob::kNotificationAreas);
  for (u32 i = 0; i < 4; ++i) {
    const u32 record = s.profileRecords[i];
    ASSERT_NE(record, 0u);
    // The number sits above the byte's low two bits, so record 0 holds 5 << 2 = 20 there, plus
    // whatever those two bits carry.
    EXPECT_EQ(Load<u8>(record + ob::kProfileNumberByte) >> 2, 5 + i) << "record " << i << " numbered in turn";
    EXPECT_EQ(Load<u32>(record + ob::kProfileTaskState), 0u);
  }
  EXPECT_EQ(Load<u32>(ob::kProfileCounter), 9u);
  const SignInTask& task = *Translate<SignInTask>(s.signinTask);
  // Step 1 makes the first poll begin a sign-in pass, although the wanted and applied values
  // already agree.
  EXPECT_EQ(task.step, 1);
  EXPECT_EQ(task.appliedValue, 6);
  EXPECT_EQ(task.wantedValue, 6);
  EXPECT_EQ(task.usersChanged, 0);
  const FrameTrafficHistoryRecord& history = FrameTrafficHistoryRecord::At(s.bufferObject);
  EXPECT_EQ(history.current, s.bufferObject.value()) << "the traffic history at its first entry";
  EXPECT_EQ(history.frameCount, 0u);
  EXPECT_EQ(history.peakBytes, 0u);
  EXPECT_EQ(RecentSessionListRecord::At(s.sessionRecord).count, 0u);
  EXPECT_EQ(RecentSessionListRecord::At(s.sessionRecord).next, 0u);
  const VoiceRelayRecord& relay = VoiceRelayRecord::At(s.playerLinkSet);
  for (const PlayerLinkSetRecord& set : relay.linkSets) {
    EXPECT_EQ(set.flags & PlayerLinkSetRecord::kActiveBit, 0) << "every link set inactive";
    EXPECT_EQ(set.peerCount, 0u);
  }
  EXPECT_EQ(relay.engineHost.engine, 0u) << "no voice engine yet";
  EXPECT_EQ(relay.engineHost.playback[3], -1);

  // The getters read their words.
  EXPECT_EQ(OnlineState::GetSignInWatcher(), s.signinWatcher);
  EXPECT_EQ(OnlineState::GetPlayerLinkSet(), s.playerLinkSet);
  EXPECT_EQ(OnlineState::GetNetSession(), s.netSession);
  EXPECT_EQ(OnlineState::GetSessionRecord(), s.sessionRecord);
  EXPECT_EQ(OnlineState::GetPeerMessageHost(), s.peerMessageHost);
  EXPECT_EQ(OnlineState::GetNotifications(), s.notifications);
  EXPECT_EQ(OnlineState::GetSigninTask(), s.signinTask);
  EXPECT_EQ(OnlineState::GetBufferObject(), s.bufferObject);
  EXPECT_EQ(OnlineState::GetServiceObject(), s.serviceObject);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(OnlineState::GetProfileRecord(i), s.profileRecords[i]);
  }
  EXPECT_EQ(OnlineState::GetProfileRecord(4), 0u) << "an index past the four records is refused";
  // The highest u32 would pass for -1 in a signed comparison, so this checks that the bound is
  // tested unsigned.
  EXPECT_EQ(OnlineState::GetProfileRecord(0xFFFFFFFF), 0u);
  // The block's address 0x8307E450 plus its own 0x50 bytes.
  EXPECT_EQ(OnlineState::GetTransportArea(), 0x8307E4A0u);
  EXPECT_EQ(GuestCall<u32>(0x824A1C20u, 2u), s.profileRecords[2]) << "reachable under its guest address";

  // A second start-up continues the numbering.
  InitOnlineState();
  // The first start-up left the counter at 9, so the new first record takes 9.
  EXPECT_EQ(Load<u8>(S().profileRecords[0] + ob::kProfileNumberByte) >> 2, 9);
}

TEST_F(OnlineStateTest, ThePollDoesNothingBeforeStartUpAndStepsEveryObjectInOrderAfter) {
  {
    ScopedCallLog log;
    // Poll looks at bit 7 first, so with the block untouched it must return without a call.
    OnlineState::Poll();
    EXPECT_TRUE(OnlineCalls(log).empty()) << "bit 7 is clear";
  }
  StartUp();
  OnlineState& s = S();
  s.sessionStepTask = OrHostTask(SearchOrHostTaskRecord::kSearching);
  // The task carries its own search at kSearchOffset, apart from the block's stand-alone one, so
  // three searches are updated in this poll.
  SetSearch(s.sessionStepTask + SearchOrHostTask::kSearchOffset, MatchmakingSearch::kFailed, 0);
  s.sessionJoinTask = JoinTask(SearchJoinTaskRecord::kSearching);
  // Finished with nothing found is the case that ends the join task with kNoSession instead of a
  // join.
  SetSearch(s.sessionJoinTask + SearchJoinTask::kSearchOffset, MatchmakingSearch::kFinished, 0);
  // Counts left in the frame's entry are cleared before the frame's work.
  FrameTrafficHistoryRecord& history = FrameTrafficHistoryRecord::At(s.bufferObject);
  // The marker can't be mistaken for a count; it must become 0 in entry 0, the frame's own, and
  // survive in entry 1.
  for (be<u32>& counter : history.frames[0].counters) counter = 0xEEEEEEEE;
  history.frames[1].counters[0] = 0xEEEEEEEE;
  const u32 states[4] = {0, 1, 2, 3};
  for (u32 i = 0; i < 4; ++i) {
    // One record in each of the states 0 to 3, so a single poll shows the four calls in record
    // order: begin read, poll read, begin write, poll write.
    Store<u32>(s.profileRecords[i] + ob::kProfileTaskState, states[i]);
  }
  ScopedCallLog log;
  OnlineState::Poll();
  EXPECT_EQ(OnlineCalls(log),
            (Names{"SignInWatcher::Pump", "MatchmakingSearch::Update", "ProfileTask::BeginRead",
                   "ProfileTask::PollRead", "ProfileTask::BeginWrite", "ProfileTask::PollWrite", "SignInTask::Begin",
                   "MatchmakingSearch::Update", "MatchmakingSearch::Update", "OnlineNotifications::Pump"}))
      << "the stand-alone search, then each task's own";
  EXPECT_EQ(SearchOrHostTaskRecord::At(s.sessionStepTask).state, SearchOrHostTaskRecord::kFailed)
      << "a failed search ends the search-or-host task";
  EXPECT_EQ(SearchJoinTaskRecord::At(s.sessionJoinTask).state, SearchJoinTaskRecord::kEnded);
  EXPECT_EQ(SearchJoinTaskRecord::At(s.sessionJoinTask).result, SearchJoinTaskRecord::kNoSession);
  for (const be<u32>& counter : history.frames[0].counters) EXPECT_EQ(counter, 0u);
  EXPECT_EQ(history.frames[1].counters[0], 0xEEEEEEEEu) << "only the frame's own entry";
  EXPECT_EQ(history.frameCount, 1u) << "the frame closed";
  EXPECT_EQ(history.peakBytes, 1u) << "an empty frame counts one byte";
  // Closing the frame moves on by one entry, so the next poll will write into frames[1].
  EXPECT_EQ(history.current, s.bufferObject + sizeof(FrameTrafficEntry));
  EXPECT_EQ(Load<u8>(s.signinTask + offsetof(SignInTask, step)), 1) << "with nobody signed in the pass waits";
  AllocatorA().Free(Take(s.sessionStepTask));
  AllocatorA().Free(Take(s.sessionJoinTask));
}

// One join task and the four profile records serve all rows; each row rewrites their states and
// then polls once, so the log holds the calls of that row alone.
TEST_F(OnlineStateTest, ProfileAndJoinTasksAreSteppedByTheirStates) {
  StartUp();
  OnlineState& s = S();
  struct Row {
    const char* what;
    u32 profileState;
    u32 joinState;
    u32 joinStateAfter;
    Names expected;
  };
  // Four copies, one for each profile record, since a row puts all four in the same state.
  const Names final_polls(4, "ProfileTask::PollFinal");
  const Row rows[] = {
      {"final profile polls; a joining task whose session went idle ends", 4, 2, 4, final_polls},
      {"profile states above 4 are skipped; a joined task stays", 5, 3, 3, {}},
      {"a task in state 5 is not stepped", 5, 5, 5, {}},
  };
  s.sessionJoinTask = JoinTask(0);
  for (const Row& row : rows) {
    for (const be<u32>& record : s.profileRecords) {
      Store<u32>(record + ob::kProfileTaskState, row.profileState);
    }
    SearchJoinTaskRecord::At(s.sessionJoinTask).state = row.joinState;
    ScopedCallLog log;
    OnlineState::Poll();
    EXPECT_EQ(log.Only({"ProfileTask::PollFinal", "ProfileTask::BeginRead"}), row.expected) << row.what;
    EXPECT_EQ(SearchJoinTaskRecord::At(s.sessionJoinTask).state, row.joinStateAfter) << row.what;
    // The result stays 0 in every row, also in the one that ends the task because its session went
    // idle.
    EXPECT_EQ(SearchJoinTaskRecord::At(s.sessionJoinTask).result, 0u) << row.what;
  }
  AllocatorA().Free(Take(s.sessionJoinTask));
}

// At step 0 the task compares wanted with applied users, wanted with applied value, and looks at
// the restart byte. One difference is enough to take it to step 1, and the same poll copies wanted
// to applied: users 3 against 1 leave both at 3.
TEST_F(OnlineStateTest, AnIdleSignInTaskRestartsOnlyWhenItsBytesDiffer) {
  StartUp();
  SignInTask& task = *Translate<SignInTask>(S().signinTask);
  struct Row {
    const char* what;
    u8 users, usersTaken, wanted, taken, restart;
    u8 step;
  };
  const Row rows[] = {
      {"everything agrees: stays idle", 3, 3, 2, 2, 0, 0},
      {"new users", 3, 1, 2, 2, 0, 1},
      {"a new wish", 3, 3, 4, 2, 0, 1},
      {"raised restart byte", 3, 3, 2, 2, 1, 1},
  };
  // Each row writes all six bytes anew, because a restart changes the applied ones and clears the
  // restart byte.
  for (const Row& row : rows) {
    task.step = 0;
    task.wantedUsers = row.users;
    task.appliedUsers = row.usersTaken;
    task.wantedValue = row.wanted;
    task.appliedValue = row.taken;
    task.usersChanged = row.restart;
    OnlineState::Poll();
    EXPECT_EQ(task.step, row.step) << row.what;
    if (row.step == 1) {
      EXPECT_EQ(task.appliedUsers, row.users) << row.what;
      EXPECT_EQ(task.appliedValue, row.wanted) << row.what;
      EXPECT_EQ(task.usersChanged, 0) << row.what;
    }
  }
  // 0xFF is neither idle nor a running step, so the poll must leave it alone.
  task.step = 0xFF;
  OnlineState::Poll();
  EXPECT_EQ(task.step, 0xFF) << "a stopped task stays stopped";
}

TEST_F(OnlineStateTest, ThePollTestsEveryWordBeforeSteppingItsObject) {
  OnlineState& s = S();
  // The bit is set by hand without a start-up, so the poll gets past its first test and meets a
  // zero in every object word.
  s.flags = OnlineState::kCreatedBit;  // created, every allocation failed
  ScopedCallLog log;
  OnlineState::Poll();
  EXPECT_TRUE(OnlineCalls(log).empty());
}

TEST_F(OnlineStateTest, TheResetForgetsTheObjectsSoTheShutdownSkipsThem) {
  StartUp();
  OnlineState& s = S();
  // Kept to compare with after the reset, which leaves these five words standing.
  const u32 task = s.signinTask;
  const u32 records[4] = {s.profileRecords[0], s.profileRecords[1], s.profileRecords[2], s.profileRecords[3]};
  // Non-zero values, so that the zeros found after the reset are its own doing.
  s.words[0] = 1;
  s.words[1] = 2;
  EXPECT_EQ(OnlineState::ResetAndGet(), OnlineState::kAddress);
  EXPECT_EQ(s.flags & OnlineState::kCreatedBit, 0);
  for (u32 word : {s.signinWatcher.value(), s.playerLinkSet.value(), s.netSession.value(), s.search.value(),
                   s.sessionStepTask.value(), s.sessionJoinTask.value(), s.sessionRecord.value(), s.words[0].value(),
                   s.words[1].value(), s.peerMessageHost.value(), s.notifications.value(), s.bufferObject.value(),
                   s.serviceObject.value()}) {
    EXPECT_EQ(word, 0u);
  }
  EXPECT_EQ(s.signinTask, task) << "the sign-in task keeps its object";
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(s.profileRecords[i], records[i]);
  }
  // The sign-in task and the four records are still in the block here, so an unchanged count shows
  // that the shutdown does not release them while bit 7 is clear.
  const u32 used = UsedBytes();
  ScopedCallLog log;
  OnlineState::Shutdown();
  EXPECT_TRUE(OnlineCalls(log).empty());
  EXPECT_EQ(UsedBytes(), used) << "nothing freed";
}

TEST_F(OnlineStateTest, ShutdownReleasesEverythingWithThePeerHostBeforeTheSessionAndOnlyOnce) {
  const u32 before = UsedBytes();
  const u32 open_before = PlatformOpenHandleCount();
  StartUp();
  OnlineState& s = S();
  s.sessionStepTask = OrHostTask(SearchOrHostTaskRecord::kIdle);
  s.sessionJoinTask = JoinTask(SearchJoinTaskRecord::kJoined);
  // Outstanding requests and open handles the release must end.
  Store<u32>(s.signinWatcher + ob::kSignInWatcherListener, PlatformCreateNotificationListener(1));
  // The flag and the pending status together make a request that the release has to cancel, as
  // checked below.
  Store<u8>(s.peerMessageHost + PeerMessageHost::kRequestFlagsOffset, 0x80);
  Store<u32>(s.peerMessageHost + PeerMessageHost::kRequestOffset, kOnlineRequestPending);
  UserQuery& query = UserQueryHolder::At(s.serviceObject).query;
  query.flags |= UserQuery::kBatchRunning;
  query.overlapped.internal_low = kOnlineRequestPending;
  // Any open handle will do for the enumerator, so a listener's is borrowed; only its closing is
  // checked.
  query.enumerator = PlatformCreateNotificationListener(2);
  // Counted before the engine is made, so equality after the shutdown means that this engine is
  // gone.
  const u32 engines = tol::system::VoiceEngine::LiveCount();
  VoiceChat::Create(s.playerLinkSet + VoiceRelay::kEngineHostOffset);
  // Copied now, because the request states of both objects are read again after the shutdown.
  const u32 host = s.peerMessageHost;
  const u32 service = s.serviceObject;
  // The notification object's listener from start-up, the watcher's and the borrowed enumerator's.
  EXPECT_EQ(PlatformOpenHandleCount(), open_before + 3);

  ScopedCallLog log;
  OnlineState::Shutdown();
  EXPECT_EQ(OnlineCalls(log), (Names{"MatchmakingSearch::Destroy",
                                     // the peer message host's: its service's results request, the
                                     // service's task's own and its base's, then its read
                                     "PlatformCancelOverlapped", "PlatformCancelOverlapped", "PlatformCancelOverlapped",
                                     "PlatformCancelOverlapped",
                                     // the platform-session task's three requests and its base's
                                     "PlatformCancelOverlapped", "PlatformCancelOverlapped", "PlatformCancelOverlapped",
                                     "PlatformCancelOverlapped", "PlatformCancelOverlapped", "OnlineSocketsShutdown",
                                     "OnlineNetCleanup"}))
      << "the peer message host reads the session, so it goes first";
  EXPECT_EQ(Load<u32>(host + PeerMessageHost::kRequestOffset), kOnlineRequestCancelled);
  EXPECT_EQ(u32{UserQueryHolder::At(service).query.overlapped.internal_low}, kOnlineRequestCancelled);
  EXPECT_EQ(PlatformOpenHandleCount(), open_before) << "the monitor's, the listener's and the service's handles";
  EXPECT_EQ(UsedBytes(), before) << "every object went back to allocator A";
  EXPECT_EQ(s.flags & OnlineState::kCreatedBit, 0);
  EXPECT_EQ(tol::system::VoiceEngine::LiveCount(), engines) << "the relay's voice engine was released";

  // Drops the first shutdown's calls, so the second starts from an empty log.
  log.Clear();
  OnlineState::Shutdown();
  EXPECT_TRUE(OnlineCalls(log).empty()) << "a second shutdown releases nothing";
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(OnlineStateTest, WithoutStartUpTheShutdownReleasesOnlyTheTasksAndTheSearch) {
  const u32 before = UsedBytes();
  OnlineState& s = S();
  s.sessionStepTask = SearchOrHostTask::Construct(Block(SearchOrHostTask::kSize), 0);
  CreateMatchmakingSearch();
  ScopedCallLog log;
  OnlineState::Shutdown();
  // Two objects are released but only one call is logged, so it takes the byte count below to show
  // that the task went too.
  EXPECT_EQ(OnlineCalls(log), (Names{"MatchmakingSearch::Destroy"}))
      << "the network and socket layers are not shut down";
  EXPECT_EQ(UsedBytes(), before);
}

// A thousand frames of the whole layer: tasks made, stepped and released
// every so often, the relay linked to one queue again whenever a session
// reset unlinked it, chat read every frame; the shutdown then leaves
// nothing behind.
TEST_F(OnlineStateTest, AThousandFramesWithTasksComingAndGoingThenAShutdownThatLeavesNothing) {
  const u32 before = UsedBytes();
  const u32 engines = tol::system::VoiceEngine::LiveCount();
  StartUp();
  OnlineState& s = S();
  const u32 players = Block(sizeof(LocalPlayerList));
  std::memset(Translate<u8>(players), 0, sizeof(LocalPlayerList));
  LocalPlayerList::At(players).count = 1;
  Store<u64>(LocalPlayerList::GetUserId(players, 0), 0x0009000000000101ull);
  const u32 queue = Block(sizeof(PeerVoiceQueue));
  PeerVoiceQueue::Construct(queue);
  const u32 remote = Block(8);
  Store<u64>(remote, 0x0009000000000A01ull);
  // A list with one guest address, since AddPlayers takes the users by address and not by value.
  const u32 users = Block(4);
  Store<u32>(users, remote);
  const u32 host = s.playerLinkSet + VoiceRelay::kEngineHostOffset;
  const FrameTrafficHistoryRecord& history = FrameTrafficHistoryRecord::At(s.bufferObject);
  u32 tasks_made = 0, counted_frames = 0;
  for (u32 frame = 0; frame < 1000; ++frame) {
    // Tasks live from frame 10 to 60 of each hundred: made at 10, 110 and so on to 910, that is
    // ten times, and released 50 frames later, so none is left at the end.
    if (frame % 100 == 10) {
      s.sessionStepTask = OrHostTask(SearchOrHostTaskRecord::kSearching);
      SetSearch(s.sessionStepTask + SearchOrHostTask::kSearchOffset, MatchmakingSearch::kFinished, 0);
      std::memcpy(Translate<u8>(s.sessionStepTask + offsetof(SearchOrHostTaskRecord, players)), Translate<u8>(players),
                  sizeof(LocalPlayerList));
      s.sessionJoinTask = JoinTask(SearchJoinTaskRecord::kSearching);
      SetSearch(s.sessionJoinTask + SearchJoinTask::kSearchOffset, MatchmakingSearch::kFinished, 0);
      ++tasks_made;
    }
    if (frame % 100 == 60) {
      // Release ends what the task still holds but leaves its block, which is freed separately
      // afterwards.
      SearchOrHostTask::Release(s.sessionStepTask);
      AllocatorA().Free(Take(s.sessionStepTask));
      SearchJoinTask::Release(s.sessionJoinTask);
      AllocatorA().Free(Take(s.sessionJoinTask));
    }
    // A poll in which the session is reset unlinks the relay, so the link is looked at each frame
    // and made again before there is chat to send.
    if (VoiceRelay::IsFirstLinkSetActive(s.playerLinkSet) == 0) {
      VoiceRelay::LoadLocalPlayers(s.playerLinkSet, players);
      PlayerLinkSet::AddPlayers(s.playerLinkSet, users, 1, queue);
    }
    // There is no engine after start-up; it must exist once the players were loaded and linked.
    tol::system::VoiceEngine* engine = VoiceChat::Engine(host);
    ASSERT_NE(engine, nullptr) << "frame " << frame;
    engine->localData[0].assign(20, static_cast<u8>(frame));
    // The count before the poll picks the entry this frame writes, as closing the frame raises it;
    // the modulo follows the entries round when they are used up.
    const u32 closed = history.frameCount;
    OnlineState::Poll();
    ASSERT_EQ(history.frameCount, closed + 1);
    const u32 entry = closed % FrameTrafficHistoryRecord::kFrames;
    // The poll itself may have unlinked the relay, and such a frame is not held to a count of
    // chat.
    if (VoiceRelay::IsFirstLinkSetActive(s.playerLinkSet) != 0) {
      // 20 bytes of chat are 20 * 8 = 160 bits.
      EXPECT_EQ(history.frames[entry].counters[1], 160u) << "frame " << frame << ": its chat, in its own entry";
      ++counted_frames;
    }
  }
  EXPECT_EQ(tasks_made, 10u);
  // Guards the check above against being skipped in more than a few frames.
  EXPECT_GT(counted_frames, 900u);
  EXPECT_GE(history.peakBytes, 20u);
  // These four blocks are the test's own, so the shutdown is not expected to free them; left
  // allocated they would spoil the comparison with before.
  AllocatorA().Free(queue);
  AllocatorA().Free(players);
  AllocatorA().Free(remote);
  AllocatorA().Free(users);
  OnlineState::Shutdown();
  EXPECT_EQ(UsedBytes(), before) << "every object went back to allocator A";
  EXPECT_EQ(tol::system::VoiceEngine::LiveCount(), engines) << "the voice engine released";
}

TEST_F(OnlineStateTest, TheExitListRunsTheShutdownOnce) {
  RunStaticInitialisers();
  // The initialisers must not create the objects; they come with the start-up below.
  EXPECT_EQ(S().flags & OnlineState::kCreatedBit, 0);
  StartUp();
  ScopedCallLog log;
  RunExitRoutines();
  EXPECT_EQ(log.Only({"OnlineNetCleanup"}), Names{"OnlineNetCleanup"});
  EXPECT_EQ(S().netSession, 0u);
}

}  // namespace
