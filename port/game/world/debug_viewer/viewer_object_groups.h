#pragma once

// The viewer's table of named object groups: one per registered scene
// entry, each with its object lists and up to two owned blocks. The table
// only grows; a record whose name is 0 is free.

#include <type_traits>

#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

struct ViewerObjectGroup {
  be<u32> name;        // +0: own copy from allocator A; 0 for a free record
  be<u32> definition;  // +4: what the group's content comes from
  be<u32> fileData;    // +8: owned, freed aligned
  be<u32> extraData;   // +12: owned, freed to allocator B
  ObjectLists lists;   // +16: objects, pending, loose instances

  // Frees what the group owns; with keep_name 0 the record is free again.
  static void Release(ViewerObjectGroup* group, u8 keep_name);
};
static_assert(sizeof(ViewerObjectGroup) == 28);
static_assert(offsetof(ViewerObjectGroup, definition) == 4 && offsetof(ViewerObjectGroup, lists) == 16);
static_assert(std::is_trivially_copyable_v<ViewerObjectGroup>);

// A zeroed table of `count` records behind its count word (allocator A);
// answers the first record, 0 without memory.
u32 NewGroupTable(u32 count);
// Frees a table through its block start, the count word before the records.
void FreeGroupTable(u32 first_record);

// Marks the object menu's rebuild pending; RunPendingObjectMenuRebuild
// performs it once no menu entry's action is running.
void RequestObjectMenuRebuild();
void RunPendingObjectMenuRebuild();

// Frees the label copies the registered views own (at the viewer's exit,
// once the menus that show them are gone).
void ReleaseViewLabels();

// Selects the object (a group definition) in the viewer's object table.
void SelectGroupEntry(u32 definition, u32 context);
// With command 0, selects the object and rebuilds the object-browser page.
void GroupEntryCommand(u32 command, u32 definition, u32 context);
