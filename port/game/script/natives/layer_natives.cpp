/*
 * Lets scripts link, create, find and destroy models and bare instances in four layers, each with
 * one chain of models and one of instances. Arguments are checked first, and a refused layer ends
 * the call before any chain is touched. The creation functions look a node up in a container,
 * build the object, link it and answer a typed handle, while the group functions fill a layer
 * without answering handles. An object has a single next word, so it can sit in only one chain at
 * a time. The chains belong to NodeLayers and outlast the call.
 */
#include "port/game/script/natives/layer_natives.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/script/natives/handle_natives.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

using LayerHandleTypes::ArgumentIs;

// The first argument as one of the four layers; anything else is refused
// with a log line.
bool LayerOf(const NativeCallRecord* record, const char* native, u32* layer) {
  const u32 l = record->ArgumentPayload(0);
  // The payload is unsigned, so a script's -1 arrives as 0xFFFFFFFF and fails this one comparison;
  // the log line casts it back to show -1. On refusal the output is left as it was, and the
  // callers return without setting a result.
  if (l < NodeLayers::kCount) {
    *layer = l;
    return true;
  }
  TOL_LOG_WARN(GetCoreLogCategory(), "{}: layer {} is none of the four; nothing done", native, static_cast<s32>(l));
  return false;
}

enum class Kind { None, Model, Instance };
// Kind None goes with address 0. Callers test the kind, because it also decides which of a layer's
// two chains the address belongs to.
struct Object {
  Kind kind = Kind::None;
  u32 address = 0;
};

// Argument i as a live model or instance, the model code tested first; a
// null payload or another type is none.
Object ObjectOf(const NativeCallRecord* record, u32 i, const char* native) {
  const u32 payload = record->ArgumentPayload(i);
  if (payload == 0) {
    return {};
  }
  if (ArgumentIs(record, i, LayerHandleTypes::kModel)) {
    // The type code alone is not enough, since a script can keep a handle after its object is
    // gone. The address must pass LiveObject as well, and a 0 from there becomes None.
    const u32 model = LayerHandleTypes::LiveObject(payload, sizeof(ModelObject), native);
    return model != 0 ? Object{Kind::Model, model} : Object{};
  }
  if (ArgumentIs(record, i, LayerHandleTypes::Instance())) {
    const u32 instance = LayerHandleTypes::LiveObject(payload, kRenderInstanceSize, native);
    return instance != 0 ? Object{Kind::Instance, instance} : Object{};
  }
  return {};
}

// Argument i as a container whose counts and tables lie in allocations in
// use, whatever its type code; 0 otherwise (a log line unless it was 0).
u32 ContainerOf(const NativeCallRecord* record, u32 i, const char* native) {
  const u32 container = record->ArgumentPayload(i);
  if (container == 0) {
    return 0;
  }
  // The memory behind the address is tested instead of the argument's type, so a plain integer
  // holding a container's address is accepted.
  if (!scene_container::IsSound(container)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "{}: {:08X} is no container in live memory; nothing done", native, container);
    return 0;
  }
  return container;
}

ObjectLists& LayerLists(u32 layer) { return NodeLayers::Lists(layer); }

// Unlinks the object from the chain of its kind in the layer; it or 0.
u32 Unlink(u32 layer, const Object& o) {
  // Whatever is not a model is treated as an instance here, so callers must turn None away first.
  ObjectLists& lists = LayerLists(layer);
  return o.kind == Kind::Model ? ObjectChain::Remove(lists.modelsHead(), o.address)
                               : ObjectLists::RemoveInstance(&lists, o.address);
}

