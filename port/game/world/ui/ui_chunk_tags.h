#pragma once

// The four-character codes of the chunks a UI package's chunk streams
// carry, one per kind of UI data. The asset chunk registry hands each to
// the UI chunk handler of its kind.

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kUiLayoutChunkTag = 0x554C4159;      // "ULAY": layout records
inline constexpr u32 kUiDefinitionChunkTag = 0x55444546;  // "UDEF": a widget-definition table
inline constexpr u32 kUiKeyTrackChunkTag = 0x554B4559;    // "UKEY": the 20-byte key-track records
inline constexpr u32 kUiTextChunkTag = 0x55545854;        // "UTXT": a {key, value} text table
inline constexpr u32 kUiResourceChunkTag = 0x55524553;    // "URES": a 32-byte resource (font) table
inline constexpr u32 kUiTextureChunkTag = 0x55544558;     // "UTEX": textures and sprites
