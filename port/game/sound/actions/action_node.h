#pragma once

// The timed action record: the framework's one action root runs a scripted
// sound sequence chosen by its kind number (1 to 20), step by step, with a
// clock of the milliseconds since the action began.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ActionNode {
  be<u32> classTable;    // +0
  u8 waiting;            // +4: 1 while the step waits for target to go idle
  u8 unused5[3];
  be<u32> target;        // +8
  be<u32> instance;      // +12
  u8 reserved16;
  u8 unused17[3];
  be<u32> reserved20;
  u8 reserved24;
  u8 unused25[3];
  be<u32> reserved28;
  be<u32> clock;         // +32: milliseconds since the action began
  be<u32> kind;          // +36: 0 when none
  be<u32> state;         // +40: 0 idle, 1 running, 5 ending
  be<u32> subState;      // +44: the step reached in the kind's sequence
  be<u32> step;          // +48: position inside a multi-frame step
  u8 reserved52[3];
  u8 unused55;
  be<u16> reserved56;
  u8 unused58[2];
  be<f32> value;         // +60
  be<u32> reserved64;
  be<u32> counter;       // +68
  be<u32> reserved72;
  be<u32> stepTime;      // +76
  be<u32> lastElapsed;   // +80
  be<u32> objectList;    // +84
  be<u32> sequencer;     // +88
  be<u32> reserved92[6];

  static constexpr u32 kSize = 116;
  static constexpr u32 kRunning = 1;
  static constexpr u32 kEndState = 5;
  // guest 0x823D83C8
  // Moves a running root to its end state and updates it once: 0, or 1
  // for an idle root.
  static u32 Start(u32 node);
  // guest 0x823D8440
  // The 116 bytes as an idle node; answers them.
  static u32 Construct(u32 node);
  // guest 0x823D8318
  // One step of the node's action: 0 while the frame's run goes on.
  static u32 Update(u32 node, s32 elapsed);
};
static_assert(sizeof(ActionNode) == ActionNode::kSize);
static_assert(offsetof(ActionNode, clock) == 32 && offsetof(ActionNode, kind) == 36);
static_assert(offsetof(ActionNode, state) == 40 && offsetof(ActionNode, subState) == 44);
static_assert(offsetof(ActionNode, step) == 48 && offsetof(ActionNode, value) == 60);
static_assert(offsetof(ActionNode, objectList) == 84 && offsetof(ActionNode, sequencer) == 88);
static_assert(std::is_trivially_copyable_v<ActionNode>);

// The step table: {first, last} sub-state bytes per kind, kinds 0 to 20.
inline constexpr u32 kActionStepTable = 0x82526C40;
inline constexpr u32 kActionKindSubStates = kActionStepTable;
inline constexpr u32 kFirstActionKind = 1;
inline constexpr u32 kLastActionKind = 20;

namespace ActionRoot {
// Starts kind n on an idle root: 0, or 1 without a root, while an action
// runs, or for a kind outside 1..20.
u32 StartKind(u32 kind);
}  // namespace ActionRoot
