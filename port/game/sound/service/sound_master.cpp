#include "port/game/sound/service/sound_master.h"

#include "port/game/sound/service/sound_control.h"
#include "port/game/core/text/small_utilities.h"
#include "port/game/script/bridge/handle_object.h"

// guest 0x824889E0
void SoundMaster::StartIfIdle(u32 handle) {
  const u32 object = HandleObject::FindTyped(handle);
  if (object != 0 && (GuestVirtualCall<u32>(object, HandleObject::kIsPlayingSlot) & 0xFF) == 0) {
    GuestVirtualCall<u32>(object, HandleObject::kStartSlot);
  }
}
GUEST_FUNCTION(0x824889E0, SoundMaster::StartIfIdle);

// The routine at 0x82488AB8 is registered under its first name.
void SoundMaster::RestoreLevels(s32 time) { SetFixedObjectValue(time); }

// guest 0x82488B18
void SoundMaster::PrimeEntry(u32 identifier) { ObjectRegistry::PresetEntryState(identifier); }
GUEST_FUNCTION(0x82488B18, SoundMaster::PrimeEntry);

// guest 0x82488C98
void SoundMaster::Silence() { ResetSoundLevels(); }
GUEST_FUNCTION(0x82488C98, SoundMaster::Silence);

// guest 0x82488DA8
void SoundMaster::StopAllAndDrain() { ObjectSystem::StopAndDrain(); }
GUEST_FUNCTION(0x82488DA8, SoundMaster::StopAllAndDrain);
