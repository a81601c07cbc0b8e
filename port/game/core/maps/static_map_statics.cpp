// The static ordered maps: each initialiser builds its map's empty head
// before main and puts the map's destructor on the exit list.

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/statics/static_initialisers.h"

namespace {

// The three registries are emptied by their own destructors: the whole-map
// range erase, then the head node.
template <typename Registry>
void DestroyRegistry() {
  Registry::Destruct();
}

}  // namespace

#define ORV_STATIC_MAP(Name, Map, init_address, destructor_address, destroy) \
  void Init##Name() {                                                        \
    Map::Construct();                                                        \
    RegisterExitRoutine(destructor_address);                                 \
  }                                                                          \
  void Destroy##Name() { destroy; }                                          \
  GUEST_FUNCTION(init_address, Init##Name);                                  \
  GUEST_FUNCTION(destructor_address, Destroy##Name);                         \
  namespace {                                                                \
  const StaticInitialiserRegistrar g_init_##Name(init_address, &Init##Name); \
  }

ORV_STATIC_MAP(SceneChunkHandlerMap, SceneChunkHandlerMap, 0x824DEEE8, 0x824E2710, SceneChunkHandlerMap::Destroy())
ORV_STATIC_MAP(TypeRegistryA, ObjectTypeRegistryA, 0x824DEF78, 0x824E2718, DestroyRegistry<ObjectTypeRegistryA>())
ORV_STATIC_MAP(GlobalIdMap, GlobalIdMap, 0x824DF0D8, 0x824E27F0, GlobalIdMap::Destroy())
ORV_STATIC_MAP(TypeRegistryB, ObjectTypeRegistryB, 0x824DF1C8, 0x824E2828, DestroyRegistry<ObjectTypeRegistryB>())
ORV_STATIC_MAP(TypeRegistryC, ObjectTypeRegistryC, 0x824DF1F8, 0x824E2860, DestroyRegistry<ObjectTypeRegistryC>())
ORV_STATIC_MAP(AssetChunkRegistry, AssetChunkRegistry, 0x824DFFB0, 0x824E2A70, AssetChunkRegistry::Destroy())
ORV_STATIC_MAP(VertexLayoutMap, VertexLayoutMap, 0x824E00B8, 0x824E2AB0, VertexLayoutMap::Destroy())

#undef ORV_STATIC_MAP
