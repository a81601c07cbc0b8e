/*
 * Gives the online objects minimal bodies: most only record their name in the call log, and the
 * relay's queries answer 0. Object state changes in three places, where a player set is zeroed and
 * where a peer's voice queue gets its users or is reset.
 */
#include "port/game/net/online/online_session_tasks.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/peer_voice_queue.h"

namespace {

// The call is recorded before the null test, so a failed allocation shows in the log too and comes
// back as 0.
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
// The set is not used, and this call and RemovePeer add no log entry of their own.
void PlayerLinkSet::AddPlayers(u32, u32 users, u32 count, u32 voice_queue) {
  PeerVoiceQueue::AttachUsers(voice_queue, users, count);
}
void PlayerLinkSet::RemovePeer(u32, u32 voice_queue) { PeerVoiceQueue::Reset(voice_queue); }
void PlayerLinkSet::Reset(u32) { tol::system::CallLog::Record("PlayerLinkSet::Reset"); }


void OnlineBuffer::Update(u32) { tol::system::CallLog::Record("OnlineBuffer::Update"); }

void SessionStepTask::Step(u32) { tol::system::CallLog::Record("SessionStepTask::Step"); }
void SessionStepTask::Destroy(u32) { tol::system::CallLog::Record("SessionStepTask::Destroy"); }
void SessionJoinTask::Destroy(u32) { tol::system::CallLog::Record("SessionJoinTask::Destroy"); }
void SearchJoinTask::Step(u32) { tol::system::CallLog::Record("SearchJoinTask::Step"); }
void SessionWaitTask::Step(u32) { tol::system::CallLog::Record("SessionWaitTask::Step"); }

// The queries that answer 0 record nothing, so the log can't show whether they were called.
u32 VoiceRelay::IsFirstLinkSetActive(u32) { return 0; }
void VoiceRelay::LoadLocalPlayers(u32, u32) { tol::system::CallLog::Record("VoiceRelay::LoadLocalPlayers"); }
u32 VoiceRelay::RemoteUserFlag(u32, u32) { return 0; }
u32 VoiceRelay::LocalUserState(u32, u32) { return 0; }
u32 VoiceRelay::LocalUserFlag(u32, u32) { return 0; }

void RecentSessionList::Add(u32, u32) { tol::system::CallLog::Record("RecentSessionList::Add"); }
