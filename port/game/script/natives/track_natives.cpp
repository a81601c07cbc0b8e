// The model-track script functions: start, stop, loop and move the tracks
// of a layer model's track component, and ask after them.
#include "port/game/script/natives/track_natives.h"

#include <bit>

#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/script/natives/handle_natives.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace slot = track_component_slot;

// The looped starts, the default track and SetTrackLooping all hand over this one count, so they
// agree on what endless means.
constexpr u32 kEndless = ModelNatives::kEndlessRepeats;

// Argument i as a live model of the layers' model type, or 0.
u32 ModelOf(const NativeCallRecord* record, u32 i, const char* native) {
  // The type tag is checked before the payload is treated as an address. An instance handle or a
  // plain integer ends here, even if the integer equals a live model's address.
  if (!LayerHandleTypes::ArgumentIs(record, i, LayerHandleTypes::kModel)) {
    return 0;
  }
  return LayerHandleTypes::LiveObject(record->ArgumentPayload(i), sizeof(ModelObject), native);
}

// The track component of the first argument's model, or 0.
u32 ComponentOf(const NativeCallRecord* record, const char* native) {
  const u32 model = ModelOf(record, 0, native);
  // A result of 0 covers a wrong argument, a dead model and a model without a component, so
  // callers need only one test.
  return model != 0 ? u32{ModelObject::At(model).component} : 0u;
}

// The count decides, not the payload, since words past the count are not arguments. The payload's
// bits are reinterpreted and not converted, so a script integer 1 would arrive as a tiny float and
// not as 1.0.
f32 FloatArgument(const NativeCallRecord* record, u32 i, f32 absent) {
  return record->argumentCount > i ? std::bit_cast<f32>(record->ArgumentPayload(i)) : absent;
}

void Start(u32 component, u32 track, f32 a, f32 b, u32 repeats) {
  GuestVirtualCall<u32>(component, slot::kStart, track, a, b, repeats, 0.0f);
}

// With arguments (model, track, 0.5, -2.0, 3) the plain form starts the track with a count of 3.
// The endless form ignores the fifth argument and passes kEndless. Left out, the two floats become
// 1.0 and 0.0, and the plain count becomes 0.
void StartTrack(NativeCallRecord* record, const char* native, bool endless) {
  if (const u32 component = ComponentOf(record, native); component != 0) {
    const u32 repeats = endless ? kEndless : (record->argumentCount > 4 ? record->ArgumentPayload(4) : 0u);
    Start(component, record->ArgumentPayload(1), FloatArgument(record, 2, 1.0f), FloatArgument(record, 3, 0.0f),
          repeats);
  }
}

// The slot answers with a byte, so the rest of the returned word is masked off: 0x100 is false and
// 0x101 is true.
bool Byte(u32 component, u32 at) { return (GuestVirtualCall<u32>(component, at) & 0xFF) != 0; }

void ByteQuery(NativeCallRecord* record, const char* native, u32 at) {
  // The default goes in first, so a script gets a typed integer 0 even when the argument names no
  // usable model.
  record->SetResultInt(0);
  if (const u32 component = ComponentOf(record, native); component != 0) {
    record->SetResultInt(Byte(component, at) ? 1 : 0);
  }
}

void RunningFloat(NativeCallRecord* record, const char* native, u32 at) {
  record->SetResultFloatBits(std::bit_cast<u32>(0.0f));
  // The order of the tests matters: the component must be non-zero before Byte calls through it,
  // and the float slot is asked only once the component says it is running. Otherwise the 0.0
  // written above stands.
  if (const u32 component = ComponentOf(record, native); component != 0 && Byte(component, slot::kRunning)) {
    record->SetResultFloatBits(std::bit_cast<u32>(GuestVirtualCall<f32>(component, at)));
  }
}

// The default track on the model, when its first instance's definition
// lists it with data and it has a component.
void StartDefaultTrack(u32 model, u32 track) {
  const ModelObject& m = ModelObject::At(model);
  const u32 instance = m.firstInstance;
  // Only the first instance is consulted. A model without instances gets definition 0 here and is
  // passed over by the next test.
  const u32 definition = instance != 0 ? u32{RenderInstance::At(instance).definition} : 0u;
  if (definition != 0 && ResourceTable::FindById(definition, track) != 0 && m.component != 0u) {
    Start(m.component, track, 1.0f, 0.0f, kEndless);
  }
}

}  // namespace

void ModelNatives::StopTrack(ScriptVm*, NativeCallRecord* record) {
  // Stop takes no track identifier; it acts on the component as a whole.
  if (const u32 component = ComponentOf(record, "StopTrack"); component != 0) {
    GuestVirtualCall<u32>(component, slot::kStop);
  }
}
GUEST_FUNCTION(orv::addr::kModelNativesStopTrack, ModelNatives::StopTrack);

void ModelNatives::PlayTrackLooped(ScriptVm*, NativeCallRecord* record) { StartTrack(record, "PlayTrackLooped", true); }
GUEST_FUNCTION(orv::addr::kModelNativesPlayTrackLooped, ModelNatives::PlayTrackLooped);

