#pragma once

// The step sequence: a named framework object holding an ordered list of
// steps, run one after the other, each until it reports that it finished.
// The plain framework object: the named-object header and two words (its
// static instance is one of the framework's statics, framework_statics.h).

#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

struct StepSequence {
  static constexpr u32 kSize = 36;
  static constexpr s16 kStopped = -1;
  // A step's first operation: Run(step, argument, owner) -> u8, nonzero
  // once the step has finished.
  static constexpr u32 kStepRunSlot = 0;

  NamedObject base;  // +0
  PooledList steps;  // +12: count, the empty leading node, cursor and previous node of the last search
  be<u32> owner;     // +28: handed to every step
  be<s16> index;     // +32: the step to run next, -1 while stopped
  u8 padding[2];

  // The base named after `name` (0: identifier 0), an empty step list, the
  // owner, stopped; the class's table and type-name identifier. Answers the
  // sequence.
  static u32 Construct(u32 sequence, u32 name, u32 owner);
  // Appends a step; a null one is ignored. A step whose node cannot be had
  // is not added.
  static void AddStep(u32 sequence, u32 step);
  // Runs from the first step.
  static void Start(u32 sequence);
  // Runs the current step once and moves on when it finished; the update
  // that sees the last step finish stops the sequence. 1 when there was
  // nothing to run (the sequence stops), else 0 (also while stopped).
  static u32 Update(u32 sequence, u32 argument);
};
static_assert(sizeof(StepSequence) == StepSequence::kSize && offsetof(StepSequence, owner) == 28);
static_assert(offsetof(StepSequence, index) == 32);
static_assert(std::is_trivially_copyable_v<StepSequence>);
u32 StepSequenceClassTable();

struct FrameworkObjectKindB {
  static constexpr u32 kSize = 20;

  NamedObject base;  // +0
  be<u32> words[2];  // +12: filled by the framework's reader

  // The base named after `name`, both words 0, the class's type-name
  // identifier. Answers the object.
  static u32 Construct(u32 object, u32 name);
};
static_assert(sizeof(FrameworkObjectKindB) == FrameworkObjectKindB::kSize);

// A new 16-byte step of the class the step-type identifier names, by the
// framework's allocation rule; 0 for an identifier of no step class or
// without memory. Least form until the step classes are built: the classes
// are those entered with RegisterSequenceStepClass (the tests' steps).
u32 CreateSequenceStep(u32 type_id);
void RegisterSequenceStepClass(u32 type_id, u32 class_table);
