/*
 * Fills a fixed set of sound objects that sit at known guest addresses and registers, for each, an
 * exit routine that later undoes it. The named and plain objects are first named through the table
 * they already hold, and only then get their own class table and type identifier; the others are
 * filled by a constructor or by direct stores. Type identifiers are copied by value, so the result
 * depends on whether their words were computed before the initialiser ran. The registrars at the
 * end hand over each initialiser together with its guest address.
 */
#include "port/game/sound/objects/framework_statics.h"

#include "kit/core/guest_globals.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/service/pooled_containers.h"

namespace framework_statics {
namespace {

void Put32(u32 address, u32 value) { Store<u32>(address, value); }
u32 Word(u32 address) { return Load<u32>(address); }

// The image's statics begin with a class table whose set-identifier slot
// the initialisers call before they store their own. The port's image has
// none of the statics' data, so their first word holds the base class's
// table, which has that slot.
struct ImageData {
  ImageData() {
    const be<u32> table = kNamedObjectClassTable;
    for (u32 object : kNamedObjects) {
      tol::memory::RegisterGlobalInitializer(object, &table, sizeof(table));
    }
    tol::memory::RegisterGlobalInitializer(kKindBObject, &table, sizeof(table));
    tol::memory::RegisterGlobalInitializer(kListedObject, &table, sizeof(table));
  }
};
// Its constructor makes the registrations during C++ static initialisation.
const ImageData g_image_data;

// The named-object steps the named and the plain statics share: the base
// identifier, the name through the table the object holds, the cleared
// words.
void NameStatic(u32 object, u32 name) {
  // SetName works through the table at +0, so a caller must store its own class table only after
  // this function returns.
  Put32(object + 4, Word(kNamedObjectTypeWord));
  NamedObject::SetName(object, name, 1);
}

// The base class's table and no identifier.
void BackToBase(u32 object) {
  // The type identifier at +4 is left as it is.
  Put32(object, kNamedObjectClassTable);
  Put32(object + 8, 0);
}

}  // namespace

// Index picks the object, name and destructor from parallel arrays, so entries at the same
// position must belong together.
template <u32 Index>
void InitNamedStatic() {
  const u32 object = kNamedObjects[Index];
  NameStatic(object, kNamedNames[Index]);
  Put32(object + 12, 0);
  Put32(object + 16, 0);
  Put32(object + 20, 0);
  Put32(object, kNamedClassTable);
  // Replaces the base identifier that NameStatic put here. It is a copy: if the word is computed
  // later, the object keeps the older value.
  Put32(object + 4, Word(kNamedTypeWord));
  RegisterExitRoutine(kNamedDestructors[Index]);
}

template <u32 Index>
void DestroyNamedStatic() {
  BackToBase(kNamedObjects[Index]);
}

void InitKindBStatic() {
  NameStatic(kKindBObject, kKindBName);
  Put32(kKindBObject + 12, 0);
  Put32(kKindBObject + 16, 0);
  Put32(kKindBObject, kKindBClassTable);
  Put32(kKindBObject + 4, Word(kKindBTypeWord));
  RegisterExitRoutine(kKindBDestructor);
}

void DestroyKindBStatic() { BackToBase(kKindBObject); }

void InitListedKindBStatic() {
  const u32 o = kListedObject;
  NameStatic(o, kListedName);
  Put32(o + 12, 0);
  Put32(o, kListedClassTable);
  Put32(o + 16, 0);
  // The word at +4 is written three times in all: the base kind in NameStatic, the plain kind here
  // and the listed kind below. The last one stays.
  Put32(o + 4, Word(kKindBTypeWord));
  PooledList::Init(o + 20);
  Put32(o + 36, 2);
  Put32(o + 40, 1);
  Put32(o + 4, Word(kListedTypeWord));
  RegisterExitRoutine(kListedDestructor);
}

// The member list is not freed: it lives as long as the run.
void DestroyListedKindBStatic() {
  // Ends in the same state as BackToBase, with the word at +12 cleared as well.
  Put32(kListedObject, kNamedObjectClassTable);
  Put32(kListedObject + 12, 0);
  Put32(kListedObject + 8, 0);
}

void InitServiceStatic() {
  // The class table at +0 is not touched here, although the destructor replaces it.
  Put32(kServiceObject + 4, Word(kServiceTypeWord));
  RegisterExitRoutine(kServiceDestructor);
}

void DestroyServiceStatic() {
  Put32(kServiceObject, kServiceBaseClassTable);
  Put32(kServiceObject + 16, 0);
}

void InitAttenuatedStatic() {
  const u32 o = kAttenuatedObject;
  // The two floats are moved as raw 32-bit words, so no conversion takes place.
  const u32 f0 = Word(kFrameworkZero);
  const u32 f1 = Word(kFrameworkUnit);
  // Sets up the named-object part, so the stores to +0 and +4 further down have to follow it.
  NamedObject::Construct(o, kAttenuatedName, 0);
  Store<u8>(o + 124, 0);
  Store<u8>(o + 127, 1);
  Store<u8>(o + 126, 0);
  Store<u8>(o + 128, 0);
  Put32(o + 132, f0);
  Put32(o + 120, OwnedObject::kDefaultTime);
  // Eight words, from +136 to +164 inclusive.
  for (u32 at = 136; at <= 164; at += 4) {
    Put32(o + at, 0);
  }
  Put32(o, kAttenuatedObjectClassTable);
  Store<u16>(o + 80, 0);
  Store<u8>(o + 125, 0);
  Put32(o + 76, f0);
  Put32(o + 56, f1);
  Put32(o + 60, f1);
  Put32(o + 64, f1);
  Put32(o + 188, f1);
  Put32(o + 184, Word(kAttenuatedPanLowerValue));
  Put32(o + 176, Word(kAttenuatedPitchLower));
  Put32(o + 180, Word(kAttenuatedPitchUpper));
  Put32(o + 4, Word(kAttenuatedObjectTypeWord));
  // Six words, from +12 to +32 inclusive, all take the framework's zero.
  for (u32 at = 12; at <= 32; at += 4) {
    Put32(o + at, f0);
  }
  Put32(o + 200, 0);
  Put32(o + 204, 0);
  Put32(o + 208, 0);
  // The two attenuation bounds are neighbouring halfwords, upper at +172 and lower at +174; a
  // 32-bit store at +172 would overwrite both.
  Store<u16>(o + 172, AttenuatedObject::kDefaultAttenuationUpper);
  Store<u16>(o + 174, 0);
  Store<u8>(o + 212, 0);
  Store<u8>(o + 213, 0);
  Store<u8>(o + 168, 0);
  RegisterExitRoutine(kAttenuatedDestructor);
}

void DestroyAttenuatedStatic() {
  // With the table put back first, a virtual call that Destruct makes on the object goes through
  // this class's entries.
  Put32(kAttenuatedObject, kAttenuatedObjectClassTable);
  OwnedObject::Destruct(kAttenuatedObject);
}

void InitGroupStatic() {
  // Unlike the attenuated sound, the group is built and torn down entirely by its class's own
  // functions.
  OwnedObjectGroup::Construct(kGroupObject, kGroupName, 0);
  RegisterExitRoutine(kGroupDestructor);
}

void DestroyGroupStatic() { OwnedObjectGroup::Destruct(kGroupObject); }

void InitFrameworkStatic() {
  FrameworkStatic::Construct();
  RegisterExitRoutine(kFrameworkDestructor);
}

void DestroyFrameworkStatic() { BackToBase(kFrameworkObject); }

// RegisterExitRoutine is given guest addresses, so each destructor must be bound here at the same
// address as its constant in the header.
GUEST_FUNCTION(0x824E0900, InitNamedStatic<0>);
GUEST_FUNCTION(0x824E0990, InitNamedStatic<1>);
GUEST_FUNCTION(0x824E0A20, InitNamedStatic<2>);
GUEST_FUNCTION(0x824E0AB0, InitNamedStatic<3>);
GUEST_FUNCTION(0x824E2BE0, DestroyNamedStatic<0>);
GUEST_FUNCTION(0x824E2C00, DestroyNamedStatic<1>);
GUEST_FUNCTION(0x824E2C20, DestroyNamedStatic<2>);
GUEST_FUNCTION(0x824E2C40, DestroyNamedStatic<3>);
GUEST_FUNCTION(0x824E0CF8, InitKindBStatic);
GUEST_FUNCTION(0x824E2C88, DestroyKindBStatic);
GUEST_FUNCTION(0x824E0D80, InitListedKindBStatic);
GUEST_FUNCTION(0x824E2CA8, DestroyListedKindBStatic);
GUEST_FUNCTION(0x824E0E30, InitServiceStatic);
GUEST_FUNCTION(0x824E2CD0, DestroyServiceStatic);
GUEST_FUNCTION(0x824E0B40, InitAttenuatedStatic);
GUEST_FUNCTION(0x824E2C60, DestroyAttenuatedStatic);
GUEST_FUNCTION(0x824E0CB8, InitGroupStatic);
GUEST_FUNCTION(0x824E2C78, DestroyGroupStatic);
GUEST_FUNCTION(0x824E08D0, InitFrameworkStatic);
GUEST_FUNCTION(0x824E2BC0, DestroyFrameworkStatic);

namespace {

// These lines do not follow address order: the framework's initialiser comes last here but has the
// lowest address of the ten.
const StaticInitialiserRegistrar g_named0(0x824E0900, &InitNamedStatic<0>);
const StaticInitialiserRegistrar g_named1(0x824E0990, &InitNamedStatic<1>);
const StaticInitialiserRegistrar g_named2(0x824E0A20, &InitNamedStatic<2>);
const StaticInitialiserRegistrar g_named3(0x824E0AB0, &InitNamedStatic<3>);
const StaticInitialiserRegistrar g_kind_b(0x824E0CF8, &InitKindBStatic);
const StaticInitialiserRegistrar g_listed(0x824E0D80, &InitListedKindBStatic);
const StaticInitialiserRegistrar g_service(0x824E0E30, &InitServiceStatic);
const StaticInitialiserRegistrar g_attenuated(0x824E0B40, &InitAttenuatedStatic);
const StaticInitialiserRegistrar g_group(0x824E0CB8, &InitGroupStatic);
const StaticInitialiserRegistrar g_framework(0x824E08D0, &InitFrameworkStatic);

}  // namespace
}  // namespace framework_statics

// No text gives the framework object's class or name: the object is the
// base class's, without an identifier, until its class is built.
void FrameworkStatic::Construct() {
  // The fields are written directly, without SetName, as there is no name to make an identifier
  // from. The exit routine is not registered here but in InitFrameworkStatic.
  NamedObject& o = *Translate<NamedObject>(framework_statics::kFrameworkObject);
  o.classTable = kNamedObjectClassTable;
  o.typeNameId = NamedObjectTypeId();
  o.identifier = 0;
}
GUEST_FUNCTION(0x823D1630, FrameworkStatic::Construct);
