/*
 * Lets guest scripts create, show, hide, animate and query model objects, each native bound to a
 * fixed guest address by GUEST_FUNCTION. Control follows one path: test the first argument's
 * handle type, take the model address from its payload, then act through ModelObject, through the
 * model's first render instance or by a virtual call on its component. The outcome goes back in
 * the call record, and on most natives it does not tell whether anything was changed. A model may
 * have no instance or no component, so both addresses are compared with 0 before use.
 */
#include "port/game/script/natives/model_natives.h"

#include <bit>

#include "port/game/core/maps/static_maps.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"

namespace {

// The callback the event entries are given: (machine, name hash).
constexpr u32 kCallFunctionByHash = 0x824DBD28;

// A registered descriptor's code; an unregistered one matches no value
// (fresh memory would otherwise read code 0, the nil type).
bool IsOfType(const NativeCallRecord* record, u32 descriptor) {
  const ScriptTypeDescriptor& d = *Translate<ScriptTypeDescriptor>(descriptor);
  return d.registered != 0 && static_cast<s32>(record->ArgumentType(0)) == d.code;
}
bool IsTypeA(const NativeCallRecord* record) { return IsOfType(record, NamedScriptType::kModel); }
bool IsTypeAOrB(const NativeCallRecord* record) {
  return IsTypeA(record) || IsOfType(record, NamedScriptType::kModelHandle);
}

// Reads the raw payload with no type check, so the word is a model address only once IsTypeA or
// IsTypeAOrB has passed. Natives that fetch it earlier do not dereference it before that test.
u32 Model(const NativeCallRecord* record) { return record->ArgumentPayload(0); }
// This and Component dereference the model, so callers must have ruled out 0 first; the result
// itself may be 0.
u32 FirstInstance(u32 model) { return ModelObject::At(model).firstInstance; }
u32 Component(u32 model) { return ModelObject::At(model).component; }
// The argument is the guest address of a float, not its value: the defaults are read from image
// memory at each call.
f32 ImageFloat(u32 address) { return Load<f32>(address); }
f32 FloatArgument(const NativeCallRecord* record, u32 index) {
  // Reinterprets the payload's bits without converting: 0x3F000000 gives 0.5, while an integer 1
  // would give a tiny denormal and not 1.0.
  return std::bit_cast<f32>(record->ArgumentPayload(index));
}

// Node mode 2 on the first instance's whole tree, from node 0.
void ResetNodeTree(u32 model) {
  // Touches only the first instance; a model without one is left as it is.
  if (const u32 instance = FirstInstance(model); instance != 0) {
    RenderInstance::WalkNodes(instance, 0, render_node_mode::kDisable);
  }
}

// Argument 1 is the node id; subtree 1 includes the node's descendants and 0 takes the node alone.
// The result is the unsigned 0 on every path, so a script cannot learn from it whether a node was
// found.
void NodeNative(NativeCallRecord* record, u32 mode, u32 subtree) {
  if (IsTypeAOrB(record) && Model(record) != 0) {
    ModelObject::WalkInstanceNodes(Model(record), static_cast<s32>(mode), record->ArgumentPayload(1), subtree);
  }
  record->SetResultId(0);
}

// Component query: integer 1 when the low byte of the answer is not 0.
void QueryNative(NativeCallRecord* record, u32 slot) {
  bool yes = false;
  if (IsTypeA(record) && Model(record) != 0) {
    if (const u32 component = Component(Model(record)); component != 0) {
      // The upper 24 bits are dropped, so an answer of 0x100 counts as no and 0x101 as yes.
      yes = (GuestVirtualCall<u32>(component, slot) & 0xFF) != 0;
    }
  }
  record->SetResultInt(yes ? 1 : 0);
}

// The play call both play natives build from the argument count; the
// integer argument is what each passes when the script gave no fifth.
void PlayNative(NativeCallRecord* record, bool from_start) {
  if (IsTypeA(record) && Model(record) != 0) {
    if (const u32 component = Component(Model(record)); component != 0) {
      const u32 count = record->argumentCount;
      // The count includes the model and the animation id, so f1 is present from three arguments
      // on and f2 from four.
      const f32 f1 = count > 2 ? FloatArgument(record, 2) : ImageFloat(ModelNatives::kFloatFull);
      const f32 f2 = count > 3 ? FloatArgument(record, 3) : ImageFloat(ModelNatives::kFloatEmpty);
      u32 integer = from_start ? 0u : 0xFFFFFFFFu;
      if (count > 4) {
        // PlayAnimation takes a number of plays and passes one less, so 3 becomes 2; a 0 wraps to
        // 0xFFFFFFFF, the same value as its default. PlayAnimationFrom passes its number
        // unchanged.
        integer = from_start ? record->ArgumentPayload(4) : record->ArgumentPayload(4) - 1;
      }
      GuestVirtualCall<u32>(component, instance_group_slot::kPlay, record->ArgumentPayload(1), f1, f2, integer);
    }
  }
  record->SetResultId(0);
}

void StoreNil(NativeCallRecord* record) {
  // When the result already refers to the shared nil value, it is nil as it stands, and the copy
  // onto itself is skipped.
  if (record->result.address() != kNilScriptValueAddress) {
    record->SetResultCopy(&NilScriptValue());
  }
}

}  // namespace

