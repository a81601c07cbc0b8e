#pragma once

// The class tables of the framework's loadable record kinds: a record read
// from a data file or an image carries a stored type code in word 0, which
// the loaders replace by its class's table, found by the record's type-name
// identifier. The classes enter themselves at start-up, each with what
// answers its identifier and its table; both are asked at every look-up,
// so an identifier word or a prototype filled later counts.

#include "port/generated/default/orvendrake_pch.h"

namespace FrameworkTypes {
using ClassValue = u32 (*)();
// guest 0x823D1720
// The table of the first class entered whose identifier is the argument;
// 0 when none is (or that class has no table).
u32 DispatchTableFor(u32 type_name_id);
// Makes the table the one for the identifier: an entry whose identifier is
// it now takes the table (0 leaves it without one), else a new entry.
void RegisterDispatchTable(u32 type_name_id, u32 table);
// A class, tried after those entered before it.
void RegisterClass(ClassValue type_name_id, ClassValue table);
}  // namespace FrameworkTypes

// The look-up under the name the object classes' records use.
inline u32 LookupClassDispatchTable(u32 type_name_id) { return FrameworkTypes::DispatchTableFor(type_name_id); }
