#include "port/game/system/globals/screen_shaders.h"

#include "port/game/core/ui/ui_global_block.h"

// The shaders come with the renderer; the metrics are the 1280 x 720
// defaults that start-up replaces right after.
void InitScreenShaders() {
  UiScreenMetrics& m = GetUiGlobalBlock().metrics;
  m.screenWidth = 1280.0f;
  m.screenHeight = 720.0f;
  m.layoutWidth = 1280.0f;
  m.layoutHeight = 720.0f;
  m.depthFar = 0.0f;
  m.wideScreen = 1;
}
