/*
 * Both lookups share one linear scan that compares keys and returns the matching record's guest
 * address, not a host pointer.
 */
#include "port/game/world/scene/scene_tables.h"

namespace {

u32 FindEntry(u32 table, u32 identifier) {
  for (u32 i = 0; i < kSceneTableEntries; ++i) {
    // Records lie 24 bytes apart, so entry 2 starts at table + 48.
    const u32 entry = table + i * static_cast<u32>(sizeof(SceneObjectClass));
    if (Translate<SceneObjectClass>(entry)->key == identifier) {
      return entry;
    }
  }
  return 0;
}

}  // namespace

// guest 0x824442D8
u32 FindOutlineTemplate(u32 identifier) { return FindEntry(kSceneObjectClassTable, identifier); }
GUEST_FUNCTION(0x824442D8, FindOutlineTemplate);

// guest 0x82445108
u32 FindSceneShape(u32 identifier) { return FindEntry(kSceneShapeTable, identifier); }
GUEST_FUNCTION(0x82445108, FindSceneShape);
