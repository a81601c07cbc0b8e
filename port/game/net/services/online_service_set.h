#pragma once

// The transport's online service set, the base of the game's online
// services: its statistics buffer at +4, its first request record at +8, an
// array at +28. Least form: the buffers are made zero-filled (their own
// initialisation and the requests that run in them come with the online
// service set of the transport), and the release cancels and frees them.

#include "port/generated/default/orvendrake_pch.h"

namespace OnlineServiceSet {
inline constexpr u32 kClassTable = 0x820E6814;
inline constexpr u32 kStatisticsBytes = 3800;
inline constexpr u32 kRequestRecordBytes = 28832;
// Where a statistics buffer and a request record keep their platform
// request, and the bits of their flag bytes that mark one running.
inline constexpr u32 kStatisticsRequest = 1100;
inline constexpr u32 kStatisticsFlagByte = 30;
inline constexpr u8 kStatisticsRunning = 0xC0;
inline constexpr u32 kRecordRequest = 8928;
inline constexpr u32 kRecordFlagByte = 20;
inline constexpr u8 kRecordRunning = 0x0C;

// guest 0x8248F310: the statistics buffer at +4 and the request record at
// +8 from allocator A (0 where an allocation fails).
void CreateBuffers(u32 set);
// guest 0x8248F248: frees the array at +28; cancels a running request of
// the statistics buffer and of the request record, frees both and clears
// their pointers.
void Release(u32 set);
}  // namespace OnlineServiceSet
