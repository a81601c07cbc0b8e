#pragma once

// Playable sound objects addressed by handle: the name identifier of the
// object, -1 for none. Each helper turns the handle into an object of the
// global object registry and asks it to start, stop, tell whether it plays
// or take a level. All are safe before the sound system exists: the
// registry pointer is tested first, and a handle that resolves to nothing
// playable gets the helper's default and touches no object.

#include "port/game/sound/framework/framework_slots.h"
#include "port/generated/default/orvendrake_pch.h"

struct HandleObject {
  // Class operations of a playable object, by byte offset.
  static constexpr u32 kSetLevelSlot = framework_slot::kSetAttenuation;  // (attenuation) -> u32
  static constexpr u32 kStartSlot = framework_slot::kStart;              // () -> u32
  static constexpr u32 kStopSlot = framework_slot::kStop;                // ()
  static constexpr u32 kIdentifierSlot = framework_slot::kIdentifier;    // () -> u32
  static constexpr u32 kIsPlayingSlot = framework_slot::kIsBusy;         // () -> nonzero low byte while it plays
  // The entry's reference word, which SetActive rewrites.
  static constexpr u32 kReferenceOffset = 36;

  // guest 0x824CEFE8
  // The object's level operation with the attenuation; its answer, or 1.
  static u32 CallSlot28(u32 handle, u32 level);
  // guest 0x824CF058
  // The object's stop operation; always 1.
  static u32 CallSlot64(u32 handle);
  // guest 0x824CEF88
  // The object's playing test; 0 when nothing resolves.
  static u32 CallSlot120(u32 handle);
  // guest 0x824CF0A8
  // The registry entry with the identifier when it is playable, else 0;
  // nothing recorded, -1 not treated apart.
  static u32 FindTyped(u32 handle);
  // guest 0x824CF110
  // Starts the playable object: with a restart (the low byte of the second
  // argument) it stops and starts it again, without one it starts only an
  // object that does not play (answering 0 for one that does). Before that
  // the unnamed registry entry, when there is one, goes into the object's
  // reference word. The start's answer; 1 when nothing resolves.
  static u32 SetActive(u32 handle, u32 restart);
  // guest 0x824CEF60
  // The locked look-up of an entry of any type; 0 without a registry.
  static u32 FindAnyById(u32 identifier);
};
