// The scene's two object chains and their section index: unlinking,
// span lookups, additions, removals and searches.

#include <algorithm>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Links objects into two chains through words inside the objects themselves, so one unlink, span
// lookup or search serves both chains when told the link's byte offset. The fill functions split a
// chain into runs of equal section and record the bounds of a section's first run; the lookups
// read those records and fall back on the chain's ends. AddObject picks its place through a
// lookup, links the object and then has ResetState rebuild the records. Unlinking leaves the
// records as they were, so they fit the chain only until it changes.
constexpr u32 kChainANext = offsetof(SceneObject, next);
constexpr u32 kChainAPrevious = offsetof(SceneObject, previous);
constexpr u32 kChainBNext = offsetof(SceneObjectGroup, activeNext);
constexpr u32 kChainBPrevious = offsetof(SceneObjectGroup, activePrevious);

be<u32>& Link(u32 object, u32 offset) { return *Translate<be<u32>>(object + offset); }

void Unlink(SceneChain& chain, u32 object, u32 next_offset, u32 previous_offset) {
  be<u32>& next = Link(object, next_offset);
  be<u32>& previous = Link(object, previous_offset);
  // Two null links mean either the chain's sole object or an object outside it, and only the head
  // tells them apart. Without this return, unlinking an outsider would set head and tail to 0 and
  // lose the whole chain.
  if (next == 0u && previous == 0u && chain.head != object) {
    return;
  }
  if (previous != 0u) {
    Link(previous, next_offset) = next;
  } else {
    chain.head = next;
  }
  if (next != 0u) {
    Link(next, previous_offset) = previous;
  } else {
    chain.tail = previous;
  }
  // Cleared last, because both names refer to the object's own words, which the relinking above
  // still reads. With them at 0 a second unlink of the same object returns early.
  next = 0;
  previous = 0;
}

// Racers start behind the line; their negative sections read as 0.
s32 ClampSection(const Scene& s, s32 section) { return std::max(0, std::min(section, s32{s.sectionCount})); }

u32 SpanFirst(const Scene& s, const SectionSpan* spans, s32 section, u32 head) {
  if (s.mode == 1) {
    return head;
  }
  // Goes down, so a section without a run answers with the nearest lower one's first object: with
  // runs in 0 and 2, section 1 gives section 0's.
  for (s32 k = ClampSection(s, section); k >= 0; --k) {
    if (spans[k].first != 0u) {
      return spans[k].first;
    }
  }
  return head;
}

u32 SpanLast(const Scene& s, const SectionSpan* spans, s32 section, u32 tail) {
  if (s.mode == 1) {
    return tail;
  }
  // The count is capped below the table's size, so count + 1 is in it.
  const s32 end = std::min(s32{s.sectionCount} + 1, s32{kSceneSectionSpans} - 1);
  // Goes up instead. A run that reaches the chain's end has no recorded last object, so for
  // sections 0, 0, 2 a lookup of 1 passes 2 and returns the tail.
  for (s32 k = ClampSection(s, section); k <= end; ++k) {
    if (spans[k].last != 0u) {
      return spans[k].last;
    }
  }
  return tail;
}

u32 FindIn(u32 head, u32 identifier, u32 next_offset) {
  for (u32 object = head; object != 0; object = Link(object, next_offset)) {
    if (SceneObject::At(object).identifier == identifier) {
      return object;
    }
  }
  return 0;
}

u8 SectionOf(u32 object) { return SceneObject::At(object).firstCell; }

}  // namespace

static_assert(scene_spans::kChainANext == kChainANext && scene_spans::kChainBNext == kChainBNext);

void scene_spans::Fill(SectionSpan* spans, s32 count, u32 head, u32 next_offset) {
  s32 open = -1;  // the section whose first run the walk is in
  // No section byte can equal 0x100, so the first object starts a run.
  u32 run = 0x100;
  for (u32 object = head; object != 0; object = Link(object, next_offset)) {
    const u8 section = SectionOf(object);
    if (section == run) {
      continue;
    }
    if (open >= 0) {
      // The back link is read at next_offset + 4, so in both chains the previous word must
      // directly follow the next word.
      spans[open].last = Link(object, next_offset + 4);
      open = -1;
    }
    run = section;
    // A non-zero first keeps later runs of a section from replacing its first run, so the table
    // must arrive zeroed. For sections 0, 0, 2, 0 span 0 keeps objects 0 and 1, and the last
    // object opens nothing.
    if (static_cast<s32>(section) < count && spans[section].first == 0u) {
      spans[section].first = object;
      open = section;
    }
  }
}

void scene_spans::FillBySection(SectionSpan* spans, s32 count, u32 head, u32 next_offset) {
  for (s32 k = 0; k < count; ++k) {
    bool in_run = false;
    for (u32 object = head; object != 0; object = Link(object, next_offset)) {
      const bool same = SectionOf(object) == static_cast<u8>(k);
      if (!in_run) {
        if (same) {
          spans[k].first = object;
          in_run = true;
        }
      } else if (!same) {
        spans[k].last = Link(object, next_offset + 4);
        break;
      }
    }
  }
}

