/*
 * Holds the UI's two guest globals, the block made from a name and the metrics from a fixed
 * address.
 */
#include "port/game/render/draw/ui_global_block.h"

namespace {
GuestGlobal<UiGlobalBlock> g_ui_block("UiGlobalBlock");
GuestGlobal<UiScreenMetrics> g_screen_metrics(kUiScreenMetricsAddress);
}  // namespace

UiGlobalBlock& GetUiGlobalBlock() { return g_ui_block.get(); }
u32 UiGlobalBlockAddress() { return g_ui_block.address(); }
UiScreenMetrics& GetUiScreenMetrics() { return g_screen_metrics.get(); }
