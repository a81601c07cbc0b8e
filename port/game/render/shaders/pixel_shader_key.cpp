/*
 * Compares key records field by field as unsigned numbers and hands that order to the shared tree
 * insertion.
 */
#include "port/game/render/shaders/pixel_shader_key.h"

u32 PixelShaderKey::Less(u32 left_address, u32 right_address) {
  const PixelShaderKey& left = *Translate<PixelShaderKey>(left_address);
  const PixelShaderKey& right = *Translate<PixelShaderKey>(right_address);
  for (int i = 0; i < 6; ++i) {
    if (left.words[i] != right.words[i]) {
      return left.words[i] < right.words[i] ? 1 : 0;
    }
  }
  if (left.feature != right.feature) {
    return left.feature < right.feature ? 1 : 0;
  }
  // Equal keys answer 0 both ways round, and the tree treats them as one.
  return left.last < right.last ? 1 : 0;
}

s32 PixelShaderTree::Insert(u32 root_slot, u32 entry) {
  return IntrusiveTree(kLayout).InsertOrdered(root_slot, entry, PixelShaderKey::Less);
}
