#pragma once

// A graphics device for the material tests, made current for the draw
// code, and a transform cache whose matrices are told apart by their
// values (matrix k holds 100k + i in element i).

#include <gtest/gtest.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/image_builder.h"

namespace material_test {

inline void MakeDevice(orv::testing::ImageBuilder& image) {
  auto* p = Translate<GpuPresentParameters>(image.Reserve(sizeof(GpuPresentParameters)));
  p->backBufferWidth = 1280;
  p->backBufferHeight = 720;
  const u32 device = image.Reserve(4, 4);
  ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(device)), kGpuOk);
  DrawDevice() = Load<u32>(device);
}

inline GpuDevice& Device() { return *Translate<GpuDevice>(DrawDevice()); }

inline void FillMatrix(TransformMatrix& m, u32 k) {
  for (u32 i = 0; i < 16; ++i) {
    m.m[i] = static_cast<f32>(100 * k + i);
  }
}

// World 1, inverse world 2, transposed inverse 3, view 4, projection 5,
// world x view 6, combined 7; nothing dirty.
inline void FillTransformCache() {
  TransformCache& c = GlobalTransformCache();
  c.dirty = 0;
  FillMatrix(c.world, 1);
  FillMatrix(c.inverseWorld, 2);
  FillMatrix(c.inverseWorldTransposed, 3);
  FillMatrix(c.view, 4);
  FillMatrix(c.projection, 5);
  FillMatrix(c.worldView, 6);
  FillMatrix(c.worldViewProjection, 7);
}

}  // namespace material_test
