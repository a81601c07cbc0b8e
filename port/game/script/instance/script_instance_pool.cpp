#include "port/game/script/instance/script_instance_pool.h"

#include <array>

#include "kit/system/call_log.h"

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/instance/script_module_cache.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/generated/default/port_addresses.h"

namespace {

using Pool = ScriptInstancePool;

// The pool's own bookkeeping of the runs it starts on each slot's machine.
// The game frees a slot from inside the run that ends it; here an end asked
// while script code of the instance is running waits for that run to return,
// so the interpreter never runs on a stack or a module that is gone.
struct InstanceRun {
  u8 depth;         // runs of this slot's machine in progress
  u8 ending;        // an end was asked during one of them
  u8 keepsPackage;  // the package's unload handed its block to the pool
  u8 padding;
  be<u32> package;  // the package whose unload ends this instance, or 0
};
static_assert(sizeof(InstanceRun) == 8);

GuestGlobal<std::array<InstanceRun, Pool::kSlotCount>> g_runs("ScriptInstanceRuns");
const GuestGlobal<u8> g_script_render_flag(0x8267CC5E);
const GuestGlobal<be<u32>> g_current_render_target_set(0x8267D084);

constexpr u32 kNoFunction = 0xFFFFFFFF;

u32 SlotAddress(u32 index) { return Pool::kSlots + index * sizeof(ScriptInstanceSlot); }

bool IsSlotAddress(u32 address) {
  const u32 offset = address - Pool::kSlots;
  return offset < Pool::kSlotCount * sizeof(ScriptInstanceSlot) && offset % sizeof(ScriptInstanceSlot) == 0;
}

ScriptInstanceSlot& StoredSlot(u32 index) { return *Translate<ScriptInstanceSlot>(SlotAddress(index)); }

InstanceRun& RunOf(const ScriptInstanceSlot& slot) {
  return g_runs.get()[(slot.address() - Pool::kSlots) / sizeof(ScriptInstanceSlot)];
}

u32 MachineOf(const ScriptInstanceSlot& slot) { return slot.address() + offsetof(ScriptInstanceSlot, vm); }

// One run of script code on a slot's machine, counted while it lasts.
class RunScope {
 public:
  explicit RunScope(const ScriptInstanceSlot& slot) : run_(RunOf(slot)) { run_.depth = run_.depth + 1; }
  ~RunScope() { run_.depth = run_.depth - 1; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  InstanceRun& run_;
};

bool InsideRun(const ScriptInstanceSlot& slot) {
  return RunOf(slot).depth != 0 || slot.vm.base.runState == ScriptRunState::Running;
}

void FreeBlock(u32 block) {
  if (AllocatorA().Owns(block) != 0) {
    AllocatorA().Free(block);
  } else if (AllocatorB().Owns(block) != 0) {
    AllocatorB().Free(block);
  }
}

// The slot becomes free. Its mailbox is emptied, so the next instance in
// the slot never reads an answer meant for this one (the game leaves it).
void FreeSlot(ScriptInstanceSlot& slot) {
  slot.key = 0;
  slot.mailboxFull = 0;
  slot.mailbox.Release();
  slot.mailbox = ScriptValue{};
  InstanceRun& run = RunOf(slot);
  run.ending = 0;
  const u32 package = run.package;
  const bool kept = run.keepsPackage != 0;
  run.package = 0;
  run.keepsPackage = 0;
  if (!kept) {
    return;
  }
  for (const InstanceRun& other : g_runs.get()) {
    if (other.package == package) {
      return;  // another instance of the package is still running
    }
  }
  FreeBlock(package);
}

// The final call: the end handler runs, the module is unbound, the slot is
// free.
void Finish(ScriptInstanceSlot& slot, bool cancel) {
  if (cancel) {
    ScriptEventQueue::CancelDelivered(slot.key);
  }
  {
    RunScope scope(slot);
    InstanceScriptVm::RunEndHandlerAndUnload(MachineOf(slot), slot.address());
  }
  FreeSlot(slot);
}

// Ends the instance now, or, when its code is running, stops that code and
// ends the instance once the run has returned.
void End(ScriptInstanceSlot& slot) {
  if (InsideRun(slot)) {
    RunOf(slot).ending = 1;
    slot.vm.base.runState = ScriptRunState::Stopped;
    return;
  }
  Finish(slot, true);
}

// After a run the pool started: an end asked meanwhile is carried out once
// no run of the instance is left.
void AfterRun(ScriptInstanceSlot& slot) {
  if (RunOf(slot).depth == 0 && RunOf(slot).ending != 0 && slot.key != 0u) {
    Finish(slot, true);
  }
}

bool OfPackage(const ScriptInstanceSlot& slot, u32 package) {
  const u32 record = ScriptModuleTree::Find(slot.key);
  if (record != 0 && Translate<ScriptModuleRecord>(record)->package == package) {
    return true;
  }
  // Also an instance whose module lies in the package's block although its
  // record names another package address: its module goes with the block.
  return slot.vm.base.module != 0u && ScriptPackage::Holds(package, slot.vm.base.module);
}

// The body the four hooks share; each hook call is a run with a context
// record of its own.
void RunHook(u32 function) {
  for (u32 i = 0; i < Pool::kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Pool::Slot(i);
    if (slot == nullptr || slot->key == 0u || RunOf(*slot).ending != 0) {
      continue;
    }
    const u32 offset = ScriptModule::FindFunction(function, slot->vm.base.module);
    if (offset == kNoFunction) {
      continue;
    }
    {
      LocalScriptResult result;
      RunScope scope(*slot);
      ScopedCallContext context(MachineOf(*slot), slot->address());
      slot->vm.base.CallAtOffset(result.value(), offset);
    }
    AfterRun(*slot);
  }
}

}  // namespace

ScriptInstanceSlot* ScriptInstancePool::Slot(u32 index) {
  if (!GuestCheck(index < kSlotCount)) {
    return nullptr;
  }
  const u32 address = Load<u32>(kSlotPointers + index * 4);
  return IsSlotAddress(address) ? Translate<ScriptInstanceSlot>(address) : nullptr;
}

ScriptInstanceSlot* ScriptInstancePool::SlotOfMachine(u32 machine) {
  const u32 slot = machine - offsetof(ScriptInstanceSlot, vm);
  return IsSlotAddress(slot) ? Translate<ScriptInstanceSlot>(slot) : nullptr;
}

ScriptInstanceSlot* ScriptInstancePool::OwnerSlot(u32 machine) {
  const u32 context = Translate<InstanceScriptVm>(machine)->contextWord;
  if (context == 0) {
    return nullptr;
  }
  const ScriptCallContext& c = *Translate<ScriptCallContext>(context);
  if (c.machine != machine || !IsSlotAddress(c.owner)) {
    return nullptr;
  }
  return Translate<ScriptInstanceSlot>(c.owner);
}

// guest 0x8249F518
void ScriptInstancePool::Init() {
  ScriptModuleCache::ScanModuleFiles();
  for (u32 i = 0; i < kSlotCount; ++i) {
    Store<u32>(kSlotPointers + i * 4, SlotAddress(i));
    ScriptInstanceSlot& slot = StoredSlot(i);
    // The slots' machines are built before main; a machine nothing built
    // yet gets the game's machine class here.
    if (slot.vm.base.classTable == 0u) {
      InstanceScriptVm::Construct(MachineOf(slot));
    }
    g_runs.get()[i] = InstanceRun{};
    FreeSlot(slot);
    slot.spawnParameter = kDefaultSpawnParameter;
  }
  ScriptEventQueue::Reset();
}
GUEST_FUNCTION(0x8249F518, ScriptInstancePool::Init);

// guest 0x8249F4B0
void ScriptInstancePool::Shutdown() {
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot& slot = StoredSlot(i);
    if (slot.vm.base.module != 0u) {
      slot.vm.base.UnloadModule();
    }
  }
}
GUEST_FUNCTION(0x8249F4B0, ScriptInstancePool::Shutdown);