// The shared body of the two creation functions: the node found by `find`.
void CreateFrom(NativeCallRecord* record, const char* native, u32 (*find)(u32, u32)) {
  u32 layer = 0;
  if (!LayerOf(record, native, &layer)) {
    return;
  }
  // With four arguments the new object is linked into the layer. A fifth argument of 0 creates it
  // unlinked, and any other value links it as before.
  const u32 add = record->argumentCount >= 5 ? record->ArgumentPayload(4) : 1u;
  const u32 container = ContainerOf(record, 1, native);
  if (container == 0) {
    return;
  }
  const u32 identifier = record->ArgumentPayload(2);
  const u32 node = find(container, identifier);
  // An unknown identifier leaves the record's result untouched, as a refused layer or container
  // does. Only an attempted creation sets a handle.
  if (node == 0) {
    return;
  }
  ObjectLists& lists = LayerLists(layer);
  // The node's model word decides the kind: nonzero makes a model, 0 a bare instance with no name
  // passed.
  if (Load<u32>(node + scene_container::kNodeModelOffset) != 0) {
    const u32 model = InstantiateByName(container, identifier, scene_container::NodeNameText(node));
    if (model != 0 && add != 0) {
      ObjectChain::PushFront(lists.modelsHead(), model);
    }
    // The handle is set in every outcome of the creation. A failed one gives payload 0, and an
    // unlinked model is reachable for the script through this handle, for example to pass it to
    // AddObject later.
    LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::kModel, model);
  } else {
    const u32 instance = CreateInstanceByName(container, identifier, 0);
    if (instance != 0 && add != 0) {
      ObjectLists::PushInstance(&lists, instance);
    }
    LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::Instance(), instance);
  }
}

// The u32 payloads of the array's elements in a block of their own (0 and
// count 0 for an empty array); false when the block cannot be had.
bool IdentifierTable(const ScriptValue& array, u32* table, u32* count) {
  // The payload is taken as the address of a ScriptArray without a look at the type, so the caller
  // must have checked for ScriptType::Array.
  const ScriptArray& a = *Translate<ScriptArray>(array.payload);
  // The count is signed; a negative one is treated as empty and does not turn into a huge unsigned
  // size.
  const u32 n = a.count > 0 ? static_cast<u32>(s32{a.count}) : 0u;
  *table = 0;
  *count = 0;
  if (n == 0) {
    return true;
  }
  // The block passes to the caller, who frees it when the count is not 0. If the allocation fails,
  // both outputs stay 0.
  const u32 block = AllocateMemoryAlt(4 * n);
  if (block == 0) {
    return false;
  }
  // Array elements are 8 bytes with the payload in the first word, while the table is packed at 4.
  // Element 2 is read at offset 16 and stored at offset 8.
  for (u32 i = 0; i < n; ++i) {
    Store<u32>(block + 4 * i, Load<u32>(a.elements + 8 * i));
  }
  *table = block;
  *count = n;
  return true;
}

}  // namespace

void LayerNatives::BindView(ScriptVm*, NativeCallRecord* record) {
  const u32 layer = record->ArgumentPayload(0);
  // Unlike LayerOf, this refuses without a log line. The third argument must carry the instance
  // type code; a model handle is turned away.
  if (layer >= NodeLayers::kCount || !LayerHandleTypes::ArgumentIs(record, 2, LayerHandleTypes::Instance())) {
    return;
  }
  NodeLayers::BindView(layer, record->ArgumentPayload(1), record->ArgumentPayload(2));
}
GUEST_FUNCTION(orv::addr::kLayerNativesBindView, LayerNatives::BindView);

void LayerNatives::UnbindView(ScriptVm*, NativeCallRecord* record) {
  const u32 layer = record->ArgumentPayload(0);
  if (layer < NodeLayers::kCount) {
    NodeLayers::UnbindView(layer);
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesUnbindView, LayerNatives::UnbindView);

void LayerNatives::AddObject(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "AddObject", &layer)) {
    return;
  }
  const Object o = ObjectOf(record, 1, "AddObject");
  // This must come before the loop, because Unlink would take None for an instance.
  if (o.kind == Kind::None) {
    return;
  }
  // One next word per object: one in a chain already would take that
  // chain's tail along and could close a loop. It leaves the four layers
  // first; chains of other owners (the world record, a scene's lists) are
  // not seen from here.
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    // The target layer is included, so adding an object to the layer it is already in moves it to
    // the front. Layers that do not hold it are expected, and the result is ignored.
    Unlink(l, o);
  }
  ObjectLists& lists = LayerLists(layer);
  ObjectChain::PushFront(o.kind == Kind::Model ? lists.modelsHead() : lists.instancesHead(), o.address);
}
GUEST_FUNCTION(orv::addr::kLayerNativesAddObject, LayerNatives::AddObject);

