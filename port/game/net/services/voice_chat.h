#pragma once

// The player link set's voice chat record: holds the platform voice engine
// while anyone needs it, registers the local users allowed to talk and the
// remote talkers, passes voice both ways and remembers, per local user,
// the playback value last given for a remote talker.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct VoiceChat {
  u8 refCount;          // +0: holders of the engine
  u8 padding1[3];
  be<u32> engine;       // +4: 0 = none
  be<u32> reserved[2];  // +8
  be<s32> playback[4];  // +16: by local user; 0 heard, -1 muted

  static constexpr s32 kMuted = -1;
  static constexpr u32 kMaxReadBytes = 250;
  // The one processing mode the game asks for, locally and remotely.
  static constexpr u32 kProcessingMode = 1;

  static VoiceChat& At(u32 chat) { return *Translate<VoiceChat>(chat); }

  static void Init(u32 chat);
  // Builds the engine, registers the local talkers and adds one holder.
  // A failed creation leaves no engine; every operation then answers 0.
  static void Create(u32 chat);
  // Unregisters local talkers 0-3, releases the engine and starts over.
  static void Release(u32 chat);
  static void Reset(u32 chat);
  static void ReleaseEngine(u32 chat);
  static void RegisterRemoteTalker(u32 chat, u32 remote_id);
  static u32 UnregisterRemoteTalker(u32 chat, u32 remote_id);
  static u32 IsHeadsetPresent(u32 chat, u32 user);
  static u32 IsLocalTalking(u32 chat, u32 user);
  static u32 IsRemoteTalking(u32 chat, u32 remote_id);
  // Bytes of the user's voice data read into `buffer` (at most 250).
  static u32 ReadLocalData(u32 chat, u32 user, u32 buffer);
  // Sends changed playback values for the signed-in users, then the data;
  // answers the size word the engine left.
  static u32 SubmitRemoteData(u32 chat, u32 remote_id, u32 flags, u32 size, u32 data);
};
static_assert(sizeof(VoiceChat) == 32);
static_assert(std::is_trivially_copyable_v<VoiceChat>);
