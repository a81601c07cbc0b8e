#pragma once

// The chunk handlers of the UI data kinds. A UI chunk's payload is used in
// place: its address words hold offsets from the payload's start until the
// handler's Load step applies the relocation table its companion data chunk
// carries ({u16 tag, u16, u32 offset} entries, tag 0 ending them). The
// Finish step checks every count and address against the payload and
// registers what it holds into the current UI data set; Release withdraws
// it. A chunk that fails a check registers nothing and its payload length
// is set to 0, so that its release finds nothing either.

#include "port/generated/default/orvendrake_pch.h"

// Registers the six UI chunk kinds in the asset chunk registry; a static
// initialiser does so before main.
void RegisterUiChunkHandlers();

namespace UiData {
// Adds `base` to the word at base + offset for every entry of the
// relocation table; 1 when every entry lay inside both the table and the
// payload, 0 (with the entries before the bad one applied) otherwise.
u32 ApplyRelocationsWithin(u32 base, u32 base_size, u32 table, u32 table_size);
}  // namespace UiData

// The class tables of the six kinds, for the registries that name them.
u32 UiLayoutChunkClass();
u32 UiDefinitionChunkClass();
u32 UiKeyTrackChunkClass();
u32 UiTextChunkClass();
u32 UiResourceChunkClass();
u32 UiTextureChunkClass();
