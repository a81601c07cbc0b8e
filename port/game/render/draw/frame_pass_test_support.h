/*
 * Prepares a device and the quad shaders before each frame-pass test and offers helpers to build
 * guest-side inputs and read back pixel constants. Recording is cleared last, so a test sees only
 * the calls of its own body.
 */
#pragma once

// The fixture of the frame passes' tests: fresh guest memory, a recording
// graphics device, the screen quad's shaders and the image's plain 0.0 and
// 1.0.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/quad_passes.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/screen_quad.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

class FramePassTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    // A fatal check, as the steps below need a device.
    ASSERT_NE(DeviceInstance()->value(), 0u);
    DrawDevice() = DeviceInstance()->value();
    // Stored before the shaders are created, so both constants are in place for whatever follows.
    Store<f32>(quad_constants::kZero, 0.0f);
    Store<f32>(quad_constants::kOne, 1.0f);
    RenderSettings::CreateScreenQuadShaders();
    gpu().SetRecording(true);
    gpu().ClearCalls();
  }
  static GpuRecorder& gpu() { return GpuRecorder::Get(); }
  static u32 device() { return DeviceInstance()->value(); }
  static GpuDevice& Device() { return *Translate<GpuDevice>(device()); }
  // Returns a copy, so a later draw cannot change a result already taken.
  static std::array<f32, 4> PixelRegister(u32 reg) {
    const auto& r = Device().pixelConstants[reg];
    return {r[0], r[1], r[2], r[3]};
  }
  // A single-sample set of the default formats, without depth.
  u32 MakeSet(u32 width, u32 height) {
    const u32 set = image_.Reserve(kRenderTargetSetSize);
    // Creation must hand back the address it was given, which the tests then use as the set.
    EXPECT_EQ(RenderTargetSet::Create(set, width, height, 1, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF), set);
    return set;
  }
  // Four floats in guest memory.
  u32 Vector(f32 x, f32 y, f32 z, f32 w) {
    // Four floats of four bytes, in the order x, y, z, w.
    const u32 v = image_.Reserve(16);
    Store<f32>(v, x);
    Store<f32>(v + 4, y);
    Store<f32>(v + 8, z);
    Store<f32>(v + 12, w);
    return v;
  }
  // For exact comparisons: 1.0 gives 0x3F800000, and 0.0 and -0.0 differ.
  static u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
  orv::testing::ImageBuilder image_;
};
