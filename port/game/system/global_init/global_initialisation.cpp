/*
 * Forwards start-up and exit to the static maps' construction and destruction.
 */
#include "port/game/system/global_init/global_initialisation.h"

#include "port/game/core/containers/static_maps.h"

void RunGlobalInitialisers() { ConstructStaticMaps(); }

void RunGlobalDestructors() { DestroyStaticMaps(); }
