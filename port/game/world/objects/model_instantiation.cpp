/*
 * Turns the nodes of a loaded container into models or bare render instances and pushes them onto
 * the object lists. InstantiateGroups checks the group table and hands its entries to
 * InstantiateGroup, which checks exclusions and the member array, then picks the kind of object
 * for each member by the node's model field. Counts and addresses in the container are treated as
 * untrusted: a table or text must fit the allocation that holds it before it is read. A missing
 * node or failed object is skipped, and the remaining members are still made.
 */
#include "port/game/world/objects/model_instantiation.h"

#include <cstring>

#include <fmt/format.h>

#include "kit/core/guest_abi.h"
#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"

namespace {

// The seed enters the hash, so changing it changes the identifier that GroupTrackIdentifier
// returns.
constexpr u32 kNameHashInitial = 0x04C11DB7;
// The game image's track name is not known to the port: a stand-in of the
// same length.
constexpr u8 kTrackName[4] = {'I', 'D', 'L', 'E'};
// Groups and members read from a loaded file: more than this is taken as
// broken.
constexpr u32 kMaxGroups = 1u << 16;

// The u32 array of `count` words at `array` lies inside its allocation.
bool FitsAllocation(u32 array, u64 bytes) {
  // The room is measured from the array, not from the start of its block, so an array in the
  // middle of a block works. The size is 64 bits wide because 4 * 0x40000000 would wrap to 0 in 32
  // bits and pass.
  HoldingAllocation block;
  return FindHoldingAllocation(array, &block) && bytes <= block.end() - array;
}

}  // namespace

u32 scene_container::NodeNameText(u32 node) {
  const u32 record = NodeList::NamedRecord(node);
  if (record == 0) {
    return 0;
  }
  // The record and its text are loaded data: a text that does not end
  // inside the allocation holding it is no name.
  HoldingAllocation block;
  // Asks for 12 + 4 = 16 bytes, just enough for the text address read below.
  if (!FindHoldingAllocation(record, &block) || !block.Holds(record, kNameTextOffset + 4)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "node {:08X}: its name record {:08X} lies outside any allocation", node, record);
    return 0;
  }
  const u32 text = Load<u32>(record + kNameTextOffset);
  // A record without a text is an ordinary unnamed node, so no warning is logged.
  if (text == 0) {
    return 0;
  }
  // The block now becomes the one holding the text, and the search for the final zero stops at its
  // end. The text "ALPHA" needs 6 bytes there.
  if (!FindHoldingAllocation(text, &block) ||
      std::memchr(Translate<char>(text), 0, static_cast<size_t>(block.end() - text)) == nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "node {:08X}: its name text {:08X} does not end inside an allocation", node,
                 text);
    return 0;
  }
  return text;
}

bool scene_container::IsSound(u32 container) {
  HoldingAllocation block;
  // The 24 bytes reach through the group table address at +20, the last word read below.
  if (container == 0 || !FindHoldingAllocation(container, &block) || !block.Holds(container, 24)) {
    return false;
  }
  const u32 nodes = Load<u32>(container);
  const u32 groups = Load<u32>(container + IdTable::kCountOffset);
  // Only the extent of the two tables is tested. Alignment and the groups' member arrays are left
  // to InstantiateGroups and InstantiateGroup.
  return (nodes == 0 || FitsAllocation(Load<u32>(container + 4), 4 * u64{nodes})) &&
         (groups == 0 ||
          FitsAllocation(Load<u32>(container + IdTable::kEntriesOffset), u64{sizeof(IdTableEntry)} * groups));
}

// The length is passed explicitly because the array has no terminating zero.
u32 GroupTrackIdentifier() { return HashNameLookup2Bytes(kTrackName, sizeof(kTrackName), kNameHashInitial); }

// guest 0x8248D408
u32 InstantiateByName(u32 container, u32 identifier, u32 name) {
  tol::system::CallLog::Record(fmt::format("InstantiateByName {:08X}", identifier));
  if (container == 0) {
    return 0;
  }
  const u32 node = NodeList::FindByNameHash(container, identifier);
  if (node == 0) {
    return 0;
  }
  // Makes the named render instance and the model holding it; a failed
  // model allocation releases the instance.
  const u32 model = ModelObject::CreateByName(node, name);
  if (model == 0) {
    return 0;
  }
  ModelObject& m = ModelObject::At(model);
  const u32 group = AllocateMemory(sizeof(InstanceGroup));
  // A failed group allocation does not undo the model: it is returned with a component of 0, so
  // callers must test the component before using it.
  if (group != 0) {
    InstanceGroup::Construct(group);
    InstanceGroup::At(group).renderInstance = m.firstInstance;
  }
  m.component = group;
  return model;
}
GUEST_FUNCTION(0x8248D408, InstantiateByName);

