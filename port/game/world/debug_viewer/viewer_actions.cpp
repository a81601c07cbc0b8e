/*
 * Carries out the debug viewer's actions: looking up groups and views, timing channel repeats,
 * changing animation tracks, switching menus, starting or stopping clips and running empty frames.
 * The lookups and the actions on groups, menus and switches work on the one viewer that
 * CurrentDebugViewer() returns, so it must exist before they run. Actions on many objects walk the
 * groups' linked lists, go from a model to its controller and, where the type hash matches, on to
 * the controller's active tracks. Links and objects are guest addresses held in a u32, with 0 for
 * none.
 */
#include <algorithm>
#include <cstring>

#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_page.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

// The track position's target: the float of the layer pool's first record.
constexpr u32 kPositionTargetOffset = 12;

DebugViewer& Viewer() { return *CurrentDebugViewer(); }

// Records lie back to back from v.groups. The index is not checked here, so callers first make
// sure that groups is nonzero and i is below groupCount.
ViewerObjectGroup* Group(const DebugViewer& v, s32 i) {
  return Translate<ViewerObjectGroup>(v.groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
}

u32 ControllerOf(u32 model) { return ModelObject::At(model).component; }

// Calls f(model) for every object of every group's live list, the group
// count reread after each record.
template <typename F>
void ForEachGroupObject(F&& f) {
  for (s32 i = 0; i < Viewer().groupCount; ++i) {
    if (Viewer().groups == 0) {
      return;
    }
    u32 walked = 0;
    for (u32 o = Group(Viewer(), i)->lists.models; o != 0 && walked < kViewerMaxListObjects; ++walked) {
      // The link is read before f runs, so f may unlink or relink this object without derailing
      // the walk.
      const u32 next = ModelObject::At(o).next;
      f(o);
      o = next;
    }
  }
}

// The link is read after f here, so f must leave track.next intact. The walk ends at
// kMaxLayerEntries even if the list loops.
template <typename F>
void ForEachTrack(u32 player, F&& f) {
  u32 walked = 0;
  for (u32 t = InstanceGroup::At(player).activeLayers; t != 0 && walked < kMaxLayerEntries; ++walked) {
    AnimationPlayback& track = AnimationPlayback::At(t);
    f(track);
    t = track.next;
  }
}

// Only the low byte of the answer is kept; 0 in that byte means the clip was refused.
u8 PlayLooping(u32 controller, u32 clip_id) {
  return static_cast<u8>(GuestVirtualCall<u32>(controller, instance_group_slot::kPlay, clip_id, 1.0f,
                                               viewer_constants::kIntroBlendHalf, 0x7FFFFFFFu, 0.0f));
}

void OnUpdatesDisabled(u32 controller) { ViewerControllerUpdatesDisabled(controller); }

}  // namespace

void ViewerControllerUpdatesDisabled(u32 controller) {
  GuestVirtualCall<void>(controller, instance_group_slot::kStopAll);
}

// Answers the controller only if it exists and reports the InstanceGroup hash; the callers rely on
// this before they read InstanceGroup fields from it.
u32 ViewerTrackPlayer(u32 model) {
  const u32 c = ControllerOf(model);
  return c != 0 && GuestVirtualCall<u32>(c, instance_group_slot::kTypeHash) == kInstanceGroupTypeHash ? c : 0u;
}

ViewerObjectGroup* DebugViewer::FindGroupByName(u32 name) {
  const DebugViewer& v = Viewer();
  if (v.groupCount <= 0 || v.groups == 0) {
    return nullptr;
  }
  const char* wanted = Translate<const char>(name);
  for (s32 i = 0; i < v.groupCount; ++i) {
    ViewerObjectGroup* g = Group(v, i);
    if (g->name != 0 && std::strcmp(Translate<const char>(g->name), wanted) == 0) {
      return g;
    }
  }
  return nullptr;
}

