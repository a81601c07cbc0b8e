#pragma once

// DrawNodeChildren's body, inline, for the walks over whole model chains
// (a list's draw walk visits thousands of models a frame, and most of them
// have no instance to draw): the test of whether a model's instances are
// drawn costs a few loads there instead of two calls. DrawNodeChildren
// (render_instance.cpp) is this body, out of line.

#include "kit/system/call_log.h"
#include "port/game/render/instance/model_record.h"
#include "port/game/render/instance/render_instance.h"

namespace draw_node_children {

// Whether a shown model's component leaves the drawing of its instances to
// the caller (its draw veto answers 1 when it drew them itself).
[[gnu::always_inline]] inline bool ModelDrawsItsInstances(const ModelRecord& m) {
  const u32 flags = m.flags;
  if ((flags & model_flag::kShown) == 0) {
    return false;
  }
  const u32 component = m.component;
  return component == 0 || (flags & model_flag::kNoDrawVeto) != 0 ||
         (GuestVirtualCall<u32>(component, animator_slot::kDrawVeto) & 0xFF) != 1;
}

}  // namespace draw_node_children

// DrawNodeChildren, inline. A walk that has found no recording running
// passes kMayRecord false and the test is not made for each model.
template <bool kMayRecord = true>
[[gnu::always_inline]] inline void DrawNodeChildrenInline(u32 model) {
  if constexpr (kMayRecord) {
    tol::system::CallLog::Record("DrawNodeChildren");
  }
  const ModelRecord& m = ModelRecord::At(model);
  if (!draw_node_children::ModelDrawsItsInstances(m)) {
    return;
  }
  // The next link is read once the instance has been drawn.
  for (u32 instance = m.firstInstance; instance != 0; instance = RenderInstance::At(instance).next) {
    RenderInstance::PrepareFrame(instance);
  }
}
