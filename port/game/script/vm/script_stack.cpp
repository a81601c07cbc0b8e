/*
 * Keeps a script machine's value stack as two parallel arrays, one word of payload and one byte of
 * type per entry, which share the machine's count and capacity. A push makes room first, then
 * writes both arrays and raises the count; growing replaces both arrays together or stops the
 * script. Entries own a reference to what they hold, so a push takes one and a pop gives it back.
 */
#include "port/game/script/vm/script_stack.h"

#include <algorithm>

#include "port/game/core/text/guest_text.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/script_type.h"

namespace {

const GuestText g_payload_tag("ScriptStack payloads");
const GuestText g_type_tag("ScriptStack types");

// Goes through the machine's own virtual slot, so a block taken here must be returned through
// FreeThrough with the same machine.
u32 AllocateThrough(ScriptVm* vm, u32 size, u32 tag) {
  return GuestVirtualCall<u32>(vm->address(), ScriptVmSlot::AllocateMemory, size, tag);
}

void FreeThrough(ScriptVm* vm, u32 block) { GuestVirtualCall(vm->address(), ScriptVmSlot::FreeMemory, block); }

// Ends growth both at the size limit and after a failed allocation. It always answers false so
// that Grow can return it directly.
bool StopFull(ScriptVm* vm) {
  GuestCheck(false);
  TOL_LOG_ERROR(GetCoreLogCategory(), "Script value stack cannot grow beyond {} values; the script stops",
                vm->capacity.value());
  vm->runState = ScriptRunState::Stopped;
  return false;
}

}  // namespace

// guest 0x823ED1E8
void ScriptStack::PushValue(ScriptVm* vm, const ScriptValue* value) {
  if (!Reserve(vm)) [[unlikely]] {
    return;
  }
  s32 type = value->type;
  // The reference is taken only once room is certain, so the early return above has nothing to
  // give back.
  ScriptValue::AddRefPayload(value->payload, type);
  u16 c = vm->count;
  Payloads(vm)[c] = value->payload.value();
  Types(vm)[c] = static_cast<u8>(type);
  vm->count = static_cast<u16>(c + 1);
}
GUEST_FUNCTION(0x823ED1E8, ScriptStack::PushValue);

// guest 0x823ED2C8
void ScriptStack::PushString(ScriptVm* vm, u32 block) {
  if (block == 0) {
    PushNil(vm);
    return;
  }
  if (!Reserve(vm)) [[unlikely]] {
    // Nobody else holds a fresh block: it would never be freed.
    if (ScriptString::Count(block) == 0) {
      SmallBlockFree(block);
    }
    return;
  }
  u16 c = vm->count;
  // The payload addresses the text inside the block, not the block's start, which lets PopBool
  // read the first character directly.
  Payloads(vm)[c] = block + ScriptString::kTextOffset;
  Types(vm)[c] = ScriptType::String;
  vm->count = static_cast<u16>(c + 1);
  ScriptString::AddRefBlock(block);
}
GUEST_FUNCTION(0x823ED2C8, ScriptStack::PushString);

// guest 0x823EC930
GUEST_FUNCTION(0x823EC930, ScriptStack::PushInt);

bool ScriptStack::Grow(ScriptVm* vm) {
  s32 step = kScriptStackDefaultGrowth;
  if (vm->module != 0) {
    step = Load<s32>(vm->module + kScriptModuleGrowthStepOffset);
    // A step of 0 or less would never make room.
    if (step <= 0) {
      step = kScriptStackDefaultGrowth;
    }
  }
  // Widened to 32 bits so that the sum can pass 65535 before it is limited. At the limit the
  // result equals the old capacity, and the script stops.
  u32 old_capacity = vm->capacity;
  // 16-bit capacity: saturate instead of wrapping round to a smaller stack.
  u32 capacity = std::min<u32>(old_capacity + static_cast<u32>(step), kScriptStackMaxCapacity);
  if (capacity <= old_capacity) {
    return StopFull(vm);
  }
  // Both arrays are taken before either old one is given up, so a failure
  // leaves the stack as it was.
  u32 payloads = AllocateThrough(vm, capacity * 4, g_payload_tag.address());
  u32 types = payloads != 0 ? AllocateThrough(vm, capacity, g_type_tag.address()) : 0;
  if (!GuestCheck(payloads != 0 && types != 0)) {
    if (payloads != 0) {
      FreeThrough(vm, payloads);
    }
    return StopFull(vm);
  }
  // Only the entries in use are copied, 4 bytes of payload and 1 byte of type each.
  u32 count = vm->count;
  if (vm->payloads != 0) {
    tol::memory::Copy(payloads, vm->payloads, count * 4);
    FreeThrough(vm, vm->payloads);
  }
  if (vm->types != 0) {
    tol::memory::Copy(types, vm->types, count);
    FreeThrough(vm, vm->types);
  }
  vm->payloads = payloads;
  vm->types = types;
  vm->capacity = static_cast<u16>(capacity);
  return true;
}

u32 ScriptStack::PopBool(ScriptVm* vm) {
  if (!GuestCheck(vm->count > 0)) {
    return 0;
  }
  u16 c = static_cast<u16>(vm->count - 1);
  // The entry leaves the stack before it is read, so its reference now belongs to this function,
  // which must release it.
  vm->count = c;
  u32 payload = Payloads(vm)[c];
  u8 type = Types(vm)[c];
  switch (type) {
    case ScriptType::Nil:
      return 0;
    // Compared as a float because negative zero has the bits 0x80000000, which a test of the raw
    // word would take for true.
    case ScriptType::Float:
      // Both zeros are false, NaN is true.
      return std::bit_cast<f32>(payload) != 0.0f ? 1 : 0;
    case ScriptType::Int:
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::ObjectAddress:
      return payload != 0 ? 1 : 0;
    case ScriptType::String: {
      // The text is read before the release, which may free it.
      u32 truth = payload != 0 && Load<u8>(payload) != 0 ? 1 : 0;
      ScriptValue::ReleasePayload(payload, ScriptType::String);
      return truth;
    }
    case ScriptType::StaticString:
      return payload != 0 && Load<u8>(payload) != 0 ? 1 : 0;
    default: {
      if (!ScriptTypeRegistry::CheckCode(type)) {
        return 0;
      }
      u32 descriptor = ScriptTypeRegistry::Entry(type);
      if (descriptor == 0) {
        return 0;
      }
      u32 truth = GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::IsTrue, payload) != 0 ? 1 : 0;
      GuestVirtualCall(descriptor, ScriptTypeSlot::Release, payload);
      return truth;
    }
  }
}

// guest 0x823EDC28
void ScriptStack::FreeStorage(ScriptVm* vm) {
  // Must come before the arrays are freed, since an entry's payload and type are needed to release
  // it.
  Discard(vm, vm->count);
  if (vm->payloads != 0) {
    FreeThrough(vm, vm->payloads);
    vm->payloads = 0;
  }
  if (vm->types != 0) {
    FreeThrough(vm, vm->types);
    vm->types = 0;
  }
  vm->frameBase = 0;
  vm->runState = ScriptRunState::Idle;
  // With no capacity and null arrays, Grow can start afresh: it allocates new arrays and skips
  // both copies.
  vm->capacity = 0;
}
GUEST_FUNCTION(0x823EDC28, ScriptStack::FreeStorage);
