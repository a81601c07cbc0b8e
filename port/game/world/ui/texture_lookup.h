#pragma once

// Texture index lookups from a UI data set, and the image selection of
// texture widgets by key.

#include "port/generated/default/orvendrake_pch.h"

struct KeyedTable {
  // guest 0x82121DC8: the value stored for the key in the data set's texture
  // index, or 0.
  static u32 FindValue(u32 data_set, u32 key);
  // 1 when the holder's table (+676, a data set's texture index) has the
  // key with a non-zero value, else 0: whether a glyph's page exists.
  static u32 HasValue(u32 holder, u32 key);
};

struct TextureWidget {
  // Selects the image `key` of the widget's own data set: 1 when the key has
  // a non-zero value, else 0 and nothing changes.
  static u32 SelectImage(u32 widget, u32 key);
  // The same by widget identifier; 0 unless a texture widget has it.
  static u32 SelectImageById(u32 id, u32 key);
};
