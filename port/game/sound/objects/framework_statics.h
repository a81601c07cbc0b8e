#pragma once

// The sound framework's objects kept in static storage rather than made
// from definitions: four named objects of one class, two of the plain
// object kind (one with a member list), the service's own object, one
// attenuated sound, one group and the framework object. Their initialisers
// run before main in the image's order, each copying the type-name
// identifiers its words hold at that moment (an identifier whose own
// initialiser comes later is still its load-time value); each puts its
// destructor on the exit list, which sets the object back to the
// framework's base state.

#include <array>

#include "port/game/sound/framework/type_names.h"
#include "port/generated/default/orvendrake_pch.h"

namespace framework_statics {

inline constexpr std::array<u32, 4> kNamedObjects = {0x82532A98, 0x82532AB0, 0x82532AC8, 0x82532AE0};
inline constexpr std::array<u32, 4> kNamedNames = {0x820F2C18, 0x820F2C28, 0x820F2C38, 0x820F2C48};
inline constexpr std::array<u32, 4> kNamedInitialisers = {0x824E0900, 0x824E0990, 0x824E0A20, 0x824E0AB0};
inline constexpr std::array<u32, 4> kNamedDestructors = {0x824E2BE0, 0x824E2C00, 0x824E2C20, 0x824E2C40};
inline constexpr u32 kNamedClassTable = 0x820F2CC4;
inline constexpr u32 kNamedTypeWord = 0x8315DAE0;

inline constexpr u32 kKindBObject = 0x82532AF8;
inline constexpr u32 kKindBName = 0x820F2C7C;
inline constexpr u32 kKindBClassTable = 0x820F3094;
inline constexpr u32 kKindBTypeWord = kFrameworkObjectKindBTypeWord;
inline constexpr u32 kKindBInitialiser = 0x824E0CF8;
inline constexpr u32 kKindBDestructor = 0x824E2C88;

inline constexpr u32 kListedObject = 0x82532B0C;
inline constexpr u32 kListedName = 0x820F2C8C;
inline constexpr u32 kListedClassTable = 0x820F2FF4;
inline constexpr u32 kListedTypeWord = 0x8315DB40;
inline constexpr u32 kListedInitialiser = 0x824E0D80;
inline constexpr u32 kListedDestructor = 0x824E2CA8;

inline constexpr u32 kServiceObject = 0x82532B38;
inline constexpr u32 kServiceTypeWord = 0x8315D8CC;
inline constexpr u32 kServiceBaseClassTable = 0x820F0B20;
inline constexpr u32 kServiceInitialiser = 0x824E0E30;
inline constexpr u32 kServiceDestructor = 0x824E2CD0;

inline constexpr u32 kAttenuatedObject = 0x8315DA04;
inline constexpr u32 kAttenuatedName = 0x820F2C58;
inline constexpr u32 kAttenuatedPanLowerValue = 0x82527130;
inline constexpr u32 kAttenuatedInitialiser = 0x824E0B40;
inline constexpr u32 kAttenuatedDestructor = 0x824E2C60;

inline constexpr u32 kGroupObject = 0x8315D8F8;
inline constexpr u32 kGroupName = 0x820F2C68;
inline constexpr u32 kGroupInitialiser = 0x824E0CB8;
inline constexpr u32 kGroupDestructor = 0x824E2C78;

inline constexpr u32 kFrameworkObject = 0x8315D9C8;
inline constexpr u32 kFrameworkInitialiser = 0x824E08D0;
inline constexpr u32 kFrameworkDestructor = 0x824E2BC0;

// The initialisers and destructors, each at its guest address.
template <u32 Index>
void InitNamedStatic();
template <u32 Index>
void DestroyNamedStatic();
void InitKindBStatic();
void DestroyKindBStatic();
void InitListedKindBStatic();
void DestroyListedKindBStatic();
void InitServiceStatic();
void DestroyServiceStatic();
void InitAttenuatedStatic();
void DestroyAttenuatedStatic();
void InitGroupStatic();
void DestroyGroupStatic();
void InitFrameworkStatic();
void DestroyFrameworkStatic();

}  // namespace framework_statics

struct FrameworkStatic {
  // guest 0x823D1630
  // Builds the framework object at 0x8315D9C8.
  static void Construct();
};
