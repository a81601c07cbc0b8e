/*
 * Creates, steps and releases the game's online objects, whose guest addresses are kept in one
 * state block. Before main the block's created bit is cleared and its shutdown is put on the exit
 * list; start-up later sets the bit and fills the words. From then on the file layer's background
 * service polls the objects in a fixed order. A word of 0 means that there is no object, which
 * polling and most of the shutdown test for, so a failed allocation costs one object and not the
 * whole layer.
 */
#include "port/game/net/online/online_state.h"

#include <cstring>

#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/net/online/frame_traffic_history.h"
#include "port/game/net/online/matchmaking_tasks.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/recent_session_list.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/online/voice_relay.h"
#include "port/game/net/services/matchmaking_search.h"
#include "port/game/net/services/online_notifications.h"
#include "port/game/net/services/online_records.h"
#include "port/game/net/services/online_ui.h"
#include "port/game/net/services/profile_task.h"
#include "port/game/net/services/signin_watch.h"
#include "port/game/world/resources/file_system.h"

namespace ob = online_object;

namespace {

const GuestGlobal<OnlineState> g_online_state(OnlineState::kAddress);

// Returns a guest address, or 0 on failure, which each creator below passes on as the object's
// word.
u32 Allocate(u32 size) { return AllocatorA().Allocate(size, 0); }

// Takes an object word's value and clears the word, so that a released
// object is never released again.
u32 Take(be<u32>& word) {
  // The word is already 0 while the caller releases the object, so a getter called during the
  // release finds no object.
  const u32 object = word;
  word = 0;
  return object;
}

u32 CreateSignInWatcher() {
  const u32 watcher = Allocate(ob::kSignInWatcherSize);
  if (watcher != 0) {
    SignInWatcher::Construct(watcher);
  }
  return watcher;
}

u32 CreateNotifications() {
  const u32 object = Allocate(ob::kNotificationsSize);
  if (object != 0) {
    Store<u32>(object, 0);
    // Only the top three bits are cleared; the low five keep what the block held, so 0xE5 would
    // become 0x05.
    Store<u8>(object + ob::kNotificationsFlags, Load<u8>(object + ob::kNotificationsFlags) & 0x1F);
    // The notifications object owns this listener handle; the shutdown closes it before freeing
    // the object.
    Store<u32>(object + ob::kNotificationsListener, PlatformCreateNotificationListener(ob::kNotificationAreas));
  }
  return object;
}

u32 CreateProfileRecord() {
  const u32 record = Allocate(ob::kProfileRecordSize);
  if (record != 0) {
    ProfileTask::Init(record);
  }
  return record;
}

u32 CreateSigninTask() {
  const u32 task = Allocate(ob::kSigninTaskSize);
  if (task != 0) {
    SignInTask::Init(task);
  }
  return task;
}

// What the constructor returns is stored, not the allocated address itself. The shutdown later
// frees the stored word, so a constructor passed here must return the address it was given.
template <typename Construct>
u32 CreateConstructed(u32 size, Construct construct) {
  const u32 memory = Allocate(size);
  return memory != 0 ? construct(memory) : 0u;
}

// Runs one step for the state found on entry. A state that this step sets is acted on at the next
// poll, and a state above 4 leaves the record alone.
void StepProfileRecord(u32 record) {
  switch (Load<u32>(record + ob::kProfileTaskState)) {
    case 0:
      ProfileTask::BeginRead(record);
      break;
    case 1:
      ProfileTask::PollRead(record);
      break;
    case 2:
      ProfileTask::BeginWrite(record);
      break;
    case 3:
      ProfileTask::PollWrite(record);
      break;
    case 4:
      ProfileTask::PollFinal(record);
      break;
    default:
      break;
  }
}

void CloseIfOpen(u32 handle) {
  if (handle != 0) {
    PlatformCloseHandle(handle);
  }
}

}  // namespace

OnlineState& GetOnlineState() { return *g_online_state; }

// ---------------------------------------------------------------------------
// Start-up