// guest 0x824A0088
u32 ScriptInstancePool::Spawn(u32 key, u32 parameter, u32 flag) {
  // The module is had before a slot is looked for: a full pool still loads it.
  u32 record = ScriptModuleTree::Find(key);
  if (record == 0) {
    record = ScriptModuleCache::Load(key);
  }
  if (record == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Script module {:08X} is neither loaded nor among the script files; no instance",
                 key);
    return 0;
  }
  u32 index = 0;
  ScriptInstanceSlot* slot = nullptr;
  for (; index < kSlotCount; ++index) {
    slot = Slot(index);
    if (slot != nullptr && slot->key == 0u) {
      break;
    }
  }
  if (index == kSlotCount) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No free script instance slot for module {:08X}", key);
    return 0;
  }
  const u32 machine = MachineOf(*slot);
  if (slot->vm.base.classTable == 0u) {
    InstanceScriptVm::Construct(machine);
  }
  slot->key = key;
  slot->spawnParameter = parameter;
  slot->vm.base.LoadModule(Translate<ScriptModuleRecord>(record)->module);
  // A module the machine refuses leaves no instance behind (the game would
  // keep a live slot without a module).
  if (slot->vm.base.module == 0u) {
    FreeSlot(*slot);
    TOL_LOG_WARN(GetCoreLogCategory(), "Script module {:08X} cannot be bound; no instance", key);
    return 0;
  }
  TOL_LOG_INFO(GetCoreLogCategory(), "Script instance {} runs module {:08X}", index, key);
  u32 finished;
  {
    LocalScriptResult result;
    slot->vm.bindFlag = 1;
    slot->spawnFlag = static_cast<u8>(flag);
    slot->running = 1;
    slot->vm.waitCounter = 0;
    RunScope scope(*slot);
    ScopedCallContext context(machine, slot->address());
    // What the body yields is not a wait: the next update resumes it.
    finished = slot->vm.base.CallAtOffsetWithLocals(result.value());
  }
  if ((finished & 0xFF) != 0) {
    // Nothing can be addressed to an instance this young.
    Finish(*slot, false);
  } else {
    AfterRun(*slot);
  }
  slot->running = 0;
  return machine;
}
GUEST_FUNCTION(0x824A0088, ScriptInstancePool::Spawn);

