/*
 * Creates the shaders for screen drawing, then fills the UI screen metrics from the device's
 * extent words and the depth constant in guest memory.
 */
#include "port/game/system/globals/screen_shaders.h"

#include <cstring>

#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/buffer_item_shaders.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/ui_global_block.h"

// guest 0x824D9360
void SetupScreenDrawing() {
  BufferItemShaders::Create();
  DrawQueue::CreateShaders();
  // The extent words are unsigned; a word from 2^31 on stays positive.
  const u32 height = Load<u32>(kRenderDeviceHeightAddress);
  const u32 width = Load<u32>(kRenderDeviceWidthAddress);
  UiScreenMetrics& m = GetUiScreenMetrics();
  std::memcpy(&m.depthFar, Translate<u8>(kScreenDepthConstant), sizeof(m.depthFar));  // bit for bit
  m.wideScreen = 1;
  // Every u32 fits an f64 exactly, so rounding happens once, in the step to f32: 0xFFFFFFFF
  // becomes 4294967296.
  const f32 h = static_cast<f32>(static_cast<f64>(height));
  const f32 w = static_cast<f32>(static_cast<f64>(width));
  m.screenHeight = h;
  m.layoutHeight = h;
  m.screenWidth = w;
  m.layoutWidth = w;
}
GUEST_FUNCTION(0x824D9360, SetupScreenDrawing);
