/*
 * Builds voice engine objects in guest memory and answers the calls made through their tables from
 * scripted state instead of audio. VoiceEngineCreate allocates an object and FillTable writes
 * guest addresses into its slots; the registrars tie those addresses to the host functions here.
 * The Platform setters script headsets, talkers, waiting data, refusals and a creation failure,
 * while the engine's operations note what they were told for PlatformVoiceSnapshot. Everything
 * sits in one State behind one lock, shared by all engines, since the operations other than
 * Release ignore their engine argument. A talker must be registered before its processing can
 * start, and local data is handed out only once processing has started.
 */
#include "platform/online/platform_voice.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "kit/system/kernel_memory.h"
#include "port/generated/default/port_addresses.h"

using tol::s32;
using tol::u32;
using tol::u64;
using tol::u8;

namespace {

constexpr u32 kBadArguments = 87;
// The engine object: its table pointer, then the table itself.
constexpr u32 kTableOffset = 16;
// 16 + 23 * 4 = 108 bytes. A larger voice_slot::kCount grows the object and the table FillTable
// writes together.
constexpr u32 kObjectBytes = kTableOffset + voice_slot::kCount * 4;
constexpr u32 kReadWrite = 0x04;
constexpr u32 kPhysicalLimit = 0x1FFFFFFF;
// Every created engine gets this same value in its worker cell.
constexpr u32 kWorkerHandle = 0xF0000F01;

// The mutex is not recursive, so a function holding it must not call another one here that takes
// it.
struct State {
  std::mutex lock;
  std::set<u32> live;
  // Code VoiceEngineCreate answers instead of building an engine; 0 lets creation go ahead.
  u32 failCreate = 0;
  std::set<u32> headsets;
  std::set<u32> localTalking;
  std::set<u64> remoteTalking;
  std::set<std::pair<u32, u64>> refusedPairs;
  // Frames per user, oldest first. An entry may hold an empty queue, as ReadLocalData makes one
  // for a user it does not find.
  std::map<u32, std::deque<std::vector<u8>>> localData;
  PlatformVoiceState seen;
};

// A function-local static is built on first use, so static initialisers in other files can call in
// here without depending on initialisation order.
State& TheState() {
  static State state;
  return state;
}

// Frees the objects of engines still live before forgetting their addresses, as the live set is
// the only record of them. Scripted values and the operations noted so far go as well.
void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  for (u32 engine : s.live) tol::kernel::MmFreePhysicalMemory(0, engine);
  s.live.clear();
  s.failCreate = 0;
  s.headsets.clear();
  s.localTalking.clear();
  s.remoteTalking.clear();
  s.refusedPairs.clear();
  s.localData.clear();
  s.seen = {};
}
const tol::StateResetRegistrar kReset("voice engines", &Reset);

void Record(const char* name) { tol::system::CallLog::Record(name); }

// One bit per local talker: user 2 gives 4. A user of 4 or more gives 0, which callers use as the
// range check and which also keeps the shift in bounds.
u32 Bit(u32 user) { return user < kVoiceMaxLocalTalkers ? 1u << user : 0u; }

// Only an address in the live set is freed, so a second release of the same engine answers 87 and
// touches neither memory nor the counts. Registrations and notes stay readable in the snapshot
// afterwards.
u32 Release(u32 engine) {
  Record("VoiceEngine::Release");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (s.live.erase(engine) == 0) return kBadArguments;
  ++s.seen.released;
  --s.seen.live;
  tol::kernel::MmFreePhysicalMemory(0, engine);
  return 0;
}

u32 StartLocalProcessing(u32, u32 user, u32 modes, u32 count) {
  Record("VoiceEngine::StartLocalProcessing");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // The mode list and its count only have to be non-zero; the modes themselves are not read.
  if (Bit(user) == 0 || modes == 0 || count == 0 || (s.seen.localRegistered & Bit(user)) == 0) return kBadArguments;
  s.seen.localProcessing |= Bit(user);
  return 0;
}

u32 StartRemoteProcessing(u32, u64 remote, u32 modes, u32 count) {
  Record("VoiceEngine::StartRemoteProcessing");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  const auto& r = s.seen.remotes;
  if (modes == 0 || count == 0 || std::find(r.begin(), r.end(), remote) == r.end()) return kBadArguments;
  // Starting the same talker twice lists it twice; UnregisterRemoteTalker takes out every entry.
  s.seen.remoteProcessing.push_back(remote);
  return 0;
}

