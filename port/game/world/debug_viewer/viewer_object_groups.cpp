/*
 * Manages the viewer's object groups, kept as one guest array with a count word in front of its
 * first record. A record is free when its name is 0; groups are found by name for loading and by
 * definition for the menu's commands. When no record is free the array moves to a block twice the
 * size, so record pointers must not be kept across a call that may add a group. Releasing empties
 * a record in place and the array never shrinks.
 */
#include "port/game/world/debug_viewer/viewer_object_groups.h"

#include <cstring>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

ViewerObjectGroup* Group(const DebugViewer& v, s32 i) {
  return Translate<ViewerObjectGroup>(v.groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
}

// A heap copy of a zero-terminated guest text; 0 without memory.
u32 CopyName(u32 name) {
  const size_t length = std::strlen(Translate<const char>(name));
  const u32 copy = AllocateMemory(static_cast<u32>(length + 1));
  if (copy != 0) {
    std::memcpy(Translate<char>(copy), Translate<const char>(name), length + 1);
  }
  return copy;
}

// The name is written only once its copy exists, so a failed allocation leaves the record free for
// a later call.
ViewerObjectGroup* NameRecord(ViewerObjectGroup* g, u32 name) {
  const u32 copy = CopyName(name);
  if (copy == 0) {
    return nullptr;
  }
  g->name = copy;
  return g;
}

// Scans for the group of the definition; runs `on_match` on it and stops
// when it answers true. The selection is cleared first and left at -1 when
// nothing stops the scan.
template <typename F>
void SelectByDefinition(u32 definition, F&& on_match) {
  DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr) {
    return;
  }
  v->selectedInstance = 0;
  if (definition != 0) {
    for (s32 i = 0; i < v->groupCount && v->groups != 0; ++i) {
      ViewerObjectGroup* g = Group(*v, i);
      if (g->definition != definition) {
        continue;
      }
      // on_match runs with the selection already on its record. If it answers false the scan goes
      // on, as a later record may have the same definition.
      v->selectedGroup = i;
      if (on_match(g)) {
        return;
      }
    }
  }
  v->selectedGroup = -1;
}

}  // namespace

u32 NewGroupTable(u32 count) {
  // Computed in 64 bits so that a large count is refused instead of wrapping to a small block.
  const u64 bytes = 4 + u64{count} * sizeof(ViewerObjectGroup);
  if (bytes > 0xFFFFFFFFull) {
    return 0;
  }
  const u32 block = AllocateMemory(static_cast<u32>(bytes));
  if (block == 0) {
    return 0;
  }
  Store<u32>(block, count);
  // Zeroed records have name 0, which is what marks them as free.
  std::memset(Translate<u8>(block + 4), 0, static_cast<size_t>(bytes - 4));
  // Callers get the address of the first record, 4 bytes into the block; FreeGroupTable takes the
  // 4 off again to free the block's start.
  return block + 4;
}

void FreeGroupTable(u32 first_record) {
  if (first_record != 0) {
    FreeMemoryArray(first_record - 4);
  }
}

void ViewerObjectGroup::Release(ViewerObjectGroup* g, u8 keep_name) {
  ObjectLists::DestroyAll(&g->lists);
  // The view is removed by name and the walk runs on the definition while both are still set and
  // the file data is still allocated.
  if (g->fileData != 0) {
    if (g->name != 0) {
      DebugViewer::RemoveView(g->name);
    }
    if (g->definition != 0) {
      InstanceList::ApplyWalkC(g->definition);
    }
    g->definition = 0;
    FreeAligned(g->fileData);
    g->fileData = 0;
    if (g->extraData != 0) {
      FreeSecondary(g->extraData);
      g->extraData = 0;
    }
  }
  // The lists are emptied so that a second release frees nothing twice.
  g->lists.models = 0;
  g->lists.replacement = 0;
  g->lists.instances = 0;
  // A nonzero keep_name leaves the record claimed, for a caller about to fill it again; otherwise
  // losing the name makes it free.
  if (keep_name == 0 && g->name != 0) {
    FreeMemory(g->name);
    g->name = 0;
  }
}

