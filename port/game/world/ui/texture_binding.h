#pragma once

// A texture whose texels live in a separately loaded, named block: the
// binding refers to the texture header and to the word that gives the
// texels' offset in the block; the block names the loaded data, gives its
// base and counts the bindings that use it. Binding points the header's
// data at the block.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct TextureBinding {
  be<u32> header;      // +0: the graphics runtime's texture header
  be<u32> offsetWord;  // +4: address of the word holding the texels' offset in the block
  be<u32> word8;       // +8
  be<u32> width;       // +12: of level 0
  be<u32> height;      // +16
  be<u32> block;       // +20: the TextureDataBlock, 0 for none

  // guest 0x82424838: clears the binding (no block) and sets its source.
  static void Init(u32 binding, u32 source);
  // guest 0x824247E0
  // The source record holds the header's address, then the texels' offset.
  static void SetSource(u32 binding, u32 source);
  // guest 0x82424790: counts the binding on its block and points the
  // header's data at the block's base plus the texels' offset. A binding
  // without a block is left alone.
  static void Bind(u32 binding);
  // guest 0x82424770: the count drops, never below 0.
  static void Unbind(u32 binding);
  // guest 0x824247C0: the same as Unbind.
  static void UnbindAgain(u32 binding);
  // guest 0x82424730: an empty entry of the same tables.
  static void Nothing();
};
static_assert(sizeof(TextureBinding) == 24);
static_assert(offsetof(TextureBinding, width) == 12 && offsetof(TextureBinding, block) == 20);
static_assert(std::is_trivially_copyable_v<TextureBinding>);

// At most 199 characters and the terminating zero.
inline constexpr u32 kTextureBlockNameCapacity = 200;

struct TextureDataBlock {
  be<u32> base;                          // +0: where the loaded data lies
  be<u32> word4;                         // +4
  char name[kTextureBlockNameCapacity];  // +8
  be<u32> bindings;                      // +208

  // guest 0x82424738: an unused block (no bindings) with its name and base.
  static void Init(u32 block, u32 base, u32 name, u32 word);
  // guest 0x82424708: the count and +4 stay.
  static void SetNameAndBase(u32 block, u32 base, u32 name);
};
static_assert(sizeof(TextureDataBlock) == 212);
static_assert(offsetof(TextureDataBlock, name) == 8 && offsetof(TextureDataBlock, bindings) == 208);
static_assert(std::is_trivially_copyable_v<TextureDataBlock>);
