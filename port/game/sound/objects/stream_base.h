#pragma once

// The base of the streamed sound: on the common object level a state word
// that tracks loading, a loop flag and a readiness word, with the simple
// operations on them. The streamed sound moves the state word through its
// own values while it holds a voice and streams.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct StreamBase {
  CommonObject common;  // +0
  be<u32> state;        // +120: kEmpty, kLoaded; the streamed sound's values beyond
  u8 loopFlag;          // +124: restart at the data start after the end
  u8 unused125[3];
  be<u32> readiness;  // +128: 0 not ready, 1 ready (2 also used)
  u8 spareFlag;       // +132
  u8 unused133[3];

  static constexpr u32 kEmpty = 0;
  static constexpr u32 kLoaded = 1;

  // Answers beyond 0 and 1.
  static constexpr u32 kNotEmpty = 17;
  static constexpr u32 kAlreadyEmpty = 18;
  static constexpr u32 kInUse = 20;
  static constexpr u32 kNotIdle = 22;

  // The common object level with the name and the owner; state, loop,
  // readiness and the spare byte 0; the class's type-name identifier.
  static void Construct(u32 object, u32 name, u32 owner);
  // 0 → 1 and 0; any other state 17.
  static u32 Load(u32 object);
  // 0: 18; 1: the data record dropped, 0 again, and 0; otherwise 20.
  static u32 Unload(u32 object);
  // Only while loaded and for a streamed record: the record and the
  // positioning mode stored, 0. Else 1 and nothing changed.
  static u32 AttachData(u32 object, u32 data_record, u8 positioning_mode);
  // 0 in the states 1, 2, 5 and above 10; 22 in 0, 3, 4 and 6 to 10.
  static u32 TestIdle(u32 object);
  // The object's own Start (its answer unused), then ready. Answers 0.
  static u32 StartAndMarkReady(u32 object);
  static u32 ClearReady(u32 object);
  static void SetLoop(u32 object, u8 flag);
  // Readiness, state, loop and the spare byte 0; the data record stays.
  static void Reset(u32 object);
};
static_assert(offsetof(StreamBase, state) == 120 && offsetof(StreamBase, loopFlag) == 124);
static_assert(offsetof(StreamBase, readiness) == 128 && offsetof(StreamBase, spareFlag) == 132);
static_assert(sizeof(StreamBase) == 136);
static_assert(std::is_trivially_copyable_v<StreamBase>);
