#pragma once

// The instance browser's builders and actions: an entry per render
// instance, and its node hierarchy built on the summary entry's first
// activation. Node indices past the table and nodes met before end a
// chain, so a damaged hierarchy yields a bounded number of entries.

#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

void BuildNodeHierarchyEntries(u32 parent, u32 instance, u32 node_index, std::string_view prefix);
void AddMeshItemEntry(u32 parent, u32 item, u32 name, u32 matrix);

// The channel entries' stepping: the amount a stepped channel goes back to
// past the limit, the step, and the limit (a global the game may change).
inline constexpr f32 kChannelInitialAmount = 0.0f;
inline constexpr f32 kChannelStep = 0.25f;
inline constexpr f32 kChannelResetAmount = 0.0f;
GuestGlobal<be<f32>>& ViewerChannelLimit();
// Where the browser reads a definition's channels: the count is its value
// count; no field of the definition holds the 8-byte channel records, so
// their table is kept beside it by the definition's address (0 until set).
inline constexpr u32 kViewerChannelRecordSize = 8;
u32 ViewerChannelRecords(u32 definition);
void SetViewerChannelRecords(u32 definition, u32 records);
// A definition's table or a node's branch list longer than this is cut.
inline constexpr u32 kViewerMaxListedRecords = 4096;

// Entry actions.
void ExpandNodeHierarchy(u32 instance, u32 entry);
void SelectInstanceEntry(u32 instance, u32 context);
void ExpandChannelEntries(u32 instance, u32 entry);
void StepChannelAmount(u32 channel_entry, u32 instance);
void ExpandNamedRecordEntries(u32 definition, u32 entry);
