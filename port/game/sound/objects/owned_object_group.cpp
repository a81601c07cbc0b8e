/*
 * Plays a list of member sounds as one object, in one of six ways: blend, random, step, timed,
 * sequence or switch. Start attaches the group to its owner and hands over to the play method of
 * its mode, which copies the group's settings into the members it picks and starts them; Update
 * and the timer's Advance carry on from there. Each list record holds a member and the data its
 * mode needs. The three mode words are shared by the modes and mean something different in each,
 * so a change of mode resets those the new one uses. PrepareImage turns a group into a stored form
 * and FixUpAfterLoad makes a stored one live again, checking its list on the way.
 */
#include "port/game/sound/objects/owned_object_group.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include <atomic>
#include <cstring>

#include "kit/core/byte_order.h"
#include "kit/core/guest_globals.h"
#include "kit/core/guest_thread.h"
#include "platform/crt/crt_format.h"
#include "platform/crt/crt_math.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/list_walk.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/record_links.h"
#include "port/generated/default/port_addresses.h"

namespace {

OwnedObjectGroup& G(u32 group) { return *Translate<OwnedObjectGroup>(group); }
CommonParameters& P(u32 object) { return Translate<CommonObject>(object)->params; }
GroupEntry& E(u32 entry) { return *Translate<GroupEntry>(entry); }
u32 ListOf(u32 group) { return group + offsetof(OwnedObjectGroup, members); }
s32 MemberCount(u32 group) { return G(group).members.count; }

f32 Zero() { return Load<f32>(kFrameworkZero); }
f32 Unit() { return Load<f32>(kFrameworkUnit); }

// Mode word 2's bytes and its word.
u8& Byte176(u32 group) { return G(group).modeWord2[0]; }
u8& Byte177(u32 group) { return G(group).modeWord2[1]; }
u8& Byte178(u32 group) { return G(group).modeWord2[2]; }
// The same four bytes taken as one word. Random, step and timed groups use them as bytes; blend,
// sequence and switch groups use the word, so writing one form overwrites the other.
u32 Word176(u32 group) { return Load<u32>(group + offsetof(OwnedObjectGroup, modeWord2)); }
void SetWord176(u32 group, u32 value) { Store<u32>(group + offsetof(OwnedObjectGroup, modeWord2), value); }
u8 Byte172(u32 group) { return Load<u8>(group + offsetof(OwnedObjectGroup, modeWord1)); }

// Record fields are plain words, and floats are kept in them as bits. A numeric conversion would
// store 1.0 as 1 and not as 0x3F800000.
f32 EntryFloat(u32 entry, u32 field) { return std::bit_cast<f32>(u32{E(entry).fields[field]}); }
void SetEntryFloat(u32 entry, u32 field, f32 value) { E(entry).fields[field] = std::bit_cast<u32>(value); }
// Random groups use this byte to mark a member already drawn in the present round, timed groups to
// mark one already started.
u8& Played(u32 entry) { return *Translate<u8>(entry + GroupEntry::kPlayedByte); }

u32 Call(u32 object, u32 slot) { return GuestVirtualCall<u32>(object, slot); }
// The byte-sized answer is in the low eight bits of the returned word, so the rest is masked off
// before the test.
bool Busy(u32 object) { return (Call(object, framework_slot::kIsBusy) & 0xFF) != 0; }

// Every record of the list in order, with its number counted from 0 (a
// record that is 0 counts too); a visit answering true ends the walk.
template <typename Visit>
void WalkEntries(u32 group, Visit&& visit) {
  s32 index = 0;
  WalkPooledList(ListOf(group), [&](u32 entry) { return visit(index++, entry); });
}
// Every member object in order.
template <typename Visit>
void WalkMembers(u32 group, Visit&& visit) {
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry != 0u && E(entry).member != 0u) {
      visit(u32{E(entry).member});
    }
    return false;
  });
}

// The settings into the member, then its start.
u32 PrepareAndPlay(u32 group, u32 member) {
  OwnedObjectGroup::CopySettingsTo(group, member);
  return Call(member, framework_slot::kStart);
}

// One flag serves all groups, so the warning about a blend index is logged once per run. The
// exchange in ApplyBlend hands the old value to one caller alone, even across threads.
std::atomic<bool> g_blend_index_logged{false};

void ReverseWordAt(u32 address) { Store<u32>(address, tol::ByteSwap(Load<u32>(address))); }

// Starts from the owned object's table and puts the group's operations over it. Slots not named
// here stay inherited: Mirror, for one, still runs the base's code, which ends in the group's
// SetPosition and so reaches the members. The plain addresses must match those the methods are
// registered under further down.
std::array<be<u32>, owned_object_slot::kSlots> GroupClassSlots() {
  auto slots = OwnedObjectClassSlots();
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(framework_slot::kDestroy, orv::addr::kOwnedObjectGroupDestroy);
  put(framework_slot::kUpdate, 0x823E0660);
  put(framework_slot::kSetPosition, orv::addr::kOwnedObjectGroupSetPosition);
  put(framework_slot::kSetOptionB, orv::addr::kOwnedObjectGroupSetOptionB);
  put(framework_slot::kSetPan, 0x823DF958);
  put(framework_slot::kSetDistanceRange, 0x823DED18);
  put(framework_slot::kStart, 0x823E0A50);
  put(framework_slot::kStop, 0x823DFB78);
  put(framework_slot::kPause, 0x823DFD68);
  put(framework_slot::kResume, orv::addr::kOwnedObjectGroupResume);
  put(framework_slot::kIsBusy, orv::addr::kOwnedObjectGroupIsBusy);
  put(framework_slot::kIsHeld, 0x823DEC08);
  put(framework_slot::kGetInstance, 0x823E1528);
  // inferred: the timer of a group advances it.
  put(owned_object_slot::kOnTimer, orv::addr::kOwnedObjectGroupAdvance);
  put(owned_object_slot::kSetParam, 0x823DEAE0);
  put(owned_object_slot::kResolveIdentifiers, 0x823E0B80);
  put(owned_object_slot::kPrepareImage, orv::addr::kOwnedObjectGroupPrepareImage);
  put(owned_object_slot::kSetRangeCheck, 0x823DEB10);
  return slots;
}
const GuestGlobal<std::array<be<u32>, owned_object_slot::kSlots>> g_class_table("OwnedObjectGroup class table",
                                                                                GroupClassSlots());

// Runs after the owned object's constructor, so the group's table and type id are the ones that
// stay. A new group is in step mode: it begins at member 0, returns there when stopped, and stops
// the other members at each step.
void InitGroupFields(u32 group) {
  OwnedObjectGroup& g = G(group);
  g.owned.common.base.classTable = OwnedObjectGroupClassTable();
  PooledList::Init(ListOf(group));
  g.mode = OwnedObjectGroup::kStep;
  g.owned.common.base.typeNameId = OwnedObjectGroupTypeId();
  g.modeWord1 = 0;
  g.modeWord2[0] = 1;
  g.modeWord2[1] = 0;
}

}  // namespace

