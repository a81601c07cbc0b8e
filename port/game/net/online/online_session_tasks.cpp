#include "port/game/net/online/online_session_tasks.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/peer_voice_queue.h"

namespace {

u32 Zeroed(const char* name, u32 memory, u32 size) {
  tol::system::CallLog::Record(name);
  if (memory != 0) {
    std::memset(Translate<u8>(memory), 0, size);
  }
  return memory;
}

}  // namespace

u32 PlayerLinkSet::Construct(u32 memory) { return Zeroed("PlayerLinkSet::Construct", memory, kSize); }
void PlayerLinkSet::Update(u32) { tol::system::CallLog::Record("PlayerLinkSet::Update"); }
void PlayerLinkSet::AddPlayers(u32, u32 users, u32 count, u32 voice_queue) {
  PeerVoiceQueue::AttachUsers(voice_queue, users, count);
}
void PlayerLinkSet::RemovePeer(u32, u32 voice_queue) { PeerVoiceQueue::Reset(voice_queue); }
void PlayerLinkSet::Reset(u32) { tol::system::CallLog::Record("PlayerLinkSet::Reset"); }


void OnlineSessionTask::Construct(u32) { tol::system::CallLog::Record("OnlineSessionTask::Construct"); }
void OnlineSessionTask::Reset(u32) { tol::system::CallLog::Record("OnlineSessionTask::Reset"); }
void OnlineSessionTask::Destroy(u32) { tol::system::CallLog::Record("OnlineSessionTask::Destroy"); }

void OnlineBuffer::Update(u32) { tol::system::CallLog::Record("OnlineBuffer::Update"); }

void SessionStepTask::Step(u32) { tol::system::CallLog::Record("SessionStepTask::Step"); }
void SessionStepTask::Destroy(u32) { tol::system::CallLog::Record("SessionStepTask::Destroy"); }
void SessionJoinTask::Destroy(u32) { tol::system::CallLog::Record("SessionJoinTask::Destroy"); }
void SearchJoinTask::Step(u32) { tol::system::CallLog::Record("SearchJoinTask::Step"); }
void SessionWaitTask::Step(u32) { tol::system::CallLog::Record("SessionWaitTask::Step"); }

namespace {
// The refusal rule of a join or create: the word idle, players, the first
// one's user id not marked.
bool MayStart(u32 platform, u32 players) {
  return Load<u32>(platform) == 0 && LocalPlayerList::GetCount(players) != 0 &&
         LocalPlayerList::IsMarkedUser(players, 0) == 0;
}
}  // namespace

void PlatformSessionRequests::BeginJoin(u32 platform, u32 players, u32, u32 search_result, u32) {
  tol::system::CallLog::Record("PlatformSession::BeginJoin");
  if (!MayStart(platform, players)) {
    Store<u32>(platform, 4);
    return;
  }
  Store<u32>(platform, 2);
  const u32 info = platform + 4 + offsetof(OnlineSessionTask, sessionInfo);
  if (search_result != 0) std::memcpy(Translate<u8>(info + 8), Translate<u8>(search_result), 36);
}

void PlatformSessionRequests::Poll(u32 platform) {
  const u32 state = Load<u32>(platform);
  if (state == 1) Store<u8>(platform + 4 + offsetof(OnlineSessionTask, taskFlags), Load<u8>(platform + 4 + offsetof(OnlineSessionTask, taskFlags)) | 0x40);
  if (state == 1 || state == 2) Store<u32>(platform, 3);
}

void PlatformSessionRequests::ReceiveMessage(u32, u32, u32) { tol::system::CallLog::Record("PlatformSession::ReceiveMessage"); }
void PlatformSessionRequests::ReceiveNotice(u32, u32) { tol::system::CallLog::Record("PlatformSession::ReceiveNotice"); }

void PlatformSessionRequests::BeginCreate(u32 platform, u32 players, u32, u32) {
  tol::system::CallLog::Record("PlatformSession::BeginCreate");
  Store<u32>(platform, MayStart(platform, players) ? 1u : 4u);
}

u32 VoiceRelay::IsFirstLinkSetActive(u32) { return 0; }
void VoiceRelay::LoadLocalPlayers(u32, u32) { tol::system::CallLog::Record("VoiceRelay::LoadLocalPlayers"); }
u32 VoiceRelay::RemoteUserFlag(u32, u32) { return 0; }
u32 VoiceRelay::LocalUserState(u32, u32) { return 0; }
u32 VoiceRelay::LocalUserFlag(u32, u32) { return 0; }

void RecentSessionList::Add(u32, u32) { tol::system::CallLog::Record("RecentSessionList::Add"); }