void LayerNatives::RemoveObject(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "RemoveObject", &layer)) {
    return;
  }
  if (const Object o = ObjectOf(record, 1, "RemoveObject"); o.kind != Kind::None) {
    // The object is only unlinked from the named layer. It stays alive, and its handle can be
    // given to AddObject again.
    Unlink(layer, o);
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesRemoveObject, LayerNatives::RemoveObject);

void LayerNatives::DestroyObject(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "DestroyObject", &layer)) {
    return;
  }
  const Object o = ObjectOf(record, 1, "DestroyObject");
  ObjectLists& lists = LayerLists(layer);
  // Models go through the deferred removal and instances through DestroyInstance. None matches
  // neither branch, so a null or stale handle does nothing.
  if (o.kind == Kind::Model) {
    ObjectChain::RemoveDeferred(lists.modelsHead(), o.address);
  } else if (o.kind == Kind::Instance) {
    ObjectLists::DestroyInstance(&lists, o.address);
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesDestroyObject, LayerNatives::DestroyObject);

void LayerNatives::ClearLayer(ScriptVm*, NativeCallRecord* record) {
  if (u32 layer = 0; LayerOf(record, "ClearLayer", &layer)) {
    ObjectLists::DestroyAll(&LayerLists(layer));
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesClearLayer, LayerNatives::ClearLayer);

void LayerNatives::ClearAllLayers(ScriptVm*, NativeCallRecord*) { NodeLayers::DestroyAll(); }
GUEST_FUNCTION(orv::addr::kLayerNativesClearAllLayers, LayerNatives::ClearAllLayers);

void LayerNatives::CreateModel(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "CreateModel", &layer)) {
    return;
  }
  u32 model = 0;
  if (const u32 container = ContainerOf(record, 1, "CreateModel"); container != 0) {
    // The name is read as a text only when it is one.
    const ScriptValue name = record->Argument(3);
    model = ObjectChain::AddByName(LayerLists(layer).modelsHead(), container, record->ArgumentPayload(2),
                                   name.IsText() ? u32{name.payload} : 0u);
  }
  // A refused container still gets an answer here, a model handle with payload 0, whereas a
  // refused layer leaves the result untouched.
  LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::kModel, model);
}
GUEST_FUNCTION(orv::addr::kLayerNativesCreateModel, LayerNatives::CreateModel);

void LayerNatives::CreateInstance(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "CreateInstance", &layer)) {
    return;
  }
  u32 instance = 0;
  if (const u32 container = ContainerOf(record, 1, "CreateInstance"); container != 0) {
    // The fourth argument is passed on as a plain word, without the text test that CreateModel
    // applies to its name.
    instance = ObjectLists::AddInstanceByName(&LayerLists(layer), container, record->ArgumentPayload(2),
                                              record->ArgumentPayload(3));
  }
  LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::Instance(), instance);
}
GUEST_FUNCTION(orv::addr::kLayerNativesCreateInstance, LayerNatives::CreateInstance);

void LayerNatives::CreateFromContainer(ScriptVm*, NativeCallRecord* record) {
  CreateFrom(record, "CreateFromContainer", NodeList::FindByNameHash);
}
GUEST_FUNCTION(orv::addr::kLayerNativesCreateFromContainer, LayerNatives::CreateFromContainer);

void LayerNatives::CreateFromContainerById(ScriptVm*, NativeCallRecord* record) {
  // Differs from CreateFromContainer only in the lookup that finds the node; the optional fifth
  // argument and the answered handle work the same way.
  CreateFrom(record, "CreateFromContainerById", ItemList::FindByLinkedId);
}
GUEST_FUNCTION(orv::addr::kLayerNativesCreateFromContainerById, LayerNatives::CreateFromContainerById);

