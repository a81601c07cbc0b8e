#pragma once

// The platform's voice chat library as the game calls it: one engine
// object whose table holds its operations. The stand-in keeps no audio:
// headsets, talkers and each user's waiting voice data are what a test
// sets, and every operation is recorded in the call log.

#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// The engine's operations by table slot (byte offset = slot * 4).
namespace voice_slot {
inline constexpr tol::u32 kRelease = 1;
inline constexpr tol::u32 kStartLocalProcessing = 6;
inline constexpr tol::u32 kStartRemoteProcessing = 7;
inline constexpr tol::u32 kRegisterLocalTalker = 8;
inline constexpr tol::u32 kUnregisterLocalTalker = 9;
inline constexpr tol::u32 kRegisterRemoteTalker = 10;
inline constexpr tol::u32 kUnregisterRemoteTalker = 11;
inline constexpr tol::u32 kHeadsetPresent = 13;
inline constexpr tol::u32 kLocalTalking = 14;
inline constexpr tol::u32 kRemoteTalking = 15;
inline constexpr tol::u32 kDataReadyMask = 16;
inline constexpr tol::u32 kReadLocalData = 17;
inline constexpr tol::u32 kSetPlayback = 21;
inline constexpr tol::u32 kSubmitRemoteData = 22;
inline constexpr tol::u32 kCount = 23;
}  // namespace voice_slot

inline constexpr tol::u32 kVoiceMaxLocalTalkers = 4;
inline constexpr tol::u32 kVoiceMaxRemoteTalkers = 16;

// Builds an engine from the creation record (remote talker limit +0, local
// talker limit +4): 0, the engine in `engine_cell` and a worker handle in
// `worker_cell`; 87 for a missing cell or limits past the library's, and
// the scripted failure when one is set. Cells are guest words.
tol::u32 VoiceEngineCreate(tol::u32 parameters, tol::u32 worker_cell, tol::u32 engine_cell);

// Whether the pad's user may not talk with the remote user (the user
// service's pair query): writes 1 or 0 to `refused` and answers 0; a pad
// of 4 or more answers 87 and writes nothing.
tol::u32 PlatformCheckRemoteUser(tol::u32 pad, tol::u64 remote, tol::be<tol::u32>* refused);
void PlatformVoiceSetRemoteRefused(tol::u32 pad, tol::u64 remote, bool refused);

// Test scripting; a fresh address space clears it.
void PlatformVoiceFailCreate(tol::u32 code);
void PlatformVoiceSetHeadset(tol::u32 user, bool present);
void PlatformVoiceSetLocalTalking(tol::u32 user, bool talking);
void PlatformVoiceSetRemoteTalking(tol::u64 id, bool talking);
// Voice data the user's microphone has ready, served in order.
void PlatformVoiceQueueLocalData(tol::u32 user, std::vector<tol::u8> data);

// What the engines were told.
struct PlatformVoicePlayback {
  tol::u64 remote = 0;
  tol::u32 user = 0;
  tol::s32 value = 0;
  bool operator==(const PlatformVoicePlayback&) const = default;
};
struct PlatformVoiceState {
  tol::u32 live = 0;      // engines not yet released
  tol::u32 released = 0;  // release calls on live engines
  tol::u32 localRegistered = 0;   // bit i: local talker i registered
  tol::u32 localProcessing = 0;   // bit i: local processing started
  std::vector<tol::u64> remotes;  // registered remote talkers
  std::vector<tol::u64> remoteProcessing;
  std::vector<PlatformVoicePlayback> playback;
  std::vector<tol::u8> submitted;  // remote data, all submissions in order
};
PlatformVoiceState PlatformVoiceSnapshot();
