#pragma once

// The renderer's start-up steps: the render values published under their
// hashed names, the startup item pool, the standard particle vertex
// layouts, and the shared records start-up and the system object use.

#include <array>
#include <string_view>
#include <type_traits>

#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8267D0F8: the game's graphics device, which all render code reads.
GuestGlobal<be<u32>>& DeviceInstance();

// A vertex stream description: two words, eight three-byte entries (the
// first whose first byte is 0xFF ends the list; the ones after it are still
// kept) and two keys made from the entries.
struct StreamEntry {
  u8 bytes[3];
};
struct StreamDescription {
  be<u32> words[2];        // +0
  StreamEntry entries[8];  // +8
  be<u32> keyA;            // +32: over the listed entries, duplicates of the first two bytes left out
  be<u32> keyB;            // +36: over the second byte of all eight entries
  // Copies all ten words.
  static void Copy(u32 destination, u32 source);
  static void ComputeKeys(u32 description);
};
static_assert(sizeof(StreamDescription) == 40 && offsetof(StreamDescription, keyA) == 32);
static_assert(std::is_trivially_copyable_v<StreamDescription>);

// The names of the published values, in creation order: settings 1, 4 to 7,
// the integer setting, settings 2 and 3, then the display flag.
inline constexpr std::array<std::string_view, 9> kRenderValueNames = {
    "render_far_distance", "render_mix_a",          "render_blend_b",      "render_fade_c", "render_scale_d",
    "render_mode_select",  "render_shadow_start_a", "render_shadow_end_b", "display_wide",
};
// Initial values of settings 1, then 2 and 3.
inline constexpr f32 kRenderSettingDefaultA = 0.0f;
inline constexpr f32 kRenderSettingDefaultB = 1.0f;

// Publishes the render values, makes the startup item pool and the screen
// quad's objects, clears the current render-target set.
void InitRenderGlobals();
// Creates the display-flag value once; every call writes the byte as its
// integer value.
void PublishDisplayFlag(u8 flag);
// 1 when the display flag exists and its integer value is not 0.
u32 IsDisplayFlagSet();

// The slot of each published value, 0 before start-up: settings 1 to 7 by
// number (index 0 is setting 1).
be<u32>& RenderSettingReference(u32 index);
be<u32>& RenderSettingsIntValue();
be<u32>& DisplayFlagValue();
// The item pool start-up makes (capacity 10), or 0.
be<u32>& StartupItemPool();
u8& RenderStartupFlag();

// The particle vertex layouts by table index, the map from feature flags to
// that index, and the fixed particle stream description.
inline constexpr u32 kStandardVertexLayoutCount = 24;
inline constexpr u32 kNoVertexLayout = 0xFFFFFFFFu;
GuestGlobal<std::array<be<u32>, kStandardVertexLayoutCount>>& StandardVertexLayouts();
StreamDescription& ParticleDrawParams();
// The element array of a layout index: 12-byte records ended by the end
// record; answers its size in bytes.
u32 BuildStandardVertexElements(u32 index, u8* out);
void CreateStandardVertexLayouts();
// The table index of the feature flags (bit 0x20 ignored), or
// kNoVertexLayout.
u32 StandardVertexLayoutIndex(u32 flags);
// The layout object of the feature flags, or 0 when there is none.
u32 StandardVertexLayoutFor(u32 flags);

namespace RenderSettings {
// The per-frame refresh: the render frame counter and the seven float
// copies of the published settings (render_settings.cpp).
void BeginFrame();
// Setting 1's copy, the least far distance of the free camera: the x of
// the setting pair.
be<f32>& SettingValue1();
// Start-up's names for the published values.
inline void Init() { InitRenderGlobals(); }
inline void SetWideScreen(u8 flag) { PublishDisplayFlag(flag); }
// The display flag the cameras' aspect follows.
inline u32 DisplayFlagValue() { return IsDisplayFlagSet(); }
// The display-mode setting: the address of the integer setting's slot,
// whose value, when not 0, selects the view slots' alternative aspect
// scales; 0 before start-up.
inline be<u32>& DisplayModeSetting() { return RenderSettingsIntValue(); }
}  // namespace RenderSettings

// Start-up's name for the render globals.
inline void InitRenderSettings() { InitRenderGlobals(); }

// The name start-up gives the matrix-change flags word.
inline be<u32>& RenderFlagWord() { return MatrixChangeFlags(); }