u32 RegisterLocalTalker(u32, u32 user) {
  Record("VoiceEngine::RegisterLocalTalker");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (Bit(user) == 0) return kBadArguments;
  // Registering a local talker again succeeds and changes nothing, while a repeated remote talker
  // is refused.
  s.seen.localRegistered |= Bit(user);
  return 0;
}

u32 UnregisterLocalTalker(u32, u32 user) {
  Record("VoiceEngine::UnregisterLocalTalker");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // A user of 4 or more has no bit, so it fails here like one that was not registered.
  if ((s.seen.localRegistered & Bit(user)) == 0) return kBadArguments;
  s.seen.localRegistered &= ~Bit(user);
  // Processing ends with the registration, so registering again does not resume it.
  s.seen.localProcessing &= ~Bit(user);
  return 0;
}

u32 RegisterRemoteTalker(u32, u64 remote, u32, u32, u32) {
  Record("VoiceEngine::RegisterRemoteTalker");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  auto& r = s.seen.remotes;
  // Refuses a duplicate, and a seventeenth talker once 16 are registered.
  if (std::find(r.begin(), r.end(), remote) != r.end() || r.size() >= kVoiceMaxRemoteTalkers) return kBadArguments;
  r.push_back(remote);
  return 0;
}

u32 UnregisterRemoteTalker(u32, u64 remote) {
  Record("VoiceEngine::UnregisterRemoteTalker");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  auto& r = s.seen.remotes;
  const auto at = std::find(r.begin(), r.end(), remote);
  if (at == r.end()) return kBadArguments;
  r.erase(at);
  std::erase(s.seen.remoteProcessing, remote);
  return 0;
}

// Answers purely from the script, whether or not the user is registered, and leaves no entry in
// the call log.
u32 HeadsetPresent(u32, u32 user) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.headsets.contains(user) ? 1u : 0u;
}

u32 LocalTalking(u32, u32 user) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.localTalking.contains(user) ? 1u : 0u;
}

u32 RemoteTalking(u32, u64 remote) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.remoteTalking.contains(remote) ? 1u : 0u;
}

u32 DataReadyMask(u32) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  u32 mask = 0;
  for (const auto& [user, frames] : s.localData) {
    // Data waiting for a user whose processing has not started stays queued but hidden. With
    // frames for users 0 and 2, both processing, the mask is 1 | 4 = 5.
    if (!frames.empty() && (s.seen.localProcessing & Bit(user)) != 0) mask |= Bit(user);
  }
  return mask;
}

// At most the asked size of the oldest frame; a frame read in part keeps
// its rest for the next read.
u32 ReadLocalData(u32, u32 user, u32 buffer, u32 size_cell, u32 count_cell) {
  Record("VoiceEngine::ReadLocalData");
  if (buffer == 0 || size_cell == 0) return kBadArguments;
  State& s = TheState();
  std::lock_guard guard(s.lock);
  auto& frames = s.localData[user];
  u32 size = 0;
  if (!frames.empty() && (s.seen.localProcessing & Bit(user)) != 0) {
    std::vector<u8>& frame = frames.front();
    // The size cell holds the buffer's room on entry and the bytes written on return. A 100-byte
    // frame read with room for 40 gives 40 and keeps 60; the next read with room for 100 gives
    // those 60 and drops the frame. One call never joins two frames.
    size = std::min<u32>(tol::memory::Load<u32>(size_cell), static_cast<u32>(frame.size()));
    tol::memory::Write(buffer, frame.data(), size);
    frame.erase(frame.begin(), frame.begin() + size);
    if (frame.empty()) frames.pop_front();
  }
  // Having nothing to read is still a success: size 0 and count 0.
  tol::memory::Store<u32>(size_cell, size);
  if (count_cell != 0) tol::memory::Store<u32>(count_cell, size != 0 ? 1u : 0u);
  return 0;
}

u32 SetPlayback(u32, u64 remote, u32 user, u32 value) {
  Record("VoiceEngine::SetPlayback");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // The value arrives as an unsigned word and is kept as signed, so 0xFFFFFFFF is noted as -1.
  s.seen.playback.push_back({remote, user, static_cast<s32>(value)});
  return 0;
}

// Takes all of the data; the size word stays as given.
u32 SubmitRemoteData(u32, u64, u32 data, u32 size_cell) {
  Record("VoiceEngine::SubmitRemoteData");
  if (data == 0 || size_cell == 0) return kBadArguments;
  // One submission is cut at 65536 bytes, which bounds the host buffer whatever the guest's size
  // word says.
  const u32 size = std::min<u32>(tol::memory::Load<u32>(size_cell), 0x10000);
  std::vector<u8> bytes(size);
  tol::memory::Read(bytes.data(), data, size);
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // The talker's id is not kept, so data from different talkers runs together in call order.
  s.seen.submitted.insert(s.seen.submitted.end(), bytes.begin(), bytes.end());
  return 0;
}

