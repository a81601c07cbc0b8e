#include "port/game/world/frame/game_app.h"

namespace {

const GuestGlobal<be<u32>> g_game_app("GameAppInstance");

}  // namespace

be<u32>& GameAppInstance() { return g_game_app.get(); }

u32 GameApp::CurrentRenderTargetSet(u32 game) {
  u32 renderer = Load<u32>(game + kRendererOffset);
  u32 index = Translate<RendererTargets>(renderer)->current;
  return Load<u32>(renderer + 4 + index * 4);
}
