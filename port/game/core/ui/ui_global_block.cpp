#include "port/game/core/ui/ui_global_block.h"

namespace {
GuestGlobal<UiGlobalBlock> g_ui_block("UiGlobalBlock");
}  // namespace

UiGlobalBlock& GetUiGlobalBlock() { return g_ui_block.get(); }
u32 UiGlobalBlockAddress() { return g_ui_block.address(); }
