/*
 * Runs voice chat by calling the platform voice engine through its guest virtual table. Create
 * builds the engine, stores its address in the chat record and registers the local users whose
 * privileges allow talking. The other operations fetch that address first and do nothing, or
 * answer 0, when it is 0. Voice data and sizes pass through guest memory, with short-lived cells
 * on the guest stack for values the engine reads or writes back. Release and Reset both give up
 * the engine and return the record to its initial state.
 */
#include "port/game/net/services/voice_chat.h"

#include <cstring>

#include "port/game/net/online/user_manager.h"
#include "port/game/sound/service/sound_framework.h"
#include "platform/online/platform_users.h"
#include "platform/online/platform_voice.h"

namespace {

// Turns a virtual table index into a byte offset; guest pointers are 4 bytes, so index 3 lies at
// byte 12.
constexpr u32 Slot(u32 index) { return index * 4; }

// The platform's creation record.
struct VoiceEngineParameters {
  be<u32> maxRemoteTalkers;  // +0
  be<u32> maxLocalTalkers;   // +4
  be<u32> localModes;        // +8
  be<u32> localModeCount;    // +12
  be<u32> remoteModes;       // +16
  be<u32> remoteModeCount;   // +20
  be<u32> reserved[6];       // +24
  be<u32> audioEngine;       // +48
};
static_assert(sizeof(VoiceEngineParameters) == 52);

u32 Engine(u32 chat) { return VoiceChat::At(chat).engine; }

// The argument is the guest address of the 64-bit id; the engine calls receive the id itself.
u64 RemoteId(u32 remote_id) { return Load<u64>(remote_id); }

u32 AudioEngine() {
  const u32 service = SoundServiceInstance();
  return service != 0 ? u32{Translate<SoundService>(service)->engine} : 0u;
}

// 0 when the question could be answered; the answer in `granted`.
u32 AskPrivilege(u32 pad, u32 privilege, u32* granted) {
  tol::cpu::GuestStackFrame held(4);
  auto* flag = held.as<be<u32>>();
  *flag = 0;
  // The cell was zeroed beforehand, so a call that writes no answer reads as not granted.
  const u32 code = PlatformCheckUserPrivilege(pad, privilege, flag);
  *granted = *flag;
  return code;
}

}  // namespace

// Only overwrites the fields. An engine still held must be released first, or its address is lost.
void VoiceChat::Init(u32 chat) {
  VoiceChat& v = At(chat);
  v.refCount = 0;
  v.padding1[0] = v.padding1[1] = v.padding1[2] = 0;
  v.engine = 0;
  v.reserved[0] = v.reserved[1] = 0;
  for (auto& p : v.playback) p = kMuted;
}

void VoiceChat::Create(u32 chat) {
  tol::cpu::GuestStackFrame frame(sizeof(VoiceEngineParameters) + 16);
  const u32 params = frame.address();
  const u32 mode = params + sizeof(VoiceEngineParameters);
  const u32 worker = mode + 4;
  const u32 engine = mode + 8;
  // Clears the 52-byte record and the cells behind it (mode at 52, worker at 56, engine at 60). If
  // creation writes no engine, the zero left here becomes the stored "none".
  std::memset(Translate<u8>(params), 0, frame.size());
  Store<u32>(mode, kProcessingMode);
  auto& p = *Translate<VoiceEngineParameters>(params);
  p.maxRemoteTalkers = kVoiceMaxRemoteTalkers;
  p.maxLocalTalkers = kVoiceMaxLocalTalkers;
  p.localModes = mode;
  p.localModeCount = 1;
  p.remoteModes = mode;
  p.remoteModeCount = 1;
  p.audioEngine = AudioEngine();
  VoiceEngineCreate(params, worker, engine);
  At(chat).engine = Load<u32>(engine);
  const u32 e = At(chat).engine;
  for (u32 i = 0; i < 4; ++i) {
    At(chat).playback[i] = kMuted;
    tol::cpu::GuestStackFrame id(8);
    if (PlatformGetUserXuid(i, id.as<be<u64>>()) != 0) continue;
    u32 granted = 0;
    u32 code = AskPrivilege(i, user_privilege::kCommunications, &granted);
    // The narrower privilege is asked about only when the first question was answered with no. A
    // question that fails is not retried, and the user is not registered.
    if (code == 0 && granted == 0) code = AskPrivilege(i, user_privilege::kCommunicationsFriendsOnly, &granted);
    if (code != 0 || granted != 1 || e == 0) continue;
    // Processing starts only for a talker the engine accepted, which it reports with 0.
    if (GuestVirtualCall<u32>(e, Slot(voice_slot::kRegisterLocalTalker), i) == 0) {
      GuestVirtualCall<u32>(e, Slot(voice_slot::kStartLocalProcessing), i, mode, 1u);
    }
  }
  // The holder is counted whether or not an engine was created.
  ++At(chat).refCount;
}