// guest 0x824DBBF0
void ModelNatives::Create(ScriptVm*, NativeCallRecord* record) {
  const u32 count = record->argumentCount;
  if (count < 3) {
    StoreNil(record);
    return;
  }
  // An unknown id gives entry 0 and a registered one may hold no object; both leave list at 0 and
  // end in the same nil answer.
  const u32 entry = GlobalIdMap::Find(record->ArgumentPayload(1));
  const u32 list = entry != 0 ? Load<u32>(entry + offsetof(RegistrationEntry, object)) : 0u;
  // The name is hashed as a text; a value that is not one names no model.
  const ScriptValue name = record->Argument(0);
  if (list == 0 || !name.IsText()) {
    StoreNil(record);
    return;
  }
  const u32 item = NodeList::FindByNameHash(list, record->ArgumentPayload(2));
  // A missing item skips creation, so a failed lookup and a failed creation both arrive at the
  // test below as model 0.
  const u32 model = item != 0 ? ModelObject::CreateByName(item, name.payload) : 0u;
  if (model == 0) {
    StoreNil(record);
    return;
  }
  // The animation id is optional, and it is ignored when the new model has no component; the
  // handle is returned either way.
  if (const u32 component = Component(model); count >= 4 && component != 0) {
    GuestVirtualCall<u32>(component, instance_group_slot::kPlay, record->ArgumentPayload(3), ImageFloat(kFloatFull),
                          ImageFloat(kFloatEmpty), kEndlessRepeats);
  }
  // The local value must stay constructed until the result has been assigned from it, so Release
  // comes last.
  ScriptValue handle{};
  handle.Construct(model, NamedScriptTypeCode(NamedScriptType::kModel));
  record->result.Assign(&handle);
  handle.Release();
}
GUEST_FUNCTION(0x824DBBF0, ModelNatives::Create);

// guest 0x824DBAB0
void ModelNatives::Show(ScriptVm*, NativeCallRecord* record) {
  // The answer reports the handle type, not the effect: a type A handle whose model is 0 still
  // gets 1. Type B is refused here, although Hide accepts it.
  if (!IsTypeA(record)) {
    record->SetResultInt(0);
    return;
  }
  if (Model(record) != 0) {
    ModelObject::UpdateAndShow(Model(record));
  }
  record->SetResultInt(1);
}
GUEST_FUNCTION(0x824DBAB0, ModelNatives::Show);

// guest 0x824DBB38
void ModelNatives::ShowAndResetNodes(ScriptVm*, NativeCallRecord* record) {
  if (const u32 model = Model(record); IsTypeA(record) && model != 0) {
    // The order is transform, shown flag, first instance, remaining update and finally the node
    // tree. Unlike Show, the native answers integer 0 on every path.
    ModelObject::UpdateTransform(model, kFullBlend);
    ModelObject::At(model).flags = ModelObject::At(model).flags | model_flag::kShown;
    if (const u32 instance = FirstInstance(model); instance != 0) {
      RenderInstance::Show(instance);
    }
    ModelObject::UpdateInstances(model);
    ResetNodeTree(model);
  }
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x824DBB38, ModelNatives::ShowAndResetNodes);

