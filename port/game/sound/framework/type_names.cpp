/*
 * Computes type-name identifiers by hashing class names on every call, with nothing cached. Two
 * names are hashed from host text, and the service's from guest memory, where a static object
 * registers its text.
 */
#include "port/game/sound/framework/type_names.h"

#include "kit/core/guest_globals.h"
#include "port/game/core/names/name_hash.h"

namespace {

u32 Hash(std::string_view name, u32 length) {
  return HashNameLookup2Bytes(reinterpret_cast<const u8*>(name.data()), length, kNameSeed);
}

// The port's image carries the service's name where the game's has it.
struct ServiceNameText {
  ServiceNameText() {
    // One more than the view's size, so that the literal's terminator is placed too: 19 bytes for
    // 18 characters.
    tol::memory::RegisterGlobalInitializer(kServiceObjectNameText, framework_type_name::kServiceObject.data(),
                                           static_cast<u32>(framework_type_name::kServiceObject.size() + 1));
  }
};
const ServiceNameText g_service_name_text;

}  // namespace

u32 OwnedObjectTypeId() { return Hash(framework_type_name::kOwnedObject, framework_type_name::kOwnedObjectLength); }

u32 StreamBaseTypeId() { return Hash(framework_type_name::kStreamBase, framework_type_name::kStreamBaseLength); }

u32 ServiceObjectTypeId() {
  return HashNameLookup2(kServiceObjectNameText, framework_type_name::kServiceObjectLength, kNameSeed);
}

u32 StepSequenceTypeId() { return NameId(framework_type_name::kStepSequence); }