// guest 0x824A1E10
void InitOnlineState() {
  OnlineState& s = GetOnlineState();
  // The bit is set before any object exists and stays set when an allocation fails. It tells that
  // start-up ran, not that every object is there, so the words still need their own tests.
  s.flags = s.flags | OnlineState::kCreatedBit;
  s.signinWatcher = CreateSignInWatcher();
  s.playerLinkSet = CreateConstructed(VoiceRelay::kSize, VoiceRelay::Construct);
  s.netSession = CreateConstructed(NetSession::kSize, NetSession::Construct);
  StartOnlineNetworking();
  s.sessionRecord = CreateConstructed(RecentSessionList::kSize, RecentSessionList::Construct);
  s.peerMessageHost = CreateConstructed(SessionStatsExchange::kSize, SessionStatsExchange::Construct);
  s.notifications = CreateNotifications();
  for (be<u32>& record : s.profileRecords) {
    record = CreateProfileRecord();
  }
  s.signinTask = CreateSigninTask();
  s.bufferObject = CreateConstructed(FrameTrafficHistory::kSize, FrameTrafficHistory::Construct);
  // The lambda is there to hand back the address, which CreateConstructed stores.
  s.serviceObject = CreateConstructed(sizeof(UserQueryHolder), [](u32 memory) {
    UserQueryHolder::Construct(memory);
    return memory;
  });
}
GUEST_FUNCTION(0x824A1E10, InitOnlineState);

// guest 0x824A1D78
void CreateMatchmakingSearch() {
  // The search is made apart from the other objects and doesn't set the created bit, so the
  // shutdown releases it without looking at that bit. The old word is overwritten unread, so a
  // search already there has to be released first.
  GetOnlineState().search = CreateConstructed(MatchmakingSearch::kSize, MatchmakingSearch::Construct);
}
GUEST_FUNCTION(0x824A1D78, CreateMatchmakingSearch);

// ---------------------------------------------------------------------------
// The resets and the getters

// guest 0x824A1CA8
void OnlineState::Reset() {
  // This forgets the objects without releasing them; Shutdown is the one that frees. The profile
  // records and the sign-in task are not in the list and keep their words, but Poll doesn't reach
  // them while the bit is clear.
  OnlineState& s = GetOnlineState();
  // The complement is computed as an int, so it is cast back to a byte; the other flag bits stay
  // as they are.
  s.flags = s.flags & static_cast<u8>(~kCreatedBit);
  for (be<u32>* word : {&s.signinWatcher, &s.playerLinkSet, &s.netSession, &s.search, &s.sessionStepTask,
                        &s.sessionJoinTask, &s.sessionRecord, &s.words[0], &s.words[1], &s.peerMessageHost,
                        &s.notifications, &s.bufferObject, &s.serviceObject}) {
    *word = 0;
  }
}
GUEST_FUNCTION(0x824A1CA8, OnlineState::Reset);

// guest 0x824A1D10
u32 OnlineState::ResetAndGet() {
  Reset();
  return kAddress;
}
GUEST_FUNCTION(0x824A1D10, OnlineState::ResetAndGet);

// These getters return the word as it stands, so a caller has to expect 0 before start-up, after
// the shutdown and when an allocation failed.
u32 OnlineState::GetSignInWatcher() { return GetOnlineState().signinWatcher; }
u32 OnlineState::GetPlayerLinkSet() { return GetOnlineState().playerLinkSet; }
u32 OnlineState::GetNetSession() { return GetOnlineState().netSession; }
u32 OnlineState::GetSessionRecord() { return GetOnlineState().sessionRecord; }
u32 OnlineState::GetPeerMessageHost() { return GetOnlineState().peerMessageHost; }
u32 OnlineState::GetNotifications() { return GetOnlineState().notifications; }
u32 OnlineState::GetSigninTask() { return GetOnlineState().signinTask; }
u32 OnlineState::GetBufferObject() { return GetOnlineState().bufferObject; }
u32 OnlineState::GetServiceObject() { return GetOnlineState().serviceObject; }
// Unlike its neighbours, this answers a constant and doesn't read the block.
u32 OnlineState::GetTransportArea() { return kTransportArea; }
GUEST_FUNCTION(0x824A1C98, OnlineState::GetSignInWatcher);
GUEST_FUNCTION(0x824A1C88, OnlineState::GetPlayerLinkSet);
GUEST_FUNCTION(0x824A1C78, OnlineState::GetNetSession);
GUEST_FUNCTION(0x824A1C68, OnlineState::GetSessionRecord);
GUEST_FUNCTION(0x824A1C48, OnlineState::GetPeerMessageHost);
GUEST_FUNCTION(0x824A1C38, OnlineState::GetNotifications);
GUEST_FUNCTION(0x824A1C10, OnlineState::GetSigninTask);
GUEST_FUNCTION(0x824A1C00, OnlineState::GetBufferObject);
GUEST_FUNCTION(0x824A1BF0, OnlineState::GetServiceObject);
GUEST_FUNCTION(0x824A1C58, OnlineState::GetTransportArea);

