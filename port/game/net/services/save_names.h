#pragma once

// The names the save content is stored under: the display name chosen by
// the file layer's language variant and the content's file name.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8267CE18: the display name's text, by language variant.
inline constexpr u32 kSaveDisplayNameWord = 0x8267CE18;
// guest 0x8267CD54: the file name's text, always the image's 0x820E63FC.
inline constexpr u32 kSaveFileNameWord = 0x8267CD54;
inline constexpr u32 kSaveFileNameText = 0x820E63FC;
// Variants 0 to 10 have an entry each; larger ones take entry 0, the default.
inline constexpr u32 kSaveDisplayNameCount = 11;

// The display names are texts of the image whose addresses are not known:
// until they are, each variant's entry is a word of this placeholder table
// in the port's globals block, zero until filled. (In the image, variants 0
// to 3 and 7 to 9 share the default text.)
u32 SaveDisplayNameTable();

// guest 0x8249DEF0
void SelectLanguageStrings();
