/*
 * Keeps sounds at fixed offsets inside a frame that moves and turns, working on objects in guest
 * memory that are named by u32 addresses. Setters copy a value into the set and raise a change
 * flag; nothing reaches a sound until Update reads the flags, walks locations and then their
 * sounds, and lowers the flags again. The play operations skip the flags and call the sounds at
 * once. Sounds are called through their own class tables, and the set has such a table too, which
 * Construct installs. Construct must therefore run before any other operation on a set.
 */
#include "port/game/sound/objects/location_set.h"

#include <array>
#include <cmath>

#include "kit/core/guest_globals.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/objects/list_walk.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Slot constants are byte offsets into a table of 4-byte entries, so a slot of 8 is index 2. The +
// 1 makes room for kResume's own entry; putting a slot beyond kResume would write outside the
// array.
constexpr u32 kTableSlots = framework_slot::kResume / 4 + 1;

LocationSet& S(u32 set) { return *Translate<LocationSet>(set); }
LocationRecord& L(u32 location) { return *Translate<LocationRecord>(location); }
u32 Locations(u32 set) { return set + offsetof(LocationSet, locations); }
u32 Sounds(u32 location) { return location + offsetof(LocationRecord, sounds); }

// Value-initialised, so a slot that gets no put stays 0 and has no function behind it.
std::array<be<u32>, kTableSlots> ClassSlots() {
  std::array<be<u32>, kTableSlots> slots{};
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(framework_slot::kDestroy, orv::addr::kLocationSetDestroy);
  put(framework_slot::kUpdate, orv::addr::kLocationSetUpdate);
  put(framework_slot::kReverseByteOrder, orv::addr::kNamedObjectReverseByteOrder);
  put(framework_slot::kCopyIdentity, orv::addr::kNamedObjectCopyIdentity);
  put(framework_slot::kSetId, orv::addr::kNamedObjectSetId);
  put(framework_slot::kGetSharedText, orv::addr::kNamedObjectGetSharedText);
  put(framework_slot::kSetAttenuation, orv::addr::kLocationSetSetAttenuation);
  put(framework_slot::kSetPitch, orv::addr::kLocationSetSetPitch);
  put(framework_slot::kSetPosition, orv::addr::kLocationSetSetPosition);
  put(framework_slot::kSetOptionA, 0x823E9E60);
  put(framework_slot::kSetDistanceRange, 0x823E9E10);
  put(framework_slot::kStart, orv::addr::kLocationSetPlayAll);
  put(framework_slot::kStop, orv::addr::kLocationSetStopAll);
  put(framework_slot::kPause, orv::addr::kLocationSetPauseAll);
  put(framework_slot::kResume, orv::addr::kLocationSetResumeAll);
  return slots;
}
const tol::GuestGlobal<std::array<be<u32>, kTableSlots>> g_class_table("LocationSet class table", ClassSlots());

// Reads three floats in a row, at from, from + 4 and from + 8; the caller must pass an address
// with all 12 bytes readable.
void Copy3(be<f32> (&to)[3], u32 from) {
  for (u32 i = 0; i < 3; ++i) {
    to[i] = Load<f32>(from + i * 4);
  }
}
void Set3(be<f32> (&to)[3], f32 x, f32 y, f32 z) {
  to[0] = x;
  to[1] = y;
  to[2] = z;
}

// The first location with the identifier, or 0; the list's cursor is left
// on it.
u32 FindLocation(u32 set, u32 identifier) {
  // Stays 0 for an empty list, a list without a sentinel and an unknown identifier, so callers
  // need one test for all three.
  u32 found = 0;
  WalkPooledList(Locations(set), [&](u32 location) {
    if (location != 0 && L(location).identifier == identifier) {
      found = location;
      return true;
    }
    return false;
  });
  return found;
}

// The inner walk uses the cursor of the location's own list, so it does not disturb the outer one.
// A visit cannot stop the walk, and a sound attached to two locations is visited twice.
template <typename Visit>
void ForEachSound(u32 set, Visit&& visit) {
  WalkPooledList(Locations(set), [&](u32 location) {
    if (location != 0) {
      WalkPooledList(Sounds(location), [&](u32 sound) {
        if (sound != 0) {
          visit(location, sound);
        }
        return false;
      });
    }
    return false;
  });
}

u32 CallOnEverySound(u32 set, u32 slot) {
  ForEachSound(set, [slot](u32, u32 sound) { GuestVirtualCall<u32>(sound, slot); });
  return 0;
}

