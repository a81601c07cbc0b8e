/*
 * Binds guest addresses to the static maps' operations, so that guest calls land in the shared
 * ordered-map code with the right map already chosen.
 */
#include "port/game/core/maps/static_maps.h"

// Map address 0 suffices because the release works from the node and the layout; no map's head or
// count is updated.
void ObjectTypeRegistry::DestroySubtree(u32 /*map*/, u32 node) { OrderedMap(0, kWordMapLayout).DestroySubtree(node); }

// The copies the rest of the game reaches by guest address.
GUEST_FUNCTION(0x82130850, ObjectTypeRegistryA::InsertNode);
GUEST_FUNCTION(0x82132CB0, ObjectTypeRegistryB::InsertNode);
GUEST_FUNCTION(0x82133638, ObjectTypeRegistryC::InsertNode);
GUEST_FUNCTION(0x82130250, ObjectTypeRegistryA::EraseRange);
GUEST_FUNCTION(0x821325A8, ObjectTypeRegistryB::EraseRange);
GUEST_FUNCTION(0x82133038, ObjectTypeRegistryC::EraseRange);
GUEST_FUNCTION(0x82130308, ObjectTypeRegistryA::FreeHeadNode);
GUEST_FUNCTION(0x82132660, ObjectTypeRegistryB::FreeHeadNode);
GUEST_FUNCTION(0x821330F0, ObjectTypeRegistryC::FreeHeadNode);
GUEST_FUNCTION(0x82132198, GlobalIdMap::Insert);
GUEST_FUNCTION(0x82131A40, GlobalIdMap::Erase);
GUEST_FUNCTION(0x82131F28, GlobalIdMap::IncrementIterator);
// The exit teardowns of the maps that destroy themselves.
GUEST_FUNCTION(0x8212FC58, SceneChunkHandlerMap::Destroy);
GUEST_FUNCTION(0x82131990, GlobalIdMap::Destroy);
// IntMap is another name for AssetChunkRegistry, so this tears down that map.
GUEST_FUNCTION(0x82135538, IntMap::Destroy);
GUEST_FUNCTION(0x82137F20, VertexLayoutMap::Destroy);
