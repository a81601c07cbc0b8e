#pragma once

// The timed action record: the framework's one action root runs a scripted
// sound sequence chosen by its kind number (1 to 20), step by step, with a
// clock of the milliseconds since the action began.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The record's run states. The framework's code enters only the idle, the
// running and the finishing one; a record in the second running state runs
// as in the first, one in either held state waits.
enum class ActionState : u32 {
  kIdle = 0,  // no sequence
  kRunning = 1,
  kAlsoRunning = 2,
  kHeld = 3,
  kAlsoHeld = 4,
  kFinishing = 5,  // running from the kind's last step
};

struct ActionNode {
  be<u32> classTable;  // +0
  u8 waiting;          // +4: 1 while the step waits for target to go idle
  u8 unused5[3];
  be<u32> target;    // +8
  be<u32> instance;  // +12
  u8 reserved16;
  u8 unused17[3];
  be<u32> reserved20;
  u8 reserved24;
  u8 unused25[3];
  be<u32> reserved28;
  be<u32> clock;          // +32: milliseconds since the action began
  be<u32> kind;           // +36: 0 when none
  be<ActionState> state;  // +40
  be<u32> subState;       // +44: the step reached in the kind's sequence
  be<u32> step;           // +48: position inside a multi-frame step
  u8 reserved52[3];
  u8 unused55;
  be<u16> reserved56;
  u8 unused58[2];
  be<f32> value;  // +60
  be<u32> reserved64;
  be<u32> counter;  // +68
  be<u32> reserved72;
  be<u32> stepTime;     // +76
  be<u32> lastElapsed;  // +80
  be<u32> objectList;   // +84
  be<u32> sequencer;    // +88
  be<u32> reserved92[6];

  static constexpr u32 kSize = 116;
  static constexpr u16 kListCapacity = 24;
  static constexpr u16 kSequencerCapacity = 6;

  // A kind's handler: (node, elapsed) -> nonzero ends the frame's run.
  using KindHandler = u32 (*)(u32 node, u32 elapsed);

  // guest 0x823D8440
  // The record idle, with its object list and its sequencer over that list
  // (each 0 when no memory could be had). Answers it.
  static u32 Construct(u32 node);
  // guest 0x823D8318
  // The list and the sequencer, then the running kind's step. Nonzero when
  // the kind's handler ends the frame's run.
  static u32 Update(u32 node, u32 elapsed);
  // The clock, the wait for target, the kind's handler (kind 14 inline) and
  // the end test.
  static u32 UpdateKind(u32 node, u32 elapsed);
  // The single step of kind 14: sub-state 0 or 1 becomes 2. Answers 0.
  static u32 RunKind14(u32 node, u32 elapsed);
  // guest 0x823D83C8
  // A running node to its last step, updated once: 0, or 1 when idle.
  static u32 SkipToEnd(u32 node);
  // The handler the dispatcher calls for the kind (1 to 20, not 14); null
  // takes it away. Answers the one it replaces.
  static KindHandler SetKindHandler(u32 kind, KindHandler handler);

  // The built-in kinds' step handlers (action_builtin_kinds.cpp); each answers 0.
  // Kind 3: nine single plays over the pitch values, then a rising and a
  // falling pitch ramp in looping play.
  static u32 StepKind3(u32 node, u32 elapsed);
  // Kind 5: 24 plays at four azimuths around the listener, six
  // attenuations at each.
  static u32 StepKind5(u32 node, u32 elapsed);
  // Kind 7: pause, stop and restart cycles counted in updates.
  static u32 StepKind7(u32 node, u32 elapsed);
  // Kind 8: 23 starts of a group at a rhythm of 81 updates.
  static u32 StepKind8(u32 node, u32 elapsed);
  // Kind 13: parameter 0 of a group ramped up and down over 15 s each.
  static u32 StepKind13(u32 node, u32 elapsed);
  static u32 ClassTable();

  // Kinds 1, 2, 4, 6, 9 to 12 and 15 to 20: scripted test sequences on
  // fixed objects, one call per update. Each answers 0.
  static u32 RunPanSteps(u32 node, u32 elapsed);
  static u32 RunAttenuationSteps(u32 node, u32 elapsed);
  static u32 RunOrbit(u32 node, u32 elapsed);
  static u32 RunFlyBy(u32 node, u32 elapsed);
  static u32 RunRepeatStart(u32 node, u32 elapsed);
  static u32 RunPlayTwiceSpaced(u32 node, u32 elapsed);
  static u32 RunPlayTwice(u32 node, u32 elapsed);
  static u32 RunParameterSweep(u32 node, u32 elapsed);
  static u32 RunPlayOnce(u32 node, u32 elapsed);
  static u32 RunPlayTimed(u32 node, u32 elapsed);
  static u32 RunSettingChangePlay(u32 node, u32 elapsed);
  static u32 RunGroupAndInstancePlay(u32 node, u32 elapsed);
  static u32 RunFadeUpDown(u32 node, u32 elapsed);
  static u32 RunObjectListSequence(u32 node, u32 elapsed);
};
static_assert(sizeof(ActionNode) == ActionNode::kSize);
static_assert(offsetof(ActionNode, clock) == 32 && offsetof(ActionNode, kind) == 36);
static_assert(offsetof(ActionNode, state) == 40 && offsetof(ActionNode, subState) == 44);
static_assert(offsetof(ActionNode, step) == 48 && offsetof(ActionNode, value) == 60);
static_assert(offsetof(ActionNode, objectList) == 84 && offsetof(ActionNode, sequencer) == 88);
static_assert(std::is_trivially_copyable_v<ActionNode>);

// The step table: {first, last} sub-state bytes per kind, kinds 0 to 20,
// data of the image. An action ends when its sub-state passes the last.
inline constexpr u32 kActionStepTable = 0x82526C40;
inline constexpr u32 kFirstActionKind = 1;
inline constexpr u32 kLastActionKind = 20;
inline constexpr u32 kActionStepRows = kLastActionKind + 1;
// The last sub-states the kinds' handlers need (every first is 0); the
// image's table holds these.
inline constexpr u8 kActionLastSubStates[kActionStepRows] = {0, 8,  14, 12, 16, 25, 4, 4, 2,  2, 2,
                                                             2, 17, 5,  1,  2,  3,  6, 4, 10, 13};
inline constexpr u32 kInlineActionKind = 14;

namespace ActionRoot {
// Starts kind n on an idle root: 0, or 1 without a root, while an action
// runs, or for a kind outside 1..20 (kind 0 would never end and blocks
// every later start; past 20 there is no row).
u32 StartKind(u32 kind);
// The root's running action to its last step, updated once: 0, or 1 when
// the root is idle. The root must exist.
u32 SkipToEnd();
}  // namespace ActionRoot

// The twenty word tables the kinds read, and one fixed table.
namespace ActionKindWordTables {
// The word at index of the kind's table; 0 for kind 0, a kind past 20 or
// an index past its table.
u32 Get(u32 index, u32 ignored, u32 kind);
// The room of the kind's table, in words (0 for kind 0 and past 20).
u32 Length(u32 kind);
// The guest address of the kind's table, 0 for none.
u32 Table(u32 kind);
}  // namespace ActionKindWordTables
namespace ActionWordTable {
inline constexpr u32 kLength = kActionStepRows;
// The word at index; 0 past the table.
u32 Get(u32 index);
u32 Table();
}  // namespace ActionWordTable
