/*
 * Puts graphics inputs into guest memory through an ImageBuilder: the parameters and result word
 * for creating a device, and shader code behind its header.
 */
#include "testing/gpu_test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/core/guest_memory.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_microcode.h"
#include "testing/image_builder.h"

namespace orv::testing {

tol::u32 CreateTestGpuDevice(ImageBuilder& image, tol::u32 width, tol::u32 height) {
  auto* p = tol::memory::Translate<GpuPresentParameters>(image.Reserve(sizeof(GpuPresentParameters)));
  p->backBufferWidth = width;
  p->backBufferHeight = height;
  // The runtime writes the new device's address into this big-endian guest word, which is read
  // back below only if creation succeeded.
  const tol::u32 out = image.Reserve(4);
  const auto status = GpuCreateDevice(0, 1, 0, 3, p, tol::memory::Translate<tol::be<tol::u32>>(out));
  EXPECT_EQ(status, kGpuOk) << "the test's graphics device";
  return status == kGpuOk ? tol::memory::Load<tol::u32>(out) : 0u;
}

TestMicrocode PlaceTestMicrocode(ImageBuilder& image, bool pixel, std::string_view text) {
  // Header and text lie back to back, with no terminating zero; the returned size covers both. The
  // host buffer can go afterwards, since Bytes writes its content into guest memory.
  std::vector<tol::u8> code(kShaderMicrocodeHeaderSize + text.size());
  shader_microcode::PutHeader(code.data(), pixel ? "ps_3_0" : "vs_3_0", text);
  std::memcpy(code.data() + kShaderMicrocodeHeaderSize, text.data(), text.size());
  const auto size = static_cast<tol::u32>(code.size());
  return {image.Bytes(code.data(), size), size};
}

}  // namespace orv::testing
