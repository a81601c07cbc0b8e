#pragma once

// The renderer's words that a layer view's draw switches around its own
// draw: the draw-mode word (3 while a layer view draws, 0 after) and the
// active-record word with the main record, which becomes the active record
// by taking the previous one into its link word. Least form: nothing else
// of the renderer reads them yet.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct RendererRecord {
  be<u32> link;  // +0: the record that was active before this one
  be<u32> padding[3];
};
static_assert(sizeof(RendererRecord) == 16);
static_assert(std::is_trivially_copyable_v<RendererRecord>);

namespace RendererDrawState {
inline constexpr u32 kLayerViewDrawMode = 3;

be<u32>& DrawMode();
be<u32>& ActiveRecord();
RendererRecord& MainRecord();
// The main record becomes the active one, its link keeping the previous.
void ActivateMainRecord();
}  // namespace RendererDrawState