// The set's frame: up, front and their cross product, the right axis.
struct Frame {
  f32 a[3];  // up
  f32 b[3];  // front
  f32 c[3];  // right = up × front
  f32 p[3];  // the set's position
};

// The vectors are taken as stored, without normalising. With the default up (0, 1, 0) and front
// (0, 0, 1) the right axis comes out as (1, 0, 0), so set axes and world axes agree.
Frame BuildFrame(const LocationSet& s) {
  Frame f{};
  for (u32 i = 0; i < 3; ++i) {
    f.a[i] = s.up[i];
    f.b[i] = s.front[i];
    f.p[i] = s.position[i];
  }
  // Each product in single precision, the difference fused with the other.
  const auto cross = [&f](u32 i, u32 j) {
    const f32 t = f.a[j] * f.b[i];
    return std::fmaf(f.a[i], f.b[j], -t);
  };
  // The index pairs run cyclically for x, y and z; swapping the two indices of a pair would flip
  // that component of the right axis.
  f.c[0] = cross(1, 2);
  f.c[1] = cross(2, 0);
  f.c[2] = cross(0, 1);
  return f;
}

// g.y·A first, then g.x·C and g.z·B fused in, then P.
void ToWorld(const Frame& f, const LocationRecord& g, f32 (&world)[3]) {
  const f32 x = g.position[0];
  const f32 y = g.position[1];
  const f32 z = g.position[2];
  // With the default axes, a set at (10, 0, 0) puts location (1, 2, 3) at (11, 2, 3): on the first
  // axis 2·0, plus 1·1, plus 3·0, plus 10.
  for (u32 i = 0; i < 3; ++i) {
    f32 w = y * f.a[i];
    w = std::fmaf(x, f.c[i], w);
    w = std::fmaf(z, f.b[i], w);
    world[i] = w + f.p[i];
  }
}

}  // namespace

u32 LocationSetTypeId() { return NameId(LocationSet::kClassName); }
u32 LocationSetClassTable() { return g_class_table.address(); }

u32 LocationSet::Construct(u32 set, u32 owner) {
  NamedObject::Construct(set, 0, owner);
  LocationSet& s = S(set);
  s.common.base.classTable = LocationSetClassTable();
  PooledList::Init(Locations(set));
  // Both constants come from guest memory, so those words must be in place before a set is built.
  const f32 zero = Load<f32>(kFrameworkZero);
  const f32 unit = Load<f32>(kFrameworkUnit);
  // Raised with no setter called, so that the first Update hands the defaults to the sounds.
  s.poseChanged = 1;
  Set3(s.position, zero, zero, zero);
  Set3(s.velocity, zero, zero, zero);
  Set3(s.up, zero, unit, zero);
  Set3(s.front, zero, zero, unit);
  s.attenuationChanged = 1;
  s.attenuation = 0;
  s.pitchChanged = 1;
  s.pitch = unit;
  s.common.base.typeNameId = LocationSetTypeId();
  return set;
}

void LocationSet::Destruct(u32 set) {
  S(set).common.base.classTable = LocationSetClassTable();
  // The records and their nodes live in the arena or go with the set's
  // memory: the walk releases nothing.
  WalkPooledList(Locations(set), [](u32) { return false; });
  NamedObject::DestructBase(set);
}

// Bit 0 of flags chooses whether the memory is released too; with flags 0 the set is torn down in
// place. After a release the returned address no longer points to a live set.
u32 LocationSet::Destroy(u32 set, u32 flags) {
  Destruct(set);
  if ((flags & 1) != 0) {
    FreeMemory(set);
  }
  return set;
}
GUEST_FUNCTION(orv::addr::kLocationSetDestroy, LocationSet::Destroy);

u32 LocationSet::AddEmitterGroup(u32 set, u32 identifier, u32 position) {
  const u32 location = AllocateFrameworkMemory(sizeof(LocationRecord));
  if (location == 0) {
    return 0;
  }
  LocationRecord& g = L(location);
  g.identifier = identifier;
  Copy3(g.position, position);
  PooledList::Init(Sounds(location));
  // PushBack takes the address of the value, so the record's pointer is first put in a 4-byte
  // guest stack slot.
  tol::cpu::GuestStackFrame frame(4);
  Store<u32>(frame.address(), location);
  PooledList::PushBack(Locations(set), frame.address());
  return 0;
}

// Lengths and angles are not checked, and they scale the result: up (0, 2, 0) with front (0, 0, 1)
// gives right (2, 0, 0), so location (1, 2, 3) lands at (2, 4, 3) from the set.
u32 LocationSet::SetOrientation(u32 set, u32 up, u32 front) {
  Copy3(S(set).up, up);
  Copy3(S(set).front, front);
  S(set).poseChanged = 1;
  return 0;
}