// The container is not tested for 0 here; AddInstanceByName does that before calling.
u32 CreateInstanceByName(u32 container, u32 identifier, u32 instance_name) {
  const u32 node = NodeList::FindByNameHash(container, identifier);
  if (node == 0) {
    return 0;
  }
  const u32 instance = RenderInstance::Create(node, instance_name, 0);
  if (instance == 0) {
    return 0;
  }
  RenderInstance& r = RenderInstance::At(instance);
  r.flags &= static_cast<u8>(~kRenderInstanceNoParentFlag);
  // The identity matrix is the parent for this one transform pass only, and the field is set back
  // to 0 afterwards so that the instance does not keep it.
  r.parent = kIdentityMatrix;
  RenderInstance::UpdateTransforms(instance);
  r.parent = 0;
  // Cleared again so that the flag ends clear whatever the transform pass did to it.
  r.flags &= static_cast<u8>(~kRenderInstanceNoParentFlag);
  RenderInstance::UpdateEmitters(instance);
  ComputeMatrixCofactorsBatch(MeshBatchPart(instance), instance);
  DrawMeshBatch(MeshBatchPart(instance), instance);
  return instance;
}

u32 ObjectChain::AddByName(u32 head, u32 container, u32 identifier, u32 name) {
  const u32 model = InstantiateByName(container, identifier, name);
  // The chain head is touched only on success, so a failed creation leaves the chain as it was.
  return model != 0 ? PushFront(head, model) : 0u;
}

u32 ObjectLists::AddInstanceByName(ObjectLists* lists, u32 container, u32 identifier, u32 instance_name) {
  if (container == 0) {
    return 0;
  }
  const u32 instance = CreateInstanceByName(container, identifier, instance_name);
  if (instance != 0) {
    PushInstance(lists, instance);
  }
  return instance;
}

void ObjectLists::InstantiateGroup(ObjectLists* lists, u32 group, u32 container, u32 start_tracks, u32 excluded_count,
                                   u32 excluded) {
  const u32 track = GroupTrackIdentifier();
  if (group == 0) {
    return;
  }
  // Loaded data: a group entry lies on its words' alignment.
  if (group % alignof(IdTableEntry) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "group entry {:08X} is not on a word boundary", group);
    return;
  }
  const IdTableEntry& entry = *Translate<IdTableEntry>(group);
  // Exclusions apply only when both the count and the address are nonzero. They name whole groups,
  // not members, and a single match skips the group.
  if (excluded_count != 0 && excluded != 0) {
    // An unreadable list refuses the group rather than making it as if nothing were excluded.
    if (!FitsAllocation(excluded, 4 * u64{excluded_count})) {
      TOL_LOG_WARN(GetCoreLogCategory(), "exclusion list {:08X} of {} identifiers reaches outside its allocation",
                   excluded, excluded_count);
      return;
    }
    for (u32 i = 0; i < excluded_count; ++i) {
      if (Load<u32>(excluded + 4 * i) == entry.identifier) {
        return;
      }
    }
  }
  tol::system::CallLog::Record(fmt::format("ObjectLists::InstantiateGroup {:08X}", u32{entry.identifier}));
  const u32 count = entry.count;
  if (count == 0) {
    return;
  }
  const u32 members = entry.items;
  // The member array is checked once in full, so the loop can load each identifier without another
  // test.
  if (members % 4 != 0 || !FitsAllocation(members, 4 * u64{count})) {
    TOL_LOG_WARN(GetCoreLogCategory(), "group {:08X} of {} members reaches outside its allocation",
                 u32{entry.identifier}, count);
    return;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 identifier = Load<u32>(members + 4 * i);
    const u32 node = NodeList::FindByNameHash(container, identifier);
    if (node == 0) {
      continue;
    }
    // A nonzero model field makes a model object; 0 makes a bare instance without a name.
    if (Load<u32>(node + scene_container::kNodeModelOffset) != 0) {
      const u32 model = InstantiateByName(container, identifier, scene_container::NodeNameText(node));
      if (model == 0) {
        continue;
      }
      // Pushing at the front reverses the order: members A, then B, end up in the chain as B, then
      // A.
      ObjectChain::PushFront(lists->modelsHead(), model);
      if (const u32 component = ModelObject::At(model).component; start_tracks != 0 && component != 0) {
        // Full rate, no blend, start at 0 and the largest signed 32-bit loop count. The component
        // test above covers a model whose group could not be allocated.
        GuestVirtualCall<u32>(component, instance_group_slot::kPlay, track, 1.0f, 0.0f, 0x7FFFFFFFu, 0.0f);
      }
    } else if (const u32 instance = CreateInstanceByName(container, identifier, 0); instance != 0) {
      PushInstance(lists, instance);
    }
  }
}

void ObjectLists::InstantiateGroups(ObjectLists* lists, u32 container, u32 start_tracks, u32 excluded,
                                    u32 excluded_count) {
  if (container == 0) {
    return;
  }
  const u32 count = Load<u32>(container + IdTable::kCountOffset);
  const u32 groups = Load<u32>(container + IdTable::kEntriesOffset);
  // Returns before the table address is looked at, since an empty table may lie anywhere.
  if (count == 0) {
    return;
  }
  // Exactly 65536 groups still pass the cap; they need 65536 * 12 = 786432 bytes in the table's
  // allocation.
  if (count > kMaxGroups || groups % alignof(IdTableEntry) != 0 ||
      !FitsAllocation(groups, u64{sizeof(IdTableEntry)} * count)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "group table {:08X} of {} groups reaches outside its allocation", groups, count);
    return;
  }
  for (u32 i = 0; i < count; ++i) {
    // The count and the list change places between the two signatures. Both are u32, so the
    // compiler would not notice a swap.
    InstantiateGroup(lists, groups + i * u32{sizeof(IdTableEntry)}, container, start_tracks, excluded_count, excluded);
  }
}
