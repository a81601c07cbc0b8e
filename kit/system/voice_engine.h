#pragma once

// The platform's voice chat engine as a stand-in: no capture, encoding or
// playback. It keeps what the game registered, hands out whole 10-byte
// frames a test or a node scripted for a local user, and keeps the chat
// the game submitted for each remote talker. Engines are named by a
// non-zero handle, which the game keeps where the real engine's address
// would be.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tol::system {

class VoiceEngine {
 public:
  static constexpr std::uint32_t kFrameBytes = 10;
  static constexpr std::uint32_t kUsers = 4;

  // A new engine and its handle; Find answers it until it is released.
  // Handle 0 (no engine) while creations are set to fail.
  static std::uint32_t Create();
  static void SetCreationFails(bool fails);
  static VoiceEngine* Find(std::uint32_t handle);
  // Engines alive now (a test's leak check).
  static std::uint32_t LiveCount();
  // Headsets and the frames scripted for the next engine made, and what
  // engines recorded, all forgotten.
  static void ResetAll();

  // Settings kept for every engine made afterwards (a headset per user
  // index, frames per user).
  static void SetHeadset(std::uint32_t user, bool present);
  // Whole frames only: a tail shorter than a frame is dropped.
  static void ScriptLocalFrames(std::uint32_t user, const std::vector<std::uint8_t>& bytes);

  // The operations of the engine's dispatch table the game uses.
  void Release(std::uint32_t handle);                       // slot 1
  std::uint32_t StartLocalProcessing(std::uint32_t user);   // slot 4
  std::uint32_t StartRemoteProcessing(std::uint64_t id);    // slot 5
  std::uint32_t RegisterLocalTalker(std::uint32_t user);    // slot 8
  std::uint32_t UnregisterLocalTalker(std::uint32_t user);  // slot 9
  std::uint32_t RegisterRemoteTalker(std::uint64_t id);     // slot 10
  std::uint32_t UnregisterRemoteTalker(std::uint64_t id);   // slot 11
  std::uint32_t HeadsetPresent(std::uint32_t user) const;   // slot 13
  std::uint32_t LocalTalking(std::uint32_t user) const;     // slot 14
  std::uint32_t RemoteTalking(std::uint64_t id) const;      // slot 15
  std::uint32_t DataReadyMask() const;                      // slot 18
  // Whole frames of the user's scripted data, at most `capacity` bytes;
  // answers the bytes written.
  std::uint32_t ReadLocalData(std::uint32_t user, std::uint8_t* out, std::uint32_t capacity);  // slot 19
  std::uint32_t SetPlayback(std::uint64_t id, std::uint32_t user, std::int32_t value);         // slot 21
  // Takes whole frames, at most the acceptance limit; answers the bytes taken.
  std::uint32_t SubmitRemoteData(std::uint64_t id, const std::uint8_t* data, std::uint32_t size);  // slot 22

  // What the engine saw: every call by name ("register-remote 0x..."), in order.
  std::vector<std::string> events;
  std::set<std::uint32_t> localTalkers;
  std::multiset<std::uint64_t> remoteTalkers;
  std::map<std::uint64_t, std::vector<std::uint8_t>> submitted;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::int32_t> playback;
  // Bytes a submit may take at most (whole frames of it); none by default.
  std::uint32_t acceptLimit = UINT32_MAX;
  bool headset[kUsers] = {};
  bool talking[kUsers] = {};
  std::deque<std::uint8_t> localData[kUsers];
};

}  // namespace tol::system
