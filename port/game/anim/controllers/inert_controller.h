#pragma once

// The class a refused controller gets at load: it animates nothing, so
// every sub-track reads as absent. Its whole-pose slot writes the defaults
// of the counts the fix-up recorded (0 when the header's own counts did not
// fit the block) under the keep bit of flags, and sets the switch bits; its
// getters copy a channel's defaults; its cursor walk answers 0. It reads
// nothing of the controller but its address, so it serves a controller at
// any alignment.

#include "port/generated/default/orvendrake_pch.h"

struct InertAnimController {
  // The base class's table into word 0; frees nothing (a loaded controller
  // lives inside its resource's block).
  static u32 Destruct(u32 object, u32 flags);
  static void EvaluateAll(u32 controller, u32 poseOut, u32 planarOut, u32 floatOut, u32 switchOut, u32 defaults,
                          f32 time, u32 floatMask, u32 flags);
  static void GetChannelTranslation(u32 controller, u32 out, u32 pose, u32 channel, f32 time);
  static void GetChannelRotation(u32 controller, u32 out, u32 pose, u32 channel, f32 time);
  static void GetChannelTransform(u32 controller, u32 out, u32 pose, u32 channel, f32 time);
  static s32 SkipChannels(u32 controller, u32 flags, u32 keyCursor, u32 valueCursor, u32 channel);
};

u32 InertControllerClassTable();