// Answers for the slots without an operation: 0, 2 to 5, 12 and 18 to 20.
u32 Unused(u32) { return kBadArguments; }

namespace a = orv::addr;
using tol::abi::GuestEntry;
using tol::runtime::GuestFunctionRegistrar;
// A new operation needs both a registrar here and a row in FillTable with the same address;
// without the row its slot keeps answering 87.
const GuestFunctionRegistrar kUnusedEntry(a::kVoiceEngineUnused, GuestEntry<&Unused>, "VoiceEngine::Unused");
const GuestFunctionRegistrar kReleaseEntry(a::kVoiceEngineRelease, GuestEntry<&Release>, "VoiceEngine::Release");
const GuestFunctionRegistrar kStartLocalEntry(a::kVoiceEngineStartLocal, GuestEntry<&StartLocalProcessing>,
                                              "VoiceEngine::StartLocalProcessing");
const GuestFunctionRegistrar kStartRemoteEntry(a::kVoiceEngineStartRemote, GuestEntry<&StartRemoteProcessing>,
                                               "VoiceEngine::StartRemoteProcessing");
const GuestFunctionRegistrar kRegisterLocalEntry(a::kVoiceEngineRegisterLocal, GuestEntry<&RegisterLocalTalker>,
                                                 "VoiceEngine::RegisterLocalTalker");
const GuestFunctionRegistrar kUnregisterLocalEntry(a::kVoiceEngineUnregisterLocal,
                                                   GuestEntry<&UnregisterLocalTalker>,
                                                   "VoiceEngine::UnregisterLocalTalker");
const GuestFunctionRegistrar kRegisterRemoteEntry(a::kVoiceEngineRegisterRemote, GuestEntry<&RegisterRemoteTalker>,
                                                  "VoiceEngine::RegisterRemoteTalker");
const GuestFunctionRegistrar kUnregisterRemoteEntry(a::kVoiceEngineUnregisterRemote,
                                                    GuestEntry<&UnregisterRemoteTalker>,
                                                    "VoiceEngine::UnregisterRemoteTalker");
const GuestFunctionRegistrar kHeadsetEntry(a::kVoiceEngineHeadsetPresent, GuestEntry<&HeadsetPresent>,
                                           "VoiceEngine::HeadsetPresent");
const GuestFunctionRegistrar kLocalTalkingEntry(a::kVoiceEngineLocalTalking, GuestEntry<&LocalTalking>,
                                                "VoiceEngine::LocalTalking");
const GuestFunctionRegistrar kRemoteTalkingEntry(a::kVoiceEngineRemoteTalking, GuestEntry<&RemoteTalking>,
                                                 "VoiceEngine::RemoteTalking");
const GuestFunctionRegistrar kDataReadyEntry(a::kVoiceEngineDataReadyMask, GuestEntry<&DataReadyMask>,
                                             "VoiceEngine::DataReadyMask");
const GuestFunctionRegistrar kReadLocalEntry(a::kVoiceEngineReadLocal, GuestEntry<&ReadLocalData>,
                                             "VoiceEngine::ReadLocalData");
const GuestFunctionRegistrar kSetPlaybackEntry(a::kVoiceEngineSetPlayback, GuestEntry<&SetPlayback>,
                                               "VoiceEngine::SetPlayback");
const GuestFunctionRegistrar kSubmitEntry(a::kVoiceEngineSubmitRemote, GuestEntry<&SubmitRemoteData>,
                                          "VoiceEngine::SubmitRemoteData");

void FillTable(u32 table) {
  // Must run before the rows below are stored, as it overwrites every slot.
  for (u32 i = 0; i < voice_slot::kCount; ++i) tol::memory::Store<u32>(table + i * 4, a::kVoiceEngineUnused);
  const std::pair<u32, u32> slots[] = {
      {voice_slot::kRelease, a::kVoiceEngineRelease},
      {voice_slot::kStartLocalProcessing, a::kVoiceEngineStartLocal},
      {voice_slot::kStartRemoteProcessing, a::kVoiceEngineStartRemote},
      {voice_slot::kRegisterLocalTalker, a::kVoiceEngineRegisterLocal},
      {voice_slot::kUnregisterLocalTalker, a::kVoiceEngineUnregisterLocal},
      {voice_slot::kRegisterRemoteTalker, a::kVoiceEngineRegisterRemote},
      {voice_slot::kUnregisterRemoteTalker, a::kVoiceEngineUnregisterRemote},
      {voice_slot::kHeadsetPresent, a::kVoiceEngineHeadsetPresent},
      {voice_slot::kLocalTalking, a::kVoiceEngineLocalTalking},
      {voice_slot::kRemoteTalking, a::kVoiceEngineRemoteTalking},
      {voice_slot::kDataReadyMask, a::kVoiceEngineDataReadyMask},
      {voice_slot::kReadLocalData, a::kVoiceEngineReadLocal},
      {voice_slot::kSetPlayback, a::kVoiceEngineSetPlayback},
      {voice_slot::kSubmitRemoteData, a::kVoiceEngineSubmitRemote},
  };
  for (const auto& [slot, entry] : slots) tol::memory::Store<u32>(table + slot * 4, entry);
}

}  // namespace

