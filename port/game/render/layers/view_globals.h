#pragma once

// The static globals of the frame's drawing: views and cameras, the render
// path switches and the single-view layout. All are game data in guest
// memory, touched by the guest main thread only; the values the game
// object's own operations keep are the frame's (world/frame/frame_globals.h).

#include <array>
#include <type_traits>

#include "port/game/render/camera/camera.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/generated/default/orvendrake_pch.h"

// Views. Four view slots, each a camera and the address of a viewport
// record (four floats: x, y, width, height); an index past them is
// refused. The view slots' operations are render/layers/view_slots.h.
inline constexpr u32 kViewSlotCount = 4;
be<u32>& ViewCount();
be<u32>& ViewCamera(u32 slot);
be<u32>& ViewRect(u32 slot);
// The slot last activated for drawing.
be<u32>& SelectedViewIndex();
be<u32>& OverrideCamera();
// The default-camera mode byte.
u8& ForceDefaultCamera();
Camera& DefaultCamera();
// The view layout the frame points at: slot 0's viewport record.
be<u32>& ViewLayoutTable();
// The game data's default viewport record.
u32 DefaultViewLayoutTable();
be<u32>& MainRenderBinPointer();

// Render path switches and the render settings block.
u8& ReducedRenderFlag();
u8& FullRenderMarker();
u8& MultiViewFlag();
u8& ShadowsEnabled();
// guest 0x824A5E08: the main render bin becomes the render-context chain's
// first (the render list the scene lists' items go to).
void PushRenderList();

// The single-view layout that InstallDefaultViewLayout installs: the flag
// byte at guest 0x8267CE2F, the record at 0x83169400 and the two render
// values at 0x8252CE08 and 0x8252CE0C that go with it.
inline constexpr u32 kSingleViewRenderValueCount = 2;
u8& SingleViewLayoutFlag();
u32 SingleViewLayoutRecord();
std::array<be<f32>, kSingleViewRenderValueCount>& SingleViewRenderValues();
// guest 0x8267D060: the script option that keeps the game's own view
// layout, a global reference to a script value, 0 when the script set none.
be<u32>& ViewLayoutScriptOption();
// The frame's clear colour, guest 0x8267CA38.
be<u32>& ClearColour();

// The single view's viewport record: the whole screen.
inline constexpr f32 kSingleViewLayout[4] = {0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr f32 kSingleViewRenderValues[kSingleViewRenderValueCount] = {1.0f, 1.0f};