u32 LocationSet::SetPosition(u32 set, u32 position, u32 velocity) {
  Copy3(S(set).position, position);
  Copy3(S(set).velocity, velocity);
  S(set).poseChanged = 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kLocationSetSetPosition, LocationSet::SetPosition);

u32 LocationSet::SetPitch(u32 set, f32 value) {
  S(set).pitch = value;
  S(set).pitchChanged = 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kLocationSetSetPitch, LocationSet::SetPitch);

u32 LocationSet::SetAttenuation(u32 set, u16 value) {
  S(set).attenuation = value;
  S(set).attenuationChanged = 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kLocationSetSetAttenuation, LocationSet::SetAttenuation);

u32 LocationSet::AddSoundToLocation(u32 set, u32 sound, u32 identifier) {
  const u32 location = FindLocation(set, identifier);
  if (location == 0) {
    return 1;
  }
  tol::cpu::GuestStackFrame frame(4);
  Store<u32>(frame.address(), sound);
  PooledList::PushBack(Sounds(location), frame.address());
  // The next Update then places the new sound. Attenuation and pitch reach it when their own flags
  // are next raised.
  S(set).poseChanged = 1;
  return 0;
}

u32 LocationSet::SetLocationPosition(u32 set, u32 identifier, u32 position) {
  const u32 location = FindLocation(set, identifier);
  if (location == 0) {
    return 1;
  }
  Copy3(L(location).position, position);
  return 0;
}

u32 LocationSet::Update(u32 set) {
  LocationSet& s = S(set);
  const bool pose = s.poseChanged != 0;
  const bool attenuation = s.attenuationChanged != 0;
  const bool pitch = s.pitchChanged != 0;
  if (!pose && !attenuation && !pitch) {
    return 0;
  }
  // The empty frame is not used: ToWorld runs under the same pose condition.
  const Frame frame = pose ? BuildFrame(s) : Frame{};
  // Sounds get the address of the set's own velocity field, while the world position goes through
  // the scratch below.
  const u32 velocity = set + offsetof(LocationSet, velocity);
  tol::cpu::GuestStackFrame world(12);
  WalkPooledList(Locations(set), [&](u32 location) {
    if (location == 0) {
      return false;
    }
    f32 w[3] = {0.0f, 0.0f, 0.0f};
    // Worked out once per location, then shared by its sounds.
    if (pose) {
      ToWorld(frame, L(location), w);
    }
    WalkPooledList(Sounds(location), [&](u32 sound) {
      if (sound == 0) {
        return false;
      }
      if (attenuation) {
        GuestVirtualCall<u32>(sound, framework_slot::kSetAttenuation, u32{s.attenuation});
      }
      if (pitch) {
        GuestVirtualCall<u32>(sound, framework_slot::kSetPitch, f32{s.pitch});
      }
      if (pose) {
        // Written again for each sound: a sound may keep the pointer's
        // memory as scratch.
        for (u32 i = 0; i < 3; ++i) {
          Store<f32>(world.address() + i * 4, w[i]);
        }
        GuestVirtualCall<u32>(sound, framework_slot::kSetPosition, world.address(), velocity);
      }
      return false;
    });
    return false;
  });
  // Lowered after the walk, and also when the walk met no sound.
  s.poseChanged = 0;
  s.attenuationChanged = 0;
  s.pitchChanged = 0;
  return 0;
}
GUEST_FUNCTION(orv::addr::kLocationSetUpdate, LocationSet::Update);

u32 LocationSet::PlayAll(u32 set) { return CallOnEverySound(set, framework_slot::kStart); }
GUEST_FUNCTION(orv::addr::kLocationSetPlayAll, LocationSet::PlayAll);
u32 LocationSet::StopAll(u32 set) { return CallOnEverySound(set, framework_slot::kStop); }
GUEST_FUNCTION(orv::addr::kLocationSetStopAll, LocationSet::StopAll);
u32 LocationSet::PauseAll(u32 set) { return CallOnEverySound(set, framework_slot::kPause); }
GUEST_FUNCTION(orv::addr::kLocationSetPauseAll, LocationSet::PauseAll);
u32 LocationSet::ResumeAll(u32 set) { return CallOnEverySound(set, framework_slot::kResume); }
GUEST_FUNCTION(orv::addr::kLocationSetResumeAll, LocationSet::ResumeAll);
