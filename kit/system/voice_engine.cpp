/*
 * Keeps the live voice engines in a map by handle, beside the settings that Create copies into
 * each new one. Find turns a handle into a pointer, and the operations other than Release then
 * work on that engine's own fields without the shared mutex. Talker, processing and playback calls
 * add a line to the event list; queries and data transfers do not. Local data comes from scripted
 * frames, and submitted data is simply kept.
 */
#include "kit/system/voice_engine.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "kit/core/state_reset.h"

namespace tol::system {

namespace {

struct Engines {
  std::mutex mutex;
  std::map<std::uint32_t, std::unique_ptr<VoiceEngine>> live;
  // Starts at 1 because 0 is the answer for no engine. ResetAll leaves it alone, so numbering goes
  // on after a reset.
  std::uint32_t next = 1;
  bool creationFails = false;
  bool headset[VoiceEngine::kUsers] = {};
  std::vector<std::uint8_t> frames[VoiceEngine::kUsers];
};

Engines& State() {
  static Engines engines;
  return engines;
}

// Sixteen upper-case hex digits with leading zeros: 0x1F becomes 000000000000001F.
std::string Id(std::uint64_t id) { return fmt::format("{:016X}", id); }

}  // namespace

std::uint32_t VoiceEngine::Create() {
  Engines& e = State();
  std::lock_guard lock(e.mutex);
  if (e.creationFails) return 0;
  auto engine = std::make_unique<VoiceEngine>();
  for (std::uint32_t u = 0; u < kUsers; ++u) {
    engine->headset[u] = e.headset[u];
    // The engine gets its own copy, so reading its data leaves the script whole for the next
    // engine.
    engine->localData[u].assign(e.frames[u].begin(), e.frames[u].end());
  }
  const std::uint32_t handle = e.next++;
  e.live[handle] = std::move(engine);
  return handle;
}

VoiceEngine* VoiceEngine::Find(std::uint32_t handle) {
  Engines& e = State();
  std::lock_guard lock(e.mutex);
  const auto it = e.live.find(handle);
  // The map keeps ownership: the pointer holds until Release or ResetAll destroys the engine.
  return it != e.live.end() ? it->second.get() : nullptr;
}

std::uint32_t VoiceEngine::LiveCount() {
  Engines& e = State();
  std::lock_guard lock(e.mutex);
  return static_cast<std::uint32_t>(e.live.size());
}

void VoiceEngine::ResetAll() {
  Engines& e = State();
  std::lock_guard lock(e.mutex);
  e.live.clear();
  e.creationFails = false;
  for (std::uint32_t u = 0; u < kUsers; ++u) {
    e.headset[u] = false;
    e.frames[u].clear();
  }
}

void VoiceEngine::SetCreationFails(bool fails) {
  Engines& e = State();
  std::lock_guard lock(e.mutex);
  e.creationFails = fails;
}

void VoiceEngine::SetHeadset(std::uint32_t user, bool present) {
  if (user < kUsers) State().headset[user] = present;
}

void VoiceEngine::ScriptLocalFrames(std::uint32_t user, const std::vector<std::uint8_t>& bytes) {
  if (user >= kUsers) return;
  // Integer division drops the tail: 27 bytes / 10 * 10 gives 20.
  const std::size_t whole = bytes.size() / kFrameBytes * kFrameBytes;
  State().frames[user].assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
}

void VoiceEngine::Release(std::uint32_t handle) {
  Engines& e = State();
  std::lock_guard lock(e.mutex);
  // No member may be touched after this. The guard can still unlock, as its mutex belongs to the
  // shared state and not to the engine.
  e.live.erase(handle);  // destroys this engine
}

std::uint32_t VoiceEngine::StartLocalProcessing(std::uint32_t user) {
  events.push_back(fmt::format("start-local {}", user));
  return 0;
}
std::uint32_t VoiceEngine::StartRemoteProcessing(std::uint64_t id) {
  events.push_back("start-remote " + Id(id));
  return 0;
}
std::uint32_t VoiceEngine::RegisterLocalTalker(std::uint32_t user) {
  events.push_back(fmt::format("register-local {}", user));
  localTalkers.insert(user);
  return 0;
}
std::uint32_t VoiceEngine::UnregisterLocalTalker(std::uint32_t user) {
  events.push_back(fmt::format("unregister-local {}", user));
  localTalkers.erase(user);
  return 0;
}
std::uint32_t VoiceEngine::RegisterRemoteTalker(std::uint64_t id) {
  events.push_back("register-remote " + Id(id));
  remoteTalkers.insert(id);
  return 0;
}
std::uint32_t VoiceEngine::UnregisterRemoteTalker(std::uint64_t id) {
  events.push_back("unregister-remote " + Id(id));
  // Erases a single registration; erasing by value would drop every entry of the id from the
  // multiset.
  if (const auto it = remoteTalkers.find(id); it != remoteTalkers.end()) remoteTalkers.erase(it);
  return 0;
}
std::uint32_t VoiceEngine::HeadsetPresent(std::uint32_t user) const { return user < kUsers && headset[user] ? 1 : 0; }
std::uint32_t VoiceEngine::LocalTalking(std::uint32_t user) const { return user < kUsers && talking[user] ? 1 : 0; }
// The entry appears with the first submit for the id, whatever its size.
std::uint32_t VoiceEngine::RemoteTalking(std::uint64_t id) const { return submitted.count(id) != 0 ? 1 : 0; }

std::uint32_t VoiceEngine::DataReadyMask() const {
  std::uint32_t mask = 0;
  for (std::uint32_t u = 0; u < kUsers; ++u) {
    // Bit u stands for user u: whole frames waiting for users 0 and 2 give 0b101, or 5.
    if (localData[u].size() >= kFrameBytes) mask |= 1u << u;
  }
  return mask;
}

std::uint32_t VoiceEngine::ReadLocalData(std::uint32_t user, std::uint8_t* out, std::uint32_t capacity) {
  if (user >= kUsers) return 0;
  std::deque<std::uint8_t>& data = localData[user];
  // Rounds the smaller of room and data down to whole frames: with capacity 25 and 37 bytes
  // queued, 20 are read and 17 stay queued.
  const std::uint32_t n =
      std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(data.size())) / kFrameBytes * kFrameBytes;
  std::copy_n(data.begin(), n, out);
  data.erase(data.begin(), data.begin() + n);
  return n;
}

std::uint32_t VoiceEngine::SetPlayback(std::uint64_t id, std::uint32_t user, std::int32_t value) {
  events.push_back(fmt::format("playback {} {} {}", Id(id), user, value));
  playback[{id, user}] = value;
  return 0;
}

std::uint32_t VoiceEngine::SubmitRemoteData(std::uint64_t id, const std::uint8_t* data, std::uint32_t size) {
  // With size 35 and acceptLimit 25 this takes 20 bytes, and the answer tells the caller so.
  const std::uint32_t n = std::min(size, acceptLimit) / kFrameBytes * kFrameBytes;
  std::vector<std::uint8_t>& kept = submitted[id];
  kept.insert(kept.end(), data, data + n);
  return n;
}

}  // namespace tol::system

namespace {
const tol::StateResetRegistrar kResetVoiceEngines("voice engines", &tol::system::VoiceEngine::ResetAll);
}  // namespace
