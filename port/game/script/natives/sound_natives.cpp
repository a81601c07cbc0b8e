/*
 * Binds guest addresses to script natives that unpack a call record and pass the work to the sound
 * objects, the master levels, the second object list or the timed actions. The by-name natives
 * hash their text argument into an identifier and stop there if it is no text; the by-handle ones
 * pass the payload on unchanged. Of all these natives, IsPlayingById alone writes a result.
 * Nothing is stored here: the state lives in the services called.
 */
#include "port/game/script/natives/sound_natives.h"

#include <bit>
#include <optional>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_master.h"

namespace {

u32 Payload(const NativeCallRecord* record, u32 index) { return record->ArgumentPayload(index); }
u32 Count(const NativeCallRecord* record) { return record->argumentCount; }
// The bits are reinterpreted, not converted: payload 0x3F000000 reads as 0.5, while an integer 1
// would read as a tiny fraction and not as 1.0.
f32 FloatArgument(const NativeCallRecord* record, u32 index) { return std::bit_cast<f32>(Payload(record, index)); }

// The name identifier of argument i: its bytes up to the terminator. The
// game read any payload as a text address; only texts are read here.
std::optional<u32> NameArgument(const NativeCallRecord* record, u32 index) {
  const u8 type = record->ArgumentType(index);
  const u32 text = Payload(record, index);
  // The type is checked as well as the address, because an integer payload would otherwise be read
  // as a guest address.
  if ((type != ScriptType::String && type != ScriptType::StaticString) || text == 0) {
    return std::nullopt;
  }
  // The seed has to be the one the objects' identifiers were made with, or the look-ups find
  // nothing.
  return HashNameLookup2(text, static_cast<u32>(GuestTextAt(text).size()), kNameSeed);
}

// The look-ups answer 0 for an unknown object, and a virtual call needs a real object to take its
// table from.
void Stop(u32 object) {
  if (object != 0) {
    GuestVirtualCall<void>(object, HandleObject::kStopSlot);
  }
}

}  // namespace

// guest 0x824CB3B0
void SoundNatives::SetObjectLevel(ScriptVm*, NativeCallRecord* record) {
  // The argument is a gain, while the object takes a 16-bit attenuation, hence the conversion.
  HandleObject::CallSlot28(Payload(record, 0), GainToAttenuationU16(FloatArgument(record, 1)));
}
GUEST_FUNCTION(0x824CB3B0, SoundNatives::SetObjectLevel);

// guest 0x824CB3F0
void SoundNatives::RestoreMasterLevels(ScriptVm*, NativeCallRecord* record) {
  if (Count(record) == 1) {
    // The sign matters: -1 and 0 restore different sets of levels.
    SoundMaster::RestoreLevels(static_cast<s32>(Payload(record, 0)));
  }
}
GUEST_FUNCTION(0x824CB3F0, SoundNatives::RestoreMasterLevels);

// guest 0x824CB410
void SoundNatives::StopByName(ScriptVm*, NativeCallRecord* record) {
  if (Count(record) != 1) {
    return;
  }
  if (const auto id = NameArgument(record, 0)) {
    Stop(HandleObject::FindTyped(*id));
  }
}
GUEST_FUNCTION(0x824CB410, SoundNatives::StopByName);

// guest 0x824CB488
void SoundNatives::StopRegisteredByName(ScriptVm*, NativeCallRecord* record) {
  // Unlike StopByName, this one looks in the registry, so it first makes sure that there is one.
  if (Count(record) != 1 || ObjectRegistry::Instance() == 0) {
    return;
  }
  if (const auto id = NameArgument(record, 0)) {
    Stop(ObjectRegistry::FindTypedCached(*id));
  }
}
GUEST_FUNCTION(0x824CB488, SoundNatives::StopRegisteredByName);

// guest 0x824CB510
void SoundNatives::PrimeEntryByName(ScriptVm*, NativeCallRecord* record) {
  if (Count(record) != 1) {
    return;
  }
  if (const auto id = NameArgument(record, 0)) {
    SoundMaster::PrimeEntry(*id);
  }
}
GUEST_FUNCTION(0x824CB510, SoundNatives::PrimeEntryByName);

