#pragma once

// The sound framework's globals and its public entry points. Every entry
// point answers 1 while the registry pointer is 0, so the game may call
// them before the sound system is up or after it failed to start.

#include "port/generated/default/orvendrake_pch.h"

// One of the two memory blocks start-up hands to the framework.
struct FrameworkBlockWords {
  u32 pointer;
  u32 size;
  u32 owned;  // u8: 1 when the framework allocated the block itself
};

struct FrameworkGlobals {
  static constexpr u32 kActionRoot = 0x8267D6EC;
  static constexpr u32 kBlockAPointer = 0x8267D6F4;
  static constexpr u32 kBlockBPointer = 0x8267D6F8;
  static constexpr u32 kBlockASize = 0x8267D6FC;
  static constexpr u32 kBlockBSize = 0x8267D700;
  static constexpr u32 kBlockAOwned = 0x8267D6DF;
  static constexpr u32 kBlockBOwned = 0x8267D704;
  static constexpr u32 kConfigurationByte = 0x8267D6DE;
  static constexpr u32 kFirstList = 0x8267D714;
  static constexpr u32 kSecondList = 0x8267D718;
  static constexpr u32 kThirdList = 0x8267D71C;
  static constexpr FrameworkBlockWords kBlockA{kBlockAPointer, kBlockASize, kBlockAOwned};
  static constexpr FrameworkBlockWords kBlockB{kBlockBPointer, kBlockBSize, kBlockBOwned};
  // The ramp value SetRampDefault gives the service.
  static constexpr u16 kRampDefault = 600;
};

// The action root word, 0 while there is no root.
be<u32>& ActionRootInstance();

// While set, positioned voices report where they are to the debug marker.
// The port's own word (the image's place is not known); 0 at start.
u8& SoundDebugDisplaySwitch();

namespace SoundApi {
// The service's operation at the place Stop has in the sound classes.
u32 CallService();
u32 ResumeAll();
u32 PauseAll();
// Clears the state fields of the registry's slot-list entries.
u32 ResetStates();
// The service's ramp value to 600. SetRampDefaultUnchecked does the same
// without looking for the registry; only while the service exists.
u32 SetRampDefault();
u32 SetRampDefaultUnchecked();
// The listener pose (guest addresses of three floats each) to the service;
// while the root action of a nonzero kind runs, the default pose instead.
u32 SetListener(u32 position, u32 velocity, u32 up, u32 front);
}  // namespace SoundApi