// guest 0x824DB1E8
void ModelNatives::Hide(ScriptVm*, NativeCallRecord* record) {
  // Accepts both handle types, so a type B holder can hide a model that it cannot show through
  // Show.
  if (!IsTypeAOrB(record)) {
    record->SetResultInt(0);
    return;
  }
  if (Model(record) != 0) {
    ModelObject::Hide(Model(record));
  }
  record->SetResultInt(1);
}
GUEST_FUNCTION(0x824DB1E8, ModelNatives::Hide);

// guest 0x824DB2A0
void ModelNatives::HideAndResetNodes(ScriptVm*, NativeCallRecord* record) {
  // Only type A passes; a type B handle leaves both the model and its nodes unchanged.
  if (const u32 model = Model(record); IsTypeA(record) && model != 0) {
    ModelObject::Hide(model);
    ResetNodeTree(model);
  }
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x824DB2A0, ModelNatives::HideAndResetNodes);

// guest 0x824DAE98
void ModelNatives::DisableNodeTree(ScriptVm*, NativeCallRecord* record) {
  NodeNative(record, render_node_mode::kDisable, 1);
}
GUEST_FUNCTION(0x824DAE98, ModelNatives::DisableNodeTree);

// guest 0x824DAF28
void ModelNatives::DisableNode(ScriptVm*, NativeCallRecord* record) {
  NodeNative(record, render_node_mode::kDisable, 0);
}
GUEST_FUNCTION(0x824DAF28, ModelNatives::DisableNode);

// guest 0x824DB0C8
void ModelNatives::EnableNodeTree(ScriptVm*, NativeCallRecord* record) {
  NodeNative(record, render_node_mode::kEnable, 1);
}
GUEST_FUNCTION(0x824DB0C8, ModelNatives::EnableNodeTree);

// guest 0x824DB158
void ModelNatives::EnableNode(ScriptVm*, NativeCallRecord* record) { NodeNative(record, render_node_mode::kEnable, 0); }
GUEST_FUNCTION(0x824DB158, ModelNatives::EnableNode);

// guest 0x824DB8C0
void ModelNatives::HasResource(ScriptVm*, NativeCallRecord* record) {
  const u32 model = Model(record);
  // Refusal is an integer 0, while a live model gets an unsigned 0 or 1. The result's type
  // therefore separates a missing resource from an unusable handle.
  if (!IsTypeA(record) || model == 0) {
    record->SetResultInt(0);
    return;
  }
  const u32 instance = FirstInstance(model);
  // Each missing link turns the next address into 0, so a model without an instance answers
  // unsigned 0 and nothing is loaded through a null address.
  const u32 definition = instance != 0 ? Load<u32>(instance + kRenderInstanceDefinitionOffset) : 0u;
  const bool found = definition != 0 && ResourceTable::FindById(definition, record->ArgumentPayload(1)) != 0;
  record->SetResultId(found ? 1 : 0);
}
GUEST_FUNCTION(0x824DB8C0, ModelNatives::HasResource);

// guest 0x824DB348
void ModelNatives::QueryComponent48(ScriptVm*, NativeCallRecord* record) {
  QueryNative(record, instance_group_slot::kHasWrapped);
}
GUEST_FUNCTION(0x824DB348, ModelNatives::QueryComponent48);

// guest 0x824DB428
void ModelNatives::QueryComponent44(ScriptVm*, NativeCallRecord* record) {
  QueryNative(record, instance_group_slot::kIsPlaying);
}
GUEST_FUNCTION(0x824DB428, ModelNatives::QueryComponent44);

// guest 0x824DB648
void ModelNatives::GetComponentFloat(ScriptVm*, NativeCallRecord* record) {
  // This default stands for a wrong type, a null model and a missing component alike; only the
  // component's answer replaces it.
  f32 value = ImageFloat(kFloatEmpty);
  if (const u32 model = Model(record); IsTypeA(record) && model != 0) {
    if (const u32 component = Component(model); component != 0) {
      value = GuestVirtualCall<f32>(component, instance_group_slot::kGetTime);
    }
  }
  record->SetResultFloatBits(std::bit_cast<u32>(value));
}
GUEST_FUNCTION(0x824DB648, ModelNatives::GetComponentFloat);

