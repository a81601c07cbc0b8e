#pragma once

// The slots of the framework's class tables, as byte offsets: one map for
// every framework class. The base level is every framework object's (the
// service object's too); the common object level follows it in every sound
// class; the owned-object, stream and voice classes add theirs after it.
// Offsets marked "inferred" are the port's reading of the image's tables
// where no text gives the place; confirm them with the image.

#include "kit/core/types.h"

namespace framework_slot {

using tol::u32;

// Base level.
inline constexpr u32 kDestroy = 0;  // (flags): bit 0 also frees the memory
inline constexpr u32 kUpdate = 4;   // (argument)
// The base operations whose places among the first slots are free.
inline constexpr u32 kReverseByteOrder = 8;
inline constexpr u32 kCopyIdentity = 12;  // (out record, out size)
inline constexpr u32 kSetId = 16;         // (identifier)
inline constexpr u32 kGetSharedText = 20;
// inferred: the slot after the shared text, which callers hand it.
// (text buffer, first line number) -> the number of lines described.
inline constexpr u32 kDescribe = 24;

// Common object level.
inline constexpr u32 kSetAttenuation = 28;    // (u16)
inline constexpr u32 kSetPitch = 32;          // (f32)
inline constexpr u32 kSetPosition = 36;       // (position, velocity): three floats each
inline constexpr u32 kSetPan = 40;            // (f32)
inline constexpr u32 kSetOptionA = 44;        // (u8)
inline constexpr u32 kSetDistanceRange = 48;  // (minimum, maximum)
inline constexpr u32 kSetOptionB = 52;        // (u8)
inline constexpr u32 kStart = 60;             // nonzero: refused
inline constexpr u32 kStop = 64;
inline constexpr u32 kPause = 68;
inline constexpr u32 kResume = 72;
inline constexpr u32 kGetInstance = 76;  // (number) -> instance or 0
inline constexpr u32 kActivate = 80;     // inferred: the slot after GetInstance; low byte 1 = ready
// The voice code's apply steps of the change flags.
inline constexpr u32 kApplyAttenuation = 84;
inline constexpr u32 kApplyPitch = 88;
inline constexpr u32 kApply3D = 92;
inline constexpr u32 kApplyPan = 96;
inline constexpr u32 kApplyOutput = 100;  // the attenuation and the output switch
inline constexpr u32 kIdentifier = 104;   // () -> the identifier

// Owned-object and stream levels.
inline constexpr u32 kIsFinished = 116;     // inferred; nonzero: a finishing object may be released
inline constexpr u32 kIsBusy = 120;         // nonzero while the object plays
inline constexpr u32 kSetLooping = 124;     // the operation after IsBusy
inline constexpr u32 kStreamRelease = 128;  // a stream given back to the service
inline constexpr u32 kIsHeld = 140;         // inferred; 0 or 1

}  // namespace framework_slot

// The service object's own operations, after the base level's.
namespace service_slot {

using tol::u32;

inline constexpr u32 kUpdate = framework_slot::kUpdate;  // (elapsed)
inline constexpr u32 kInitialise = 28;                   // (size and count table)
inline constexpr u32 kSetupMemory = 32;                  // (block A, size A, block B, size B, configuration byte)
// The three set-up steps after the lists are reserved, in their order.
inline constexpr u32 kSetupStepA = 144;
inline constexpr u32 kSetupStepB = 116;
inline constexpr u32 kSetupStepC = 36;
inline constexpr u32 kReset = 68;
inline constexpr u32 kReleaseArenaObjects = 72;  // (arena, second arena)
inline constexpr u32 kPrepareMember = 120;       // (entry, word, 1, in/out done)
inline constexpr u32 kCreateSlot = 132;          // (index)
inline constexpr u32 kReleaseSlot = 140;         // (index)
inline constexpr u32 kLock = 148;                // (lock class)
inline constexpr u32 kUnlock = 152;              // (lock class)
inline constexpr u32 kApplyListener = 156;       // inferred; nonzero stops the service's update
inline constexpr u32 kQuery = 160;               // inferred; the boolean query HasQuery asks
inline constexpr u32 kReleaseVoice = 164;        // (voice, pool identifier)
inline constexpr u32 kGetListener = 168;         // (position, velocity, up, front)
inline constexpr u32 kAttach = 172;              // (object)
inline constexpr u32 kDetach = 176;              // (object)
// (out voice, two values for the pool, pool identifier, mode); inferred
// from its callers' arguments.
inline constexpr u32 kAcquireVoice = 180;

}  // namespace service_slot
