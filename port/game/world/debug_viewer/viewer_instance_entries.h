#pragma once

// The instance browser's builders and actions: an entry per render
// instance, and its node hierarchy built on the summary entry's first
// activation. Node indices past the table and nodes met before end a
// chain, so a damaged hierarchy yields a bounded number of entries.

#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

void BuildNodeHierarchyEntries(u32 parent, u32 instance, u32 node_index, std::string_view prefix);
void AddMeshItemEntry(u32 parent, u32 item, u32 name, u32 matrix);

// Entry actions.
void ExpandNodeHierarchy(u32 instance, u32 entry);
void SelectInstanceEntry(u32 instance, u32 context);
