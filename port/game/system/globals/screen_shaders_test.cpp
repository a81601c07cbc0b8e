/*
 * Runs the screen set-up against chosen device words and checks both the metrics it leaves in
 * guest memory and the exact order of the GPU objects it creates.
 */
#include "port/game/system/globals/screen_shaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/ui_global_block.h"
#include "testing/guest_test.h"

namespace {

class ScreenDrawingTest : public orv::testing::GuestTest {};

TEST_F(ScreenDrawingTest, MetricsComeFromTheDeviceWordsReadUnsigned) {
  struct Row {
    const char* what;
    u32 width, height;
    f32 wantWidth, wantHeight;
  };
  // Read as signed, 0x80000000 would come out as -2147483648. 0xFFFFFFFF has more bits than a
  // float's 24-bit significand holds, so it rounds up to 2^32.
  const std::vector<Row> rows = {
      {"the title's back buffer", 1280, 720, 1280.0f, 720.0f},
      {"a word from 2^31 on", 0x80000000u, 0xFFFFFFFFu, 2147483648.0f, 4294967296.0f},
  };
  constexpr u32 kDepthBits = 0x3F7FFFFF;  // any float, copied as its bits
  tol::system::ScopedCallLog log;
  for (const Row& row : rows) {
    Store<u32>(kRenderDeviceWidthAddress, row.width);
    Store<u32>(kRenderDeviceHeightAddress, row.height);
    Store<u32>(kScreenDepthConstant, kDepthBits);
    // Each row runs the whole set-up again and expects the same creations, so calls from the row
    // before must go.
    log.Clear();
    SetupScreenDrawing();
    // Fixed addresses pin the layout of the metrics, which a check through the struct would not.
    EXPECT_EQ(Load<f32>(0x83082C0C), row.wantWidth) << row.what;
    EXPECT_EQ(Load<f32>(0x83082C10), row.wantHeight) << row.what;
    EXPECT_EQ(Load<f32>(0x83082C14), row.wantWidth) << row.what;
    EXPECT_EQ(Load<f32>(0x83082C18), row.wantHeight) << row.what;
    EXPECT_EQ(Load<u32>(0x83082C1C), kDepthBits) << row.what;
    EXPECT_EQ(Load<u8>(0x83082C20), 1u) << row.what;
    // The buffer items' layout and shaders, the queue's four vertex and
    // five pixel shaders, its layout, then its two frame vertex buffers.
    std::vector<std::string> want = {"GpuCreateVertexLayout", "GpuCreateVertexShader", "GpuCreatePixelShader"};
    want.insert(want.end(), 4, "GpuCreateVertexShader");
    want.insert(want.end(), 5, "GpuCreatePixelShader");
    want.insert(want.end(), {"GpuCreateVertexLayout", "GpuCreateBuffer", "GpuCreateBuffer"});
    // The whole list is compared, so an extra, missing or reordered creation fails.
    EXPECT_EQ(log.calls(), want) << row.what;
  }
  EXPECT_EQ(f32{GetUiScreenMetrics().screenWidth}, 2147483648.0f) << "the UI block reads the same globals";
}

}  // namespace
