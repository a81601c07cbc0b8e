/*
 * Implements a guest model object that owns a chain of render instances and may hold an animation
 * component. CreateByName makes the first instance, constructs the model and links the two;
 * CreateFromNodeList looks the item up and then takes the same path. DeletingDestructor undoes
 * this, releasing the chain, the component and, on request, the model's own memory. Part
 * operations share ForEachPart, while the animation calls pass through InstanceGroupOf and do
 * nothing unless the component answers the InstanceGroup type. Advance, Slot8, Update,
 * UpdateTransform and UpdateInstances only log their names.
 */
#include "port/game/world/game_objects/model_object.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

void Record(std::string_view name) { tol::system::CallLog::Record(name); }

void Advance(u32 /*model*/, u32 /*flag*/, u32 /*vector*/) { Record("ModelObject::Advance"); }
void Slot8(u32 /*model*/, u32 /*a*/, u32 /*b*/) { Record("ModelObject::Slot8"); }
void Update(u32 /*model*/) { Record("ModelObject::Update"); }
void NoOperation(u32 /*model*/) {}

GUEST_FUNCTION(a::kModelObjectAdvance, Advance);
GUEST_FUNCTION(a::kModelObjectSlot8, Slot8);
GUEST_FUNCTION(a::kModelObjectUpdate, Update);
GUEST_FUNCTION(a::kModelObjectNoOperation, NoOperation);

std::array<GuestClassEntry, model_slot::kCount> ModelEntries() {
  std::array<GuestClassEntry, model_slot::kCount> e;
  // Slots without a function of their own keep this entry, so a virtual call through them still
  // lands on something callable. The named slots are written over it afterwards, at byte offset /
  // 4.
  e.fill(GUEST_CLASS_ADDRESS(a::kModelObjectNoOperation, "ModelObject::NoOperation"));
  e[model_slot::kDestroy / 4] =
      GUEST_CLASS_ADDRESS(a::kModelObjectDeletingDestructor, "ModelObject::DeletingDestructor");
  e[model_slot::kAdvance / 4] = GUEST_CLASS_ADDRESS(a::kModelObjectAdvance, "ModelObject::Advance");
  e[model_slot::kSlot8 / 4] = GUEST_CLASS_ADDRESS(a::kModelObjectSlot8, "ModelObject::Slot8");
  e[model_slot::kUpdate / 4] = GUEST_CLASS_ADDRESS(a::kModelObjectUpdate, "ModelObject::Update");
  return e;
}

const GuestClassTable<model_slot::kCount> kModelClass("ModelObject class", ModelEntries());

// The component, when it answers the InstanceGroup type; else 0.
u32 InstanceGroupOf(u32 model) {
  const u32 component = ModelObject::At(model).component;
  if (component == 0) {
    return 0;
  }
  // The question goes through the component's own class table, so a nonzero component must already
  // be constructed when any animation call reaches it.
  return GuestVirtualCall<u32>(component, instance_group_slot::kTypeHash) == kInstanceGroupTypeHash ? component : 0;
}

GuestGlobal<be<u32>> g_part_byte_counter("PartByteCounter");

// What the track reads answer without a track animator.
constexpr f32 kTrackDefault = 0.0f;

// Longest instance chain and part table the part walks follow.
constexpr u32 kMaxInstances = 4096;
constexpr u32 kMaxParts = 4096;

