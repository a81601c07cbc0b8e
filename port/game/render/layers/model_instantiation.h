#pragma once

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8248D408: a model object from the definition the owner holds under
// the identifier (a given name is hashed instead). Least form: no model
// definitions are loaded yet, so every request makes a bare model object
// whose name hash is the identifier; the request is recorded in the call
// log. 0 when no memory is left.
u32 InstantiateByName(u32 owner, u32 identifier, u32 name);

namespace NodeList {
// For every 12-byte child record of `source` (count at +16, records from
// +20) a model object into the owner's model chain (an ObjectLists record),
// appended in record order. Least form: a record's first word is taken as
// the identifier InstantiateByName makes a bare model of; flag and vector
// are not read. A count past kMaxChildRecords is cut there.
void InstantiateAllChildren(u32 owner, u32 source, u32 flag, u32 vector);
inline constexpr u32 kChildCountOffset = 16;
inline constexpr u32 kChildRecordsOffset = 20;
inline constexpr u32 kChildRecordSize = 12;
inline constexpr u32 kMaxChildRecords = 4096;
}  // namespace NodeList
