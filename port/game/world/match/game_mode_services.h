#pragma once

// The least forms of what the match mode's start asks of the node family, the transition step and the
// renderer's flags. Each
// keeps the owner's name and arguments and does what the game mode relies
// on; the owning subsystems grow them.

#include <type_traits>

#include "port/game/core/input/vibration.h"
#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

// The node family's static parameter block: its switch byte.
u8& NodeFamilySwitchByte();

// ---------------------------------------------------------------------------
// Rumble effects: the game state's transition step keeps an effect's state
// in two 20-byte sources, which the controllers' vibration bindings read in
// place as their envelopes.

using RumbleSource = VibrationEnvelope;

// ---------------------------------------------------------------------------
// Flags and settings of the renderer and the frame loop that the game mode
// sets.

// The render and layer code's global flag byte, cleared by a start.
u8& RenderLayerFlagByte();
// The renderer's material flag byte.
u8& MaterialFlagByte();
// The frame loop's frame-render flag byte.
u8& FrameRenderFlagByte();

struct FrameRenderSettings {
  be<f32> vector[4];   // +0
  be<f32> modeFactor;  // +16
};
FrameRenderSettings& FrameRendererSettings();