void ModelNatives::PlayTrack(ScriptVm*, NativeCallRecord* record) { StartTrack(record, "PlayTrack", false); }
GUEST_FUNCTION(orv::addr::kModelNativesPlayTrack, ModelNatives::PlayTrack);

void ModelNatives::SetTrackLooping(ScriptVm*, NativeCallRecord* record) {
  // The component is checked here because the GameObject call receives the model and not the
  // component. Every non-zero flag, -1 included, selects kEndless, and 0 selects a count of 0.
  if (const u32 model = ModelOf(record, 0, "SetTrackLooping"); model != 0 && ModelObject::At(model).component != 0u) {
    GameObject::SetTrackRepeat(model, record->ArgumentPayload(1) != 0 ? kEndless : 0u);
  }
}
GUEST_FUNCTION(orv::addr::kModelNativesSetTrackLooping, ModelNatives::SetTrackLooping);

void ModelNatives::SetTrackPositionScaled(ScriptVm*, NativeCallRecord* record) {
  const u32 model = ModelOf(record, 0, "SetTrackPositionScaled");
  if (model != 0 && ModelObject::At(model).component != 0u) {
    // The argument is a fraction of the track value: 0.25 with a value of 8.0 gives position 2.0.
    // A missing argument counts as 0.0. The fraction is not clamped here.
    GameObject::SetTrackPosition(model, FloatArgument(record, 1, 0.0f) * GameObject::GetTrackValue(model));
  }
}
GUEST_FUNCTION(orv::addr::kModelNativesSetTrackPositionScaled, ModelNatives::SetTrackPositionScaled);

void ModelNatives::IsTrackRunning(ScriptVm*, NativeCallRecord* record) {
  ByteQuery(record, "IsTrackRunning", slot::kRunning);
}
GUEST_FUNCTION(orv::addr::kModelNativesIsTrackRunning, ModelNatives::IsTrackRunning);

void ModelNatives::QueryTrackStateB(ScriptVm*, NativeCallRecord* record) {
  ByteQuery(record, "QueryTrackStateB", slot::kStateB);
}
GUEST_FUNCTION(orv::addr::kModelNativesQueryTrackStateB, ModelNatives::QueryTrackStateB);

void ModelNatives::QueryTrackStateC(ScriptVm*, NativeCallRecord* record) {
  ByteQuery(record, "QueryTrackStateC", slot::kStateC);
}
GUEST_FUNCTION(orv::addr::kModelNativesQueryTrackStateC, ModelNatives::QueryTrackStateC);

void ModelNatives::GetFirstTrackValue(ScriptVm*, NativeCallRecord* record) {
  record->SetResultFloatBits(std::bit_cast<u32>(0.0f));
  const u32 model = ModelOf(record, 0, "GetFirstTrackValue");
  if (model != 0 && ModelObject::At(model).component != 0u) {
    // No running check is made here, unlike in the two running-float queries.
    record->SetResultFloatBits(std::bit_cast<u32>(GameObject::GetFirstTrackValue(model)));
  }
}
GUEST_FUNCTION(orv::addr::kModelNativesGetFirstTrackValue, ModelNatives::GetFirstTrackValue);

void ModelNatives::GetRunningTrackFloatA(ScriptVm*, NativeCallRecord* record) {
  RunningFloat(record, "GetRunningTrackFloatA", slot::kFloatA);
}
GUEST_FUNCTION(orv::addr::kModelNativesGetRunningTrackFloatA, ModelNatives::GetRunningTrackFloatA);

void ModelNatives::GetRunningTrackFloatB(ScriptVm*, NativeCallRecord* record) {
  RunningFloat(record, "GetRunningTrackFloatB", slot::kFloatB);
}
GUEST_FUNCTION(orv::addr::kModelNativesGetRunningTrackFloatB, ModelNatives::GetRunningTrackFloatB);

void ModelNatives::PlayDefaultTrack(ScriptVm*, NativeCallRecord* record) {
  const u32 track = GroupTrackIdentifier();
  // A non-zero second argument selects the single-model form for good. If it is not a live model,
  // nothing starts and the layer in the first argument is not tried instead.
  if (record->ArgumentPayload(1) != 0) {
    if (const u32 model = ModelOf(record, 1, "PlayDefaultTrack"); model != 0) {
      StartDefaultTrack(model, track);
    }
    return;
  }
  const u32 layer = record->ArgumentPayload(0);
  // The layer is unsigned, so a script's -1 becomes 0xFFFFFFFF and fails this same test. The log
  // casts it back to show -1.
  if (layer >= NodeLayers::kCount) {
    TOL_LOG_WARN(GetCoreLogCategory(), "PlayDefaultTrack: layer {} is none of the four; nothing done",
                 static_cast<s32>(layer));
    return;
  }
  u32 walked = 0;
  // The link count bounds the walk, so a chain that loops back on itself still ends. The next link
  // is read after the model's track was started, so the model must still be valid at that point.
  for (u32 model = NodeLayers::Lists(layer).models; model != 0 && walked < ObjectChain::kMaxLinks;
       model = ModelObject::At(model).next, ++walked) {
    StartDefaultTrack(model, track);
  }
}
GUEST_FUNCTION(orv::addr::kModelNativesPlayDefaultTrack, ModelNatives::PlayDefaultTrack);
