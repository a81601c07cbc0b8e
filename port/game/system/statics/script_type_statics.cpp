/*
 * Gives the seven named script types their start-up and exit halves. Each expansion of the macro
 * enters an initialiser under its guest address; the initialiser hands descriptor, name text and
 * destructor address to RegisterScriptType, and the destructor later runs from the exit list. The
 * descriptors are fixed guest addresses, so the two halves share nothing else.
 */
#include "port/game/system/statics/script_type_statics.h"

#include "port/game/script/vm/guest_text.h"
#include "port/game/system/statics/static_initialisers.h"

namespace {

// Only the base dispatch table goes back; the code stays registered.
void DestroyScriptTypeDescriptor(u32 descriptor) { Translate<ScriptTypeDescriptor>(descriptor)->Destroy(); }

}  // namespace

// The name text is a namespace-scope constant, so its address outlives the initialiser; the
// descriptor keeps that address as its name. Both functions are also bound to guest addresses,
// because the exit list stores a guest address rather than a host pointer.
#define ORV_NAMED_SCRIPT_TYPE(Name, init_address, descriptor, destructor_address, text)         \
  namespace {                                                                                   \
  const GuestText g_name_##Name(text);                                                          \
  }                                                                                             \
  void InitScriptType##Name() {                                                                 \
    static_family::RegisterScriptType(descriptor, g_name_##Name.address(), destructor_address); \
  }                                                                                             \
  void DestroyScriptType##Name() { DestroyScriptTypeDescriptor(descriptor); }                   \
  GUEST_FUNCTION(init_address, InitScriptType##Name);                                           \
  GUEST_FUNCTION(destructor_address, DestroyScriptType##Name);                                  \
  namespace {                                                                                   \
  const StaticInitialiserRegistrar g_init_##Name(init_address, &InitScriptType##Name);          \
  }

// Codes come from the run order, ascending init_address, which these lines follow: with ten types
// already present, Model gets 10 and HandleG 16.
ORV_NAMED_SCRIPT_TYPE(Model, 0x824DEFB8, NamedScriptType::kModel, 0x824E27A8, "model")
ORV_NAMED_SCRIPT_TYPE(ModelHandle, 0x824DF018, NamedScriptType::kModelHandle, 0x824E27C0, "model handle")
ORV_NAMED_SCRIPT_TYPE(SceneResource, 0x824DF078, NamedScriptType::kSceneResource, 0x824E27D8, "scene resource")
ORV_NAMED_SCRIPT_TYPE(SceneNode, 0x824DF108, NamedScriptType::kSceneNode, 0x824E27F8, "scene node")
ORV_NAMED_SCRIPT_TYPE(List, 0x824DF168, NamedScriptType::kList, 0x824E2810, "list")
ORV_NAMED_SCRIPT_TYPE(HandleF, 0x824DFE00, NamedScriptType::kHandleF, 0x824E2930, "handle f")
ORV_NAMED_SCRIPT_TYPE(HandleG, 0x824DFE60, NamedScriptType::kHandleG, 0x824E2948, "handle g")

#undef ORV_NAMED_SCRIPT_TYPE