u32 OwnedObjectGroupClassTable() { return g_class_table.address(); }

u32 OwnedObjectGroup::Construct(u32 group, u32 name, u32 owner) {
  OwnedObject::ConstructByName(group, name, owner);
  InitGroupFields(group);
  return group;
}
GUEST_FUNCTION(0x823E1488, OwnedObjectGroup::Construct);

u32 OwnedObjectGroup::ConstructById(u32 group, u32 identifier, u32 owner) {
  // A block of 0 is answered with 0, so the result of a failed allocation can be passed straight
  // in.
  if (group == 0u) {
    return 0;
  }
  OwnedObject::Construct(group, identifier, owner);
  InitGroupFields(group);
  return group;
}
GUEST_FUNCTION(0x823E1418, OwnedObjectGroup::ConstructById);

// The base's body sends the owner a Detach if the group is still attached. Nothing in this body
// stops or destroys the members.
void OwnedObjectGroup::Destruct(u32 group) {
  Translate<NamedObject>(group)->classTable = OwnedObjectGroupClassTable();
  OwnedObject::Destruct(group);
}
GUEST_FUNCTION(0x823E00D0, OwnedObjectGroup::Destruct);

u32 OwnedObjectGroup::Destroy(u32 group, u32 flags) { return DeletingDestructor<&Destruct>(group, flags); }
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupDestroy, OwnedObjectGroup::Destroy);

// Makes a record for the object and appends it. The record's data depends on the mode the group
// has at this moment, and SetKind does not go over existing records, so the mode has to be chosen
// before members are added. Answers 1 for a null object or when no memory is left.
u32 OwnedObjectGroup::AddMember(u32 group, u32 object) {
  if (object == 0u) {
    return 1;
  }
  const u32 entry = AllocateFrameworkMemory(sizeof(GroupEntry));
  if (entry == 0u) {
    return 1;
  }
  E(entry).member = object;
  const u8 mode = P(group).positioningMode;
  // A member has to share the group's positioning mode. One that differs is stopped first if it is
  // busy, because the mode must not change under a playing sound.
  if (P(object).positioningMode != mode) {
    if (Busy(object)) {
      Call(object, framework_slot::kStop);
    }
    P(object).pitchBase = Unit();
    P(object).positioningMode = mode;
  }
  switch (G(group).mode) {
    case kBlend: {
      // The default curve is a trapezoid: level 0 at the first breakpoint, full from the second to
      // the third, and 0 again at the fourth.
      const f32 breakpoints[4] = {Zero(), Load<f32>(kGroupCurveX1), Load<f32>(kGroupCurveX2), Load<f32>(kGroupCurveX3)};
      const f32 levels[4] = {Zero(), Unit(), Unit(), Zero()};
      for (u32 i = 0; i < 4; ++i) {
        SetEntryFloat(entry, i, breakpoints[i]);
        SetEntryFloat(entry, 4 + i, levels[i]);
      }
      SetEntryFloat(entry, 8, Load<f32>(kGroupCurveReference));
      E(entry).flag = 1;
      break;
    }
    case kRandom:
      E(entry).fields[0] = 100;
      Played(entry) = 0;
      break;
    case kTimed:
      // A start time of 0 makes PlayTimed start the member at once.
      E(entry).fields[0] = 0;
      Played(entry) = 0;
      break;
    default:
      break;
  }
  // PushBack takes the address of the value to store, so the record's address is first put in a
  // word on the guest stack.
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), entry);
  PooledList::PushBack(ListOf(group), frame.address());
  return 0;
}
GUEST_FUNCTION(0x823E1178, OwnedObjectGroup::AddMember);

// Answers the address of the group's record, not of the list node that holds it, or 0 if there is
// none. An object added twice gives the earlier record.
u32 OwnedObjectGroup::FindNode(u32 group, u32 object) {
  u32 found = 0;
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry != 0u && E(entry).member == object) {
      found = entry;
      return true;
    }
    return false;
  });
  return found;
}
GUEST_FUNCTION(0x823DF8C8, OwnedObjectGroup::FindNode);

// The address points into the group itself, so what a caller writes there changes the group
// directly.
u32 OwnedObjectGroup::GetModeSettings(u32 group) { return group + offsetof(OwnedObjectGroup, modeWord1); }
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupGetModeSettings, OwnedObjectGroup::GetModeSettings);

// Answers 1 for an attached or paused group, since the play methods and Update would read the mode
// words in the wrong sense after a change. Setting the mode it already has answers 0 and keeps the
// settings as they are.
u32 OwnedObjectGroup::SetKind(u32 group, u8 mode) {
  OwnedObjectGroup& g = G(group);
  if (g.owned.attachState == OwnedObject::kAttached || g.owned.attachState == OwnedObject::kPaused) {
    return 1;
  }
  if (mode == g.mode) {
    return 0;
  }
  g.mode = mode;
  switch (mode) {
    case kBlend:
      g.modeWord3 = 0;
      // The float's bits are copied as a word, without any conversion.
      g.modeWord1 = Load<u32>(kFrameworkZero);
      SetWord176(group, Load<u32>(kGroupBlendSecond));
      break;
    case kRandom:
      Byte176(group) = 1;
      Byte177(group) = 1;
      // All ones stands for no earlier draw. No member has that number, so the first draw that
      // avoids repeats excludes nobody.
      g.modeWord1 = 0xFFFFFFFFu;
      Byte178(group) = 100;
      break;
    case kStep:
      g.modeWord1 = 0;
      Byte176(group) = 1;
      Byte177(group) = 0;
      break;
    case kTimed:
      g.modeWord1 = 0;
      // The clock is off until PlayTimed turns it on, and Update does not count time before that.
      Byte176(group) = 0;
      break;
    case kSequence:
      // No current member, and index 0 as the next to play.
      g.modeWord1 = 0;
      SetWord176(group, 0);
      break;
    case kSwitch:
      // Parameter 0 chooses the member, and its truncated value is taken directly as the member's
      // index.
      Store<u8>(group + offsetof(OwnedObjectGroup, modeWord1), 0);
      SetWord176(group, 0);
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(0x823DFFD8, OwnedObjectGroup::SetKind);

u32 OwnedObjectGroup::GetKind(u32 group) { return G(group).mode; }
GUEST_FUNCTION(0x823DEAD0, OwnedObjectGroup::GetKind);

u32 OwnedObjectGroup::SetParameter(u32 group, u32 index, f32 value) {
  if (index >= OwnedObject::kParamCount) {
    return 1;
  }
  // Storing the value starts nothing by itself: a blend takes it up at its next Update, a switch
  // group at its next start.
  G(group).owned.params[index] = value;
  return 0;
}
GUEST_FUNCTION(0x823DEAE0, OwnedObjectGroup::SetParameter);

u32 OwnedObjectGroup::SetOptionByte(u32 group, u8 value) { return OwnedObject::SetRangeCheck(group, value); }
GUEST_FUNCTION(0x823DEB10, OwnedObjectGroup::SetOptionByte);

u32 OwnedObjectGroup::SetRolloffDistances(u32 group, f32 minimum, f32 maximum) {
  CommonParameters& p = P(group);
  bool stored = false;
  // A comparison with a value that is not a number counts as a change.
  if (!(f32{p.minimumDistance} == minimum)) {
    p.minimumDistance = minimum;
    stored = true;
  }
  if (!(f32{p.maximumDistance} == maximum)) {
    p.maximumDistance = maximum;
    stored = true;
  }
  if (stored) {
    p.positionChanged = 1;
  }
  u32 answer = 0;
  // The members are told even when the group's own values did not change. The walk ends at the
  // first member that answers non-zero, and that answer is returned; the group keeps the new
  // distances regardless.
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry != 0u && E(entry).member != 0u) {
      answer = GuestVirtualCall<u32>(u32{E(entry).member}, framework_slot::kSetDistanceRange, minimum, maximum);
    }
    return answer != 0u;
  });
  return answer;
}
GUEST_FUNCTION(0x823DED18, OwnedObjectGroup::SetRolloffDistances);

