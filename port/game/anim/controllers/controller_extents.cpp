/*
 * Remembers which block of memory each controller was loaded in, until a different block
 * overlapping that one is recorded. One lock guards two maps, from block start to end and from
 * controller to extent. Recording drops stale blocks before it inserts; lookups copy the extent
 * out, so callers hold nothing inside the map.
 */
#include "port/game/anim/controllers/controller_extents.h"

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "kit/core/state_reset.h"

namespace {

struct Extents {
  std::map<u32, u32> blocks;  // start to end
  std::map<u32, ControllerExtent> controllers;
};

// Fix-ups write (on the loading thread); evaluations on any thread read.
std::shared_mutex g_lock;
Extents g_extents;

void Reset() {
  std::unique_lock lock(g_lock);
  g_extents = Extents{};
}

std::function<void()> Keep() {
  std::shared_lock lock(g_lock);
  return [kept = g_extents] {
    std::unique_lock lock(g_lock);
    g_extents = kept;
  };
}

const tol::StateResetRegistrar g_reset("animation controller extents", &Reset, &Keep);

// Drops every block that overlaps [start, end) but is not it, with the
// controllers inside it.
void DropOverlapping(Extents& e, u32 start, u32 end) {
  // The block starting at or before start may still reach into the range: for a new [150, 250),
  // only the step back finds an old [100, 200).
  auto it = e.blocks.upper_bound(start);
  if (it != e.blocks.begin()) {
    --it;
  }
  while (it != e.blocks.end() && it->first < end) {
    const u32 oldStart = it->first;
    const u32 oldEnd = it->second;
    // An identical block stays, so several controllers in one block keep their records.
    if (oldEnd <= start || (oldStart == start && oldEnd == end)) {
      ++it;
      continue;
    }
    e.controllers.erase(e.controllers.lower_bound(oldStart), e.controllers.lower_bound(oldEnd));
    it = e.blocks.erase(it);
  }
}

}  // namespace

void RecordControllerExtent(u32 controller, const ControllerExtent& extent) {
  std::unique_lock lock(g_lock);
  DropOverlapping(g_extents, extent.start, extent.end);
  g_extents.blocks[extent.start] = extent.end;
  g_extents.controllers[controller] = extent;
}

bool FindControllerExtent(u32 controller, ControllerExtent* out) {
  std::shared_lock lock(g_lock);
  auto it = g_extents.controllers.find(controller);
  if (it == g_extents.controllers.end()) {
    return false;
  }
  *out = it->second;
  return true;
}

u32 RecordedControllerCount() {
  std::shared_lock lock(g_lock);
  return static_cast<u32>(g_extents.controllers.size());
}