ViewerObjectGroup* DebugViewer::GetOrCreateGroup(u32 name) {
  DebugViewer& v = *CurrentDebugViewer();
  // A group that exists already is emptied and handed back under its old name, so loading the same
  // name twice doesn't take a second record.
  if (ViewerObjectGroup* g = FindGroupByName(name); g != nullptr) {
    ViewerObjectGroup::Release(g, 1);
    return g;
  }
  for (s32 i = 0; i < v.groupCount && v.groups != 0; ++i) {
    if (ViewerObjectGroup* g = Group(v, i); g->name == 0) {
      return NameRecord(g, name);
    }
  }
  // No free record: the table doubles (from 64 when there is none).
  const u32 old_count = v.groups != 0 && v.groupCount > 0 ? static_cast<u32>(v.groupCount) : 0u;
  const u32 new_count = old_count != 0 ? old_count * 2 : kViewerInitialGroupCount;
  if (new_count <= old_count) {
    return nullptr;
  }
  const u32 table = NewGroupTable(new_count);
  // The old table is still in place here, so a failed growth loses no groups.
  if (table == 0) {
    return nullptr;
  }
  if (old_count != 0) {
    // The records are copied as they are, and their names and lists now belong to the new table.
    // Only the old block is freed; releasing its records would free what the copies point to.
    std::memcpy(Translate<u8>(table), Translate<u8>(v.groups), old_count * sizeof(ViewerObjectGroup));
    FreeGroupTable(v.groups);
  }
  v.groups = table;
  v.groupCount = static_cast<s32>(new_count);
  // The first record past the copied ones is free: growing from 64 to 128 gives index 64.
  ViewerObjectGroup* g = Group(v, static_cast<s32>(old_count));
  return NameRecord(g, name);
}

void DebugViewer::UpdateGroups() {
  DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr) {
    return;
  }
  GuestStackFrame frame(32);
  // Rounds up to a 16-byte boundary. The 32 bytes leave room for it: a frame at 0x1004 puts the
  // vector at 0x1010 to 0x101F, inside the frame's end at 0x1024.
  const u32 vector = (frame.address() + 15) & ~15u;
  for (s32 i = 0; i < v->groupCount && v->groups != 0; ++i) {
    // The timer's left-over time over the step length.
    const f32 f = GetFrameStep().timeAccumulator / (TickStepVector()[0] * viewer_constants::kGroupStepScale);
    // All four lanes get the same factor, so the broadcast scales each component alike.
    for (u32 lane = 0; lane < 4; ++lane) {
      Store<f32>(vector + lane * 4, f);
    }
    ObjectLists::BroadcastVector(&Group(*v, i)->lists, vector);
    v = CurrentDebugViewer();
  }
}
GUEST_FUNCTION(a::kDebugViewerUpdateGroups, DebugViewer::UpdateGroups);

void SelectGroupEntry(u32 definition, u32 /*context*/) {
  SelectByDefinition(definition, [](ViewerObjectGroup* g) {
    // The first model's first instance gets the focus, or else the first loose instance. A group
    // with neither answers false, and if no later record matches the selection ends at -1.
    if (const u32 first = g->lists.models; first != 0) {
      DebugViewer::FocusInstance(ModelObject::At(first).firstInstance, 1);
      return true;
    }
    if (const u32 first = g->lists.instances; first != 0) {
      DebugViewer::FocusInstance(first, 1);
      return true;
    }
    return false;
  });
}
GUEST_FUNCTION(orv::addr::kSelectGroupEntry, SelectGroupEntry);

void GroupEntryCommand(u32 command, u32 definition, u32 /*context*/) {
  SelectByDefinition(definition, [command](ViewerObjectGroup* g) {
    // Any command but 0 turns down every match, so nothing is released and the selection ends at
    // -1.
    if (command != 0) {
      return false;
    }
    ViewerObjectGroup::Release(g, 0);
    // Rebuilding here would destroy the entry whose action is running: the
    // rebuild waits for the end of this frame's menu step.
    RequestObjectMenuRebuild();
    return true;
  });
}
GUEST_FUNCTION(orv::addr::kGroupEntryCommand, GroupEntryCommand);
