#include "port/game/system/engine/main_render_bin.h"

void MainRenderBin::Construct(u32 memory) { *Translate<MainRenderBin>(memory) = MainRenderBin{}; }