u32 OwnedObjectGroup::SetPan(u32 group, f32 value) {
  P(group).pan = value;
  P(group).panChanged = 1;
  WalkMembers(group, [value](u32 member) { GuestVirtualCall<u32>(member, framework_slot::kSetPan, value); });
  return 0;
}
GUEST_FUNCTION(0x823DF958, OwnedObjectGroup::SetPan);

// Answers 1 when at least one member is busy and each busy one says it is held. With two busy
// members, one held and one not, the walk ends at the second and the answer is 0; a group with no
// busy member also answers 0.
u32 OwnedObjectGroup::QueryMembers(u32 group) {
  u32 ok = 1;
  bool found = false;
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry != 0u && E(entry).member != 0u && Busy(E(entry).member)) {
      ok = Call(E(entry).member, framework_slot::kIsHeld) & 0xFF;
      found = true;
    }
    return ok == 0u;
  });
  return (ok != 0u && found) ? 1 : 0;
}
GUEST_FUNCTION(0x823DEC08, OwnedObjectGroup::QueryMembers);

u32 OwnedObjectGroup::NoOpZero(u32 /*group*/) { return 0; }
GUEST_FUNCTION(0x823DEAC8, OwnedObjectGroup::NoOpZero);

void OwnedObjectGroup::NoOp(u32 /*group*/) {}
GUEST_FUNCTION(0x823DEB08, OwnedObjectGroup::NoOp);

// Fills a fresh group from another with instances of the same members. Answers 0 as soon as one
// member cannot be had; those added before it stay in the destination, which the caller then
// destroys.
u32 OwnedObjectGroup::CopyInto(u32 source, u32 destination) {
  if (destination == 0u) {
    return 0;
  }
  OwnedObjectGroup& d = G(destination);
  const OwnedObjectGroup& s = G(source);
  d.modeWord1 = u32{s.modeWord1};
  SetWord176(destination, Word176(source));
  d.modeWord3 = u32{s.modeWord3};
  // The mode has to be in place before the loop, because AddMember lays out each record by it.
  d.mode = s.mode;
  const u32 owner = P(source).owner;
  for (s32 i = 0; i < MemberCount(source); ++i) {
    const u32 entry = PooledArray::TakeAt(ListOf(source), i);
    const u32 member = entry != 0u ? u32{E(entry).member} : 0u;
    // A record without a member has nothing to copy an instance of.
    const u32 acquired =
        member != 0u ? ObjectRegistry::AcquireById(owner, Translate<NamedObject>(member)->identifier) : 0u;
    // AcquireById answers an identifier, which need not be the one asked for, so the object to add
    // is looked up by the answer.
    const u32 instance = acquired != 0u ? ObjectRegistry::FindById(owner, acquired) : 0u;
    if (instance == 0u) {
      return 0;
    }
    AddMember(destination, instance);
    const u32 copied = FindNode(destination, instance);
    if (copied != 0u) {
      // AddMember has filled the record with defaults. Everything ahead of the member field is
      // replaced by the source's data, while the member pointer stays the copy's own instance.
      std::memcpy(Translate<u8>(copied), Translate<u8>(entry), offsetof(GroupEntry, member));
    }
  }
  d.owned.time = u32{s.owned.time};
  // One word carries four bytes at once: attachState, voiceFlag, timeFlag and rangeCheck, at
  // offsets 124 to 127.
  Store<u32>(destination + offsetof(OwnedObject, attachState), Load<u32>(source + offsetof(OwnedObject, attachState)));
  Store<u32>(destination + offsetof(OwnedObject, active), Load<u32>(source + offsetof(OwnedObject, active)));
  std::memmove(Translate<u8>(destination + 12), Translate<u8>(source + 12), 84);
  return 1;
}
GUEST_FUNCTION(0x823E1308, OwnedObjectGroup::CopyInto);

// Builds a name from the template's identifier and the value, and hashes it into the copy's
// identifier. The same pair therefore gives the same identifier, and if the registry already has
// it the answer is 0 and nothing is made.
u32 OwnedObjectGroup::CreateNamedCopy(u32 group, u32 value) {
  const u32 master = P(group).master;
  // A group with a master is named after that master, so a copy of a copy draws on the same family
  // of names as a copy of the first.
  const u32 template_id = Translate<NamedObject>(master != 0u ? master : group)->identifier;
  GuestStackFrame frame(kCopyNameSize);
  const crt::FormatArg args[] = {template_id, value};
  // Bounded: a name format of the image longer than the buffer is cut
  // rather than written past it.
  crt::snprintf(frame.address(), kCopyNameSize, kGroupCopyNameFormat, args);
  const char* name = Translate<const char>(frame.address());
  const u32 identifier =
      HashNameLookup2Bytes(reinterpret_cast<const u8*>(name), static_cast<u32>(std::strlen(name)), kNameSeed);
  const u32 owner = P(group).owner;
  if (ObjectRegistry::FindById(owner, identifier) != 0u) {
    return 0;
  }
  const u32 block = AllocateFrameworkMemory(sizeof(OwnedObjectGroup));
  if (block == 0u) {
    return 0;
  }
  const u32 copy = ConstructById(block, identifier, owner);
  if (copy == 0u) {
    return 0;
  }
  if (CopyInto(group, copy) == 0u) {
    // Not entered in the registry; the block stays with its arena.
    GuestVirtualCall<u32>(copy, framework_slot::kDestroy, 0u);
    return 0;
  }
  // Entered last, once the copy is complete, so a lookup in the registry cannot find a half-filled
  // group.
  ObjectRegistry::InsertSorted(owner, copy);
  return copy;
}
GUEST_FUNCTION(0x823E1528, OwnedObjectGroup::CreateNamedCopy);

