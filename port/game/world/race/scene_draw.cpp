// The race scene's two draw passes: the guide lines, the preparation of the
// model lists, the objects near the camera, the racers, the animated models
// and the chaser; the intro models while the intro runs.

#include <algorithm>
#include <limits>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/blend_bytes.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// The animation player's question whether its model sits this frame out.
constexpr u32 kPlayerSkipsFrame = 18 * 4;
// A model with this flag is prepared whatever its player answers.
constexpr u32 kPreparedWhileSkipping = 0x2000;
constexpr u32 kInstanceNext = 40;
constexpr u32 kObjectDraw = 4 * 4;
constexpr u32 kObjectDrawAlt = 5 * 4;
constexpr u32 kGuideColour = 0xFF007F7F;
constexpr u32 kSectionLineColour = 0xFF00FF00;
// The lanes' loop stops once the line list could take no more of its
// lines, whatever the image's step.
constexpr u32 kMaxLanePasses = (kDebugLineCapacity + 1) / 2;

// Placeholders for the image's values; a loaded image brings its own.
// Eight lanes 4 apart from y -12, as the start offsets place the racers,
// and sections 25 long, as the section-count scale counts them.
GuestGlobal<SceneDrawConstants> g_constants("SceneDrawConstants", SceneDrawConstants{
                                                                      .guideHalfWidth = be<f32>(1.5f),
                                                                      .endLineYa = be<f32>(-14.0f),
                                                                      .endLineYb = be<f32>(18.0f),
                                                                      .laneStart = be<f32>(-12.0f),
                                                                      .laneEnd = be<f32>(17.0f),
                                                                      .laneStep = be<f32>(4.0f),
                                                                      .sectionSpacing = be<f32>(25.0f),
                                                                  });

void Line(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 colour) {
  GuestStackFrame frame(32);
  const u32 start = frame.address();
  const u32 end = start + 16;
  Store<f32>(start, x0);
  Store<f32>(start + 4, y0);
  Store<f32>(start + 8, z);
  Store<f32>(end, x1);
  Store<f32>(end + 4, y1);
  Store<f32>(end + 8, z);
  DebugDraw::AddLine(start, end, colour, colour);
}

// The track's ends and lane borders, turning toward the target colour
// while a won race waits for its report. They are drawn in every frame of
// the race; the debug-draw byte switches only the racers' circles and
// trails.
void DrawGuideLines(const Scene& s) {
  const SceneDrawConstants& k = *g_constants;
  u32 colour = kGuideColour;
  if (s.raceWon != 0) {
    colour = BlendBytesByClampedFloat(kGuideColour,
                                      static_cast<f32>(s32{s.decidedFrames}) / static_cast<f32>(s32{s.resultDelay}));
  }
  const f32 z = SceneFloat(kSceneTrackHeight);
  const f32 length = SceneFloat(kSceneTrackLength);
  const f32 zero = SceneZero();
  Line(zero, k.endLineYa, zero, k.endLineYb, z, colour);
  Line(length, k.endLineYa, length, k.endLineYb, z, colour);
  const f32 half = k.guideHalfWidth;
  f32 y = k.laneStart;
  u32 passes = 0;
  do {
    Line(zero, y + half, length, y + half, z, colour);
    Line(zero, y - half, length, y - half, z, colour);
    y = y + f32{k.laneStep};
  } while (y < f32{k.laneEnd} && ++passes < kMaxLanePasses);
}

// One line at each section boundary of a frozen scene, one more than the
// sections.
void DrawSectionLines() {
  const SceneDrawConstants& k = *g_constants;
  const s32 n = TruncateToS32(static_cast<f32>(SceneFloat(kSceneTrackLength) * f32{SceneSectionScale()}));
  // Bounded as the section count is: a loaded track length could ask for
  // 2^31 lines.
  const s32 bound = std::min(static_cast<s32>(4u - static_cast<u32>(n)), kSceneMaxSections + 1);
  const f32 z = SceneFloat(kSceneTrackHeight);
  for (s32 i = 0; i < bound; ++i) {
    const f32 x = static_cast<f32>(i) * f32{k.sectionSpacing};
    Line(x, k.endLineYa, x, k.endLineYb, z, kSectionLineColour);
  }
}