// guest 0x824DB508
void ModelNatives::SetTrackValue(ScriptVm*, NativeCallRecord* record) {
  if (!IsTypeA(record)) {
    record->SetResultInt(0);
    return;
  }
  if (Model(record) != 0) {
    ModelObject::SetTrackValue(Model(record), FloatArgument(record, 1));
  }
  record->SetResultInt(1);
}
GUEST_FUNCTION(0x824DB508, ModelNatives::SetTrackValue);

// guest 0x824DB5A0
void ModelNatives::SetTrackPosition(ScriptVm*, NativeCallRecord* record) {
  if (const u32 model = Model(record); IsTypeA(record) && model != 0) {
    ModelObject::SetTrackPosition(model, FloatArgument(record, 1));
    // A shown model gets its update call at once with the new position; for a hidden one the
    // native stops after setting it.
    if ((ModelObject::At(model).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(model, model_slot::kUpdate);
    }
  }
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x824DB5A0, ModelNatives::SetTrackPosition);

// guest 0x824DB710
void ModelNatives::PlayAnimation(ScriptVm*, NativeCallRecord* record) { PlayNative(record, false); }
GUEST_FUNCTION(0x824DB710, ModelNatives::PlayAnimation);

// guest 0x824DB7E8
void ModelNatives::PlayAnimationFrom(ScriptVm*, NativeCallRecord* record) { PlayNative(record, true); }
GUEST_FUNCTION(0x824DB7E8, ModelNatives::PlayAnimationFrom);

// guest 0x824DBD90
void ModelNatives::SetEventCallbacks(ScriptVm* vm, NativeCallRecord* record) {
  if (IsTypeAOrB(record) && Model(record) != 0) {
    // The entries hold guest words, so the host pointer to the machine is translated first. That
    // address stays in them after the native returns and is passed to the callback when an entry
    // fires.
    ModelObject::InstallEventCallback(Model(record), kCallFunctionByHash, tol::memory::HostToGuest(vm),
                                      record->ArgumentPayload(1), record->ArgumentPayload(2));
  }
  record->SetResultId(0);
}
GUEST_FUNCTION(0x824DBD90, ModelNatives::SetEventCallbacks);

// guest 0x824DAD90
void ModelNatives::ClearEventCallbacks(ScriptVm*, NativeCallRecord* record) {
  if (IsTypeAOrB(record) && Model(record) != 0) {
    // Goes through the same install call with zeros, which overwrites the callback, the machine
    // and both script words.
    ModelObject::InstallEventCallback(Model(record), 0, 0, 0, 0);
  }
  record->SetResultId(0);
}
GUEST_FUNCTION(0x824DAD90, ModelNatives::ClearEventCallbacks);

// guest 0x824DAFB8
void ModelNatives::ResetMarkedNodeParameters(ScriptVm*, NativeCallRecord* record) {
  if (const u32 model = Model(record); IsTypeAOrB(record) && model != 0 && FirstInstance(model) != 0) {
    u32 count = 0;
    // The table is an array of 4-byte node addresses, and NodeTable writes its length to count.
    // The nodes belong to the definition, so the values written below are not private to this
    // instance.
    const u32 table = RenderInstance::NodeTable(FirstInstance(model), &count);
    for (u32 i = 0; i < count; ++i) {
      const u32 node = Load<u32>(table + 4 * i);
      if (node == 0 || (Load<u16>(node + kNodeFlagsOffset) & kMarkedNodeFlag) == 0) {
        continue;
      }
      const u32 parameters = Load<u32>(node + kNodeParametersOffset);
      if (parameters == 0) {
        continue;  // a marked node without its block: never the words at address 0
      }
      // The kind decides which floats are reset. Kind 3 writes the first value at byte 0 and the
      // second at byte 12; kind 2 writes the first value at byte 12 and leaves byte 0 alone. Other
      // kinds keep their block unchanged.
      switch (Load<u32>(node + kNodeKindOffset)) {
        case 3:
          Store<f32>(parameters, ImageFloat(kNodeParameterFirst));
          Store<f32>(parameters + 12, ImageFloat(kNodeParameterSecond));
          break;
        case 2:
          Store<f32>(parameters + 12, ImageFloat(kNodeParameterFirst));
          break;
        default:
          break;
      }
    }
  }
  record->SetResultId(0);
}
GUEST_FUNCTION(0x824DAFB8, ModelNatives::ResetMarkedNodeParameters);
