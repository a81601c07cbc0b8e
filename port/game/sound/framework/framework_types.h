#pragma once

// The class tables of the framework's loadable record kinds: a record read
// from a data file carries a stored type code in word 0, which the block
// loader replaces by its class's table, found by the record's type-name
// identifier. Each class registers its table here once it exists (least
// form until the framework's classes are all built: an identifier no class
// registered has no table).

#include "port/generated/default/orvendrake_pch.h"

namespace FrameworkTypes {
// The class table for the type-name identifier, or 0 when no class gave one.
// The guest's look-up (0x823D1720) is `LookupClassDispatchTable` in
// sound/objects; the block loader here cannot reach it yet.
u32 DispatchTableFor(u32 type_name_id);
// Makes the table the one for the identifier (0 takes it away again).
void RegisterDispatchTable(u32 type_name_id, u32 table);
}  // namespace FrameworkTypes

// A voice pool of the registry's pool list, chosen by its identifier (+8).
// Least form until the pools are built: a pool hands out no voice and takes
// none back.
namespace VoicePool {
// guest 0x823D1FB8
// Stores 0 in the result word and answers 15 (no voice free).
u32 AcquireVoice(u32 pool, u32 a, u32 b, u32 out, s32 mode);
// guest 0x823D1F40
// Answers 1: the voice is not the pool's.
u32 ReleaseVoice(u32 pool, u32 voice);
inline constexpr u32 kNoVoiceFree = 15;
}  // namespace VoicePool
