#include "port/game/render/instance/node_binding_component.h"

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

u32 TypeHash(u32 /*component*/) { return kNodeBindingComponentTypeHash; }
u32 AnswerZero(u32 /*component*/) { return 0; }
f32 FirstValue(u32 component) { return NodeBindingComponent::At(component).values[0]; }
f32 NoLength(u32 /*component*/) { return 0.0f; }

GUEST_FUNCTION(a::kNodeBindingComponentTypeHash, TypeHash);
GUEST_FUNCTION(a::kNodeBindingComponentAnswerZero, AnswerZero);
GUEST_FUNCTION(a::kNodeBindingComponentAnswerFloat, FirstValue);
GUEST_FUNCTION(a::kNodeBindingComponentNoOperation, NoLength);

std::array<GuestClassEntry, node_binding_slot::kCount> Entries() {
  std::array<GuestClassEntry, node_binding_slot::kCount> e;
  e.fill(GUEST_CLASS_ADDRESS(a::kNodeBindingComponentAnswerZero, "NodeBindingComponent::AnswerZero"));
  e[node_binding_slot::kDestroy / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentDeletingDestructor, "NodeBindingComponent::DeletingDestruct");
  e[node_binding_slot::kTypeHash / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentTypeHash, "NodeBindingComponent::TypeHash");
  e[node_binding_slot::kGetTime / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentAnswerFloat, "NodeBindingComponent::FirstValue");
  e[node_binding_slot::kGetLength / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentNoOperation, "NodeBindingComponent::NoLength");
  return e;
}

const GuestClassTable<node_binding_slot::kCount> kClass("NodeBindingComponent class", Entries());

}  // namespace

u32 NodeBindingComponentClassTable() { return kClass.address(); }

u32 NodeBindingComponent::Construct(u32 component) {
  NodeBindingComponent& c = At(component);
  c.classTable = kClass.address();
  for (be<f32>& v : c.values) {
    v = 0.0f;
  }
  c.orderKey = 0x7FFFFFFF;
  c.flag = 0;
  c.word40 = 0;
  c.boundValue = 0;
  const u32 block = AllocateMemory(4 * kNodeBindingParameterWords);
  c.parameterBlock = block;
  if (block != 0) {
    // {0.0, -, -, -, 0.0, 0.0, 1.0, 0.0, 0.0, 0, 0, type, type, 0 ...}
    for (u32 i = 0; i < kNodeBindingParameterWords; ++i) {
      if (i < 1 || i > 3) {
        Store<u32>(block + 4 * i, 0);
      }
    }
    Store<f32>(block + 24, 1.0f);
    Store<u32>(block + 44, kNodeBindingParameterType);
    Store<u32>(block + 48, kNodeBindingParameterType);
  }
  return component;
}
GUEST_FUNCTION(a::kNodeBindingComponentConstruct, NodeBindingComponent::Construct);

u32 NodeBindingComponent::DeletingDestruct(u32 component, u32 flags) {
  NodeBindingComponent& c = At(component);
  if (const u32 block = c.parameterBlock; block != 0) {
    FreeMemory(block);
    c.parameterBlock = 0;
  }
  if ((flags & 1) != 0) {
    FreeMemory(component);
  }
  return component;
}
GUEST_FUNCTION(a::kNodeBindingComponentDeletingDestructor, NodeBindingComponent::DeletingDestruct);
