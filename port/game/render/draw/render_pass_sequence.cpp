/*
 * Runs a drawing object's pass steps between the begin and the end of the current render-target
 * set, and sends the alpha reference to the device only on a change.
 */
#include "port/game/render/draw/render_pass_sequence.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"

namespace {

// The byte offset of virtual operation n (counted from 1).
constexpr u32 Operation(u32 n) { return (n - 1) * 4; }

u32 CurrentSet() { return GameApp::CurrentRenderTargetSet(GameAppInstance()); }

}  // namespace

void RunRenderPassSequence(u32 object) {
  // Offset 16 is the record's fifth word, and offset 20 below is the runner's sixth. The pointers
  // are followed untested, so each must be valid.
  u32 runner = Load<u32>(Load<u32>(object + 4) + 16);
  u32 companion = Load<u32>(runner + 20);
  GuestVirtualCall<void>(runner, Operation(2));
  GuestVirtualCall<void>(companion, Operation(4), 0u, 0u);
  GuestVirtualCall<void>(companion, Operation(5));
  GuestVirtualCall<void>(runner, Operation(11));
  RenderTargetSet::Begin(CurrentSet());
  // Operation 12 runs last, after 16; its byte offset is 44.
  for (u32 n : {13u, 14u, 15u, 16u, 12u}) {
    GuestVirtualCall<void>(runner, Operation(n));
  }
  // Looked up again: a step may have switched the renderer's current set.
  RenderTargetSet::End(CurrentSet());
  GuestVirtualCall<void>(runner, Operation(17));
}

void RenderStates::SetAlphaRef(u32 value) {
  if (value != AlphaRefCache()) {
    GpuSetAlphaRef(DrawDevice(), value);
    AlphaRefCache() = value;
  }
}
