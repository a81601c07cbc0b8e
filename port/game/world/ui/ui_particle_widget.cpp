// The particle kind: a widget with 100-byte keys whose evaluated state
// drives the particle set it owns.

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/ui_particle_set.h"
#include "port/game/world/ui/texture_lookup.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Two views of one address: the particle widget begins with its UiWidget base, so base fields can
// be reached through either.
UiWidget& W(u32 widget) { return *Translate<UiWidget>(widget); }
UiParticleWidget& P(u32 widget) { return *Translate<UiParticleWidget>(widget); }

// Kind record words.
constexpr u32 kValueKey = 0;
constexpr u32 kTrackKey = 4;
constexpr u32 kObjectKey = 8;
// The words above are keys stored in the definition; this one and kObject are written back at run
// time with the addresses the keys resolve to.
constexpr u32 kTrack = 20;
constexpr u32 kObject = 24;
constexpr u32 kCapacity = 32;

f32 KeyTime(u32 key) { return static_cast<f32>(Load<u32>(key + offsetof(UiKey40, frame))); }

u32 FindKey(u32 widget, u32 key_id) { return UiKeyTrack::FindKey100ById(W(widget).keyTrack, key_id); }

// The update takes the animation step through the playing step; the
// visibility refresh after each evaluation calls that slot too, and must
// not step again from inside the step.
thread_local u32 g_updating = 0;
// Update stores the widget's address and calls the slot; this function consumes the mark and
// steps. When the step's evaluation refreshes visibility and lands here again, the mark is already
// 0 and the call returns. Clearing it after StepAnimation instead would let the step recurse.
void PlayingStep(u32 widget) {
  if (g_updating != widget) {
    return;
  }
  g_updating = 0;
  UiWidget::StepAnimation(widget);
}

UiClassEntries ParticleEntries() {
  UiClassEntries e = UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(0x82425F10, "UiParticleWidget::Destroy"));
  e[ui_slot::kTick / 4] = GUEST_CLASS_ADDRESS(0x82425DE8, "UiParticleWidget::Update");
  e[ui_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x82425EA0, "UiParticleWidget::Draw");
  e[ui_slot::kStart / 4] = GUEST_CLASS_ADDRESS(0x82425DA0, "UiParticleWidget::ResolveObjects");
  e[ui_slot::kEvaluate / 4] = GUEST_CLASS_ADDRESS(0x82425D40, "UiParticleWidget::EvaluateAtCurrentFrame");
  e[ui_slot::kInvoke / 4] = GUEST_CLASS_ADDRESS(0x82425950, "UiParticleWidget::PlayBetweenKeys");
  e[ui_slot::kPlayingStep / 4] = GUEST_CLASS_ENTRY(PlayingStep);
  return e;
}

const UiClassTable kParticleClass(0x820EFA28, ParticleEntries());

}  // namespace

// guest 0x82425FA0
u32 UiParticleWidget::Construct(u32 memory, u32 definition) {
  UiWidget::Construct(memory);
  UiParticleWidget& p = P(memory);
  UiWidget& w = p.base;
  w.classTable = kParticleClass.address();
  const u32 set = Load<u32>(definition + 12);
  w.definitionSet = set;
  w.definitionEntry = definition;
  const u32 kind = Load<u32>(definition + 8);
  p.kindRecord = kind;
  // Stays 0 if the definition has no set or kind, or if no block can be had; Update, Draw and
  // Destroy all test for it, so such a widget is inert but valid.
  p.particles = 0;
  if (kind != 0) {
    const u32 track = FindHeldTrack(set, Load<u32>(kind + kTrackKey), sizeof(UiKey100));
    Store<u32>(kind + kTrack, track);
    w.keyTrack = track;
    const u32 object = KeyedRegistry::Find(Load<u32>(kind + kObjectKey));
    Store<u32>(kind + kObject, object);
    w.kindObject = object;
  }
  UiWidget::InitCommon(memory, 1);
  if (set != 0 && kind != 0) {
    const u32 value = KeyedTable::FindValue(set, Load<u32>(kind + kValueKey));
    const u32 capacity = Load<u32>(kind + kCapacity);
    if (capacity > kMaxUiParticleCapacity) {
      // The game sized the storage in 32 bits, wrapping round to a small
      // block for a huge count.
      TOL_LOG_ERROR(GetCoreLogCategory(), "Particle widget {:08X}: {} particles do not fit a block; it has none",
                    memory, capacity);
    } else if (const u32 block = AllocateMemory(sizeof(UiParticleSet)); block != 0) {
      UiParticleSet::Init(block, capacity, value);
      p.particles = block;
    }
  }
  UiWidget::AddToUpdateList(memory);
  return memory;
}
GUEST_FUNCTION(0x82425FA0, UiParticleWidget::Construct);