s32 DebugViewer::FindViewIndex(u32 id) {
  const DebugViewer& v = Viewer();
  // The clamp keeps the scan inside viewIds even if viewCount is larger.
  const u32 count = std::min<u32>(v.viewCount, kViewerMaxViews);
  for (u32 i = 0; i < count; ++i) {
    if (v.viewIds[i] == id) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}

u32 DebugViewer::ChannelRepeatFires(u32 channel) {
  if (!GuestCheck(channel < kViewerChannelCount)) {
    return 0;
  }
  be<u32>& counter = Viewer().channelRepeat[channel];
  // Counting comes before the decision, so from 0 the first call fires, then calls 16, 32, 48 and
  // 64, and after that every second one: 66, 68. Nothing here sets the counter back.
  const u32 n = counter + 1;
  counter = n;
  return n == 1 || n % 16 == 0 || (n > 63 && n % 2 == 0) ? 1u : 0u;
}

void DebugViewer::ApplyTrackValue() {
  ForEachGroupObject([](u32 model) {
    if (const u32 player = ViewerTrackPlayer(model); player != 0) {
      const f32 value = Viewer().appliedTrackValue;
      ForEachTrack(player, [value](AnimationPlayback& t) { t.speed = value; });
    }
  });
}

void DebugViewer::ResetTracks() {
  ForEachGroupObject([](u32 model) {
    const u32 player = ViewerTrackPlayer(model);
    if (player == 0) {
      return;
    }
    ForEachTrack(player, [player](AnimationPlayback& t) {
      // This sits inside the track loop, so a player without active tracks keeps its position
      // target.
      if (const u32 target = InstanceGroup::At(player).layerPool; target != 0) {
        Store<f32>(target + kPositionTargetOffset, 0.0f);
      }
      t.previousTime = 0.0f;
      t.time = 0.0f;
    });
  });
}
GUEST_FUNCTION(a::kDebugViewerResetTracks, DebugViewer::ResetTracks);

void DebugViewer::FlipToggle() { Viewer().toggleFlag = Viewer().toggleFlag == 0 ? 1 : 0; }
GUEST_FUNCTION(a::kDebugViewerFlipToggle, DebugViewer::FlipToggle);

void DebugViewer::ShowObjectMenu() {
  DebugViewer& v = Viewer();
  if (v.mainMenu != 0) {
    Translate<PropertyPage>(v.mainMenu)->isOpen = 0;
  }
  if (v.objectMenu != 0) {
    Translate<PropertyPage>(v.objectMenu)->isOpen = 1;
  }
}
GUEST_FUNCTION(a::kDebugViewerShowObjectMenu, DebugViewer::ShowObjectMenu);

// The owner starts the clip first. With switchD on, all listed objects then get it too, the owner
// once more if it is among them; with it off, the other groups are stopped.
void DebugViewer::PlayRecordAction(u32 owner, u32 clip_id) {
  if (owner != 0) {
    if (const u32 c = ControllerOf(owner); c != 0) {
      PlayLooping(c, clip_id);
    }
  }
  const u32 switch_d = Viewer().switchD;
  if (switch_d != 0 && Translate<ScriptValue>(switch_d)->ToInt() != 0) {
    ForEachGroupObject([clip_id](u32 model) {
      if (const u32 c = ControllerOf(model); c != 0 && PlayLooping(c, clip_id) == 0) {
        OnUpdatesDisabled(c);
      }
    });
    return;
  }
  for (s32 i = 0; i < Viewer().groupCount && Viewer().groups != 0; ++i) {
    const u32 first = Group(Viewer(), i)->lists.models;
    // Only the head of the list is compared: a group is passed over when the owner is its first
    // object.
    if (first == owner) {
      continue;
    }
    u32 walked = 0;
    for (u32 o = first; o != 0 && walked < kViewerMaxListObjects; ++walked) {
      if (const u32 c = ControllerOf(o); c != 0) {
        OnUpdatesDisabled(c);
      }
      o = ModelObject::At(o).next;
    }
  }
}
GUEST_FUNCTION(a::kDebugViewerPlayRecordAction, DebugViewer::PlayRecordAction);

void DebugViewer::RunEmptyFrames() {
  const u32 system = GetSystemServices();
  if (system == 0) {
    return;
  }
  for (int frame = 0; frame < 3; ++frame) {
    GuestVirtualCall<void>(system, system_slot::kBeginFrameRender);
    // The render settings' frame step, inline: the counter first; the float
    // settings' refresh belongs to the renderer set-up's own frame start.
    RenderFrameCounter().get() = RenderFrameCounter().get() + 1;
    // The counter moves after the frame begins and before the scene does; three rounds take it
    // from 40 to 43.
    GuestVirtualCall<void>(system, system_slot::kBeginSceneRender);
    GuestVirtualCall<void>(system, system_slot::kEndSceneRender);
    GuestVirtualCall<void>(system, system_slot::kBeginOverlayRender);
    GuestVirtualCall<void>(system, system_slot::kEndOverlayRender);
    GuestVirtualCall<void>(system, system_slot::kEndFrameRender);
    GuestVirtualCall<void>(system, system_slot::kEndFrame);
  }
}
