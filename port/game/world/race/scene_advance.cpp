// The scene's per-frame advance, its alternate time mode and the crossing
// query the racers ask while they move.

#include <algorithm>

#include "port/game/core/maths/quaternion.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_polygon.h"

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<GuestVector4> g_alt_time_vector("SceneAltTimeVector", GuestVector4{0.25f, 0.25f, 0.25f, 0.25f});
// A plain gain of 1 until something writes through SoundEffectVolume(); ToggleAltMode reads it
// each time it sets a cue's level.
GuestGlobal<be<f32>> g_sound_effect_volume("SoundEffectVolume", be<f32>(1.0f));

u32 ClassOf(u32 object) { return GuestVirtualCall<u32>(object, scene_slot::kGetKind); }
// Chain A links through `next` and chain B through `activeNext`, so a walk must keep to the helper
// that matches the chain its first and last objects came from.
u32 NextA(u32 object) { return SceneObject::At(object).next; }
u32 NextB(u32 object) { return SceneObjectGroup::At(object).activeNext; }

// A section index moved by `by`, wrapping as the game's add does.
s32 SectionPlus(s32 section, s32 by) { return static_cast<s32>(static_cast<u32>(section) + static_cast<u32>(by)); }

ScenePolygon* Outline(u32 object) { return &SceneObject::At(object).polygon; }

bool Crosses(u32 object, u32 start, u32 end, u32 point) {
  return ScenePolygon::IntersectSegment(Outline(object), Translate<ScenePoint>(start), Translate<ScenePoint>(end),
                                        Translate<ScenePoint>(point)) != 0;
}

// `start` is the guest address of two floats, x and then y four bytes later.
bool HoldsStart(u32 object, u32 start) {
  return ScenePolygon::ContainsPoint(Outline(object), Load<f32>(start), Load<f32>(start + 4)) != 0;
}

void ClosestPoint(u32 object, u32 start, u32 point) {
  ScenePolygon::DistanceToPoint(Outline(object), Translate<ScenePoint>(start), Translate<ScenePoint>(point));
}

}  // namespace

GuestVector4& SceneAltTimeVector() { return g_alt_time_vector.get(); }
be<f32>& SoundEffectVolume() { return g_sound_effect_volume.get(); }

// guest 0x82457A70
void Scene::Advance(u32 scene, u32 step) {
  Scene& s = At(scene);
  // While the intro runs the sub-objects get the caller's vector, and the early return holds back
  // models, chain objects, racers, chaser and camera.
  if (s.introRunning != 0) {
    BroadcastToSubObjects(scene, step);
    return;
  }
  // `w` is the guest address of the scene's own vector, not a copy. Past the intro, the caller's
  // `step` reaches only the camera, so the alternate mode's vector does not go to it.
  const u32 w = scene + offsetof(Scene, altModeParams);
  CallModelList(&s.modelList, w);
  CallModelList(&s.auxModelList, w);
  const s32 section = s.sectionIndex;
  // Section 4 asks for sections 2 to 6; section 1 would start at -1 and is raised to 0, giving 0
  // to 3.
  const u32 first = FindSpanFirstObject(scene, std::max(SectionPlus(section, -2), 0));
  const u32 last = FindSpanLastObject(scene, SectionPlus(section, 2));
  if (first != 0 && last != 0) {
    // The link is read after the object's advance has returned, so links changed by that call
    // steer the rest of the walk.
    for (u32 object = first; object != 0; object = NextA(object)) {
      if (SceneObject::At(object).drawn != 0) {
        GuestVirtualCall<void>(object, scene_slot::kAdvance, w);
      }
      // Tested after the call, so the last object is advanced too, and outside the `drawn` test,
      // so an undrawn last object still ends the walk.
      if (object == last) {
        break;
      }
    }
  }
  for (const be<u32>& slot : s.slots) {
    if (slot != 0u) {
      GuestVirtualCall<void>(slot, racer_slot::kAdvance, w);
    }
  }
  BroadcastVector(scene, w);
  if (s.chaser != 0u) {
    const Chaser& c = Chaser::At(s.chaser);
    if (c.running != 0 && c.model != 0u) {
      GuestVirtualCall<void>(c.model, model_slot::kAdvance, 0u, w);
    }
  }
  // A scene without a camera has nothing more to move.
  if (s.camera != 0u) {
    GuestVirtualCall<void>(s.camera, SceneCamera::kBuildViewBlendedSlot, step);
  }
}
GUEST_FUNCTION(0x82457A70, Scene::Advance);