// guest 0x82425948
void UiParticleWidget::Nop(u32 /*widget*/) {}
GUEST_FUNCTION(0x82425948, UiParticleWidget::Nop);

// guest 0x82425950
u32 UiParticleWidget::PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes) {
  const u32 start = FindKey(widget, start_key);
  const u32 loop = FindKey(widget, loop_key);
  const u32 end = FindKey(widget, end_key);
  // All three keys are looked up before anything is changed, so a missing one leaves passes
  // untouched and is merely reported through kKeyMissing.
  if (start == 0 || loop == 0 || end == 0) {
    GuestVirtualCall<void>(widget, ui_slot::kKeyMissing, 1u);
    return 0;
  }
  W(widget).passes = passes;
  GuestVirtualCall<void>(widget, ui_slot::kPlay, KeyTime(start), KeyTime(loop), KeyTime(end), ease,
                         static_cast<u32>(passes), 1u);
  return 1;
}
GUEST_FUNCTION(0x82425950, UiParticleWidget::PlayBetweenKeys);

namespace {

// The key the frame falls on, or the key the bisection examined last when
// none has the frame; 0 for a track without keys.
u32 FindKeyNearFrame(u32 track, u32 frame) {
  if (track == 0) {
    return 0;
  }
  const UiKeyTrack& t = *Translate<UiKeyTrack>(track);
  // Signed bounds let the search end below index 0: an empty track starts with upper at -1, and a
  // frame before the first key drives it there. With keys at 0, 10, 20 and 30, frame 12 examines
  // 10, then 20, and returns the key at 20, while frame 5 examines 10, then 0, and returns the key
  // at 0. So the result may lie on either side of the frame.
  s32 lower = 0;
  s32 upper = static_cast<s32>(u32{t.count}) - 1;
  u32 examined = 0;
  bool any = false;
  while (lower <= upper) {
    const u32 middle = (static_cast<u32>(lower) + static_cast<u32>(upper)) / 2;
    examined = t.keys + middle * sizeof(UiKey100);
    any = true;
    const u32 at = Load<u32>(examined + offsetof(UiKey40, frame));
    if (frame > at) {
      lower = static_cast<s32>(middle) + 1;
    } else if (frame < at) {
      upper = static_cast<s32>(middle) - 1;
    } else {
      break;
    }
  }
  return any ? examined : 0u;
}

}  // namespace

u32 UiParticleWidget::PlayToKey(u32 widget, u32 key_id, u32 extra) {
  UiWidget& w = W(widget);
  const u32 frame = static_cast<u32>(TruncateToS32(f32{w.currentFrame}));
  const u32 from = FindKeyNearFrame(w.keyTrack, frame);
  const u32 to = FindKey(widget, key_id);
  if (from == 0 || to == 0) {
    GuestVirtualCall<void>(widget, ui_slot::kKeyMissing, 1u);
    return 0;
  }
  w.passes = 1;
  // Start and loop are the same key, and playback begins at that key's time, not at currentFrame
  // itself, for a single pass.
  GuestVirtualCall<void>(widget, ui_slot::kPlay, KeyTime(from), KeyTime(from), KeyTime(to), extra, 1u, 1u);
  return 1;
}
GUEST_FUNCTION(orv::addr::kUiParticleWidgetPlayToKey, UiParticleWidget::PlayToKey);

// guest 0x82425C68
u32 UiParticleWidget::GetSize(u32 /*widget*/) { return sizeof(UiParticleWidget); }
GUEST_FUNCTION(0x82425C68, UiParticleWidget::GetSize);

// guest 0x82425C70
u32 UiParticleWidget::EvaluateAtKey(u32 widget, u32 destination, u32 key_id) {
  const u32 key = FindKey(widget, key_id);
  if (key == 0) {
    return 0;
  }
  UiWidget& w = W(widget);
  // The extended half of the evaluation has no place in the caller's destination, so it goes to a
  // scratch frame that is dropped on return; the widget's stateB keeps its values.
  GuestStackFrame scratch(sizeof(UiKey100));
  UiKeyTrack::EvaluateExtended(w.keyTrack, destination, scratch.address(), w.easeMode, w.channelMask, KeyTime(key));
  w.shownCopy = w.state.shown;
  return 1;
}
GUEST_FUNCTION(0x82425C70, UiParticleWidget::EvaluateAtKey);