// guest 0x824A1C20
u32 OnlineState::GetProfileRecord(u32 index) {
  // Mended: an index past the four records would read the words after them.
  if (index >= kProfileCount) {
    // The answer is the same as for a record that could not be allocated, so callers need one test
    // for both. The index is unsigned, so a negative number passed in becomes a large one and ends
    // here too.
    return 0;
  }
  return GetOnlineState().profileRecords[index];
}
GUEST_FUNCTION(0x824A1C20, OnlineState::GetProfileRecord);

// ---------------------------------------------------------------------------
// Polling

// guest 0x824A2470
// Mended: every object word is tested before its object is stepped, also
// those the game steps without a test (an allocation at start-up may have
// failed).
void OnlineState::Poll() {
  OnlineState& s = GetOnlineState();
  // With the bit clear nothing is stepped, not even a search or session task whose word is set.
  if ((s.flags & kCreatedBit) == 0) {
    return;
  }
  // The frame's traffic entry is cleared before any other online work, so
  // every count of the frame lands in it.
  if (s.bufferObject != 0) {
    FrameTrafficHistory::BeginFrame(s.bufferObject);
  }
  if (s.signinWatcher != 0) {
    SignInWatcher::Pump(s.signinWatcher);
  }
  if (s.playerLinkSet != 0) {
    VoiceRelay::Update(s.playerLinkSet);
  }
  if (s.netSession != 0) {
    NetSession::Update(s.netSession);
  }
  if (s.search != 0) {
    MatchmakingSearch::Update(s.search);
  }
  for (const be<u32>& record : s.profileRecords) {
    if (record != 0) {
      StepProfileRecord(record);
    }
  }
  if (s.signinTask != 0) {
    SignInTask::Update(s.signinTask);
  }
  if (s.sessionStepTask != 0) {
    SearchOrHostTask::Update(s.sessionStepTask);
  }
  if (const u32 task = s.sessionJoinTask; task != 0) {
    // The task's embedded search is updated in every state, and the state word is read only
    // afterwards, so a change made by that update is acted on in this same poll.
    MatchmakingSearch::Update(task + SearchJoinTask::kSearchOffset);
    switch (Load<u32>(task + SearchJoinTask::kStateOffset)) {
      case SearchJoinTaskRecord::kSearching:
        SearchJoinTask::Step(task);
        break;
      case SearchJoinTaskRecord::kJoining:
        SearchJoinTask::StepJoining(task);
        break;
      default:
        break;
    }
  }
  if (s.peerMessageHost != 0) {
    SessionStatsExchange::Step(s.peerMessageHost);
  }
  if (s.notifications != 0) {
    OnlineNotifications::Pump(s.notifications);
  }
  // The frame is ended last, so that the work of all the objects above falls between its begin and
  // its end.
  if (s.bufferObject != 0) {
    FrameTrafficHistory::EndFrame(s.bufferObject);
  }
}
GUEST_FUNCTION(0x824A2470, OnlineState::Poll);

// ---------------------------------------------------------------------------
// Shutdown

