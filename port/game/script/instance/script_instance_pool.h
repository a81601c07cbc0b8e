#pragma once

// The pool of 48 script instances. Each slot runs one compiled module on a
// machine of its own and is known by the module's name identifier (its key);
// several instances of one module share a key and every operation by key
// acts on all of them. Spawning binds a module (loading its package when it
// is not in memory) and runs its top-level code; every update resumes the
// instances whose wait has run out; four hooks call a fixed function of
// every instance while the frame is drawn; instances end when their code
// finishes, by key, by package or all at once, always through their module's
// end handler. Everything runs on the guest main thread, re-entrantly: the
// scripts the pool runs may spawn, end, post and call other instances.

#include <type_traits>

#include "port/game/core/classes/layer_hook.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptInstanceSlot {
  be<u32> key;             // +0: the module's name identifier, 0 when the slot is free
  be<u32> spawnParameter;  // +4: the spawn's second argument (20 after Init); never read here
  InstanceScriptVm vm;     // +8
  u8 mailboxFull;          // +64
  u8 spawnFlag;            // +65: the spawn's third argument; never read here
  u8 running;              // +66: 1 while the pool runs the main body or resumes it
  u8 padding;              // +67
  ScriptValue mailbox;     // +68

  u32 address() const { return tol::memory::HostToGuest(this); }
};
static_assert(sizeof(ScriptInstanceSlot) == 76);
static_assert(offsetof(ScriptInstanceSlot, vm) == 8 && offsetof(ScriptInstanceSlot, mailboxFull) == 64);
static_assert(offsetof(ScriptInstanceSlot, running) == 66 && offsetof(ScriptInstanceSlot, mailbox) == 68);
static_assert(std::is_trivially_copyable_v<ScriptInstanceSlot>);

// Name identifiers of the functions the four hooks call.
namespace ScriptHook {
inline constexpr u32 kFrame = 0x3618D414;
inline constexpr u32 kRenderTarget = 0xBA3B3D95;
inline constexpr u32 kScene = 0xBAA59DB4;
inline constexpr u32 kShadowPass = 0x42042101;
}  // namespace ScriptHook

struct ScriptInstancePool {
  static constexpr u32 kSlotCount = 48;
  static constexpr u32 kSlots = 0x830807C0;
  static constexpr u32 kSlotPointers = 0x8267CD58;
  static constexpr u32 kDefaultSpawnParameter = 20;

  // guest 0x8249F518
  // Lists the script files, points the table at the slots, frees them all
  // and empties both event tables.
  static void Init();
  // guest 0x8249F4B0
  // Unbinds every slot's module; keys stay and no end handler runs.
  static void Shutdown();
  // guest 0x824A0088
  // Binds the module with that identifier (loaded first when it is not in
  // memory) to the first free slot and runs its top-level code. Answers the
  // instance's machine (slot + 8), also when the code has already finished
  // and the slot is free again; 0 when the module cannot be had or every
  // slot is taken.
  static u32 Spawn(u32 key, u32 parameter, u32 flag);
  // guest 0x824A0330
  static u32 SpawnByName(u32 name, u32 flag);
  // guest 0x824A0298
  // Once per fixed step: delivers the posted events, ticks every live
  // instance, ends those whose code finished, and withdraws the deliveries
  // to everyone.
  static void Update();
  // guest 0x824A0028
  // Ends every instance with that key (0 ends nothing).
  static void EndByKey(u32 key);
  // guest 0x8249FFC8
  static void EndAll();
  // guest 0x824A01F0
  // Ends the instances of the package's modules, then takes its modules out
  // of the module tree. Answers 1.
  static u32 EndInstancesOfPackage(u32 package);
  // guest 0x8249EC28
  // Fills the mailbox of the first instance with that key whose mailbox is
  // empty; 0 when there is none.
  static u32 PostToMailbox(u32 key, const ScriptValue* value);

  // guest 0x8249FF40
  static void RunFrameStartHook();
  // guest 0x8249FD80
  // Only while the script-render flag is set; ends and clears the pending
  // render-target set afterwards.
  static void RunRenderTargetHook();
  // guest 0x8249FE30
  static void RunShadowPassHook();
  // guest 0x8249FEB8
  static void RunSceneHook();

  // guest 0x8249E918
  // The machine of the first slot with that key, or 0.
  static u32 FindVmByKey(u32 key);
  // guest 0x8249E8D8
  // 0 when a slot has that key, else 1.
  static u32 IsKeyFree(u32 key);

  // guest 0x8249C0B8: 1 when a slot holds either of two fixed keys (the
  // first is looked for through every slot before the second).
  static u32 HasEitherFixedKey();

  // The event forward of the game object; which modules it reaches and how
  // is not described yet.
  static void CallInModules(u32 word);

  // The slot the pointer table names at `index`, or null when the entry
  // does not name a slot of the storage (before Init).
  static ScriptInstanceSlot* Slot(u32 index);
  // The pool slot that owns the run of script code in progress on the
  // machine (its context record's owner), or null: no run, or a run not
  // started for a pool instance.
  static ScriptInstanceSlot* OwnerSlot(u32 machine);
  // The slot whose machine this is, or null.
  static ScriptInstanceSlot* SlotOfMachine(u32 machine);
  // Runs the function at `offset` in a live instance's machine as a call
  // nested in whatever runs now, with a context record of its own and the
  // argument container `args` when it is not 0. An instance that ended
  // itself during the call ends when it returns.
  static u32 CallInstance(ScriptInstanceSlot* slot, ScriptValue* out, u32 offset, const ScriptValue* args);
  // After the kind-4 unload has ended the package's instances: true when one
  // of them is still running, so that the pool keeps the package's block
  // and frees it once the last of those runs has returned.
  static bool KeepsPackage(u32 package);
  // Live instances.
  static u32 Count();
};

// guest 0x8249E8C8
// The script-render flag takes the low byte of the value.
void SetScriptRenderFlag(u32 value);

// The game-state record update (ScriptPackage::Register) under its second
// entry, which the image reaches by address.
u32 GameStateRecordUpdateSecondEntry(u32 block);

// guest 0x8267CC5E: while set, the render-target hook calls its script
// function and then ends the pending render-target set.
u8& ScriptRenderFlag();
// guest 0x8267D084: the render-target set a script began, ended by the
// render-target hook (0 when none).
be<u32>& CurrentRenderTargetSet();
// Ends the pending render-target set after the render-target hook: the
// render-target sets' own end, which the renderer installs (the script
// machine lies below it).
LayerHook<void(u32)>& EndRenderTargetSetHook();