void VoiceChat::Release(u32 chat) {
  const u32 e = Engine(chat);
  if (e != 0) {
    for (u32 i = 0; i < 4; ++i) GuestVirtualCall<u32>(e, Slot(voice_slot::kUnregisterLocalTalker), i);
  }
  ReleaseEngine(chat);
  // Must come last: ReleaseEngine reads the address that Init clears.
  Init(chat);
}

// Unlike Release, does not unregister the local talkers before letting the engine go.
void VoiceChat::Reset(u32 chat) {
  ReleaseEngine(chat);
  Init(chat);
}

// Leaves the old address in the record, so callers follow it with Init before the record is used
// again.
void VoiceChat::ReleaseEngine(u32 chat) {
  const u32 e = Engine(chat);
  if (e != 0) GuestVirtualCall<u32>(e, Slot(voice_slot::kRelease));
}

void VoiceChat::RegisterRemoteTalker(u32 chat, u32 remote_id) {
  const u32 e = Engine(chat);
  if (e == 0) return;
  const u64 id = RemoteId(remote_id);
  GuestVirtualCall<u32>(e, Slot(voice_slot::kRegisterRemoteTalker), id, 0u, 0u, 0u);
  tol::cpu::GuestStackFrame mode(4);
  Store<u32>(mode.address(), kProcessingMode);
  GuestVirtualCall<u32>(e, Slot(voice_slot::kStartRemoteProcessing), id, mode.address(), 1u);
}

u32 VoiceChat::UnregisterRemoteTalker(u32 chat, u32 remote_id) {
  const u32 e = Engine(chat);
  return e != 0 ? GuestVirtualCall<u32>(e, Slot(voice_slot::kUnregisterRemoteTalker), RemoteId(remote_id)) : 0u;
}

u32 VoiceChat::IsHeadsetPresent(u32 chat, u32 user) {
  const u32 e = Engine(chat);
  // Only an answer of exactly 1 counts as a headset, while the talking checks below accept any
  // nonzero answer.
  return e != 0 && GuestVirtualCall<u32>(e, Slot(voice_slot::kHeadsetPresent), user) == 1 ? 1u : 0u;
}

u32 VoiceChat::IsLocalTalking(u32 chat, u32 user) {
  const u32 e = Engine(chat);
  return e != 0 && GuestVirtualCall<u32>(e, Slot(voice_slot::kLocalTalking), user) != 0 ? 1u : 0u;
}

u32 VoiceChat::IsRemoteTalking(u32 chat, u32 remote_id) {
  const u32 e = Engine(chat);
  return e != 0 && GuestVirtualCall<u32>(e, Slot(voice_slot::kRemoteTalking), RemoteId(remote_id)) != 0 ? 1u : 0u;
}

u32 VoiceChat::ReadLocalData(u32 chat, u32 user, u32 buffer) {
  const u32 e = Engine(chat);
  // The range check also keeps the shift below valid. The mask has one bit per user: user 2 tests
  // the value 4.
  if (e == 0 || user >= 4) return 0;
  if ((GuestVirtualCall<u32>(e, Slot(voice_slot::kDataReadyMask)) & (1u << user)) == 0) return 0;
  tol::cpu::GuestStackFrame cells(8);
  // The cell carries the limit in and the size out, so `buffer` must have room for 250 bytes.
  Store<u32>(cells.address(), kMaxReadBytes);
  Store<u32>(cells.address() + 4, 0);
  GuestVirtualCall<u32>(e, Slot(voice_slot::kReadLocalData), user, buffer, cells.address(), cells.address() + 4);
  return Load<u32>(cells.address());
}

u32 VoiceChat::SubmitRemoteData(u32 chat, u32 remote_id, u32 flags, u32 size, u32 data) {
  const u32 e = Engine(chat);
  if (e == 0) return 0;
  const u64 id = RemoteId(remote_id);
  for (u32 i = 0; i < 4; ++i) {
    // A signed-out user's remembered value stays as it is, so a change is sent on the first submit
    // after signing in.
    if (PlatformGetUserSigninState(i) == 0) continue;
    const s32 wanted = Load<u8>(flags + i) != 0 ? 0 : kMuted;
    // Only changes reach the engine. After Init the value is -1: a nonzero flag gives 0 and is
    // sent, and the same flag on the next submit is skipped.
    if (wanted == s32{At(chat).playback[i]}) continue;
    At(chat).playback[i] = wanted;
    GuestVirtualCall<u32>(e, Slot(voice_slot::kSetPlayback), id, i, static_cast<u32>(wanted));
  }
  tol::cpu::GuestStackFrame cell(4);
  Store<u32>(cell.address(), size);
  GuestVirtualCall<u32>(e, Slot(voice_slot::kSubmitRemoteData), id, data, cell.address());
  return Load<u32>(cell.address());
}
