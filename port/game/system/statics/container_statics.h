#pragma once

// The container statics that belong to no other folder's object: the debug
// drawer's four vertex lists, a critical section, the online code's flag
// block, four 264-byte records, the transport code's two blocks, the
// pointer vector of registered objects and the static resource handler.
// Each is put in its starting state before main; the vertex lists and the
// vector give their storage back at exit.

#include "port/generated/default/orvendrake_pch.h"

namespace ContainerStatics {
inline constexpr u32 kDebugVertexLists[4] = {0x8307D7A0, 0x8307D7B4, 0x8307D7C8, 0x8307D7DC};
inline constexpr u32 kCriticalSection = 0x8307D7F0;
inline constexpr u32 kOnlineFlagBlock = 0x8307D850;
inline constexpr u32 kTailRecords = 0x8307DC40;  // four of 264 bytes: 256 bytes, then two words
inline constexpr u32 kTailRecordSize = 264;
inline constexpr u32 kTransportBlocks[2] = {0x830816F0, 0x83081708};
inline constexpr u32 kRegistryVector = 0x8308183C;  // {begin, end, end of storage}
inline constexpr u32 kResourceHandler = 0x82531F04;
// What the handler's destructor leaves in its first word: its base class.
inline constexpr u32 kResourceHandlerBaseClass = 0x820EF8C4;
}  // namespace ContainerStatics