void Scene::UnlinkObject(u32 scene, u32 object) { Unlink(At(scene).objectChain, object, kChainANext, kChainAPrevious); }

void Scene::UnlinkActive(u32 scene, u32 object) { Unlink(At(scene).activeChain, object, kChainBNext, kChainBPrevious); }

u32 Scene::FindSpanFirstObject(u32 scene, s32 section) {
  const Scene& s = At(scene);
  return SpanFirst(s, s.objectSpans, section, s.objectChain.head);
}

u32 Scene::FindSpanLastObject(u32 scene, s32 section) {
  const Scene& s = At(scene);
  return SpanLast(s, s.objectSpans, section, s.objectChain.tail);
}

u32 Scene::FindSpanFirstActive(u32 scene, s32 section) {
  const Scene& s = At(scene);
  return SpanFirst(s, s.activeSpans, section, s.activeChain.head);
}

u32 Scene::FindSpanLastActive(u32 scene, s32 section) {
  const Scene& s = At(scene);
  return SpanLast(s, s.activeSpans, section, s.activeChain.tail);
}

u32 Scene::AddObject(u32 scene, u32 kind, u32 a, u32 b, u32 c, u32 d, u32 position, s32 section) {
  const u32 object = AllocateMemory(sizeof(SceneObject));
  if (object == 0) {
    return 0;  // nothing linked
  }
  SceneObject::Construct(object, scene);
  GuestVirtualCall<void>(object, scene_slot::kSetOutline, a, b, c);
  SceneObject& o = SceneObject::At(object);
  o.x = Load<f32>(position);
  o.y = Load<f32>(position + 4);
  o.z = SceneFloat(kSceneTrackHeight);
  o.kind = kind;
  o.word444 = d;
  Scene& s = At(scene);
  // A null result selects appending below. Otherwise the new object goes in front of the one
  // found, so the section's last object stays last.
  const u32 before = section == -1 ? 0u : FindSpanLastObject(scene, section);
  if (section != -1) {
    o.firstCell = static_cast<u8>(section);
    o.lastCell = static_cast<u8>(section);
  }
  if (before == 0) {
    // Appended: section -1, or a section into an empty chain.
    o.next = 0;
    o.previous = s.objectChain.tail;
    if (s.objectChain.tail != 0u) {
      SceneObject::At(s.objectChain.tail).next = object;
    } else {
      s.objectChain.head = object;
    }
    s.objectChain.tail = object;
  } else {
    SceneObject& x = SceneObject::At(before);
    o.next = before;
    o.previous = x.previous;
    x.previous = object;
    if (o.previous != 0u) {
      SceneObject::At(o.previous).next = object;
    } else {
      s.objectChain.head = object;
    }
  }
  InstantiateObjects(scene, object);
  ResetState(scene);
  return object;
}

void Scene::RemoveHeldObjects(u32 scene) {
  for (u32 object = At(scene).objectChain.head; object != 0;) {
    // Read before the removal: unlinking zeroes the object's links and the destroy call with 1
    // gives its memory back.
    const u32 next = SceneObject::At(object).next;
    const u32 holder = SceneObject::At(object).movingPath;
    if (holder != 0 && GuestVirtualCall<u32>(holder, scene_slot::kGetKind) == 1) {
      SceneObject::DeleteAttachedModel(object);
      UnlinkObject(scene, object);
      GuestVirtualCall<u32>(object, scene_slot::kDestroy, 1u);
    }
    object = next;
  }
}

u32 Scene::FindObjectById(u32 scene, u32 identifier) {
  const Scene& s = At(scene);
  if (const u32 found = FindIn(s.objectChain.head, identifier, kChainANext); found != 0) {
    return found;
  }
  return FindIn(s.activeChain.head, identifier, kChainBNext);
}

void Scene::ActivateObjectChain(u32 scene) {
  for (u32 object = At(scene).objectChain.head; object != 0; object = SceneObject::At(object).next) {
    SceneObject::At(object).drawn = 1;
  }
}
GUEST_FUNCTION(orv::addr::kSceneActivateObjectChain, Scene::ActivateObjectChain);

void Scene::ClearChainFlags(u32 scene) {
  const Scene& s = At(scene);
  const u32 tail = s.objectChain.tail;
  if (tail == 0) {
    return;
  }
  // Normally 0. Taking the tail's next word as the stop ends the walk after the tail even when
  // that word is not null.
  const u32 end = SceneObject::At(tail).next;
  for (u32 object = s.objectChain.head; object != 0 && object != end; object = SceneObject::At(object).next) {
    const u32 kind = SceneObject::At(object).kind;
    const bool trigger_kind = (kind >= 8 && kind <= 11) || kind == 14;
    // Only track triggers have the fired byte; an added base object of a
    // trigger's kind code is smaller than one.
    if (trigger_kind && SceneObject::At(object).classTable == kTrackTriggerClassTableAddress) {
      TrackTrigger::At(object).fired = 0;
    }
  }
}
