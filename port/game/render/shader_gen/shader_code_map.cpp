/*
 * Translates a feature code in two steps: a switch answers the scattered low codes, then range
 * tests answer the contiguous runs, and a code that matches neither falls through to 212.
 */
#include "port/game/render/shader_gen/shader_code_map.h"

namespace {

constexpr u32 kUnmapped = 212;

}  // namespace

u32 MapShaderCode(u32 code) {
  switch (code) {
    case 0:
      return 169;
    case 1:
      return 167;
    case 2:
      return 21;
    case 3:
      return 132;
    case 4:
      return 24;
    case 5:
      return 20;
    case 6:
      return 23;
    case 7:
      return 33;
    case 8:
      return 168;
    case 12:
      return 210;
    case 13:
      return 50;
    case 14:
      return 182;
    case 15:
      return 170;
    case 19:
      return 133;
    default:
      break;
  }
  // The codes in this run keep their spacing: 20 gives 25 and 27 gives 32.
  if (code >= 20 && code <= 27) {
    return code + 5;
  }
  if (code >= 29 && code <= 36) {
    return 34;
  }
  if (code >= 38 && code <= 45) {
    return 52;
  }
  if (code >= 47 && code <= 54) {
    return 76;
  }
  if (code >= 56 && code <= 63) {
    return 108;
  }
  if (code >= 74 && code <= 81) {
    return 186;
  }
  // Zero is a mapped answer here, distinct from 212.
  if (code >= 83 && code <= 102) {
    return 0;
  }
  return kUnmapped;
}
GUEST_FUNCTION(0x82149380, MapShaderCode);
