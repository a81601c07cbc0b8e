#include "port/game/script/natives/layer_natives.h"

#include "port/game/render/layers/node_layers.h"
#include "port/game/script/natives/handle_natives.h"
#include "port/generated/default/port_addresses.h"

void LayerNatives::BindView(ScriptVm*, NativeCallRecord* record) {
  const u32 layer = record->ArgumentPayload(0);
  if (layer >= NodeLayers::kCount || !LayerHandleTypes::ArgumentIs(record, 2, LayerHandleTypes::Instance())) {
    return;
  }
  NodeLayers::BindView(layer, record->ArgumentPayload(1), record->ArgumentPayload(2));
}
GUEST_FUNCTION(orv::addr::kLayerNativesBindView, LayerNatives::BindView);

void LayerNatives::UnbindView(ScriptVm*, NativeCallRecord* record) {
  const u32 layer = record->ArgumentPayload(0);
  if (layer < NodeLayers::kCount) {
    NodeLayers::UnbindView(layer);
  }
}
GUEST_FUNCTION(orv::addr::kLayerNativesUnbindView, LayerNatives::UnbindView);