// guest 0x824A21E0
// Mended: each word is cleared once its object is released, and so is bit
// 7 at the end, so that a second shutdown releases nothing; and the peer
// message host, whose release reads the session, goes before the session.
void OnlineState::Shutdown() {
  // The two session tasks and the search are released before the created bit is tested, because
  // their words are not filled by InitOnlineState and may be set while the bit is clear.
  OnlineState& s = GetOnlineState();
  if (const u32 task = Take(s.sessionStepTask); task != 0) {
    SearchOrHostTask::Release(task);
    FreeMemory(task);
  }
  if (const u32 task = Take(s.sessionJoinTask); task != 0) {
    SearchJoinTask::Release(task);
    FreeMemory(task);
  }
  if (const u32 search = Take(s.search); search != 0) {
    MatchmakingSearch::Destroy(search);
  }
  // Reached with the bit clear when start-up never ran or a shutdown has already happened. The
  // networking is then not stopped a second time either.
  if ((s.flags & kCreatedBit) == 0) {
    return;
  }
  if (const u32 watcher = Take(s.signinWatcher); watcher != 0) {
    // The handle is stored inside the watcher, so it has to be read and closed before the memory
    // is freed.
    CloseIfOpen(Load<u32>(watcher + ob::kSignInWatcherListener));
    FreeMemory(watcher);
  }
  // The session's word is still set while the host is destroyed; taking the session first would
  // leave the host's release without it.
  if (const u32 host = Take(s.peerMessageHost); host != 0) {
    SessionStatsExchange::Destroy(host);
    FreeMemory(host);
  }
  if (const u32 session = Take(s.netSession); session != 0) {
    NetSession::Destroy(session);
    FreeMemory(session);
  }
  // The relay's engine is released; its links are not undone.
  if (const u32 relay = Take(s.playerLinkSet); relay != 0) {
    VoiceRelay::ReleaseEngine(relay);
    FreeMemory(relay);
  }
  FreeMemory(Take(s.sessionRecord));
  if (const u32 object = Take(s.notifications); object != 0) {
    CloseIfOpen(Load<u32>(object + ob::kNotificationsListener));
    FreeMemory(object);
  }
  GlobalAllocatorA& allocator = AllocatorA();
  for (be<u32>& record : s.profileRecords) {
    if (const u32 block = Take(record); block != 0) {
      allocator.Free(block);
    }
  }
  // These two blocks are freed without a release call of their own, as are the profile records
  // above.
  for (be<u32>* word : {&s.signinTask, &s.bufferObject}) {
    if (const u32 block = Take(*word); block != 0) {
      allocator.Free(block);
    }
  }
  if (const u32 object = Take(s.serviceObject); object != 0) {
    UserQueryHolder::Destroy(object);
    allocator.Free(object);
  }
  // Networking stops only after the session and the other objects have been released, the reverse
  // of start-up, where the session is constructed before it starts.
  StopOnlineNetworking();
  s.flags = s.flags & static_cast<u8>(~kCreatedBit);
}
GUEST_FUNCTION(0x824A21E0, OnlineState::Shutdown);

// guest 0x824A2468
void OnlineState::ShutdownEntry() { Shutdown(); }
GUEST_FUNCTION(0x824A2468, OnlineState::ShutdownEntry);

namespace {

// The exit list is given a guest address, not a C++ pointer, so this value must stay equal to the
// one registered for DestroyGameStateBlock below.
constexpr u32 kDestroyGameStateBlock = 0x824E23A8;

// guest 0x824E23A8
void DestroyGameStateBlock() { OnlineState::Shutdown(); }
GUEST_FUNCTION(0x824E23A8, DestroyGameStateBlock);

// guest 0x824DEBB0: before main, the block holds no objects yet; its
// shutdown goes on the exit list.
void InitGameStateBlock() {
  OnlineState& s = GetOnlineState();
  s.flags = s.flags & static_cast<u8>(~OnlineState::kCreatedBit);
  // Registered before main, so the shutdown runs at exit even if InitOnlineState was never called;
  // it then finds the bit clear and releases at most the two session tasks and the search.
  AtExit(kDestroyGameStateBlock);
}
GUEST_FUNCTION(0x824DEBB0, InitGameStateBlock);
const StaticInitialiserRegistrar kGameStateBlockInit(0x824DEBB0, &InitGameStateBlock);

// The file layer's background service runs the online layer's pumps.
void ServiceOnlineBackground() {
  // Notifications are pumped first and without regard to the created bit, while Poll returns at
  // once until start-up has run. The hook can therefore be installed before any online object
  // exists.
  UserManager::PumpNotifications();
  OnlineState::Poll();
}
const LayerHookInstaller<void()> kOnlineBackground(OnlineBackgroundHook(), &ServiceOnlineBackground);

}  // namespace