// Every active object from `first` up to and including `last`.
void DrawRun(u32 first, u32 last, u32 next_offset, u32 slot) {
  if (first == 0 || last == 0) {
    return;
  }
  for (u32 object = first; object != 0; object = Load<u32>(object + next_offset)) {
    if (SceneObject::At(object).extentFlag != 0) {
      GuestVirtualCall<void>(object, slot);
    }
    if (object == last) {
      break;
    }
  }
}

s32 SaturatingAdd(s32 section, s32 n) {
  return section > std::numeric_limits<s32>::max() - n ? std::numeric_limits<s32>::max() : section + n;
}

// The objects of both chains near the camera: chain A two sections either
// side, chain B three.
void DrawNearObjects(u32 scene, u32 slot) {
  const s32 section = Scene::At(scene).sectionIndex;
  DrawRun(Scene::FindSpanFirstObject(scene, std::max(section - 2, 0)),
          Scene::FindSpanLastObject(scene, SaturatingAdd(section, 2)), scene_spans::kChainANext, slot);
  DrawRun(Scene::FindSpanFirstActive(scene, std::max(section - 3, 0)),
          Scene::FindSpanLastActive(scene, SaturatingAdd(section, 3)), scene_spans::kChainBNext, slot);
}

void DrawIfPresent(u32 model) {
  if (model != 0) {
    DrawNodeChildren(model);
  }
}

// The draw operation kept beside the chaser's: it draws nothing.
void ChaserDrawNothing(u32 /*chaser*/) {}

}  // namespace

SceneDrawConstants& TheSceneDrawConstants() { return *g_constants; }

void Scene::DrawObjects(u32 scene) {
  Scene& s = At(scene);
  if (s.introRunning != 0) {
    DrawIntroModels(scene);
    return;
  }
  DrawGuideLines(s);
  if (s.mode != 1) {
    ModelList::PrepareFrame(&s.modelList);
  }
  ModelList::PrepareFrame(&s.auxModelList);
  if (s.mode == 1) {
    DrawSectionLines();
  }
  DrawNearObjects(scene, kObjectDraw);
  for (u32 i = 0; i < kSceneSlotCount; ++i) {
    if (const u32 racer = s.slots[i]; racer != 0u) {
      GuestVirtualCall<void>(racer, racer_class_slot::kDraw * 4);
      GuestVirtualCall<void>(racer, racer_class_slot::kDrawAlt * 4);
    }
  }
  DrawActiveObjects(scene);
  if (s.chaser != 0u) {
    Chaser::Draw(s.chaser);
  }
}

void Scene::DrawObjectsAlt(u32 scene) {
  Scene& s = At(scene);
  if (s.introRunning != 0) {
    return;
  }
  DrawGuideLines(s);
  DrawNearObjects(scene, kObjectDrawAlt);
  for (u32 i = 0; i < kSceneSlotCount; ++i) {
    if (const u32 racer = s.slots[i]; racer != 0u) {
      GuestVirtualCall<void>(racer, racer_class_slot::kDrawAlt * 4);
    }
  }
}

void ModelList::PrepareFrame(ObjectLists* lists) {
  for (u32 model = lists->models; model != 0; model = ModelObject::At(model).next) {
    const ModelObject& m = ModelObject::At(model);
    if ((m.flags & model_flag::kShown) == 0) {
      continue;
    }
    if ((m.flags & kPreparedWhileSkipping) == 0 && m.component != 0u &&
        GuestVirtualCall<u32>(m.component, kPlayerSkipsFrame) == 1) {
      continue;
    }
    for (u32 instance = m.firstInstance; instance != 0; instance = Load<u32>(instance + kInstanceNext)) {
      RenderInstance::PrepareFrame(instance);
    }
  }
}

void Scene::DrawIntroModels(u32 scene) {
  const Scene& s = At(scene);
  DrawIfPresent(s.introLeadModel);
  DrawIfPresent(s.introModel1);
  DrawIfPresent(s.introModel2);
  DrawIfPresent(s.introModel2P);
  DrawIfPresent(s.introClosingModel);
}

void Chaser::Draw(u32 chaser) {
  const Chaser& c = At(chaser);
  if (c.running != 0 && c.model != 0u) {
    DrawNodeChildren(c.model);
  }
}

GUEST_FUNCTION(a::kChaserDraw, Chaser::Draw);
GUEST_FUNCTION(a::kChaserDrawNothing, ChaserDrawNothing);