// The group is attached before its members are looked at, so an empty one answers 1 but is
// attached all the same.
u32 OwnedObjectGroup::Start(u32 group) {
  OwnedObjectGroup& g = G(group);
  g.owned.attachState = OwnedObject::kAttached;
  g.owned.active = 1;
  GuestVirtualCall<u32>(P(group).owner, service_slot::kAttach, group);
  if (MemberCount(group) == 0) {
    return 1;
  }
  switch (g.mode) {
    case kBlend:
      return PlayBlend(group);
    case kRandom:
      return PlayRandom(group);
    case kStep:
      return PlayStep(group);
    case kTimed:
      return PlayTimed(group);
    case kSequence:
      return StartSequential(group);
    case kSwitch:
      return PlaySwitch(group);
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x823E0A50, OwnedObjectGroup::Start);

u32 OwnedObjectGroup::PlayRandom(u32 group) {
  const u8 chance = Byte178(group);
  if (chance < 100) {
    // The draw is turned into a percentage: 16384 gives 50, which a chance of 50 rejects, since
    // the draw must lie below it. A chance of 0 never plays and one of 100 or more skips the draw.
    // Being passed over answers 0, the same as a success.
    const u32 r = (static_cast<u32>(crt::rand()) * 100u) / 32767u;
    if (static_cast<s8>(r) >= static_cast<s8>(chance)) {
      return 0;
    }
  }
  const s32 count = MemberCount(group);
  if (Byte176(group) == 1) {
    bool any_clear = false;
    bool any_entry = false;
    WalkEntries(group, [&](s32, u32 entry) {
      if (entry != 0u) {
        any_entry = true;
        any_clear = any_clear || Played(entry) == 0;
      }
      return false;
    });
    // Each member has been drawn, so the marks are wiped and a new round begins.
    if (!any_clear) {
      WalkEntries(group, [&](s32, u32 entry) {
        if (entry != 0u) {
          Played(entry) = 0;
        }
        return false;
      });
    }
    // A list whose records are all missing would never be drawn from.
    if (!any_entry) {
      return 1;
    }
    const f32 scale = Load<f32>(kGroupRandomScale);
    u32 retries = kShuffleRetries;
    u32 taken = 0;
    // Bounded: a scale of the image that never lands inside the list would
    // otherwise draw for ever.
    u32 draws_left = kShuffleDrawsPerMember * static_cast<u32>(count) + kShuffleExtraDraws;
    // Redraws until the number falls on a member not yet played in this round. Two counters end
    // the loop: retries goes down when a played member comes up and takes that member when used
    // up, while draws_left goes down on each draw and gives up altogether.
    while (taken == 0u) {
      if (draws_left == 0u) {
        TOL_LOG_WARN(GetCoreLogCategory(), "Sound group {:08X}: no shuffle draw landed on a member; nothing played",
                     group);
        return 1;
      }
      --draws_left;
      // The scaled draw times the count, cut to a whole number, is the member's index. An index
      // with no record behind it costs a draw but no retry.
      const s32 i = static_cast<s32>(static_cast<f32>(static_cast<f32>(crt::rand()) * scale) * static_cast<f32>(count));
      u32 landed = 0;
      WalkEntries(group, [&](s32 index, u32 entry) {
        if (index == i) {
          landed = entry;
          return true;
        }
        return false;
      });
      if (landed == 0u) {
        continue;
      }
      if (Played(landed) == 0) {
        taken = landed;
      } else {
        const u32 before = retries--;
        if (before == 1) {
          taken = landed;
        }
      }
    }
    const u32 member = E(taken).member;
    if (member == 0u) {
      return 1;
    }
    Played(taken) = 1;
    return PrepareAndPlay(group, member);
  }
  if (Byte176(group) != 0) {
    return 1;
  }
  u32 i = 0;
  // Spreads the draw over the list: with four members, 16384 gives 65536 / 32767, which is index
  // 2.
  auto draw = [count] { return (static_cast<u32>(crt::rand()) * static_cast<u32>(count)) / 32767u; };
  if (Byte177(group) == 1) {
    // A single member is exempt from the rule against repeats. Its index would keep matching the
    // last one and the loop would not end.
    if (count != 1) {
      do {
        i = draw();
      } while (i == G(group).modeWord1);
    }
  } else {
    i = draw();
  }
  // Remembered as the last draw, for the comparison at the next start.
  G(group).modeWord1 = i;
  u32 answer = 1;
  WalkEntries(group, [&](s32 index, u32 entry) {
    if (static_cast<u32>(index) == i && entry != 0u && E(entry).member != 0u) {
      answer = PrepareAndPlay(group, E(entry).member);
      return true;
    }
    return false;
  });
  return answer;
}
GUEST_FUNCTION(0x823DF3E0, OwnedObjectGroup::PlayRandom);

// modeWord1 is the index of the member to play next. With three members it stands at 3 after the
// last one, and the next start sets it back to 0.
u32 OwnedObjectGroup::PlayStep(u32 group) {
  OwnedObjectGroup& g = G(group);
  if (g.modeWord1 >= static_cast<u32>(MemberCount(group))) {
    g.modeWord1 = 0;
  }
  const s32 next = static_cast<s32>(u32{g.modeWord1});
  u32 answer = 1;
  WalkEntries(group, [&](s32 index, u32 entry) {
    if (entry == 0u) {
      return false;
    }
    const u32 member = E(entry).member;
    if (index == next) {
      // The walk compares with the copy taken before it began, so moving the index on here does
      // not make the following record match too.
      G(group).modeWord1 = G(group).modeWord1 + 1;
      if (member != 0u) {
        answer = PrepareAndPlay(group, member);
      }
    } else if (Byte177(group) == 0 && member != 0u) {
      Call(member, framework_slot::kStop);
    }
    return false;
  });
  return answer;
}
GUEST_FUNCTION(0x823DF2B8, OwnedObjectGroup::PlayStep);

// Begins a new run: the marks are cleared, members due at time 0 start now, and the clock is set
// to 0 and switched on. Update starts the others when their time comes.
u32 OwnedObjectGroup::PlayTimed(u32 group) {
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry == 0u) {
      return false;
    }
    Played(entry) = 0;
    if (E(entry).fields[0] == 0u && E(entry).member != 0u) {
      PrepareAndPlay(group, E(entry).member);
      Played(entry) = 1;
    }
    return false;
  });
  G(group).modeWord1 = 0;
  Byte176(group) = 1;
  return 0;
}
GUEST_FUNCTION(0x823DF7E8, OwnedObjectGroup::PlayTimed);

