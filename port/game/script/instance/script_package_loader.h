#pragma once

// The script packages' resource kind: a package is registered once read,
// and its modules' instances end before it is freed.

#include "port/game/world/resources/resource_loader.h"

struct ScriptPackageLoader {
  static s32 GameStateRecordStep(u32 manager, u32 entry);
  // Ends the instances of the package's modules, takes its modules out of
  // the module tree and frees it.
  static void GameStateRecordUnload(u32 manager, u32 entry);
};
