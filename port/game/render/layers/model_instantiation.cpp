/*
 * Makes model objects and links them into an owner's model chain. InstantiateByName has two
 * routes: given an owner it finds a node and gives its model an animation player, and without one
 * it makes a bare model. InstantiateAllChildren takes the bare route for its records and appends
 * the results. InstantiateChildByName logs its request and calls a builder held in a file-wide
 * pointer, if one is set.
 */
#include "port/game/render/layers/model_instantiation.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/containers/loaded_block.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/objects/model_object.h"

namespace {

// The model of the node with its animation player; 0 when a step fails.
u32 ModelOfNode(u32 node, u32 name) {
  const u32 model = ModelObject::CreateByName(node, name);
  if (model == 0) {
    return 0;
  }
  ModelObject& m = ModelObject::At(model);
  const u32 player = AllocateMemory(sizeof(InstanceGroup));
  if (player != 0) {
    InstanceGroup::Construct(player);
    InstanceGroup::At(player).renderInstance = m.firstInstance;
  }
  // When no player could be allocated, component becomes 0 and the model is returned all the same.
  m.component = player;
  return model;
}

}  // namespace

// guest 0x8248D408
u32 InstantiateByName(u32 owner, u32 identifier, u32 name) {
  tol::system::CallLog::Record(fmt::format("InstantiateByName {:08X}", identifier));
  if (owner != 0) {
    const u32 node = NodeList::FindByNameHash(owner, identifier);
    return node != 0 ? ModelOfNode(node, name) : 0u;
  }
  const u32 model = AllocateMemory(sizeof(ModelObject));
  if (model == 0) {
    return 0;
  }
  ModelObject::Construct(model, name);
  // Without a name there is nothing to hash, so the identifier itself serves as the hash. With a
  // name, the identifier appears only in the call log.
  if (name == 0) {
    ModelObject::At(model).nameHash = identifier;
  }
  return model;
}
GUEST_FUNCTION(0x8248D408, InstantiateByName);

u32 SceneChildEntries::Find(u32 scene, u32 identifier) {
  if (scene == 0) {
    return 0;
  }
  const s32 count = Load<s32>(scene + kCountOffset);
  const u32 table = Load<u32>(scene + kTableOffset);
  if (count <= 0 || table == 0) {
    return 0;
  }
  // The product is taken in 64 bits because a large count would wrap in 32: 0x15555556 entries of
  // 12 bytes are 0x100000008 bytes, which would look like 8. The room is measured from the table,
  // not from the start of its block.
  if (HoldingAllocation block;
      !FindHoldingAllocation(table, &block) || u64{kEntrySize} * static_cast<u32>(count) > block.end() - table) {
    TOL_LOG_WARN(GetCoreLogCategory(), "child entries {:08X} of scene {:08X} ({} entries) reach outside their allocation",
                 table, scene, count);
    return 0;
  }
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = table + kEntrySize * static_cast<u32>(i);
    if (Load<u32>(entry) == identifier) {
      return entry;
    }
  }
  return 0;
}

namespace {

// Null except while a ScopedChildBuilder lives, which allocates the builder and deletes it again.
model_instantiation_testing::ScopedChildBuilder::Builder* g_child_builder = nullptr;

}  // namespace

model_instantiation_testing::ScopedChildBuilder::ScopedChildBuilder(Builder build) {
  g_child_builder = new Builder(std::move(build));
}

model_instantiation_testing::ScopedChildBuilder::~ScopedChildBuilder() {
  delete g_child_builder;
  g_child_builder = nullptr;
}

void NodeList::InstantiateChildByName(u32 owner, u32 entry, u32 scene, u8 /*flag*/, s32 /*exclude_count*/,
                                      u32 /*exclude*/) {
  // This check comes before the log line, which already reads the identifier through the entry.
  if (entry == 0) {
    return;
  }
  tol::system::CallLog::Record(fmt::format("NodeList::InstantiateChildByName {:08X}", Load<u32>(entry)));
  if (g_child_builder != nullptr) {
    (*g_child_builder)(owner, entry, scene);
  }
}

void NodeList::InstantiateAllChildren(u32 owner, u32 source, u32 /*flag*/, u32 /*vector*/) {
  if (owner == 0 || source == 0) {
    return;
  }
  // The count is unsigned, so a negative word reads as a huge number and is cut to the maximum
  // too.
  const u32 count = std::min(Load<u32>(source + kChildCountOffset), kMaxChildRecords);
  ObjectLists& lists = *Translate<ObjectLists>(owner);
  u32 last = lists.models;
  // Walks to the tail so that new models follow those already chained. The step limit ends the
  // walk even if the chain loops.
  for (u32 guard = 0; last != 0 && ModelObject::At(last).next != 0 && guard < (1u << 16); ++guard) {
    last = ModelObject::At(last).next;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 record = source + kChildRecordsOffset + i * kChildRecordSize;
    // Owner 0 selects the bare route, and name 0 makes the record's first word the model's name
    // hash.
    const u32 model = InstantiateByName(0, Load<u32>(record), 0);
    if (model == 0) {
      continue;
    }
    if (last == 0) {
      lists.models = model;
    } else {
      ModelObject::At(last).next = model;
    }
    // Keeping the tail spares a new walk per record. A chain holding A, given records B and C,
    // becomes A, B, C; if B fails it becomes A, C with no gap.
    last = model;
  }
}