u32 OwnedObjectGroup::StartSequential(u32 group) {
  SetWord176(group, 0);
  // Members still sounding from an earlier run are silenced before the first one begins.
  WalkMembers(group, [](u32 member) { Call(member, framework_slot::kStop); });
  u32 first = 0;
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry != 0u && E(entry).member != 0u) {
      first = E(entry).member;
      return true;
    }
    return false;
  });
  if (first == 0u) {
    return 1;
  }
  // The current member is kept by address so that Update and Advance can ask whether it still
  // plays; the second word holds the index of the one to follow.
  G(group).modeWord1 = first;
  SetWord176(group, Word176(group) + 1);
  return Call(first, framework_slot::kStart);
}
GUEST_FUNCTION(0x823DF138, OwnedObjectGroup::StartSequential);

// modeWord2 names the parameter that chooses the member. The answer is 0 whether or not a member
// was started.
u32 OwnedObjectGroup::PlaySwitch(u32 group) {
  const u32 p = Word176(group);
  if (p >= OwnedObject::kParamCount) {
    return 0;
  }
  f32 x = G(group).owned.params[p];
  const s32 count = MemberCount(group);
  s32 s = -1;
  if (Byte172(group) == 0) {
    // Taken as an index, with the fraction dropped: 2.9 picks member 2.
    s = static_cast<s32>(TruncateLowWord(x));
  } else if (Byte172(group) == 1) {
    const f32 high = Load<f32>(kFrameworkMaximumDistance);
    const f32 low = Zero();
    if (x > high) {
      x = high;
    } else if (x < low) {
      x = low;
    }
    const f32 k = Load<f32>(kGroupSwitchScale);
    // The value is held between the two limits and scaled over the indices 0 to count - 1. If k *
    // x comes to 0.5 with five members, 4 * 0.5 picks member 2.
    const f32 span = static_cast<f32>(count) - Unit();
    s = static_cast<s32>(TruncateLowWord(static_cast<f32>(span * static_cast<f32>(k * x))));
  }
  // A value of -1 means no choice was made, which is also how an unknown selection byte ends up.
  // Other negative values match no index in the walk.
  if (s < count && s != -1) {
    WalkEntries(group, [&](s32 index, u32 entry) {
      if (index == s) {
        if (entry != 0u && E(entry).member != 0u) {
          PrepareAndPlay(group, E(entry).member);
        }
        return true;
      }
      return false;
    });
  }
  return 0;
}
GUEST_FUNCTION(0x823DEFA8, OwnedObjectGroup::PlaySwitch);

u32 OwnedObjectGroup::PlayBlend(u32 group) {
  // The members are silenced first, so none sounds at a level left from earlier while ApplyBlend
  // works out the new ones.
  WalkMembers(group, [](u32 member) { GuestVirtualCall<u32>(member, framework_slot::kSetAttenuation, kSilent); });
  return ApplyBlend(group);
}
GUEST_FUNCTION(0x823E0458, OwnedObjectGroup::PlayBlend);

// Sets each member's level and pitch from one parameter, x, read against the curve in the member's
// record. Members whose curve covers x are started if they are not busy; those out of range are
// silenced and stopped. Update calls it again and again while the group is attached or paused, so
// the mix follows the parameter.
u32 OwnedObjectGroup::ApplyBlend(u32 group) {
  const u32 p = G(group).modeWord3;
  // An index past the eight parameters would read the group's own kind
  // words (or beyond) as the parameter: the members are left as they are.
  if (p >= OwnedObject::kParamCount) {
    if (!g_blend_index_logged.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Sound group {:08X}: blend parameter index {} is not below 8; not blended",
                   group, p);
    }
    return 0;
  }
  const f32 x = Load<f32>(group + offsetof(OwnedObject, params) + 4 * p);
  const f32 c0 = Zero();
  const f32 one = Unit();
  const f32 k = Load<f32>(kGroupBlendLogScale);
  const CommonParameters& gp = P(group);
  // Both attenuations are widened as signed 16-bit values before adding, so the sum cannot
  // overflow.
  const s32 offsets = static_cast<s16>(u16{gp.attenuationB}) + static_cast<s16>(u16{gp.attenuationA});
  // Despite the name, this product of the two pitch factors goes to the members' SetPitch and has
  // no part in their volume.
  const f32 volume_base = f32{gp.pitchFactorA} * f32{gp.pitchFactorB};
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry == 0u || E(entry).member == 0u) {
      return false;
    }
    const u32 member = E(entry).member;
    f32 xs[4];
    f32 ys[4];
    for (u32 i = 0; i < 4; ++i) {
      xs[i] = EntryFloat(entry, i);
      ys[i] = EntryFloat(entry, 4 + i);
    }
    if (x < xs[0] || x > xs[3]) {
      if (Busy(member)) {
        GuestVirtualCall<u32>(member, framework_slot::kSetAttenuation, kSilent);
        Call(member, framework_slot::kStop);
      }
      return false;
    }
    u32 a = kSilent;
    bool level_known = true;
    f32 y = ys[3];
    // The segments below leave out their right end, so the last breakpoint belongs to none of them
    // and takes the last level directly.
    if (x != xs[3]) {
      s32 segment = -1;
      for (s32 i = 0; i < 3; ++i) {
        // A breakpoint shared by two segments belongs to the one that starts there. A segment of
        // zero width can never match, so dx is above 0 further down.
        if (xs[i] <= x && x < xs[i + 1]) {
          segment = i;
          break;
        }
      }
      // Reached when no comparison holds, as with an x that is not a number. The member then stays
      // at kSilent.
      if (segment < 0) {
        level_known = false;
      } else {
        const f32 d = x - xs[segment];
        // Right on a breakpoint its level is used as it is, because d is 0 and dx / d would divide
        // by it.
        if (d == c0) {
          y = ys[segment];
        } else {
          const f32 dx = xs[segment + 1] - xs[segment];
          const f32 dy = ys[segment + 1] - ys[segment];
          // Linear interpolation written with the inverse ratio: between breakpoints 0 and 10 with
          // levels 0 and 1, an x of 2.5 gives q = 4 and a level of 0.25.
          const f32 q = dx / d;
          y = ys[segment] + dy / q;
        }
      }
    }
    // A level of 0 has no finite logarithm, so it keeps the kSilent set above. A level of 1 has
    // logarithm 0 and leaves just the group's own attenuation.
    if (level_known && y != c0) {
      const f32 l = static_cast<f32>(crt::log10(static_cast<f64>(y)));
      const u32 v = TruncateLowWord(static_cast<f32>(l * k));
      a = v + static_cast<u32>(offsets);
      if (a > kSilent) {
        a = kSilent;
      }
    }
    f32 r = one;
    if (E(entry).flag != 0) {
      const f32 reference = EntryFloat(entry, 8);
      // The pitch follows x in proportion to the reference: x at twice the reference gives a ratio
      // of 2. A reference of 0 leaves the ratio at 1.
      if (reference != c0) {
        r = x / reference;
      }
    }
    GuestVirtualCall<u32>(member, framework_slot::kSetPitch, static_cast<f32>(volume_base * r));
    GuestVirtualCall<u32>(member, framework_slot::kSetAttenuation, static_cast<u16>(a));
    if (!Busy(member)) {
      CopySettingsTo(group, member);
      // CopySettingsTo has just put the group's plain attenuation into the member, so the blended
      // one has to be set again before the start.
      GuestVirtualCall<u32>(member, framework_slot::kSetAttenuation, static_cast<u16>(a));
      Call(member, framework_slot::kStart);
    }
    return false;
  });
  return 0;
}
GUEST_FUNCTION(0x823E0150, OwnedObjectGroup::ApplyBlend);

