/*
 * Registers the named script types with the script machine at start-up and supplies their name
 * texts. Each macro row ties a descriptor, a name record and the start-up and exit routines
 * together, and every start-up routine goes through RegisterScriptType. The image's seven types
 * have fixed descriptor addresses and a StaticInitialiserRegistrar each; the instance handle type
 * keeps its descriptor and name in guest globals and has no registrar, so start-up code has to
 * call InitInstanceHandleType itself.
 */
#include "port/game/script/vm/script_type_statics.h"

#include <array>

#include "kit/core/guest_globals.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/generated/default/port_addresses.h"

void static_family::RegisterScriptType(u32 descriptor, u32 name, u32 destructor) {
  Translate<ScriptTypeDescriptor>(descriptor)->Construct(name);
  // The routine is passed as a guest address, so each destructor named here also needs a
  // GUEST_FUNCTION binding at that same address.
  RegisterExitRoutine(destructor);
}

namespace {

// Only the base dispatch table goes back; the code stays registered.
void DestroyScriptTypeDescriptor(u32 descriptor) { Translate<ScriptTypeDescriptor>(descriptor)->Destroy(); }

// Word +12 of each descriptor is the type's constant record in the image's
// data; the port places the type's name text there, where the image holds
// its record.
struct ConstantRecordText {
  template <size_t N>
  ConstantRecordText(u32 address, const char (&text)[N]) {
    // N counts the terminator, so "model" hands over 6 bytes. The literal has static storage, so
    // the pointer stays valid after this constructor returns.
    tol::memory::RegisterGlobalInitializer(address, text, N);
  }
};

}  // namespace

// The record address serves twice, as the place of the text and as the name given to Construct;
// the two must agree for the descriptor to name its own text.
#define ORV_NAMED_SCRIPT_TYPE(Name, init_address, descriptor, destructor_address, record, text)              \
  namespace {                                                                                                \
  const ConstantRecordText g_name_##Name(record, text);                                                      \
  }                                                                                                          \
  void InitScriptType##Name() { static_family::RegisterScriptType(descriptor, record, destructor_address); } \
  void DestroyScriptType##Name() { DestroyScriptTypeDescriptor(descriptor); }                                \
  GUEST_FUNCTION(init_address, InitScriptType##Name);                                                        \
  GUEST_FUNCTION(destructor_address, DestroyScriptType##Name);                                               \
  namespace {                                                                                                \
  const StaticInitialiserRegistrar g_init_##Name(init_address, &InitScriptType##Name);                       \
  }

ORV_NAMED_SCRIPT_TYPE(Model, 0x824DEFB8, NamedScriptType::kModel, 0x824E27A8, 0x820E7B3C, "model")
ORV_NAMED_SCRIPT_TYPE(ModelHandle, 0x824DF018, NamedScriptType::kModelHandle, 0x824E27C0, 0x820E7B54, "model handle")
ORV_NAMED_SCRIPT_TYPE(SceneResource, 0x824DF078, NamedScriptType::kSceneResource, 0x824E27D8, 0x820E7B78,
                      "scene resource")
ORV_NAMED_SCRIPT_TYPE(SceneNode, 0x824DF108, NamedScriptType::kSceneNode, 0x824E27F8, 0x820E7B90, "scene node")
ORV_NAMED_SCRIPT_TYPE(List, 0x824DF168, NamedScriptType::kList, 0x824E2810, 0x820E7C0C, "list")
ORV_NAMED_SCRIPT_TYPE(HandleF, 0x824DFE00, NamedScriptType::kHandleF, 0x824E2930, 0x820E8750, "handle f")
ORV_NAMED_SCRIPT_TYPE(HandleG, 0x824DFE60, NamedScriptType::kHandleG, 0x824E2948, 0x820E8760, "handle g")

#undef ORV_NAMED_SCRIPT_TYPE

namespace {

// Code -1 until the initialiser runs: no value matches it before.
ScriptTypeDescriptor UnregisteredDescriptor() {
  ScriptTypeDescriptor d{};
  // Zero-initialisation alone would leave code 0, the type of the shared nil value, and a nil
  // would then match this descriptor before registration.
  d.code = -1;
  return d;
}
GuestGlobal<ScriptTypeDescriptor> g_instance_handle_type("InstanceHandleType", UnregisteredDescriptor());
// Fifteen characters and the terminator fill the 16 bytes exactly; a longer name needs a larger
// array.
GuestGlobal<std::array<char, 16>> g_instance_handle_name("InstanceHandleTypeName",
                                                         {'i', 'n', 's', 't', 'a', 'n', 'c', 'e', ' ', 'h', 'a', 'n',
                                                          'd', 'l', 'e', 0});

}  // namespace

u32 InstanceHandleTypeDescriptor() { return g_instance_handle_type.address(); }

// Run before the image's seven, this would take code 10 and move each of them up by one.
void InitInstanceHandleType() {
  static_family::RegisterScriptType(InstanceHandleTypeDescriptor(), g_instance_handle_name.address(),
                                    orv::addr::kDestroyInstanceHandleType);
}

void DestroyInstanceHandleType() { DestroyScriptTypeDescriptor(InstanceHandleTypeDescriptor()); }
GUEST_FUNCTION(orv::addr::kDestroyInstanceHandleType, DestroyInstanceHandleType);
