// The element drawing the widget kinds call. Least forms: the draw code
// that turns the queued items into vertices comes with the renderer's
// two-dimensional pass; these build the matrices and corners as it will and
// record the items into the draw queue.

#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/world/ui/ui_image_constants.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "port/game/world/ui/ui_widget_math.h"

// guest 0x8242D4C8
void DrawElementQuad(u32 element_matrix, u32 parent_matrix, u32 corners, u32 layout, u32 widget) {
  if (parent_matrix != 0) {
    Matrix4x4MultiplyCopy(element_matrix, element_matrix, parent_matrix);
  }
  TransformVec4Strided(corners, 16, corners, 16, element_matrix, 4);
  DrawQueue::AddItem(0, 0, layout, widget);
}
GUEST_FUNCTION(0x8242D4C8, DrawElementQuad);

// guest 0x8242DE78
void UiWidget::DrawAnimated(u32 state, u32 parent, u32 widget) {
  const u32 layout = Translate<UiWidget>(widget)->layout;
  if (layout == 0) {
    return;
  }
  GuestStackFrame frame(64 + 64);
  const u32 matrix = frame.address();
  const u32 corners = matrix + 64;
  const f32 zero = UiZeroConstant().get();
  const f32 one = UiOneConstant().get();
  // The unit square, scaled by the state's scale pair.
  const f32 sx = Load<f32>(state + offsetof(UiKey40, scaleX));
  const f32 sy = Load<f32>(state + offsetof(UiKey40, scaleY));
  const f32 xy[4][2] = {{zero, zero}, {sx, zero}, {sx, sy}, {zero, sy}};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(corners + 16 * i, xy[i][0]);
    Store<f32>(corners + 16 * i + 4, xy[i][1]);
    Store<f32>(corners + 16 * i + 8, zero);
    Store<f32>(corners + 16 * i + 12, one);
  }
  BuildTransform(matrix, state, zero, zero, layout);
  DrawElementQuad(matrix, parent != 0 ? parent + offsetof(UiGroupWidget, matrix) : 0u, corners, layout, widget);
}
GUEST_FUNCTION(0x8242DE78, UiWidget::DrawAnimated);

// guest 0x8242EEC8
void DrawUiText(u32 /*state*/, u32 /*parent*/, u32 kind_record, u32 owned_text, u32 widget) {
  const u32 text = owned_text != 0 ? owned_text : kind_record != 0 ? Load<u32>(kind_record + 24) : 0u;
  const u32 font = kind_record != 0 ? Load<u32>(kind_record + 20) : 0u;
  DrawQueue::AddItem(text, font, Translate<UiWidget>(widget)->layout, widget);
}
GUEST_FUNCTION(0x8242EEC8, DrawUiText);

// Least form: a scissor widget's own rectangle needs its render
// parameters' base size, which the widget kinds do not give yet; every
// widget clips to the owner's whole reference size.
void UiWidget::ComputeScissorRect(u32 out, u32 /*scissor_widget*/, u32 owner) {
  Store<s32>(out, 0);
  Store<s32>(out + 4, 0);
  Store<s32>(out + 8, SaturatingTruncate(Load<f32>(owner + kRegionElementScaleX)));
  Store<s32>(out + 12, SaturatingTruncate(Load<f32>(owner + kRegionElementScaleY)));
}
