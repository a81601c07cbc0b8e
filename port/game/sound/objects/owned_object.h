#pragma once

// The playable object that has an owner: starting it attaches it to its
// owner (the sound service), stopping it detaches it, and destroying an
// attached one detaches it first, so the owner never keeps a dead object.
// It adds a repeating timer and a range check against the owner's listener
// that stops the object when it leaves its range and starts it again when
// it comes back. The playable group and the attenuated sound derive from it.

#include <cstddef>
#include <type_traits>

#include <array>
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"

#include "port/generated/default/orvendrake_pch.h"

struct OwnedObject {
  CommonObject common;  // +0
  be<u32> time;         // +120: ms, the timer's period
  u8 attachState;       // +124: kDetached, kAttached or kPaused
  u8 voiceFlag;         // +125: the loop setting handed to the voice or stream
  u8 timeFlag;          // +126: 1 runs the timer
  u8 rangeCheck;        // +127: 1 lets the range check act
  u8 active;            // +128: 1 while the object is meant to play
  u8 unused129[3];
  be<f32> timeElapsed;  // +132: ms since the timer last fired
  be<f32> params[8];    // +136

  static constexpr u8 kDetached = 0;
  static constexpr u8 kAttached = 1;
  static constexpr u8 kPaused = 2;
  static constexpr u32 kParamCount = 8;
  static constexpr u32 kDefaultTime = 1000;

  // guest 0x823D0C68
  // By identifier: no name is hashed. Answers the object.
  static u32 Construct(u32 object, u32 identifier, u32 owner);
  // NamedObject::Construct with the name, then the class's table, type and
  // defaults. Answers the object.
  static u32 ConstructByName(u32 object, u32 name, u32 owner);
  // guest 0x823D0B60
  static void InitFields(u32 object);
  // guest 0x823D0AE8
  // Detaches an attached object from its owner, then the base's body.
  static void Destruct(u32 object);
  static u32 Destroy(u32 object, u32 flags);

  static u32 Start(u32 object);
  // guest 0x823D0620
  // The stop: 1 when not attached; else inactive, the owner's Detach, state 0.
  static u32 Detach(u32 object);
  // Stops through the object's own Stop slot; answers 0.
  static u32 StopAndAnswerZero(u32 object);
  static u32 Pause(u32 object);
  static u32 Resume(u32 object);
  static u32 SetParam(u32 object, u32 index, f32 value);
  static u32 GetParam(u32 object, u32 index, u32 out);
  // Twelve bytes: time, then attachState, voiceFlag, timeFlag, rangeCheck
  // and active, three bytes without meaning.
  static u32 GetState(u32 object, u32 out);
  // The position with the flagged axes negated, through SetPosition.
  static u32 Mirror(u32 object, u8 flip_x, u8 flip_y, u8 flip_z);
  static u32 SetTime(u32 object, u32 ms);
  static u32 SetVoiceFlag(u32 object, u8 value);
  static u32 SetTimeFlag(u32 object, u8 value);
  // Only for a positioned object (mode 1 or 2); 1 sets active as well.
  static u32 SetRangeCheck(u32 object, u8 value);
  // guest 0x823D0840
  // The timer (fires at most once per call), then the range check.
  static u32 Update(u32 object, u32 elapsed);
  // Reverses timeElapsed and the eight params.
  static void ReverseByteGroups(u32 object);
  // The common level's steps (StoredRecordLinks), the byte groups after
  // the preparation when swap is set.
  static u32 ResolveIdentifiers(u32 object, u32 context, u32 registry);
  static void PrepareImage(u32 object, u32 context, u8 swap);
  static u32 AnswerZero(u32 object);
};
static_assert(offsetof(OwnedObject, time) == 120 && offsetof(OwnedObject, attachState) == 124);
static_assert(offsetof(OwnedObject, rangeCheck) == 127 && offsetof(OwnedObject, active) == 128);
static_assert(offsetof(OwnedObject, timeElapsed) == 132 && offsetof(OwnedObject, params) == 136);
static_assert(sizeof(OwnedObject) == 168);
static_assert(std::is_trivially_copyable_v<OwnedObject>);

// The owned-object level's slots, after the common level's. The link of a
// record loaded in place sits at 108, where the record-block loader calls
// it; the places of the others in the image's table are not given and are
// the port's.
namespace owned_object_slot {
using tol::u32;
// (block start, registry): a record loaded in place made live.
inline constexpr u32 kResolveIdentifiers = 108;
inline constexpr u32 kSetVoiceFlag = framework_slot::kSetLooping;
// The indexed float setter sits one slot past the looping option.
inline constexpr u32 kSetParam = framework_slot::kSetLooping + 8;
inline constexpr u32 kGetParam = 188;
inline constexpr u32 kGetState = 192;
inline constexpr u32 kStopAndAnswerZero = 196;
inline constexpr u32 kMirror = 200;
inline constexpr u32 kOnTimer = 204;  // what the timer fires
inline constexpr u32 kPrepareImage = 208;
inline constexpr u32 kSetTime = 212;
inline constexpr u32 kSetTimeFlag = 216;
inline constexpr u32 kSetRangeCheck = 220;
inline constexpr u32 kSlots = 56;
}  // namespace owned_object_slot

inline constexpr u32 kOwnedObjectClassTable = 0x82001208;
// The owned object's class table as slot words; classes derived from it
// start from these and put their own operations over them.
std::array<be<u32>, owned_object_slot::kSlots> OwnedObjectClassSlots();
