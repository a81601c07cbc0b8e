#include "port/game/sound/service/sound_system.h"

#include "kit/system/call_log.h"

namespace {
GuestGlobal<SoundSystemConfig> g_settings("SoundSystemSettings");
}  // namespace

GuestGlobal<SoundSystemConfig>& SoundSystemSettings() { return g_settings; }

// The audio engine, its managers and the object framework come with the
// sound subsystems; until then start-up only hands the settings over and
// there are no objects to stop: the stops record their calls.
void InitSoundSystem(const SoundSystemConfig* config) {
  if (config != nullptr) {
    *g_settings = *config;
  }
}

void ObjectSystem::ResetLookupCaches() { tol::system::CallLog::Record("ObjectSystem::ResetLookupCaches"); }
