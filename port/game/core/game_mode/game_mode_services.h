#pragma once

// The least forms of what the match mode's start asks of the sprite bank,
// the node family, the transition step, the layer drawing and the
// renderer's flags. Each
// keeps the owner's name and arguments and does what the game mode relies
// on; the owning subsystems grow them.

#include <type_traits>

#include "port/game/core/input/vibration.h"
#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

// ---------------------------------------------------------------------------
// The sprite bank: 40 bytes of the match mode's two-dimensional drawing. The
// least bank owns one page block, which Destroy gives back.

struct SpriteBank {
  be<u32> pages;     // +0: 0 when none
  be<u32> words[9];  // +4

  static constexpr u32 kSize = 40;
  static void Construct(u32 bank);
  // A sprite of the sheet for the identifier, or 0.
  static u32 CreateSprite(u32 bank, u32 sheet, u32 identifier, f32 width, u32 pivot);
  // Releases what the bank holds; the bank itself stays.
  static void Destroy(u32 bank);
};
static_assert(sizeof(SpriteBank) == SpriteBank::kSize);

// The node family's static parameter block: its switch byte.
u8& NodeFamilySwitchByte();

// ---------------------------------------------------------------------------
// Rumble effects: the game state's transition step keeps an effect's state
// in two 20-byte sources, which the controllers' vibration bindings read in
// place as their envelopes.

using RumbleSource = VibrationEnvelope;

// ---------------------------------------------------------------------------
// Layer drawing and object lists.

// Resets the shared layer-drawing state; the argument is not read.
void LayoutNodeItems(u32 unused);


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
