#pragma once

// The model files' reading of resource kind 2: a file that holds a table
// of model files is fixed up and registered in the global identifier map.

#include "port/game/world/resources/resource_loader.h"

// When the `size` bytes at `data` hold a table of model files whose every
// word lies inside them, turns the entries' names and model files into
// addresses and registers the table in the global identifier map (which
// fixes each model file up); answers nullptr then, else why it is none,
// with nothing written.
const char* RegisterLoadedModelTable(u32 data, u32 size);

struct ModelTableLoader {
  // The single-file read, then, when the file holds a table of model
  // files (an entry count, 16-byte entries {identifier, name, model file,
  // data offset}, every word inside the file), its names and model files
  // become addresses and the table is registered in the global identifier
  // map, which fixes each model file up. Any other file stays as read.
  static s32 ModelTableStep(u32 manager, u32 entry);
  // Unregisters a registered table, then SingleFileUnload.
  static void ModelTableUnload(u32 manager, u32 entry);
};
