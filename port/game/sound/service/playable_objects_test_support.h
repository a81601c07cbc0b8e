#pragma once

// A registry of recording playable objects for tests: a service object with
// the lists the look-ups read, whose lock and unlock operations record the
// lock classes and whose level query (+0x6C) answers what the test set (1
// by default), and framework objects whose class operations the game calls
// on playable objects (level +28, pitch +32, start +60, stop +64, the two
// notifications +68 and +72, identifier +104, playing test +120) record
// each call and answer what the test set.
// Every other slot of their class table is empty, so a call of any other
// operation fails loudly.

#include <map>
#include <vector>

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
  u32 argument;  // the level for +28, the pitch's bits for +32, else 0
  bool operator==(const Call&) const = default;
};

// A lock (+class) or an unlock (-class) of the registry.
using LockTrace = std::vector<s32>;

class PlayableObjects {
 public:
  static constexpr u32 kObjectSize = 128;
  static constexpr s32 kListCapacity = 64;

  explicit PlayableObjects(orv::testing::ImageBuilder& image);
  ~PlayableObjects();
  PlayableObjects(const PlayableObjects&) = delete;
  PlayableObjects& operator=(const PlayableObjects&) = delete;

  // Makes the registry the global one and installs the two class words.
  void Install();
  u32 registry() const { return registry_; }
  ObjectRegistryRecord& record() const { return *Translate<ObjectRegistryRecord>(registry_); }

  // A framework object of that type in the registry list, kept sorted.
  u32 Add(u32 identifier, u32 type_name_id);
  // An entry that only the locked look-up finds: in the second slot list
  // (lock class 4) or the first (lock class 3).
  u32 AddSlotEntry(u32 identifier, bool second_list = true);

  // What the object's operations answer: the playing test (+120), the start
  // (+60) and the level (+28).
  void SetPlaying(u32 object, u32 answer) { answers_[object].playing = answer; }
  void SetStartAnswer(u32 object, u32 answer) { answers_[object].start = answer; }
  void SetLevelAnswer(u32 object, u32 answer) { answers_[object].level = answer; }
  // What the registry's level query (+0x6C) answers.
  void SetLevelQueryAnswer(u32 answer) { levelQuery_ = answer; }
  u32 levelQueries() const { return levelQueries_; }

  std::vector<Call>& calls() { return calls_; }
  LockTrace& locks() { return locks_; }

 private:
  struct Answers {
    u32 playing = 0;
    u32 start = 0;
    u32 level = 0;
  };
  static PlayableObjects& Current();
  static u32 SetLevel(u32 object, u32 level);
  static void SetPitch(u32 object, f32 pitch);
  static void NotifyA(u32 object);
  static void NotifyB(u32 object);
  static u32 Start(u32 object);
  static void Stop(u32 object);
  static u32 Identifier(u32 object);
  static u32 IsPlaying(u32 object);
  static void Lock(u32 registry, u32 lock_class);
  static void Unlock(u32 registry, u32 lock_class);
  static u32 LevelQuery(u32 registry);
  u32 NewObject(u32 identifier, u32 type_name_id);

  orv::testing::ImageBuilder& image_;
  u32 registry_ = 0;
  u32 objectTable_ = 0;
  std::map<u32, Answers> answers_;
  std::vector<Call> calls_;
  LockTrace locks_;
  u32 levelQuery_ = 1;
  u32 levelQueries_ = 0;
};

}  // namespace playable_test