void Scene::CallModelList(ObjectLists* lists, u32 step) {
  for (u32 model = lists->models; model != 0; model = ModelObject::At(model).next) {
    GuestVirtualCall<void>(model, model_slot::kAdvance, 0u, step);
  }
}

// Unlike CallModelList this skips models without the kShown bit and passes no time vector.
void ModelList::UpdateShown(ObjectLists* lists) {
  for (u32 model = lists->models; model != 0; model = ModelObject::At(model).next) {
    if ((ModelObject::At(model).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(model, model_slot::kRunAnimatorUpdate, 0u);
    }
  }
}

void Scene::ToggleAltMode(u32 scene) {
  Scene& s = At(scene);
  // The mode flips first because the vector, the cue and the value sent to the racers are all
  // picked from the new state.
  s.altMode = s.altMode == 0 ? 1 : 0;
  // The components are copied at the toggle, so a later write to either global vector has no
  // effect on this scene until the next toggle.
  const GuestVector4& v = s.altMode != 0 ? SceneAltTimeVector() : SceneNormalTimeVector();
  s.altModeParams[0] = f32{v.x};
  s.altModeParams[1] = f32{v.y};
  s.altModeParams[2] = f32{v.z};
  s.altModeParams[3] = f32{v.w};
  const u32 cue = s.altMode != 0 ? kAltModeOnCue : kAltModeOffCue;
  HandleObject::SetActive(cue, 1);
  // The level follows the activation, which stops and restarts the cue before this call sets its
  // attenuation.
  HandleObject::CallSlot28(cue, GainToAttenuationU16(SoundEffectVolume()));
  for (const be<u32>& slot : s.slots) {
    if (slot != 0u) {
      GuestVirtualCall<void>(slot, racer_slot::kAltModeChanged, u32{s.altMode});
    }
  }
}

u8 Scene::IsObjectEligible(u32 scene, u32 object) {
  if (object == 0) {
    return 0;
  }
  const u32 c = ClassOf(object);
  const SceneObject& o = SceneObject::At(object);
  bool qualifies = false;
  // In mode 1 a group passes only as class 12, other objects as class 0, 2 to 7, 12 or 13. In
  // other modes `isGroup` is not looked at and only 0 and 2 to 7 pass.
  if (At(scene).mode == 1) {
    qualifies = o.isGroup != 0 ? c == 12 : (c != 1 && c <= 7) || c == 12 || c == 13;
  } else {
    qualifies = c != 1 && c <= 7;
  }
  return qualifies && o.drawn != 0 && o.extentFlag != 0 ? 1 : 0;
}

// Answers the first hit in chain order, not the one nearest to `start`, and 0 when nothing is hit.
// Chain B is searched whole before chain A.
u32 Scene::FindRailCrossing(u32 scene, u32 start, u32 end, u32 point, s32 section, u8 wide) {
  const s32 low = std::max(SectionPlus(section, -2), 0);
  u32 first = FindSpanFirstActive(scene, low);
  // For section 5 the narrow query covers chain B from 3 to 6, the wide one from 3 to 7.
  u32 last = FindSpanLastActive(scene, SectionPlus(section, wide != 0 ? 2 : 1));
  if (first != 0 && last != 0) {
    for (u32 object = first; object != 0; object = NextB(object)) {
      if (IsObjectEligible(scene, object) != 0 && SceneObject::At(object).extentFlag != 0) {
        if (Crosses(object, start, end, point)) {
          return object;
        }
        // Catches a move that stays inside the outline and so crosses no edge.
        if (HoldsStart(object, start)) {
          ClosestPoint(object, start, point);
          return object;
        }
      }
      if (object == last) {
        break;
      }
    }
  }
  if (wide != 0) {
    first = FindSpanFirstObject(scene, low);
    last = FindSpanLastObject(scene, section + 2);
  } else {
    // Chain A is narrower than chain B here: section 7 searches only 7, while the wide query
    // searches 5 to 9.
    first = FindSpanFirstObject(scene, std::max(section, 0));
    last = FindSpanLastObject(scene, section);
  }
  if (first == 0 || last == 0) {
    return 0;
  }
  for (u32 object = first; object != 0; object = NextA(object)) {
    const SceneObject& o = SceneObject::At(object);
    if (o.group == 0u && o.drawn != 0 && IsObjectEligible(scene, object) != 0 && o.extentFlag != 0) {
      if (Crosses(object, start, end, point)) {
        return object;
      }
      if (HoldsStart(object, start)) {
        // For other classes the object is still answered, but `point` keeps what the caller left
        // in it.
        if (ClassOf(object) == 0) {
          ClosestPoint(object, start, point);
        }
        return object;
      }
    }
    if (object == last) {
      break;
    }
  }
  return 0;
}
