#pragma once

// What the resource loader asks of the sound-object framework and the sound
// service. The least form: neither exists yet, so their global pointers stay
// 0 and every question is answered as the Parts answer it for an absent
// framework (nothing registered, no request outstanding, nothing opened).

#include "port/generated/default/orvendrake_pch.h"

// The framework's object registry, 0 while the framework is absent.
be<u32>& ObjectRegistryInstance();
// The sound service, 0 while absent.
be<u32>& SoundServiceInstance();

struct ObjectRegistry {
  static u32 FindById(u32 registry, u32 identifier);
  static u32 FindTypedCached(u32 identifier);
  static void BeginBatch(u32 registry);
  static void EndBatch(u32 registry);
};

struct ObjectSystem {
  // 0 when the framework accepts the request to load the definition file.
  static u32 LoadDefinitionFile(u32 path, u32 flags);
};

struct ActionSystem {
  static void Run(u32 ticks);
};

struct SoundService {
  // True when the service has no request outstanding (or does not exist).
  static bool RequestsSettled(u32 service);
};

// Objects addressed by handle: resolved through the registry, so none
// resolves while the framework is absent.
struct HandleObject {
  // The object when the handle resolves to one of the primary kind, else 0.
  static u32 IsPrimaryKind(u32 handle);
  static void SetAttenuation(u32 handle, u32 value);
  static void SetActive(u32 handle, u32 flag);
};

// The framework's one-entry-cache look-up of any object.
u32 ObjectRegistryFindCached(u32 identifier);

// The sound service's gain curve; without the service every gain is silence.
u16 GainToAttenuationU16(f32 gain);
inline constexpr u16 kSilentAttenuation = 10000;

// A framework sound object's operations, by the slots of its class table.
struct SoundObject {
  static constexpr u32 kIsPlayingSlot = 0x10;
  static constexpr u32 kPlaySlot = 0x18;
  static constexpr u32 kActivateSlot = 0x20;
};
