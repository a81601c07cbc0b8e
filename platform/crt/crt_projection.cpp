/*
 * Builds orthographic projection matrices and stores them in guest memory as 16 consecutive
 * floats, row by row, with the translation in the last row. The extents and the depth range are
 * divisors, so none may be 0.
 */
#include "platform/crt/crt_projection.h"

#include "kit/core/guest_memory.h"

namespace {

using tol::f32;
using tol::u32;

u32 WriteOrtho(u32 out, f32 width, f32 height, f32 depth_scale, f32 depth_offset) {
  const f32 m[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, depth_scale, 0, 0, 0, depth_offset, 1.0f};
  for (u32 i = 0; i < 16; ++i) {
    tol::memory::Store<f32>(out + i * 4, m[i]);
  }
  return out;
}

}  // namespace

namespace crt {

u32 MatrixOrthoLH(u32 out, f32 width, f32 height, f32 near_plane, f32 far_plane) {
  // With near 1 and far 101 the scale is 0.01 and the offset -0.01, so z 1 gives 0 and z 101 gives
  // 1.
  return WriteOrtho(out, width, height, 1.0f / (far_plane - near_plane), near_plane / (near_plane - far_plane));
}

u32 MatrixOrthoOffCenterLH(u32 out, f32 left, f32 right, f32 bottom, f32 top, f32 near_plane, f32 far_plane) {
  // With left 0 and right 200, x is scaled by 0.01 and moved by -1, so 0 goes to -1 and 200 to 1.
  const f32 m[16] = {2.0f / (right - left),
                     0,
                     0,
                     0,
                     0,
                     2.0f / (top - bottom),
                     0,
                     0,
                     0,
                     0,
                     1.0f / (far_plane - near_plane),
                     0,
                     (left + right) / (left - right),
                     (top + bottom) / (bottom - top),
                     near_plane / (near_plane - far_plane),
                     1.0f};
  for (u32 i = 0; i < 16; ++i) {
    tol::memory::Store<f32>(out + i * 4, m[i]);
  }
  return out;
}

u32 MatrixOrthoRH(u32 out, f32 width, f32 height, f32 near_plane, f32 far_plane) {
  // Only the scale changes sign against the left-handed form: z -1 gives 0.
  return WriteOrtho(out, width, height, 1.0f / (near_plane - far_plane), near_plane / (near_plane - far_plane));
}

}  // namespace crt
