#pragma once

// Scripted playable objects for tests: a registry (a service object with
// the lists the look-ups read, whose lock and unlock operations record the
// lock classes and whose level query (+0x6C) answers what the test set, 1
// by default) and framework objects whose class table records every call
// the game makes on playable objects, with the frame the test is on:
// Update, the setters (attenuation, pitch, position, pan, the two options,
// the distance range, looping, a parameter), Start, Stop, Pause, Resume, GetInstance, Activate,
// the identifier, IsFinished and the stream release. IsBusy, IsHeld and
// GetInstance answer from a script; the others answer what the test set.
// Every other slot of the class table is empty, so a call of any other
// operation fails loudly.

#include <map>
#include <utility>
#include <vector>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/object_registry.h"
#include "testing/image_builder.h"

namespace playable_test {

// The type-name identifiers the test installs for the two playable classes
// and for an object of another class.
inline constexpr u32 kSingleType = 0x5A5A0001;
inline constexpr u32 kGroupType = 0x5A5A0002;
inline constexpr u32 kOtherType = 0x0BADC0DE;

struct Call {
  u32 object;
  u32 slot;
  // The attenuation for +28, the float's bits for +32, +40 and +48 (the
  // minimum), the position's x bits for +36, the option byte for +44,
  // +52 and +124 (looping), the number for +76, the value's bits for +132
  // (a parameter), the argument of Update; else 0.
  u32 argument;
  u32 frame = 0;
  // The position's z bits for +36, the maximum's bits for +48, the index
  // for +132; else 0.
  u32 extra = 0;
  bool operator==(const Call&) const = default;
};

// A lock (+class) or an unlock (-class) of the registry.
using LockTrace = std::vector<s32>;

// What a scripted query answers from a frame on: the answer of the last
// entry whose frame is not above the current one (0 before the first).
using FrameScript = std::vector<std::pair<u32, u32>>;

class PlayableObjects {
 public:
  static constexpr u32 kObjectSize = 256;
  static constexpr s32 kListCapacity = 128;

  explicit PlayableObjects(orv::testing::ImageBuilder& image);
  ~PlayableObjects();
  PlayableObjects(const PlayableObjects&) = delete;
  PlayableObjects& operator=(const PlayableObjects&) = delete;

  // Makes the registry the global one and installs the two class words.
  void Install();
  u32 registry() const { return registry_; }
  ServiceObject& record() const { return *Translate<ServiceObject>(registry_); }

  // A framework object of that type in the registry list, kept sorted.
  u32 Add(u32 identifier, u32 type_name_id);
  // A framework object of that type in no list.
  u32 NewObject(u32 identifier, u32 type_name_id);
  // An entry that only the locked look-up finds: in the second slot list
  // (lock class 4) or the first (lock class 3).
  u32 AddSlotEntry(u32 identifier, bool second_list = true);
  // The class table every scripted object has.
  u32 objectTable() const { return objectTable_; }

  // The frame the calls are recorded with.
  void SetFrame(u32 frame) { frame_ = frame; }
  void AdvanceFrame() { ++frame_; }
  u32 frame() const { return frame_; }

  // The scripts of IsBusy (+120) and IsHeld (+140).
  void ScriptBusy(u32 object, FrameScript script) { answers_[object].busy = std::move(script); }
  void SetPlaying(u32 object, u32 answer) { ScriptBusy(object, {{0, answer}}); }
  void ScriptHeld(u32 object, FrameScript script) { answers_[object].held = std::move(script); }
  // The instances GetInstance (+76) answers, one per call; once they are
  // used up each call makes a new unregistered object of the template's
  // type whose identifier is the template's plus the number asked for.
  void ScriptInstances(u32 object, std::vector<u32> instances) { answers_[object].instances = std::move(instances); }
  // What the start (+60), the level (+28), Activate (+80, 1 by default),
  // IsFinished (+116) and the stream release (+128) answer.
  void SetStartAnswer(u32 object, u32 answer) { answers_[object].start = answer; }
  void SetLevelAnswer(u32 object, u32 answer) { answers_[object].level = answer; }
  void SetActivateAnswer(u32 object, u32 answer) { answers_[object].activate = answer; }
  void SetFinished(u32 object, u32 answer) { answers_[object].finished = answer; }
  void SetReleaseAnswer(u32 object, u32 answer) { answers_[object].release = answer; }
  // What the registry's level query (+0x6C) answers.
  void SetLevelQueryAnswer(u32 answer) { levelQuery_ = answer; }
  u32 levelQueries() const { return levelQueries_; }

  std::vector<Call>& calls() { return calls_; }
  // The calls of one slot, oldest first.
  std::vector<Call> CallsTo(u32 slot) const;
  LockTrace& locks() { return locks_; }

 private:
  struct Answers {
    FrameScript busy;
    FrameScript held;
    std::vector<u32> instances;
    u32 start = 0;
    u32 level = 0;
    u32 activate = 1;
    u32 finished = 0;
    u32 release = 0;
  };
  static PlayableObjects& Current();
  static u32 Answer(const FrameScript& script, u32 frame);
  void Record(u32 object, u32 slot, u32 argument, u32 extra = 0) {
    calls_.push_back({object, slot, argument, frame_, extra});
  }

  static u32 Update(u32 object, u32 argument);
  static u32 SetLevel(u32 object, u32 level);
  static u32 SetPitch(u32 object, f32 pitch);
  static u32 SetPosition(u32 object, u32 position, u32 velocity);
  static u32 SetPan(u32 object, f32 pan);
  static u32 SetOptionA(u32 object, u32 option);
  static u32 SetDistanceRange(u32 object, f32 minimum, f32 maximum);
  static u32 SetOptionB(u32 object, u32 option);
  static u32 SetLooping(u32 object, u32 option);
  static u32 SetParam(u32 object, u32 index, f32 value);
  static u32 Start(u32 object);
  static u32 Stop(u32 object);
  static u32 Pause(u32 object);
  static u32 Resume(u32 object);
  static u32 GetInstance(u32 object, u32 number);
  static u32 Activate(u32 object);
  static u32 Identifier(u32 object);
  static u32 IsFinished(u32 object);
  static u32 IsBusy(u32 object);
  static u32 ReleaseStream(u32 object);
  static u32 IsHeld(u32 object);
  static void Lock(u32 registry, u32 lock_class);
  static void Unlock(u32 registry, u32 lock_class);
  static u32 LevelQuery(u32 registry);

  orv::testing::ImageBuilder& image_;
  u32 registry_ = 0;
  u32 objectTable_ = 0;
  u32 frame_ = 0;
  std::map<u32, Answers> answers_;
  std::vector<Call> calls_;
  LockTrace locks_;
  u32 levelQuery_ = 1;
  u32 levelQueries_ = 0;
};

}  // namespace playable_test