// guest 0x824CB570
void SoundNatives::StartByName(ScriptVm*, NativeCallRecord* record) {
  // This is an upper limit, not an exact count: a name with one or two further arguments is
  // accepted, and those are not read.
  if (Count(record) > 3) {
    return;
  }
  if (const auto id = NameArgument(record, 0)) {
    SoundMaster::StartIfIdle(*id);
  }
}
GUEST_FUNCTION(0x824CB570, SoundNatives::StartByName);

// guest 0x824CB5D0
void SoundNatives::StartWithLevel(ScriptVm*, NativeCallRecord* record) {
  const u32 handle = Payload(record, 0);
  // Any nonzero flag becomes 1 and restarts the object even while it plays; with 0 a playing
  // object is left alone. The level follows the start, so it is applied to the object as started.
  HandleObject::SetActive(handle, Payload(record, 1) != 0 ? 1u : 0u);
  const f32 level = FloatArgument(record, 2);
  // Written as a negated less-than, so a level equal to the threshold is set, and a NaN passes
  // too; level >= threshold would shut the NaN out.
  if (!(level < Load<f32>(kLevelThreshold))) {
    HandleObject::CallSlot28(handle, GainToAttenuationU16(level));
  }
}
GUEST_FUNCTION(0x824CB5D0, SoundNatives::StartWithLevel);

// guest 0x824CB648
void SoundNatives::StartByNameWithRestart(ScriptVm*, NativeCallRecord* record) {
  if (Count(record) > 3) {
    return;
  }
  if (const auto id = NameArgument(record, 0)) {
    // The flag is the third argument; the second is skipped, so (name, 1, 0) does not restart.
    HandleObject::SetActive(*id, Payload(record, 2) != 0 ? 1u : 0u);
  }
}
GUEST_FUNCTION(0x824CB648, SoundNatives::StartByNameWithRestart);

// guest 0x824CB6C0
void SoundNatives::SilenceMaster(ScriptVm*, NativeCallRecord*) { SoundMaster::Silence(); }
GUEST_FUNCTION(0x824CB6C0, SoundNatives::SilenceMaster);

// guest 0x824CB6C8
void SoundNatives::ResetSecondList(ScriptVm*, NativeCallRecord*) { ObjectSystem::ResetSecondList(); }
GUEST_FUNCTION(0x824CB6C8, SoundNatives::ResetSecondList);

// guest 0x824CB6E8
void SoundNatives::QueueByName(ScriptVm*, NativeCallRecord* record) {
  if (Count(record) != 1) {
    return;
  }
  if (const auto id = NameArgument(record, 0)) {
    ObjectSystem::QueueOnSecondList(*id);
  }
}
GUEST_FUNCTION(0x824CB6E8, SoundNatives::QueueByName);

// guest 0x824CB780
void SoundNatives::StopAllAndDrain(ScriptVm*, NativeCallRecord*) { SoundMaster::StopAllAndDrain(); }
GUEST_FUNCTION(0x824CB780, SoundNatives::StopAllAndDrain);

// guest 0x824CB788
void SoundNatives::IsPlayingById(ScriptVm*, NativeCallRecord* record) {
  // Zero stays the answer when there is no registry or no such object, so a result is written on
  // every path.
  u32 playing = 0;
  if (ObjectRegistry::Instance() != 0) {
    if (const u32 object = ObjectRegistry::FindTypedCached(Payload(record, 0)); object != 0) {
      // Just the low byte of the slot's answer counts: 0x101 gives 1 and 0x100 gives 0.
      playing = GuestVirtualCall<u32>(object, HandleObject::kIsPlayingSlot) & 0xFF;
    }
  }
  record->SetResultInt(static_cast<s32>(playing));
}
GUEST_FUNCTION(0x824CB788, SoundNatives::IsPlayingById);

// guest 0x824CB810
void SoundNatives::RestartActions(ScriptVm*, NativeCallRecord* record) {
  // The root must exist before the new kind can start on it; one made earlier is kept.
  ActionSystem::CreateRoot();
  if (const u32 root = ActionRootInstance(); root != 0) {
    // The running action is ended before the new kind is asked for. If the root is still
    // finishing, the new kind waits instead of replacing it.
    ActionNode::SkipToEnd(root);
  }
  // Advances the actions by 1 ms between the end of the old action and the request for the new
  // one.
  ActionSystem::Run(1);
  ActionRoot::StartKind(Payload(record, 0));
}
GUEST_FUNCTION(0x824CB810, SoundNatives::RestartActions);
