/*
 * Keeps the sound system's global words and the entry points that work through them. InitGlobals
 * clears the action root and the registry, then records two memory blocks, the base path and a
 * configuration byte, while SetLists stores the three list addresses that StopAllObjects walks.
 * The SoundApi calls depend on the registry word, and SetListener also consults the action root to
 * decide whose pose reaches the service.
 */
#include "port/game/sound/framework/framework_globals.h"

#include "kit/core/guest_thread.h"
#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_control_services.h"

namespace {

GuestGlobal<be<u32>> g_action_root(FrameworkGlobals::kActionRoot);
GuestGlobal<be<u32>> g_first_list(FrameworkGlobals::kFirstList);
GuestGlobal<be<u32>> g_second_list(FrameworkGlobals::kSecondList);
GuestGlobal<be<u32>> g_third_list(FrameworkGlobals::kThirdList);
GuestGlobal<u8> g_debug_display("Sound debug display switch");

// A given block is used as it is; otherwise one is allocated and marked
// owned. False when the allocation failed.
bool TakeBlock(const FrameworkBlockWords& words, u32 size, u32 block) {
  // The size is written before the allocation is tried, so a failure leaves the new size beside
  // the old pointer.
  Store<u32>(words.size, size);
  if (block == 0) {
    block = AllocateMemoryAlt(size);
    if (block == 0) {
      return false;
    }
    // Written only for an allocated block; a given one counts as not owned because InitGlobals has
    // already cleared the flag.
    Store<u8>(words.owned, 1);
  }
  Store<u32>(words.pointer, block);
  return true;
}

u32 Registry() { return ObjectRegistry::Instance(); }

}  // namespace

be<u32>& ActionRootInstance() { return g_action_root.get(); }

u8& SoundDebugDisplaySwitch() { return g_debug_display.get(); }

u32 ObjectSystem::FirstList() { return g_first_list.get(); }
u32 ObjectSystem::SecondList() { return g_second_list.get(); }
u32 ObjectSystem::ThirdList() { return g_third_list.get(); }
// Stores the addresses as they are; 0 means absent to StopAllObjects. The third is a sequencer
// rather than a plain list, which is why it is reset and not cleared there.
void ObjectSystem::SetLists(u32 first, u32 second, u32 third) {
  g_first_list.get() = first;
  g_second_list.get() = second;
  g_third_list.get() = third;
}

// guest 0x823EB368
u32 ObjectSystem::InitGlobals(u32 name, u32 size_a, u32 size_b, u32 block_a, u32 block_b, u8 configuration) {
  // Cleared before anything can fail, so a return of 1 leaves no earlier root or registry in
  // place.
  ActionRootInstance() = 0;
  ObjectRegistryInstance() = 0;
  Store<u8>(FrameworkGlobals::kBlockAOwned, 0);
  Store<u8>(FrameworkGlobals::kBlockBOwned, 0);
  ArenaAlignment() = 8;
  // Block B is tried only after A succeeds. If B fails, A stays recorded with its owned flag, and
  // the name and configuration byte are not written.
  if (!TakeBlock(FrameworkGlobals::kBlockA, size_a, block_a) ||
      !TakeBlock(FrameworkGlobals::kBlockB, size_b, block_b)) {
    return 1;
  }
  // The game copied 64 characters without a terminator when the name
  // filled them; the name is cut to 63 so that it stays a text.
  const u32 length = name == 0 ? 0 : crt::strlen(name);
  if (name == 0) {
    tol::memory::Fill(kSoundBasePathAddress, 0, kSoundBasePathSize);
  } else {
    // strncpy fills the rest with zeros for a short name, but writes no terminator once the name
    // has 64 characters or more.
    crt::strncpy(kSoundBasePathAddress, name, kSoundBasePathSize);
  }
  if (length >= kSoundBasePathSize) {
    Store<u8>(kSoundBasePathAddress + kSoundBasePathSize - 1, 0);
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound framework name has {} characters; cut to {}", length,
                 kSoundBasePathSize - 1);
  }
  Store<u8>(FrameworkGlobals::kConfigurationByte, configuration);
  return 0;
}
GUEST_FUNCTION(0x823EB368, ObjectSystem::InitGlobals);

u32 ObjectSystem::StopAllObjects() {
  for (const u32 list : {FirstList(), SecondList()}) {
    if (list != 0) {
      ObjectList::Clear(list);
    }
  }
  if (const u32 sequencer = ThirdList(); sequencer != 0) {
    ObjectSystem::ResetThirdList(1);
  }
  const u32 registry = Registry();
  // The result speaks for the registry step alone: without a registry it is 1, although the lists
  // above were stopped.
  return registry == 0 ? 1 : ObjectRegistry::StopObjectsInArena(registry, 0);
}

u32 SoundApi::CallService() {
  const u32 registry = Registry();
  return registry == 0 ? 1 : GuestVirtualCall<u32>(registry, framework_slot::kStop);
}

u32 SoundApi::ResumeAll() { return ObjectSystem::ResumeAll(); }
u32 SoundApi::PauseAll() { return ObjectSystem::PauseAll(); }

u32 SoundApi::ResetStates() { return Registry() == 0 ? 1 : ObjectRegistry::ResetAllEntryStates(); }

u32 SoundApi::SetRampDefault() { return Registry() == 0 ? 1 : SetRampDefaultUnchecked(); }

u32 SoundApi::SetRampDefaultUnchecked() {
  Translate<ServiceObject>(Registry())->rampValue = FrameworkGlobals::kRampDefault;
  return 0;
}

u32 SoundApi::SetListener(u32 position, u32 velocity, u32 up, u32 front) {
  const u32 registry = Registry();
  if (registry == 0) {
    return 1;
  }
  const u32 root = ActionRootInstance();
  // A root whose kind is 0 does not take the listener over.
  if (root != 0 && Translate<ActionNode>(root)->kind != 0u) {
    // A sweeping action owns the listener: it stays at the default pose.
    const f32 zero = Load<f32>(kFrameworkZero);
    const f32 unit = Load<f32>(kFrameworkUnit);
    // Twelve floats of 4 bytes. The service takes guest addresses, so the pose needs guest memory
    // that lasts until the call returns.
    GuestStackFrame frame(48);
    const u32 pose = frame.address();
    // Position, velocity, up and front in turn; with 0 and 1 as the constants, up is (0, 1, 0) and
    // front is (0, 0, 1).
    const f32 values[12] = {zero, zero, zero, zero, zero, zero, zero, unit, zero, zero, zero, unit};
    for (u32 i = 0; i < 12; ++i) {
      Store<f32>(pose + i * 4, values[i]);
    }
    return ServiceObject::SetListener(registry, pose, pose + 12, pose + 24, pose + 36);
  }
  return ServiceObject::SetListener(registry, position, velocity, up, front);
}