// guest 0x824A0330
u32 ScriptInstancePool::SpawnByName(u32 name, u32 flag) {
  const u32 length = static_cast<u32>(GuestTextAt(name).size());
  return Spawn(HashNameLookup2(name, length, kNameSeed), kDefaultSpawnParameter, flag);
}
GUEST_FUNCTION(0x824A0330, ScriptInstancePool::SpawnByName);

// guest 0x824A0298
void ScriptInstancePool::Update() {
  ScriptEventQueue::Drain();
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot == nullptr || slot->key == 0u) {
      continue;
    }
    if (RunOf(*slot).ending != 0 && RunOf(*slot).depth == 0) {
      Finish(*slot, true);  // ended during a run the pool did not start
      continue;
    }
    u32 finished;
    slot->running = 1;
    {
      RunScope scope(*slot);
      finished = InstanceScriptVm::Tick(MachineOf(*slot), slot->address());
    }
    slot->running = 0;
    if (finished != 0) {
      Finish(*slot, true);
    } else {
      AfterRun(*slot);
    }
  }
  // Deliveries to everyone live for exactly one update.
  ScriptEventQueue::CancelDelivered(0);
}
GUEST_FUNCTION(0x824A0298, ScriptInstancePool::Update);

// guest 0x824A0028
void ScriptInstancePool::EndByKey(u32 key) {
  if (key == 0) {
    return;
  }
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot != nullptr && slot->key == key) {
      End(*slot);
    }
  }
}
GUEST_FUNCTION(0x824A0028, ScriptInstancePool::EndByKey);

// guest 0x8249FFC8
void ScriptInstancePool::EndAll() {
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot != nullptr && slot->key != 0u) {
      End(*slot);
    }
  }
}
GUEST_FUNCTION(0x8249FFC8, ScriptInstancePool::EndAll);

// guest 0x824A01F0
u32 ScriptInstancePool::EndInstancesOfPackage(u32 package) {
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot != nullptr && slot->key != 0u && OfPackage(*slot, package)) {
      EndByKey(slot->key);
    }
  }
  // Instances still running keep their module until their run returns.
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot != nullptr && slot->key != 0u && RunOf(*slot).ending != 0 && OfPackage(*slot, package)) {
      RunOf(*slot).package = package;
    }
  }
  ScriptPackage::Unregister(package);
  return 1;
}
GUEST_FUNCTION(0x824A01F0, ScriptInstancePool::EndInstancesOfPackage);

