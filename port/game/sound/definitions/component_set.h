#pragma once

// A named framework object that keeps the components a definition gives
// it, each made from a type name by DefinitionEntry::CreateByTypeHash.

#include <string_view>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

struct ComponentSet {
  static constexpr std::string_view kClassName = "ComponentSet";

  NamedObject base;       // +0
  PooledList components;  // +12: DefinitionEntry addresses, in document order
  be<u32> owner;          // +28
  be<u16> selection;      // +32: 0xFFFF
  u8 unused34[2];

  // The base named by the text (SetName with enable 1), the class's table
  // and type-name identifier, an empty component list, the owner and the
  // selection 0xFFFF. Answers the set. Least form: the base class's table.
  static u32 Construct(u32 set, u32 name, u32 owner);
  // Appends a non-null component.
  static void AddComponent(u32 set, u32 component);
};
static_assert(offsetof(ComponentSet, components) == 12 && offsetof(ComponentSet, owner) == 28);
static_assert(sizeof(ComponentSet) == 36);
static_assert(std::is_trivially_copyable_v<ComponentSet>);

u32 ComponentSetTypeNameId();
