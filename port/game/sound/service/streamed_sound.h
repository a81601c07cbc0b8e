#pragma once

// The streamed sound: the framework object that plays one sound file
// through the streaming thread. Least form until the streaming is built:
// it is a named object of the stream class owned by the registry, idle
// after construction; lending it marks it prepared and giving it back
// idle again; it updates to nothing and streams nothing.

#include "port/generated/default/orvendrake_pch.h"

namespace StreamedSound {
inline constexpr u32 kSize = 17032;
// The stream state word: 0 idle, 1 prepared, 2 finished, 4 playing.
inline constexpr u32 kStateWord = 120;
inline constexpr u32 kIdle = 0;
inline constexpr u32 kPrepared = 1;
// The lend's answer for a stream that is not idle.
inline constexpr u32 kNotIdle = 17;
// The slots the registry lends and takes back through.
inline constexpr u32 kLendSlot = 124;
inline constexpr u32 kGiveBackSlot = 128;

// guest 0x823DD670
// Builds the object in the 17,032 bytes: the common object level with the
// name and the owner, the stream class; answers it.
u32 Construct(u32 object, u32 name, u32 owner);
// The lend: prepared from idle (0), else 17 and nothing changed.
u32 BeginPrepare(u32 object);
// The give-back: idle again. Answers 0.
u32 GiveBack(u32 object);
}  // namespace StreamedSound