// Calls `visit` with each part of each instance (only the first when
// `first_only`); a looping chain or an oversized table ends the walk.
template <typename Visit>
void ForEachPart(u32 model, bool first_only, Visit visit) {
  // Counts instances, not parts. The count is raised before the test, so 4096 instances are
  // visited and the 4097th stops the walk; changes made to earlier parts stay.
  u32 walked = 0;
  for (u32 instance = ModelObject::At(model).firstInstance; instance != 0;
       instance = Load<u32>(instance + kRenderInstanceNextOffset)) {
    if (!GuestCheck(++walked <= kMaxInstances)) {
      return;
    }
    const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
    const u32 table = Load<u32>(instance + kRenderInstancePartTableOffset);
    // An instance lacking either pointer offers no parts but still counts as walked, and the chain
    // goes on behind it. The part count comes from the definition, the part pointers from the
    // instance's own table.
    if (definition != 0 && table != 0) {
      const u32 count = Load<u32>(definition + kDefinitionPartCountOffset);
      if (!GuestCheck(count <= kMaxParts)) {
        return;
      }
      for (u32 i = 0; i < count; ++i) {
        // Empty table slots are skipped here, so visitors may use the part address without a test.
        if (const u32 part = Load<u32>(table + 4 * i); part != 0) {
          visit(part);
        }
      }
    }
    // The first instance ends such a walk even when it had no parts; the second is not tried in
    // its place.
    if (first_only) {
      return;
    }
  }
}

}  // namespace

be<u32>& PartByteCounter() { return g_part_byte_counter.get(); }

void ModelObject::ClearPartFlags(u32 model) {
  ForEachPart(model, false, [](u32 part) { Store<u8>(part + kPartFlagOffset, 0); });
}

void ModelObject::ReleasePartBlocks(u32 model) {
  ForEachPart(model, false, [](u32 part) {
    // The size must reach the counter before it is zeroed. Parts of 100 and 50 bytes raise the
    // counter by 150, and a second call adds 0. This is bookkeeping only: the block address is
    // dropped and no memory is freed here.
    PartByteCounter() = PartByteCounter() + Load<u32>(part + kPartBlockSizeOffset);
    Store<u32>(part + kPartBlockSizeOffset, 0);
    Store<u32>(part + kPartBlockOffset, 0);
  });
}

u32 ModelObject::SumPartBlocks(u32 model) {
  u32 total = 0;
  // Reads the sizes that ReleasePartBlocks zeroes, so a total is only useful before that call;
  // afterwards it is 0.
  ForEachPart(model, false, [&total](u32 part) { total += Load<u32>(part + kPartBlockSizeOffset); });
  return total;
}

void ModelObject::ShowParts(u32 model) {
  ForEachPart(model, true, [](u32 part) { Store<u8>(part + kPartShownOffset, 1); });
}

void ModelObject::HideParts(u32 model) {
  // Clears two bytes where ShowParts sets only the shown one, so showing a part again leaves its
  // visible byte at 0.
  ForEachPart(model, true, [](u32 part) {
    Store<u8>(part + kPartShownOffset, 0);
    Store<u8>(part + kPartVisibleOffset, 0);
  });
}

u32 ModelObjectClassTable() { return kModelClass.address(); }

void ModelObject::Construct(u32 model, u32 name) {
  ModelObject& m = At(model);
  // Wipes the whole object, so anything the caller wants in it, such as firstInstance, has to be
  // stored after Construct returns.
  std::memset(&m, 0, sizeof(ModelObject));
  m.classTable = ModelObjectClassTable();
  m.flags = model_flag::kAfterConstruction;
  // A null name gives hash 0 and is never dereferenced; any other name must be a zero-terminated
  // string in guest memory.
  m.nameHash = name != 0 ? HashNameLookup2(name, static_cast<u32>(std::strlen(Translate<char>(name))), kNameSeed) : 0;
  m.scale = GuestVector4{1.0f, 1.0f, 1.0f, 1.0f};
}

// guest 0x8246FE10
u32 ModelObject::CreateByName(u32 item, u32 name) {
  if (item == 0) {
    return 0;
  }
  const u32 hash = name != 0 ? HashNameLookup2(name, static_cast<u32>(std::strlen(Translate<char>(name))), kNameSeed) : 0;
  // The instance is made before the model, so an item that yields none costs no model allocation.
  const u32 instance = RenderInstance::Create(item, hash, 0);
  if (instance == 0) {
    return 0;
  }
  const u32 model = AllocateMemory(sizeof(ModelObject));
  if (model == 0) {
    // The instance is nobody's yet: release it rather than leak it.
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
    return 0;
  }
  Construct(model, name);
  At(model).firstInstance = instance;
  Record("ModelObject::CreateByName");
  return model;
}
GUEST_FUNCTION(0x8246FE10, ModelObject::CreateByName);