void LayerNatives::CreateGroup(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "CreateGroup", &layer)) {
    return;
  }
  const u32 container = ContainerOf(record, 1, "CreateGroup");
  const u32 group = container != 0 ? IdTable::FindEntry(container, record->ArgumentPayload(2)) : 0u;
  if (group == 0) {
    return;
  }
  const IdTableEntry& entry = *Translate<IdTableEntry>(group);
  // The count and the member address are read once, so the loop below uses the same values that
  // the range check has approved.
  const u32 count = entry.count;
  const u32 members = entry.items;
  if (count == 0) {
    return;
  }
  // The members must fit between their start and the end of the allocation holding them: 3 members
  // need 12 bytes. The product is taken in 64 bits because a count of 0x40000001 would wrap to 4
  // in 32 bits and pass.
  if (HoldingAllocation block; !FindHoldingAllocation(members, &block) || 4 * u64{count} > block.end() - members) {
    TOL_LOG_WARN(GetCoreLogCategory(), "CreateGroup: group {:08X} of {} members reaches outside its allocation",
                 u32{entry.identifier}, count);
    return;
  }
  const u32 head = LayerLists(layer).modelsHead();
  for (u32 i = 0; i < count; ++i) {
    // A member whose node is missing is skipped and the rest go on, so a group of three with one
    // unknown identifier makes at most two models.
    const u32 identifier = Load<u32>(members + 4 * i);
    // Bare-instance nodes become models all the same.
    if (const u32 node = NodeList::FindByNameHash(container, identifier); node != 0) {
      ObjectChain::AddByName(head, container, identifier, scene_container::NodeNameText(node));
    }
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesCreateGroup, LayerNatives::CreateGroup);

void LayerNatives::CreateGroups(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "CreateGroups", &layer)) {
    return;
  }
  u32 table = 0;
  u32 count = 0;
  // The exclusion list counts only with exactly three arguments and an array in the third place.
  // Otherwise the table and count stay 0 and no group is excluded.
  if (record->argumentCount == 3 && record->ArgumentType(2) == ScriptType::Array) {
    GuestCheck(Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor())->code == ScriptType::Array);
    // Going on without the table would create the very groups the script asked to leave out, so
    // the call gives up instead.
    if (!IdentifierTable(record->Argument(2), &table, &count)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "CreateGroups: no memory for the table of excluded groups; nothing done");
      return;
    }
  }
  ObjectLists::InstantiateGroups(&LayerLists(layer), ContainerOf(record, 1, "CreateGroups"), 0, table, count);
  // A count of 0 means no block was allocated. No return lies between the successful build of the
  // table and this point, so the block is freed even when the container was refused.
  if (count != 0) {
    FreeMemory(table);
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesCreateGroups, LayerNatives::CreateGroups);

void LayerNatives::FindObject(ScriptVm*, NativeCallRecord* record) {
  u32 layer = 0;
  if (!LayerOf(record, "FindObject", &layer)) {
    return;
  }
  // This is the answer when the search finds nothing: the integer 0, not a null handle. It is set
  // after the layer check, so a refused layer leaves the result alone.
  record->SetResultInt(0);
  const u32 identifier = record->ArgumentPayload(1);
  const ObjectLists& lists = LayerLists(layer);
  u32 walked = 0;
  // Models are searched before instances, so a model wins when both carry the identifier. The link
  // limit ends the walk if the chain loops back on itself.
  for (u32 model = lists.models; model != 0 && walked < ObjectChain::kMaxLinks;
       model = ModelObject::At(model).next, ++walked) {
    // The match is on an instance inside the model, but the handle answered is the model's.
    if (ModelObject::FindInstanceById(model, identifier) != 0) {
      LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::kModel, model);
      return;
    }
  }
  // The counter starts again so that a long model chain does not use up the limit for the
  // instances.
  walked = 0;
  for (u32 instance = lists.instances; instance != 0 && walked < ObjectChain::kMaxLinks;
       instance = RenderInstance::At(instance).next, ++walked) {
    if (RenderInstance::At(instance).id == identifier) {
      LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::Instance(), instance);
      return;
    }
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesFindObject, LayerNatives::FindObject);