// What the timer fires. Outside sequence mode it runs the group's Start again, which makes a fresh
// choice, so a step group moves to its next member. In a sequence it cuts the current member off
// and goes on to the next without waiting for its end.
u32 OwnedObjectGroup::Advance(u32 group) {
  OwnedObjectGroup& g = G(group);
  if (g.owned.attachState == OwnedObject::kDetached) {
    return 0;
  }
  if (g.mode != kSequence) {
    Call(group, framework_slot::kStart);
    return 0;
  }
  const u32 current = g.modeWord1;
  if (current == 0u) {
    return 0;
  }
  if (Busy(current)) {
    Call(current, framework_slot::kStop);
  }
  const u32 entry = PooledArray::TakeAt(ListOf(group), static_cast<s32>(Word176(group)));
  // With no member at this index nothing is started and the current one stays recorded. Update
  // then finds it no longer busy and with no successor, and stops the group.
  if (entry != 0u && E(entry).member != 0u) {
    const u32 member = E(entry).member;
    CopySettingsTo(group, member);
    Call(member, framework_slot::kStart);
    SetWord176(group, Word176(group) + 1);
    G(group).modeWord1 = member;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupAdvance, OwnedObjectGroup::Advance);

u32 OwnedObjectGroup::Update(u32 group, u32 elapsed) {
  // The base's update comes first and can fire Advance or stop and start the group by range, so
  // the state and mode words are read after it.
  OwnedObject::Update(group, elapsed);
  OwnedObjectGroup& g = G(group);
  // This is true for a paused group as well as an attached one.
  const bool playing = g.owned.attachState != OwnedObject::kDetached;
  switch (g.mode) {
    case kTimed: {
      if (!playing || Byte176(group) == 0) {
        break;
      }
      // The clock adds up the elapsed times, and a member starts at the first Update that reaches
      // its time. With a time of 500 and steps of 200 that is at 600.
      g.modeWord1 = g.modeWord1 + elapsed;
      const u32 now = g.modeWord1;
      bool pending = false;
      WalkEntries(group, [&](s32, u32 entry) {
        if (entry == 0u || Played(entry) != 0) {
          return false;
        }
        if (now < E(entry).fields[0]) {
          pending = true;
        } else {
          if (E(entry).member != 0u) {
            PrepareAndPlay(group, E(entry).member);
          }
          Played(entry) = 1;
        }
        return false;
      });
      // Once no member is still waiting, the group stops itself as soon as the last one has
      // finished sounding.
      if (!pending) {
        bool any_busy = false;
        WalkMembers(group, [&](u32 member) { any_busy = any_busy || Busy(member); });
        if (!any_busy) {
          Call(group, framework_slot::kStop);
        }
      }
      break;
    }
    case kSequence: {
      const u32 current = g.modeWord1;
      // Nothing happens until the current member has finished; the next one follows in the first
      // Update after that.
      if (!playing || current == 0u || Busy(current)) {
        break;
      }
      const s32 wanted = static_cast<s32>(Word176(group));
      u32 next = 0;
      WalkEntries(group, [&](s32 index, u32 entry) {
        if (index == wanted && entry != 0u && E(entry).member != 0u) {
          next = E(entry).member;
          return true;
        }
        return false;
      });
      if (next != 0u) {
        // The index and current member are moved on before the start. When there is no next member
        // the sequence is over and the group stops itself.
        SetWord176(group, Word176(group) + 1);
        G(group).modeWord1 = next;
        PrepareAndPlay(group, next);
      } else {
        Call(group, framework_slot::kStop);
      }
      break;
    }
    case kBlend:
      if (playing) {
        ApplyBlend(group);
      }
      break;
    default:
      WalkMembers(group, [&](u32 member) {
        if (Busy(member) && P(group).attenuationChanged != 0) {
          CopySettingsTo(group, member);
          P(group).attenuationChanged = 0;
        }
      });
      break;
  }
  return 0;
}
GUEST_FUNCTION(0x823E0660, OwnedObjectGroup::Update);

// The members are stopped whatever the group's own state is, but the answer is Detach's: 1 when
// the group was not attached.
u32 OwnedObjectGroup::Stop(u32 group) {
  WalkMembers(group, [](u32 member) { Call(member, framework_slot::kStop); });
  if (G(group).mode == kTimed) {
    Byte176(group) = 0;
  } else if (G(group).mode == kStep && Byte176(group) == 1) {
    G(group).modeWord1 = 0;
  }
  return OwnedObject::Detach(group);
}
GUEST_FUNCTION(0x823DFB78, OwnedObjectGroup::Stop);

u32 OwnedObjectGroup::Pause(u32 group) {
  OwnedObject& o = G(group).owned;
  u32 answer = 1;
  if (o.attachState == OwnedObject::kAttached) {
    o.attachState = OwnedObject::kPaused;
    o.active = 0;
    answer = 0;
  }
  // The members are paused even if the group itself could not be. The answer speaks for the
  // group's own state and not for theirs.
  WalkMembers(group, [](u32 member) { Call(member, framework_slot::kPause); });
  return answer;
}
GUEST_FUNCTION(0x823DFD68, OwnedObjectGroup::Pause);

u32 OwnedObjectGroup::Resume(u32 group) {
  OwnedObject& o = G(group).owned;
  u32 answer = 1;
  if (o.attachState == OwnedObject::kPaused) {
    o.active = 1;
    o.attachState = OwnedObject::kAttached;
    answer = 0;
  }
  // As with the pause, the call reaches the members whatever the group's state was, and their
  // answers are not collected.
  WalkMembers(group, [](u32 member) { Call(member, framework_slot::kResume); });
  return answer;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupResume, OwnedObjectGroup::Resume);

u32 OwnedObjectGroup::IsBusy(u32 group) {
  const OwnedObjectGroup& g = G(group);
  const OwnedObject& o = g.owned;
  if (o.attachState == OwnedObject::kAttached) {
    // A group with its timer on counts as busy between firings too, when no member sounds.
    if (o.timeFlag == 1) {
      return 1;
    }
    if (g.mode == kTimed && g.modeWord2[0] == 1) {
      return 1;
    }
    // These two modes stop by themselves or through a call to Stop, so being attached is enough to
    // be busy.
    if (g.mode == kSequence || g.mode == kBlend) {
      return 1;
    }
    bool any_busy = false;
    WalkEntries(group, [&](s32, u32 entry) {
      if (entry != 0u && E(entry).member != 0u && Busy(E(entry).member)) {
        any_busy = true;
        return true;
      }
      return false;
    });
    if (any_busy) {
      return 1;
    }
  }
  // A group that the range check has stopped keeps active at 1 and so still counts as busy,
  // because it will start again when back in range. One stopped by a call has active at 0 and does
  // not.
  return (o.rangeCheck == 1 && o.active == 1) ? 1 : 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupIsBusy, OwnedObjectGroup::IsBusy);

u32 OwnedObjectGroup::SetOptionB(u32 group, u8 value) {
  WalkMembers(group, [value](u32 member) { GuestVirtualCall<u32>(member, framework_slot::kSetOptionB, value); });
  P(group).optionB = value;
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupSetOptionB, OwnedObjectGroup::SetOptionB);

// The movement is the sum of the differences along the three axes: from the origin to (1, 2, 0) it
// is 3. Below the threshold the whole call is dropped, the new velocity included. The comparison
// is with the last position stored, so a slow drift adds up until it gets through.
u32 OwnedObjectGroup::SetPosition(u32 group, u32 position, u32 velocity) {
  const CommonParameters& p = P(group);
  f32 d = 0.0f;
  for (u32 i = 0; i < 3; ++i) {
    d = d + std::fabs(f32{p.position[i]} - Load<f32>(position + 4 * i));
  }
  if (d < kGroupMovementThreshold) {
    return 0;
  }
  NamedObject::SetPosition(group, position, velocity);
  WalkMembers(group,
              [&](u32 member) { GuestVirtualCall<u32>(member, framework_slot::kSetPosition, position, velocity); });
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupSetPosition, OwnedObjectGroup::SetPosition);

// Brings a member into line with the group before it plays. Answers 0 when the member's data
// record is ready, and 1 when there is no member, no record or the record is not ready; in the
// last two cases the settings have been applied even so.
u32 OwnedObjectGroup::CopySettingsTo(u32 group, u32 member) {
  if (member == 0u) {
    return 1;
  }
  const CommonParameters& g = P(group);
  // The member is stopped before its positioning mode changes, and its base pitch goes back to the
  // unit value.
  if (P(member).positioningMode != g.positioningMode) {
    if (Call(member, framework_slot::kIsBusy) == 1u) {
      Call(member, framework_slot::kStop);
    }
    P(member).positioningMode = g.positioningMode;
    P(member).pitchBase = Unit();
  }
  switch (g.positioningMode) {
    // Without a position a pan is all there is to pass on; modes 1 and 2 take the position,
    // velocity and distance range instead.
    case 0:
      GuestVirtualCall<u32>(member, framework_slot::kSetPan, f32{g.pan});
      break;
    case 1:
    case 2:
      GuestVirtualCall<u32>(member, framework_slot::kSetPosition, group + offsetof(CommonObject, params.position),
                            group + offsetof(CommonObject, params.velocity));
      GuestVirtualCall<u32>(member, framework_slot::kSetDistanceRange, f32{g.minimumDistance}, f32{g.maximumDistance});
      break;
    default:
      break;
  }
  const u16 attenuation = static_cast<u16>(u16{g.attenuationA} + u16{g.attenuationB});
  GuestVirtualCall<u32>(member, framework_slot::kSetAttenuation, attenuation);
  P(member).linkedObject = u32{g.linkedObject};
  // The byte is written at the offset where the group itself has this field, so a member must have
  // the same field there.
  Store<u8>(member + offsetof(OwnedObjectGroup, streamStart), G(group).streamStart);
  const u32 record = P(member).dataRecord;
  if (record == 0u) {
    return 1;
  }
  return (GuestVirtualCall<u32>(record, wave_data_slot::kIsReady) & 0xFF) != 0 ? 0 : 1;
}
GUEST_FUNCTION(0x823DEE40, OwnedObjectGroup::CopySettingsTo);

// Takes the members through the registry one after another and gives up at the first failure,
// leaving those before it acquired. An empty list answers 1.
u32 OwnedObjectGroup::AcquireMembers(u32 group) {
  for (s32 i = 0; i < MemberCount(group); ++i) {
    const u32 entry = PooledArray::TakeAt(ListOf(group), i);
    if (entry == 0u || E(entry).member == 0u) {
      return 0;
    }
    const u32 member = E(entry).member;
    if (ObjectRegistry::AcquireById(P(group).owner, Translate<NamedObject>(member)->identifier) == 0u) {
      return 0;
    }
  }
  return 1;
}

// The counterpart of FixUpAfterLoad. With swap set, members become identifiers, pointers become
// offsets from context, and words are reversed. The records are done first, while the list can
// still be walked; afterwards the group is no longer usable in memory.
void OwnedObjectGroup::PrepareImage(u32 group, u32 context, u8 swap) {
  if (swap != 0) {
    const u8 mode = G(group).mode;
    WalkEntries(group, [&](s32, u32 entry) {
      if (entry == 0u || E(entry).member == 0u) {
        return false;
      }
      // Random and timed records have one word of data, while blend records have nine: four
      // breakpoints, four levels and the reference.
      if (mode == kRandom || mode == kTimed) {
        ReverseWordAt(entry);
      } else if (mode == kBlend) {
        for (u32 i = 0; i < 9; ++i) {
          ReverseWordAt(entry + 4 * i);
        }
      }
      const u32 member = E(entry).member;
      Store<u32>(entry + offsetof(GroupEntry, member), tol::ByteSwap(u32{Translate<NamedObject>(member)->identifier}));
      return false;
    });
    // The chain is read before any of its links is turned into an offset.
    PooledList& list = G(group).members;
    // A null pointer stays 0. Otherwise 0x1040 with a context of 0x1000 becomes 0x40, stored
    // reversed as 0x40000000.
    auto offset = [context](u32 pointer) { return pointer == 0u ? 0u : tol::ByteSwap(pointer - context); };
    u32 node = list.sentinel;
    // The head is one node more than the count, hence the <=. The bound also ends the loop on a
    // chain that runs in a circle.
    for (s32 i = 0; node != 0u && i <= list.count; ++i) {
      PooledListNode& n = *Translate<PooledListNode>(node);
      const u32 next = n.next;
      n.value = offset(n.value);
      n.next = offset(next);
      node = next;
    }
    // Reversed after the loop above, which still needed the true count.
    list.count = static_cast<s32>(tol::ByteSwap(static_cast<u32>(s32{list.count})));
    list.sentinel = offset(list.sentinel);
    list.cursor = offset(list.cursor);
    list.previous = offset(list.previous);
    const u32 word1 = group + offsetof(OwnedObjectGroup, modeWord1);
    const u32 word2 = group + offsetof(OwnedObjectGroup, modeWord2);
    const u32 word3 = group + offsetof(OwnedObjectGroup, modeWord3);
    // A mode word is reversed where its mode uses it as a word. Those used as single bytes, such
    // as the second word of a random group or the first of a switch group, keep their order.
    switch (mode) {
      case kBlend:
        ReverseWordAt(word1);
        ReverseWordAt(word2);
        ReverseWordAt(word3);
        break;
      case kRandom:
      case kStep:
      case kTimed:
        ReverseWordAt(word1);
        break;
      case kSequence:
        ReverseWordAt(word1);
        ReverseWordAt(word2);
        break;
      case kSwitch:
        ReverseWordAt(word2);
        break;
      default:
        break;
    }
  }
  OwnedObject::PrepareImage(group, context, swap);
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupPrepareImage, OwnedObjectGroup::PrepareImage);

namespace {

// Count 0 with cursor and previous on the sentinel makes the list empty. Callers also cut the
// head's next link, so that chain and count agree.
void EmptyLoadedGroup(u32 group, const char* what, u32 at) {
  TOL_LOG_WARN(GetCoreLogCategory(), "Sound group {:08X}: {} at {:08X}; its members are not loaded", group, what, at);
  PooledList& list = G(group).members;
  list.count = 0;
  list.cursor = u32{list.sentinel};
  list.previous = u32{list.sentinel};
}

}  // namespace

// Finds the allocation around the group first, because its limits are what the stored links are
// checked against. Without one the answer is 1 and nothing in the group is changed.
u32 OwnedObjectGroup::FixUpAfterLoad(u32 group, u32 delta, u32 owner) {
  RecordBlock block;
  if (!FindHoldingBlock(group, &block)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound group {:08X}: no allocation holds it; not loaded", group);
    return 1;
  }
  return FixUpAfterLoadWithin(group, delta, owner, block);
}
GUEST_FUNCTION(0x823E0B80, OwnedObjectGroup::FixUpAfterLoad);

// Turns a stored group into a live one inside the given block. Answers 1 when the group itself
// lies outside it; a damaged list answers 0 and leaves the group loaded but empty.
u32 OwnedObjectGroup::FixUpAfterLoadWithin(u32 group, u32 delta, u32 owner, RecordBlock block) {
  if (!block.Holds(group, sizeof(OwnedObjectGroup))) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound group {:08X}: outside its block {:08X}..{:08X}; not loaded", group,
                 block.start, block.end);
    return 1;
  }
  StoredRecordLinks::LinkStoredIdsWithin(group, block, owner);
  PooledList& list = G(group).members;
  // Undoes the offsets PrepareImage made: 0x40 with a delta of 0x1000 is 0x1040 again, and 0 stays
  // a null link.
  auto relocate = [delta](be<u32>& word) {
    if (word != 0u) {
      word = word + delta;
    }
  };
  // An address must be word-aligned as well as have its full size within the block.
  auto inside = [&block](u32 address, u32 size) { return (address & 3u) == 0u && block.Holds(address, size); };
  relocate(list.sentinel);
  relocate(list.cursor);
  relocate(list.previous);
  // The chain is checked as it is relocated: every node and every record
  // inside the block, and exactly the count of nodes after the head, so a
  // chain stored as a loop or leading out of the block empties the group.
  const u32 head = list.sentinel;
  if (head == 0u || !inside(head, sizeof(PooledListNode))) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "Sound group {:08X}: list head {:08X} outside its block; its members are not loaded", group, head);
    // There is no usable head node, so the fields are cleared and Init sets up a new list from
    // nothing.
    list.count = 0;
    list.sentinel = 0;
    list.cursor = 0;
    list.previous = 0;
    PooledList::Init(ListOf(group));
    return 0;
  }
  const s32 count = list.count;
  // More nodes than would fit in the block cannot be genuine. The check also keeps the walk below
  // to a sensible length.
  if (count < 0 || static_cast<u32>(count) > (block.end - block.start) / sizeof(PooledListNode)) {
    EmptyLoadedGroup(group, "a member count past its block, in the list", ListOf(group));
    Translate<PooledListNode>(head)->next = 0;
    return 0;
  }
  u32 node = head;
  for (s32 i = 0; i <= count; ++i) {
    PooledListNode& n = *Translate<PooledListNode>(node);
    // Node 0 is the head, whose value is not a member record and is left alone. For a count of 2
    // the loop visits the head and two nodes, and the last of them must have no next.
    if (i > 0) {
      relocate(n.value);
      if (n.value != 0u && !inside(n.value, sizeof(GroupEntry))) {
        EmptyLoadedGroup(group, "a member record outside its block", n.value);
        Translate<PooledListNode>(head)->next = 0;
        return 0;
      }
    }
    relocate(n.next);
    const u32 next = n.next;
    if (i == count) {
      if (next != 0u) {
        EmptyLoadedGroup(group, "a chain longer than its count", node);
        Translate<PooledListNode>(head)->next = 0;
        return 0;
      }
      break;
    }
    if (next == 0u || !inside(next, sizeof(PooledListNode))) {
      EmptyLoadedGroup(group, "a chain shorter than its count or leaving its block", node);
      Translate<PooledListNode>(head)->next = 0;
      return 0;
    }
    node = next;
  }
  WalkEntries(group, [&](s32, u32 entry) {
    if (entry != 0u && E(entry).member != 0u) {
      // Done once the whole chain has been checked. The field holds an identifier until now and is
      // replaced by the object's address; walks skip a record whose member comes out as 0.
      E(entry).member = ObjectRegistry::FindById(P(group).owner, E(entry).member);
    }
    return false;
  });
  return 0;
}
