#include "port/game/render/layers/node_layers.h"

#include <array>

#include "kit/system/call_log.h"

namespace {

using tol::system::CallLog;

GuestGlobal<std::array<ObjectLists, NodeLayers::kCount>> g_lists("NodeLayerLists");
const GuestGlobal<std::array<LayerView, NodeLayers::kCount>> g_views(NodeLayers::kViews);

}  // namespace

void NodeLayers::Update() { CallLog::Record("NodeLayers::Update"); }
void NodeLayers::BroadcastVector(u32) { CallLog::Record("NodeLayers::BroadcastVector"); }
void NodeLayers::DrawAll(s32) { CallLog::Record("NodeLayers::DrawAll"); }
void NodeLayers::DrawSimple(s32) { CallLog::Record("NodeLayers::DrawSimple"); }
void NodeLayers::DestroyAll() { CallLog::Record("NodeLayers::DestroyAll"); }

ObjectLists& NodeLayers::Lists(u32 layer) { return g_lists.get()[layer % kCount]; }
LayerView& NodeLayers::View(u32 layer) { return g_views.get()[layer % kCount]; }