// guest 0x82425D40
void UiParticleWidget::EvaluateAtCurrentFrame(u32 widget) {
  UiWidget& w = W(widget);
  UiKeyTrack::EvaluateExtended(w.keyTrack, widget + offsetof(UiWidget, state),
                               widget + offsetof(UiParticleWidget, stateB), w.easeMode, w.channelMask, w.currentFrame);
  // Update and Draw test this copy beside shown, so it has to follow the evaluation of the state.
  w.shownCopy = w.state.shown;
  GuestVirtualCall<void>(widget, ui_slot::kRefresh);
}
GUEST_FUNCTION(0x82425D40, UiParticleWidget::EvaluateAtCurrentFrame);

// guest 0x82425DA0
void UiParticleWidget::ResolveObjects(u32 widget) {
  UiParticleWidget& p = P(widget);
  const u32 kind = p.kindRecord;
  if (kind == 0) {
    return;
  }
  // A kind without an object key keeps what it has; a key that finds nothing stores 0 over an
  // older address.
  if (const u32 key = Load<u32>(kind + kObjectKey); key != 0) {
    const u32 object = KeyedRegistry::Find(key);
    Store<u32>(kind + kObject, object);
    p.base.kindObject = object;
  }
}
GUEST_FUNCTION(0x82425DA0, UiParticleWidget::ResolveObjects);

// guest 0x82425DE8
void UiParticleWidget::Update(u32 widget) {
  UiParticleWidget& p = P(widget);
  if (p.particles == 0) {
    return;
  }
  UiWidget& w = p.base;
  if (w.playing != 0) {
    g_updating = widget;
    GuestVirtualCall<void>(widget, ui_slot::kPlayingStep);
    // Cleared here too, so no mark outlives this update if the slot's function did not consume it.
    g_updating = 0;
  }
  // +308, +352 and +356 of the widget: the count and the two times of state B.
  const s32 count = p.stateB.counts[1];
  // The span is divided over the particles: times 10 and 40 with a count of 60 give a step of 0.5.
  // The step is stored even while the widget is hidden, but the set itself advances only when both
  // shown flags are set.
  const f32 span = f32{p.stateB.parameters[10]} - f32{p.stateB.parameters[9]};
  const f32 step = span / static_cast<f32>(count);
  p.timeStep = step;
  if (w.shown != 0 && w.shownCopy != 0) {
    const u32 parent = w.parent;
    UiParticleSet::Update(p.particles, widget + offsetof(UiParticleWidget, stateB),
                          parent != 0 ? parent + offsetof(UiWidget, state) : 0u, w.layout, step);
  }
}
GUEST_FUNCTION(0x82425DE8, UiParticleWidget::Update);

// guest 0x82425EA0
u32 UiParticleWidget::Draw(u32 widget) {
  const UiParticleWidget& p = P(widget);
  const UiWidget& w = p.base;
  // Only the direct parent is asked here; the widget's own flags are tested after it. The result
  // tells the caller whether the particles were drawn.
  if (w.parent != 0 && W(w.parent).shown == 0) {
    return 0;
  }
  if (w.shown == 0 || w.shownCopy == 0 || p.particles == 0) {
    return 0;
  }
  UiParticleSet::Draw(p.particles, w.layout);
  return 1;
}
GUEST_FUNCTION(0x82425EA0, UiParticleWidget::Draw);

// guest 0x82425F10
void UiParticleWidget::Destroy(u32 widget, u32 flags) {
  UiParticleWidget& p = P(widget);
  // Restored first, so virtual calls made during teardown reach this class's entries.
  p.base.classTable = kParticleClass.address();
  UiWidget::UnlinkFromLayout(widget);
  if (p.particles != 0) {
    UiParticleSet::Release(p.particles);
    FreeMemory(p.particles);
    p.particles = 0;
  }
  // Comes last because it may free the widget's memory, depending on flags; p must not be touched
  // after it.
  UiWidget::DeletingDestructor(widget, flags);
}
GUEST_FUNCTION(0x82425F10, UiParticleWidget::Destroy);
