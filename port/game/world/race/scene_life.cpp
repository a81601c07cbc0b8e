// The scene's teardown and the racers' tuning tables with their scale.

#include <array>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/tuning_block.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/race/scene.h"

namespace {

// The image's tables and values; the port's image carries placeholders.
const GuestGlobal<std::array<u8, kTuningRecordsPerKind * 128>> g_tuning_kind0("RacerTuningTableKind0");
const GuestGlobal<std::array<u8, kTuningRecordsPerKind * 148>> g_tuning_kind1("RacerTuningTableKind1");
const GuestGlobal<std::array<u8, kTuningRecordsPerKind * 160>> g_tuning_kind2("RacerTuningTableKind2");
const GuestGlobal<std::array<u8, kTuningRecordsPerKind * 140>> g_tuning_kind3("RacerTuningTableKind3");
// Takes effect only when ScaleTuningTables runs, which OpenFront does at its end; a later change
// waits for the next call.
GuestGlobal<be<f32>> g_tuning_scale("SceneTuningScale", be<f32>(1.0f));
// Sections are 25 units long; 3 - length x scale counts them.
GuestGlobal<be<f32>> g_section_scale("SceneSectionScale", be<f32>(-0.04f));
// Counted in seconds: Scene::Restart multiplies it by the tick rate, so 2.0 at 60 ticks a second
// gives a delay of 120 frames.
GuestGlobal<be<f32>> g_result_delay("SceneResultDelay", be<f32>(2.0f));
GuestGlobal<GuestVector4> g_normal_time_vector("SceneNormalTimeVector", GuestVector4{1.0f, 1.0f, 1.0f, 1.0f});
// One x shared by all lanes, then a y for each of eight lanes. GetStartOffset reads it: lane 6
// gives (-10, -12), and lanes above 7 use the last y, 16.
GuestGlobal<StartOffsetTable> g_start_offsets("SceneStartOffsets",
                                              StartOffsetTable{
                                                  be<f32>(-10.0f),
                                                  {be<f32>(0.0f), be<f32>(4.0f), be<f32>(-4.0f), be<f32>(8.0f),
                                                   be<f32>(-8.0f), be<f32>(12.0f), be<f32>(-12.0f), be<f32>(16.0f)}});

}  // namespace

u32 RacerTuningTable(u32 kind) {
  switch (kind) {
    case 0:
      return g_tuning_kind0.address();
    case 1:
      return g_tuning_kind1.address();
    case 2:
      return g_tuning_kind2.address();
    case 3:
      return g_tuning_kind3.address();
    default:
      return 0;
  }
}

// The range check comes first because kind also indexes kTuningRecordSizes, and so that an unknown
// kind's table address of 0 never has an offset added to it.
u32 RacerTuningRecord(u32 kind, u32 index) {
  if (kind >= kSceneRacerKinds || index >= kTuningRecordsPerKind) {
    return 0;
  }
  return RacerTuningTable(kind) + index * kTuningRecordSizes[kind];
}

be<f32>& SceneTuningScale() { return g_tuning_scale.get(); }
be<f32>& SceneSectionScale() { return g_section_scale.get(); }
be<f32>& SceneResultDelay() { return g_result_delay.get(); }
GuestVector4& SceneNormalTimeVector() { return g_normal_time_vector.get(); }
StartOffsetTable& SceneStartOffsets() { return g_start_offsets.get(); }

void ScaleTuningTables() {
  const f32 scale = SceneTuningScale();
  for (u32 i = 0; i < kTuningRecordsPerKind; ++i) {
    be<f32>* record = Translate<be<f32>>(RacerTuningRecord(0, i));
    for (u32 k = 0; k < kTuningFloats; ++k) {
      // Kind 0 keeps its source floats right after the working ones. Only the working half is
      // written, so repeated calls do not compound: a source of 3.0 with scale 2.0 gives 6.0 every
      // time.
      record[k] = f32{record[kTuningFloats + k]} * scale;
    }
    for (u32 kind = 1; kind < kSceneRacerKinds; ++kind) {
      ScaleTuningBlock(RacerTuningRecord(kind, i), scale);
    }
  }
}

// guest 0x82458920
void Scene::Destroy(u32 scene) {
  Scene& s = At(scene);
  ResetObjects(scene);
  ObjectLists::DestroyAll(&s.modelList);
  ObjectLists::DestroyAll(&s.auxModelList);
  ReleaseObjectPools(scene);
  DeleteVariants(scene);
  // Release does not return the chaser's own block, which OpenFront took from AllocateMemory, so
  // it is freed here afterwards.
  if (s.chaser != 0u) {
    Chaser::Release(s.chaser);
    FreeMemory(s.chaser);
    s.chaser = 0;
  }
  s.bytes71F0[1] = 0;
  DeleteSubObjects(scene);
  if (s.sceneCell != 0u) {
    FreeMemory(s.sceneCell);
    // Cleared so a second teardown cannot free the cell again.
    s.sceneCell = 0;
  }
  // A second pass, now with the aux list first, takes any models that the steps since the first
  // pass have left on the lists.
  ObjectLists::DestroyAll(&s.auxModelList);
  ObjectLists::DestroyAll(&s.modelList);
}
GUEST_FUNCTION(0x82458920, Scene::Destroy);