// guest 0x8246FEC0
u32 ModelObject::CreateFromNodeList(u32 list, u32 item_hash, u32 name) {
  if (list == 0) {
    return 0;
  }
  // The lookup result is passed on untested, because CreateByName itself answers 0 for an item of
  // 0.
  return CreateByName(NodeList::FindByNameHash(list, item_hash), name);
}
GUEST_FUNCTION(0x8246FEC0, ModelObject::CreateFromNodeList);

u32 ModelObject::DeletingDestructor(u32 model, u32 flags) {
  ModelObject& m = At(model);
  Record("ModelObject::DeletingDestructor");
  u32 walked = 0;
  for (u32 instance = m.firstInstance; instance != 0;) {
    if (!GuestCheck(++walked <= kMaxInstances)) {
      // Leaves only the loop, so the component and the model are still released when the chain is
      // too long.
      break;
    }
    // The link lives inside the instance, so it has to be read before that memory is freed.
    const u32 next = Load<u32>(instance + kRenderInstanceNextOffset);
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
    instance = next;
  }
  m.firstInstance = 0;
  if (m.component != 0u) {
    // Runs for a component of any type, without asking its hash, so each component class needs its
    // destructor in this slot. Flag 1 makes an InstanceGroup free its own memory too, which is why
    // the field is cleared next.
    GuestVirtualCall<u32>(m.component, instance_group_slot::kDestroy, 1u);
    m.component = 0;
  }
  if ((flags & 1) != 0) {
    FreeMemory(model);
  }
  return model;
}
GUEST_FUNCTION(a::kModelObjectDeletingDestructor, ModelObject::DeletingDestructor);

// guest 0x8246F100
void ModelObject::SetTransform(ModelObject* model, const GuestVector4* position, const GuestVector4* rotation,
                               u32 /*snap*/) {
  ModelObject& m = *model;
  Record("ModelObject::SetTransform");
  // A pending snap makes the previous transform equal the new one, so no movement shows between
  // them. With the snap pending, a move from 0 to 10 leaves previous 10 and current 10; the next
  // move, to 12, leaves previous 10 and current 12. The flag is spent by one call.
  if ((m.flags & model_flag::kSnapPending) != 0) {
    m.previousPosition = *position;
    m.previousRotation = *rotation;
    m.flags = m.flags & ~model_flag::kSnapPending;
  } else {
    // The old transform must be saved here, before the common code below overwrites it.
    m.previousPosition = m.position;
    m.previousRotation = m.rotation;
  }
  m.position = *position;
  m.rotation = *rotation;
  m.flags = m.flags | model_flag::kTransformWritten;
}
GUEST_FUNCTION(0x8246F100, ModelObject::SetTransform);

// guest 0x8246F610
void ModelObject::UpdateTransform(u32 /*model*/) { Record("ModelObject::UpdateTransform"); }
GUEST_FUNCTION(0x8246F610, ModelObject::UpdateTransform);

// guest 0x8246FA48
void ModelObject::UpdateInstances(u32 /*model*/) { Record("ModelObject::UpdateInstances"); }
GUEST_FUNCTION(0x8246FA48, ModelObject::UpdateInstances);

// guest 0x8246FAB8
void ModelObject::UpdateAndShow(u32 model) {
  UpdateTransform(model);
  // Raised between the two calls, so UpdateInstances runs with the shown flag already set.
  At(model).flags = At(model).flags | model_flag::kShown;
  UpdateInstances(model);
}
GUEST_FUNCTION(0x8246FAB8, ModelObject::UpdateAndShow);

