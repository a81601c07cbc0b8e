#include "port/game/core/text/small_utilities.h"

#include <cstring>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/bridge/handle_object.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/sound_framework.h"

u32 HashNameString(u32 text) {
  return HashNameLookup2(text, static_cast<u32>(std::strlen(Translate<char>(text))), kNameSeed);
}
GUEST_FUNCTION(0x824D8C08, HashNameString);

u32 SetRecordName(u32 record, u32 text) {
  // strncpy of 128 left a 128-character name without its terminator.
  u32 i = 0;
  for (; i < kRecordNameSize - 1; ++i) {
    u8 c = Load<u8>(text + i);
    if (c == 0) {
      break;
    }
    Store<u8>(record + i, c);
  }
  for (; i < kRecordNameSize; ++i) {
    Store<u8>(record + i, 0);
  }
  return 0;
}

void CopyUntilZeroBounded(u32 destination, u32 end, u32 source) {
  while (destination != end) {
    u8 c = Load<u8>(source++);
    Store<u8>(destination++, c);
    if (c == 0) {
      return;
    }
  }
}

u32 WriteFixedNotice(u32 /*ignored*/, u32 holder) {
  // The stream is a host stream of the run-time library; the port's streams
  // are not guest objects, so the notice goes to the log's standard output.
  if (Load<u32>(holder + 20) != 0) {
    TOL_LOG_INFO(GetCoreLogCategory(), "{}", std::string_view(kFixedNotice, sizeof(kFixedNotice) - 2));
  }
  return 1;
}

u32 AnswerOne() { return 1; }
void ReturnAtOnceA() {}
void ReturnAtOnceB() {}

u32 IsSoundObjectPlaying(u32 identifier) {
  if (ObjectRegistryInstance() == 0) {
    return 0;
  }
  u32 object = ObjectRegistry::FindTypedCached(identifier);
  return object != 0 ? GuestVirtualCall<u32>(object, framework_slot::kIsBusy) : 0u;
}

void HandleObjectActivate(u32 handle) {
  if (u32 object = HandleObject::FindTyped(handle); object != 0) {
    GuestVirtualCall<void>(object, framework_slot::kActivate);
  }
}

void HandleObjectPlayIfIdle(u32 handle) {
  u32 object = HandleObject::FindTyped(handle);
  if (object != 0 && GuestVirtualCall<u32>(object, framework_slot::kIsBusy) == 0) {
    GuestVirtualCall<void>(object, framework_slot::kStart);
  }
}

void HandleObjectSetGain(u32 handle, f32 gain) { HandleObject::CallSlot28(handle, GainToAttenuationU16(gain)); }

void HandleObjectSetActiveForward(u32 handle, u32 flag) { HandleObject::SetActive(handle, flag); }

// guest 0x82488AB8
void SetFixedObjectValue(s32 value) {
  if (const u32 object = ObjectRegistry::FindCached(kFixedSoundObject); object != 0) {
    ApplyFixedObjectValue(object, value);
  }
}
GUEST_FUNCTION(0x82488AB8, SetFixedObjectValue);

void ApplyFixedObjectValue(u32 object, s32 value) {
  constexpr u32 kFirstHalf = 36;
  constexpr u32 kSecondHalf = 38;
  constexpr u32 kFirstWord = 40;
  constexpr u32 kSecondWord = 44;
  Store<u16>(object + kSecondHalf, 0);
  Store<u32>(object + kSecondWord, 0);
  if (value == -1) {
    return;
  }
  if (value == 0) {
    Store<u16>(object + kFirstHalf, 0);
  }
  Store<u32>(object + kFirstWord, static_cast<u32>(value));
}
