#include "port/game/sound/service/sound_system.h"

namespace {
GuestGlobal<SoundSystemConfig> g_settings("SoundSystemSettings");
}  // namespace

GuestGlobal<SoundSystemConfig>& SoundSystemSettings() { return g_settings; }

// The audio engine, its managers and the object framework come with the
// sound subsystems; until then start-up only hands the settings over and
// there are no objects to stop.
void InitSoundSystem(const SoundSystemConfig* config) {
  if (config != nullptr) {
    *g_settings = *config;
  }
}

void ObjectSystem::StopAllObjects() {}
void ObjectSystem::ResetLookupCaches() {}