bool ScriptInstancePool::KeepsPackage(u32 package) {
  bool kept = false;
  for (InstanceRun& run : g_runs.get()) {
    if (package != 0 && run.package == package) {
      run.keepsPackage = 1;
      kept = true;
    }
  }
  return kept;
}

// guest 0x8249EC28
u32 ScriptInstancePool::PostToMailbox(u32 key, const ScriptValue* value) {
  // Free slots hold key 0, but no instance does.
  if (key == 0) {
    return 0;
  }
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot != nullptr && slot->key == key && slot->mailboxFull == 0) {
      slot->mailboxFull = 1;
      slot->mailbox.Assign(value);
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8249EC28, ScriptInstancePool::PostToMailbox);

// guest 0x8249FF40
void ScriptInstancePool::RunFrameStartHook() { RunHook(ScriptHook::kFrame); }
GUEST_FUNCTION(0x8249FF40, ScriptInstancePool::RunFrameStartHook);

// guest 0x8249FD80
void ScriptInstancePool::RunRenderTargetHook() {
  if (ScriptRenderFlag() == 0) {
    return;
  }
  RunHook(ScriptHook::kRenderTarget);
  if (CurrentRenderTargetSet() != 0u) {
    EndRenderTargetSetHook()(CurrentRenderTargetSet());
  }
  CurrentRenderTargetSet() = 0;
}
GUEST_FUNCTION(0x8249FD80, ScriptInstancePool::RunRenderTargetHook);

// guest 0x8249FE30
void ScriptInstancePool::RunShadowPassHook() { RunHook(ScriptHook::kShadowPass); }
GUEST_FUNCTION(0x8249FE30, ScriptInstancePool::RunShadowPassHook);

// guest 0x8249FEB8
void ScriptInstancePool::RunSceneHook() { RunHook(ScriptHook::kScene); }
GUEST_FUNCTION(0x8249FEB8, ScriptInstancePool::RunSceneHook);

// guest 0x8249E918
u32 ScriptInstancePool::FindVmByKey(u32 key) {
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot != nullptr && slot->key == key) {
      return MachineOf(*slot);
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8249E918, ScriptInstancePool::FindVmByKey);

// guest 0x8249E8D8
u32 ScriptInstancePool::IsKeyFree(u32 key) { return FindVmByKey(key) == 0 ? 1 : 0; }
GUEST_FUNCTION(0x8249E8D8, ScriptInstancePool::IsKeyFree);

u32 ScriptInstancePool::CallInstance(ScriptInstanceSlot* slot, ScriptValue* out, u32 offset, const ScriptValue* args) {
  u32 answer;
  {
    RunScope scope(*slot);
    ScopedCallContext context(MachineOf(*slot), slot->address());
    answer = args != nullptr ? slot->vm.base.CallAtOffsetWithArgs(out, offset, args)
                             : slot->vm.base.CallAtOffset(out, offset);
  }
  AfterRun(*slot);
  return answer;
}

// The event forward of the game object: which modules it reaches and how is
// not described yet, so this least form only records the call.
void ScriptInstancePool::CallInModules(u32) { tol::system::CallLog::Record("ScriptInstancePool::CallInModules"); }

u32 ScriptInstancePool::Count() {
  u32 n = 0;
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    n += slot != nullptr && slot->key != 0u ? 1 : 0;
  }
  return n;
}

// guest 0x8249E8C8
void SetScriptRenderFlag(u32 value) { ScriptRenderFlag() = static_cast<u8>(value); }
GUEST_FUNCTION(0x8249E8C8, SetScriptRenderFlag);

u8& ScriptRenderFlag() { return g_script_render_flag.get(); }
be<u32>& CurrentRenderTargetSet() { return g_current_render_target_set.get(); }

LayerHook<void(u32)>& EndRenderTargetSetHook() {
  static LayerHook<void(u32)> hook;
  return hook;
}

GUEST_FUNCTION(0x8249E968, ScriptModuleTree::Find);

// The game-state record update's second entry: the same routine.
u32 GameStateRecordUpdateSecondEntry(u32 block) { return ScriptPackage::Register(block); }
GUEST_FUNCTION(orv::addr::kGameStateRecordUpdateSecondEntry, GameStateRecordUpdateSecondEntry);
