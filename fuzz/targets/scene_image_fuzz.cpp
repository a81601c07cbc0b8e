// Scene images: a scene file from the input, held in a block of allocator A
// as the file layer leaves it, loaded in place into a scene, then reset. A
// refused image leaves the scene without objects; a loaded one leaves both
// lists whole (no more entries than its records, matching back links), and
// resetting gives back every block the load took. Before the reset, every
// motion path runs a few updates and its debug drawing.

#include <string>

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_loader.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"
#include "testing/image_builder.h"
#include "testing/scene_file_builder.h"

namespace {

using orv::testing::ScenePointXY;
using orv::testing::SceneTableEntry;

// The image's tables hold classes and shapes 1 to 4 (the seeds use them);
// class 3 has a model in every quarter's record.
const std::vector<ScenePointXY> kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
const std::vector<ScenePointXY> kBar = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}};
const std::vector<ScenePointXY> kTriangle = {{0, 0}, {3, 0}, {0, 3}, {0, 0}};
const std::vector<ScenePointXY> kPoint = {{1, 1}};
constexpr u32 kModelClass = 3;
constexpr u32 kModel = 0xAAAA0003;

u32 g_scene = 0;

struct Usage {
  orv::fuzz::HeapUsage a, b;
  bool operator==(const Usage&) const = default;
};

Usage AllocatorUsage() { return Usage{orv::fuzz::UsageOfAllocatorA(), orv::fuzz::UsageOfAllocatorB()}; }

void SetUp() {
  InitGlobalAllocators();
  GlobalIdMap::Construct();  // the scene takes its model library from it
  orv::testing::ImageBuilder image;
  orv::testing::WriteSceneConstants(image, {});
  const std::vector<SceneTableEntry> entries = {SceneTableEntry{1, kSquare, 0xFF112233},
                                                SceneTableEntry{2, kBar, 0xFF445566}, SceneTableEntry{3, kTriangle},
                                                SceneTableEntry{4, kPoint}};
  orv::testing::WriteSceneTable(image, kSceneObjectClassTable, entries);
  orv::testing::WriteSceneTable(image, kSceneShapeTable, entries);
  for (u32 record = 0; record < kSceneModelRecordCount; ++record) {
    for (u32 i = 0; i < kSceneModelRecordEntries; ++i) {
      SceneModelRecords()[record * kSceneModelRecordEntries + i] = i == kModelClass ? kModel : kSceneNoModel;
    }
  }
  image.FloatAt(kSceneSetting20Default, 33.0f);
  image.FloatAt(kSceneSetting24Default, 6.0f);
  image.FloatAt(kSceneTrackLengthReset, 77.0f);
  g_scene = image.Reserve(sizeof(Scene));
  Scene::Construct(g_scene, 0);
}

// Fails the run where a list is not whole: more entries than `most`, a back
// link that is not the entry before, a tail that is not the last entry.
template <typename Next, typename Previous>
void CheckList(const SceneChain& chain, u32 most, const char* what, Next next, Previous previous) {
  u32 count = 0;
  u32 last = 0;
  for (u32 object = chain.head; object != 0; object = next(object)) {
    if (++count > most) {
      orv::fuzz::Fail(fmt::format("the {} list holds more than the file's {} records", what, most));
    }
    if (previous(object) != last) {
      orv::fuzz::Fail(fmt::format("entry {} of the {} list does not link back to the one before", count, what));
    }
    last = object;
  }
  if (u32{chain.tail} != last) {
    orv::fuzz::Fail(fmt::format("the {} list's tail is not its last entry", what));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 image = orv::fuzz::InAllocatorA({data, size});
  if (image == 0) {
    return 0;
  }
  const Usage before = AllocatorUsage();
  // The counts as the file gives them, read before the load works on it.
  const bool header = size >= sizeof(SceneFileHeader);
  const u32 objects = header ? Load<u32>(image + offsetof(SceneFileHeader, objectCount)) : 0;
  const u32 shapes = header ? Load<u32>(image + offsetof(SceneFileHeader, shapeCount)) : 0;
  const bool loaded = LoadSceneImage(g_scene, image, "fuzz input");

  const Scene& s = Scene::At(g_scene);
  CheckList(
      s.objectChain, loaded ? objects : 0, "object", [](u32 o) { return u32{SceneObject::At(o).next}; },
      [](u32 o) { return u32{SceneObject::At(o).previous}; });
  CheckList(
      s.activeChain, loaded ? shapes : 0, "shape", [](u32 o) { return u32{SceneObjectGroup::At(o).activeNext}; },
      [](u32 o) { return u32{SceneObjectGroup::At(o).activePrevious}; });

  // Paths of any point count move what they carry and draw within their
  // tables.
  Scene::At(g_scene).altModeParams[0] = 0.75f;
  Scene::At(g_scene).mode = 1;
  for (u32 object = s.activeChain.head; object != 0; object = SceneObjectGroup::At(object).activeNext) {
    if (SceneObject::At(object).kind != kSceneKindLinkShape) {
      continue;
    }
    for (u32 k = 0; k < 4; ++k) {
      MotionPath::Update(object);
    }
    MotionPath::DrawDebug(object);
  }
  Scene::At(g_scene).mode = 0;

  Scene::ResetObjects(g_scene);
  if (const Usage now = AllocatorUsage(); !(now == before)) {
    orv::fuzz::Fail(
        fmt::format("scene reset: allocator A holds {} bytes in {} blocks (was {} in {}), B {} in {} "
                    "(was {} in {})",
                    now.a.bytes, now.a.blocks, before.a.bytes, before.a.blocks, now.b.bytes, now.b.blocks,
                    before.b.bytes, before.b.blocks));
  }
  FreeMemory(image);
  return 0;
}
