#pragma once

// The pool of 48 script instance slots: each slot runs one script module on
// a machine of its own. Spawning binds a loaded module to a free slot and
// runs its top-level code; every step resumes the instances that yielded;
// the frame and scene hooks call a function of every module that has it.

#include <type_traits>

#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptInstanceSlot {
  be<u32> key;          // +0: the module's name identifier, 0 when free
  be<u32> word4;        // +4
  ScriptVm vm;          // +8
  be<u32> runWords[3];  // +48
  u8 running;           // +60: 1 while the module's top-level code has not finished
  u8 padding[7];        // +61
  ScriptValue result;   // +68: what the top-level code answered last
};
static_assert(sizeof(ScriptInstanceSlot) == 76);
static_assert(offsetof(ScriptInstanceSlot, vm) == 8 && offsetof(ScriptInstanceSlot, running) == 60);
static_assert(offsetof(ScriptInstanceSlot, result) == 68);
static_assert(std::is_trivially_copyable_v<ScriptInstanceSlot>);

// Identifiers of the functions the hooks look for.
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

  // Points the table at the slots and gives each an empty machine of the
  // game's machine class.
  static void Init();
  // Binds the loaded module with that identifier to a free slot and, when
  // `start` is set, runs its top-level code. Answers the slot, or 0 when
  // the module is not loaded, it cannot be bound or no slot is free.
  static u32 Spawn(u32 module, u32 size, u32 start);
  // The per-step update: resumes every instance whose code yielded and
  // ends those whose code has finished.
  static void Update();
  // Unloads every instance's module at shutdown.
  static void Shutdown();
  // Finishes every instance and empties its slot.
  static void ReleaseAll();
  // Spawns the module named by the text.
  static void SpawnByName(u32 name, u32 flag);

  // Calls the function with the identifier, without arguments, in every
  // occupied slot whose module has it; results are released.
  static void CallInEvery(u32 function);
  static void RunFrameStartHook();
  static void RunSceneHook();
  // The render-target hook runs only while the script-render flag is set,
  // and ends the current render-target set.
  static void RunRenderTargetHook();
  static void RunShadowPassHook();
  static void CallInModules(u32 word);

  // guest 0x8249C0B8: 1 when a slot holds either of two fixed keys (the
  // first is looked for through every slot before the second).
  static u32 HasEitherFixedKey();

  static ScriptInstanceSlot* Slot(u32 index);
  // Occupied slots.
  static u32 Count();
};

// While set, the render-target hook calls its script function and then
// ends the pending render-target set.
u8& ScriptRenderFlag();
// The render-target set being drawn into (or that a script began): ended
// before another is begun, by the view passes and the render-target hook.
be<u32>& CurrentRenderTargetSet();
