/*
 * Holds the two teardown steps that need no template: releasing a holder's resource and clearing
 * the global game-object pointer.
 */
#include "port/game/core/classes/engine_destructors.h"

#include "platform/gpu/gpu_types.h"
#include "port/game/core/frame_state/game_app.h"

void ReleaseHeldGpuResource(u32 holder) {
  const u32 resource = Load<u32>(holder + 4);
  if (resource != 0) {
    GpuResource::Release(resource);
    // Cleared so that a second call finds nothing to release.
    Store<u32>(holder + 4, 0);
  }
}

u32 GameAppDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, GameAppClassTable());
  GameAppInstance() = 0;
  return FinishDeletingDestructor(object, flags);
}