// guest 0x8246F088
void ModelObject::WalkInstanceNodes(u32 model, u32 node_id, u32 mode, u32 subtree) {
  const u32 instance = At(model).firstInstance;
  if (instance == 0) {
    return;
  }
  // Only the first instance is searched. The index stays signed until the test because a negative
  // value means no such node; cast earlier, it would become a huge index.
  const s32 index = RenderInstance::FindNodeById(instance, node_id);
  if (index < 0) {
    return;
  }
  if (subtree != 0) {
    RenderInstance::WalkNodes(instance, static_cast<u32>(index), mode);
  } else {
    RenderInstance::SetNodeState(instance, static_cast<u32>(index), mode);
  }
}
GUEST_FUNCTION(0x8246F088, ModelObject::WalkInstanceNodes);

// guest 0x8246EC58
void ModelObject::InstallEventCallback(u32 model, u32 callback, u32 context, u32 word_a, u32 word_b) {
  const u32 group = InstanceGroupOf(model);
  if (group == 0) {
    return;
  }
  u32 walked = 0;
  for (u32 entry = InstanceGroup::At(group).activeLayers; entry != 0; entry = Load<u32>(entry + kLayerEntryNext)) {
    if (!GuestCheck(++walked <= kMaxLayerEntries)) {
      return;  // a list that loops
    }
    // The four words fill +64 to +76, the end of the 80-byte entry. Only entries on the list now
    // receive them; one linked later needs another call.
    Store<u32>(entry + kLayerEntryCallback, callback);
    Store<u32>(entry + kLayerEntryCallback + 4, context);
    Store<u32>(entry + kLayerEntryCallback + 8, word_a);
    Store<u32>(entry + kLayerEntryCallback + 12, word_b);
  }
}
GUEST_FUNCTION(0x8246EC58, ModelObject::InstallEventCallback);

namespace {

// Calls `visit` with each entry of an InstanceGroup component's list.
template <typename Visit>
void ForEachTrackEntry(u32 group, Visit visit) {
  u32 walked = 0;
  for (u32 entry = InstanceGroup::At(group).activeLayers; entry != 0; entry = Load<u32>(entry + kLayerEntryNext)) {
    if (!GuestCheck(++walked <= kMaxLayerEntries)) {
      return;  // a list that loops
    }
    // The link at +60 is read after the visit, so a visitor must neither overwrite it nor free the
    // entry.
    visit(entry);
  }
}

}  // namespace

// guest 0x8246E9C8
void ModelObject::SetTrackValue(u32 model, f32 value) {
  if (const u32 group = InstanceGroupOf(model); group != 0) {
    ForEachTrackEntry(group, [value](u32 entry) { Store<f32>(entry + kTrackEntryValue, value); });
  }
}
GUEST_FUNCTION(0x8246E9C8, ModelObject::SetTrackValue);

// guest 0x8246EAB0
f32 ModelObject::SetTrackPosition(u32 model, f32 time) {
  f32 old = kTrackDefault;
  const u32 group = InstanceGroupOf(model);
  if (group == 0) {
    return old;
  }
  // Each entry replaces the answer, so the last one's former position is returned: entries at 1.5
  // and 2.0 set to 3.0 give 2.0. An empty list gives 0.0.
  ForEachTrackEntry(group, [group, time, &old](u32 entry) {
    // The playback record belongs to the group, so each pass writes the same time to it again.
    // Being inside the walk, the store does not happen for an empty list.
    if (const u32 playback = InstanceGroup::At(group).layerPool; playback != 0) {
      Store<f32>(playback + kLayerPlaybackTime, time);
    }
    old = Load<f32>(entry + kTrackEntryPosition);
    Store<f32>(entry + kTrackEntryPosition, time);
    // The copy behind the position is kept equal to it, so both words must change together.
    Store<f32>(entry + kTrackEntryPosition + 4, time);
  });
  return old;
}
GUEST_FUNCTION(0x8246EAB0, ModelObject::SetTrackPosition);
