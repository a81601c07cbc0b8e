#pragma once

// What the race tests share: the file layer that reads a scene file as a
// single file, the image's tables for one square object class, and model
// libraries of bound node lists registered in the identifier map.

#include <algorithm>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/identifier_registries.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_tables.h"
#include "testing/definition_list_builder.h"
#include "testing/image_builder.h"
#include "testing/scene_file_builder.h"

namespace race_test {

// A file layer whose scene-file kind reads one file; the identifier map
// made. 0 when the layer could not be made.
inline u32 MountSceneFileLayer() {
  using orv::testing::ImageBuilder;
  const u32 layer = FileSystem::Create();
  if (layer == 0) {
    return 0;
  }
  FileSystem::Init(layer);
  GlobalIdMap::Construct();
  ResourceLoadStepTable().get()[kSceneFileResourceKind] =
      ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileStep>, "ResourceLoader::SingleFileStep");
  ResourceUnloadTable().get()[kSceneFileResourceKind] =
      ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");
  return layer;
}

// One square object class with its outline and shape; every quarter's
// definition record gives it `model` + record number x `record_step`.
inline void WriteSquareClass(orv::testing::ImageBuilder& image, u32 square_class, u32 model, u32 record_step) {
  using orv::testing::ScenePointXY;
  using orv::testing::SceneTableEntry;
  const std::vector<ScenePointXY> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  orv::testing::WriteSceneTable(image, kSceneObjectClassTable, {SceneTableEntry{square_class, square}});
  orv::testing::WriteSceneTable(image, kSceneShapeTable, {SceneTableEntry{square_class, square}});
  for (u32 record = 0; record < kSceneModelRecordCount; ++record) {
    for (u32 i = 0; i < kSceneModelRecordEntries; ++i) {
      SceneModelRecords()[record * kSceneModelRecordEntries + i] = kSceneNoModel;
    }
    SceneModelRecords()[record * kSceneModelRecordEntries + square_class] = model + record * record_step;
  }
}

// A node list of bound definitions named by the identifiers, its array in
// an allocation as loaded lists are; each definition (the item) `record_size`
// bytes of zeros but for its one root node, which carries its name.
inline u32 BoundNodeList(orv::testing::ImageBuilder& image, const std::vector<u32>& names, u32 record_size) {
  const u32 array = AllocateMemory(4 * static_cast<u32>(names.size()));
  for (u32 i = 0; i < names.size(); ++i) {
    // Every record in an allocation, as loaded records are.
    const u32 record = loaded_file_test::Zeroed(32);
    Store<u32>(record + NodeList::kRecordNameOffset, names[i]);
    const u32 item = loaded_file_test::Zeroed(std::max<u32>(record_size, kRenderResourceSize));
    orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
    Store<u32>(array + 4 * i, item);
  }
  // No group table behind the nodes.
  return image.Words({static_cast<u32>(names.size()), array, 0, 0, 0, 0});
}

// The scene's model library: the chaser's, the finish marker's and the
// intro's nodes, and the object models given.
inline u32 SceneModelLibrary(orv::testing::ImageBuilder& image, const std::vector<u32>& models) {
  std::vector<u32> names = {kChaserNode,      NameId("FinishMarker01"), kIntroLeadNode,   kIntroModel1Node,
                            kIntroModel2Node, kIntroModel2PNode,        kIntroClosingNode};
  names.insert(names.end(), models.begin(), models.end());
  return BoundNodeList(image, names, 64);
}

// Registers `list` in the identifier map under `group`.
inline void RegisterGroup(u32 group, u32 list) { registration_test::RegisterOneEntry(group, list); }

}  // namespace race_test
