#include "testing/gpu_test_device.h"

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "platform/gpu/gpu_runtime.h"
#include "testing/image_builder.h"

namespace orv::testing {

tol::u32 CreateTestGpuDevice(ImageBuilder& image, tol::u32 width, tol::u32 height) {
  auto* p = tol::memory::Translate<GpuPresentParameters>(image.Reserve(sizeof(GpuPresentParameters)));
  p->backBufferWidth = width;
  p->backBufferHeight = height;
  const tol::u32 out = image.Reserve(4);
  const auto status = GpuCreateDevice(0, 1, 0, 3, p, tol::memory::Translate<tol::be<tol::u32>>(out));
  EXPECT_EQ(status, kGpuOk) << "the test's graphics device";
  return status == kGpuOk ? tol::memory::Load<tol::u32>(out) : 0u;
}

}  // namespace orv::testing
