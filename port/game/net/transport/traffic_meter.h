#pragma once

// Bytes per second of wall-clock time: the count of the current one-second
// window and those of the four before it. The transport keeps two, side by
// side: bytes sent, then bytes received, each datagram counted with its
// link overhead.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct TrafficMeter {
  be<u32> counts[5];    // +0: the current window's bytes, then the four before, most recent first
  be<u32> windowStart;  // +20: the millisecond time the current window began

  static constexpr u32 kWindowMs = 1000;
  static constexpr u32 kWindows = 5;

  static TrafficMeter& At(u32 meter) { return *Translate<TrafficMeter>(meter); }
  // The two global meters.
  static u32 SendMeter();
  static u32 ReceiveMeter();

  // All six fields 0.
  static void Reset(u32 meter);
  // Moves the windows on to the system object's clock: each whole second
  // past (more than 1000 ms after the window's start) shifts the counts.
  static void Advance(u32 meter);
  // Advance, then the bytes into the current window.
  static void Add(u32 meter, u32 bytes);
};
static_assert(sizeof(TrafficMeter) == 24);
static_assert(offsetof(TrafficMeter, windowStart) == 20);
static_assert(std::is_trivially_copyable_v<TrafficMeter>);

// The system object's millisecond clock (its fifth operation); 0 while
// there is no system object.
u32 SystemClockMs();
