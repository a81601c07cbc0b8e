/*
 * Ties a chat record in guest memory to a voice engine on the host and hands the relay's talker,
 * headset and voice data calls on to it. Init has to run first, because the other calls act on
 * whatever handle the record holds. Create then makes the engine and registers the local users who
 * may talk, and Release undoes both. Engine looks the handle up anew for each call, so without an
 * engine the queries answer 0.
 */
#include "port/game/net/online/voice_chat.h"

#include <algorithm>

#include "kit/system/voice_engine.h"
#include "platform/online/platform_users.h"

using tol::system::VoiceEngine;

namespace {

// Remote talkers are passed as the guest address of their 8-byte identifier, not as the identifier
// itself.
u64 IdAt(u32 id) { return Load<u64>(id); }

}  // namespace

// Forgets the handle without releasing it, so an engine still held has to be released first.
void VoiceChat::Init(u32 chat) {
  VoiceChatRecord& c = VoiceChatRecord::At(chat);
  c.refCount = 0;
  c.engine = 0;
  c.words[0] = c.words[1] = 0;
  for (be<s32>& value : c.playback) value = -1;
}

void VoiceChat::Create(u32 chat) {
  VoiceChatRecord& c = VoiceChatRecord::At(chat);
  c.engine = VoiceEngine::Create();
  VoiceEngine* engine = Engine(chat);
  for (u32 user = 0; user < VoiceChatRecord::kUsers; ++user) {
    c.playback[user] = -1;
    be<u64> xuid;
    if (PlatformGetUserXuid(user, &xuid) != 0) continue;
    be<u32> held{0};
    bool answered = PlatformCheckUserPrivilege(user, kTalkPrivilege, &held) == 0;
    // Asked only after a plain no to the first privilege. A failed query is not followed up and
    // leaves the user unregistered.
    if (answered && held == 0u) answered = PlatformCheckUserPrivilege(user, kTalkFriendsPrivilege, &held) == 0;
    if (answered && held == 1u && engine != nullptr && engine->RegisterLocalTalker(user) == 0) {
      engine->StartLocalProcessing(user);
    }
  }
  // Counted even when no engine could be made, so a count above 0 does not prove that there is
  // one.
  c.refCount = static_cast<u8>(c.refCount + 1);
}

// Sets refCount to 0 instead of counting down, so it ends the engine for all holders at once.
void VoiceChat::Release(u32 chat) {
  if (VoiceEngine* engine = Engine(chat)) {
    for (u32 user = 0; user < VoiceChatRecord::kUsers; ++user) engine->UnregisterLocalTalker(user);
    engine->Release(VoiceChatRecord::At(chat).engine);
  }
  Init(chat);
}

void VoiceChat::Reset(u32 chat) {
  ReleaseEngine(chat);
  Init(chat);
}

void VoiceChat::ReleaseEngine(u32 chat) {
  if (VoiceEngine* engine = Engine(chat)) engine->Release(VoiceChatRecord::At(chat).engine);
}

// ReleaseEngine leaves the handle in the record, so a nonzero handle alone does not mean a live
// engine.
VoiceEngine* VoiceChat::Engine(u32 chat) {
  const u32 handle = VoiceChatRecord::At(chat).engine;
  return handle != 0 ? VoiceEngine::Find(handle) : nullptr;
}

// The answers of the engine are relied on only where the relay says so; a
// missing engine answers no to every question.
void VoiceChat::RegisterRemoteTalker(u32 chat, u32 id) {
  if (VoiceEngine* engine = Engine(chat)) {
    engine->RegisterRemoteTalker(IdAt(id));
    engine->StartRemoteProcessing(IdAt(id));
  }
}

u32 VoiceChat::UnregisterRemoteTalker(u32 chat, u32 id) {
  VoiceEngine* engine = Engine(chat);
  return engine != nullptr ? engine->UnregisterRemoteTalker(IdAt(id)) : 0u;
}

u32 VoiceChat::IsHeadsetPresent(u32 chat, u32 user) {
  const VoiceEngine* engine = Engine(chat);
  return engine != nullptr && engine->HeadsetPresent(user) == 1 ? 1 : 0;
}

u32 VoiceChat::IsLocalTalking(u32 chat, u32 user) {
  const VoiceEngine* engine = Engine(chat);
  return engine != nullptr && engine->LocalTalking(user) != 0 ? 1 : 0;
}

u32 VoiceChat::IsRemoteTalking(u32 chat, u32 id) {
  const VoiceEngine* engine = Engine(chat);
  return engine != nullptr && engine->RemoteTalking(IdAt(id)) != 0 ? 1 : 0;
}

u32 VoiceChat::ReadLocalData(u32 chat, u32 user, u8* buffer) {
  VoiceEngine* engine = Engine(chat);
  // The range check comes first, which keeps the shift below the width of the mask.
  if (engine == nullptr || user >= VoiceChatRecord::kUsers || (engine->DataReadyMask() & (1u << user)) == 0) return 0;
  const u32 size = engine->ReadLocalData(user, buffer, kReadBytes);
  // Whole frames of the buffer only, whatever the engine reports.
  return std::min(size, kReadBytes) / 10 * 10;
}

u32 VoiceChat::SubmitRemoteData(u32 chat, u32 id, const u8 flags[4], u32 size, const u8* data) {
  VoiceChatRecord& c = VoiceChatRecord::At(chat);
  VoiceEngine* engine = Engine(chat);
  if (engine == nullptr) return 0;
  for (u32 user = 0; user < VoiceChatRecord::kUsers; ++user) {
    // A user who is not signed in keeps the stored value and is brought up to date by the first
    // submit after signing in.
    if (PlatformGetUserSigninState(user) == 0) continue;
    const s32 wanted = flags[user] != 0 ? 0 : -1;
    if (c.playback[user] != wanted) {
      c.playback[user] = wanted;
      engine->SetPlayback(IdAt(id), user, wanted);
    }
  }
  return engine->SubmitRemoteData(IdAt(id), data, size);
}