u32 VoiceEngineCreate(u32 parameters, u32 worker_cell, u32 engine_cell) {
  Record("VoiceEngineCreate");
  if (parameters == 0 || worker_cell == 0 || engine_cell == 0) return kBadArguments;
  const u32 remotes = tol::memory::Load<u32>(parameters);
  const u32 locals = tol::memory::Load<u32>(parameters + 4);
  // Limits of exactly 16 and 4 pass. They are only checked here: RegisterRemoteTalker goes by the
  // library's 16, not by the record's figure.
  if (remotes > kVoiceMaxRemoteTalkers || locals > kVoiceMaxLocalTalkers) return kBadArguments;
  State& s = TheState();
  {
    std::lock_guard guard(s.lock);
    // Checked before allocating, so a scripted failure leaves no memory behind and both cells
    // untouched. It repeats until the code is set back to 0 or the state is reset.
    if (s.failCreate != 0) return s.failCreate;
  }
  const u32 engine = tol::kernel::MmAllocatePhysicalMemoryEx(0, kObjectBytes, kReadWrite, 0, kPhysicalLimit, 0);
  if (engine == 0) return kBadArguments;
  tol::memory::Fill(engine, 0, kObjectBytes);
  // The object's first word points at its own table, so a caller loads that word, then the entry
  // at slot * 4. ReadLocalData, slot 17, lies at table + 68, which is engine + 84.
  tol::memory::Store<u32>(engine, engine + kTableOffset);
  FillTable(engine + kTableOffset);
  {
    std::lock_guard guard(s.lock);
    s.live.insert(engine);
    ++s.seen.live;
    // A new engine starts without talkers, and this also clears those of any engine still live.
    // Scripted headsets, queued data, playback and submitted bytes are kept, so a test can set
    // them up before creation.
    s.seen.localRegistered = 0;
    s.seen.localProcessing = 0;
    s.seen.remotes.clear();
    s.seen.remoteProcessing.clear();
  }
  tol::memory::Store<u32>(worker_cell, kWorkerHandle);
  tol::memory::Store<u32>(engine_cell, engine);
  return 0;
}

void PlatformVoiceFailCreate(u32 code) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.failCreate = code;
}

void PlatformVoiceSetHeadset(u32 user, bool present) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (present) s.headsets.insert(user); else s.headsets.erase(user);
}

void PlatformVoiceSetLocalTalking(u32 user, bool talking) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (talking) s.localTalking.insert(user); else s.localTalking.erase(user);
}

void PlatformVoiceSetRemoteTalking(u64 id, bool talking) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (talking) s.remoteTalking.insert(id); else s.remoteTalking.erase(id);
}

void PlatformVoiceQueueLocalData(u32 user, std::vector<u8> data) {
  // An empty frame would set the user's bit in DataReadyMask although a read could return nothing.
  if (data.empty()) return;
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.localData[user].push_back(std::move(data));
}

// Hands out a copy taken under the lock, so later operations do not change it.
PlatformVoiceState PlatformVoiceSnapshot() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.seen;
}

u32 PlatformCheckRemoteUser(u32 pad, u64 remote, tol::be<u32>* refused) {
  Record("PlatformCheckRemoteUser");
  // A script for a pad of 4 or more is stored but cannot be seen through this check.
  if (pad >= kVoiceMaxLocalTalkers || refused == nullptr) return kBadArguments;
  State& s = TheState();
  std::lock_guard guard(s.lock);
  *refused = s.refusedPairs.contains({pad, remote}) ? 1u : 0u;
  return 0;
}

void PlatformVoiceSetRemoteRefused(u32 pad, u64 remote, bool refused) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (refused) s.refusedPairs.insert({pad, remote}); else s.refusedPairs.erase({pad, remote});
}
