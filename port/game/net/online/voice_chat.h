#pragma once

// The voice chat record of the voice relay: it holds the platform's voice
// engine while at least one holder needs it, registers the local users
// allowed to talk, and passes remote chat to the engine with, per local
// user, whether that user may hear it.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace tol::system {
class VoiceEngine;
}

struct VoiceChatRecord {
  u8 refCount;          // +0: holders of the engine
  u8 padding[3];        // +1
  be<u32> engine;       // +4: the engine's handle, 0 for none
  be<u32> words[2];     // +8
  be<s32> playback[4];  // +16: per local user: 0 may hear, -1 muted

  static constexpr u32 kUsers = 4;
  static VoiceChatRecord& At(u32 chat) { return *Translate<VoiceChatRecord>(chat); }
};
static_assert(sizeof(VoiceChatRecord) == 32 && offsetof(VoiceChatRecord, playback) == 16);
static_assert(std::is_trivially_copyable_v<VoiceChatRecord>);

namespace VoiceChat {
inline constexpr u32 kTalkPrivilege = 252;
inline constexpr u32 kTalkFriendsPrivilege = 251;
// The largest local read, 25 frames.
inline constexpr u32 kReadBytes = 250;

void Init(u32 chat);
// A new engine with every local user that has an identifier and may talk
// registered; one more holder.
void Create(u32 chat);
// The local users unregistered, the engine released, the record cleared.
void Release(u32 chat);
// The engine released and the record cleared, nobody unregistered first.
void Reset(u32 chat);
// Only the engine released; the record keeps its fields.
void ReleaseEngine(u32 chat);
// The engine, or none (never made, or already released).
tol::system::VoiceEngine* Engine(u32 chat);
void RegisterRemoteTalker(u32 chat, u32 id);
// The engine's answer; 0 without an engine.
u32 UnregisterRemoteTalker(u32 chat, u32 id);
u32 IsHeadsetPresent(u32 chat, u32 user);
u32 IsLocalTalking(u32 chat, u32 user);
u32 IsRemoteTalking(u32 chat, u32 id);
// Whole frames of the user's chat into `buffer` (host bytes, room for
// kReadBytes); answers the bytes read, 0 when the user has none ready.
u32 ReadLocalData(u32 chat, u32 user, u8* buffer);
// Playback settings changed where a signed-in user's flag changed, then
// the data handed over; answers the bytes the engine took.
u32 SubmitRemoteData(u32 chat, u32 id, const u8 flags[4], u32 size, const u8* data);
}  // namespace VoiceChat
