/*
 * Provides the least animation component, whose class table answers fixed or scripted values and
 * plays nothing. GroupEntries builds the table, kGroupClass holds it, and Construct stores its
 * address in a group's first word, where virtual calls find their function by slot offset. Play
 * and IsPlaying log the call and return two file-wide answers shared by all groups, which the
 * instance_group_testing functions set and restore.
 */
#include "port/game/world/game_objects/instance_group.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

u32 DeletingDestructor(u32 group, u32 flags) {
  // Bit 0 asks for the memory to be freed as well. The address comes back either way, so after
  // such a call it must not be read through.
  if ((flags & 1) != 0) {
    FreeMemory(group);
  }
  return group;
}
u32 g_play_answer = 1;
u32 g_playing_answer = 0;

u32 TypeHash(u32 /*group*/) { return kInstanceGroupTypeHash; }
u32 Play(u32 /*group*/, u32 clip, f32 rate, f32 blend, u32 loops, f32 start) {
  tol::system::CallLog::Record(
      fmt::format("InstanceGroup::Play {:08X} {} {} {:08X} {}", clip, rate, blend, loops, start));
  return g_play_answer;
}
u32 IsPlaying(u32 /*group*/) {
  tol::system::CallLog::Record("InstanceGroup::IsPlaying");
  return g_playing_answer;
}
u32 AnswerNo(u32 /*group*/) { return 0; }
f32 AnswerFloat(u32 /*group*/) { return 0.0f; }
void NoOperation(u32 /*group*/) {}

GUEST_FUNCTION(a::kInstanceGroupDeletingDestructor, DeletingDestructor);
GUEST_FUNCTION(a::kInstanceGroupTypeHash, TypeHash);
GUEST_FUNCTION(a::kInstanceGroupPlay, Play);
GUEST_FUNCTION(a::kInstanceGroupAnswerNo, AnswerNo);
GUEST_FUNCTION(a::kInstanceGroupIsPlaying, IsPlaying);
GUEST_FUNCTION(a::kInstanceGroupAnswerFloat, AnswerFloat);
GUEST_FUNCTION(a::kInstanceGroupNoOperation, NoOperation);

std::array<GuestClassEntry, instance_group_slot::kCount> GroupEntries() {
  namespace s = instance_group_slot;
  std::array<GuestClassEntry, s::kCount> e;
  // The fill must come first, since it covers the whole table. Slot constants are byte offsets of
  // 4-byte entries: kPlay 0x10 is index 4, and kGetLength 0x40 is index 16, the last of 17.
  e.fill(GUEST_CLASS_ADDRESS(a::kInstanceGroupNoOperation, "InstanceGroup::NoOperation"));
  e[s::kDestroy / 4] = GUEST_CLASS_ADDRESS(a::kInstanceGroupDeletingDestructor, "InstanceGroup::DeletingDestructor");
  e[s::kTypeHash / 4] = GUEST_CLASS_ADDRESS(a::kInstanceGroupTypeHash, "InstanceGroup::TypeHash");
  e[s::kPlay / 4] = GUEST_CLASS_ADDRESS(a::kInstanceGroupPlay, "InstanceGroup::Play");
  e[s::kIsPlaying / 4] = GUEST_CLASS_ADDRESS(a::kInstanceGroupIsPlaying, "InstanceGroup::IsPlaying");
  e[s::kQueryB / 4] = GUEST_CLASS_ADDRESS(a::kInstanceGroupAnswerNo, "InstanceGroup::AnswerNo");
  e[s::kGetTime / 4] = GUEST_CLASS_ADDRESS(a::kInstanceGroupAnswerFloat, "InstanceGroup::GetTime");
  e[s::kGetLength / 4] = GUEST_CLASS_ADDRESS(a::kInstanceGroupAnswerFloat, "InstanceGroup::GetLength");
  return e;
}

const GuestClassTable<instance_group_slot::kCount> kGroupClass("InstanceGroup class", GroupEntries());

}  // namespace

namespace instance_group_testing {
void SetPlayAnswer(u32 answer) { g_play_answer = answer; }
void SetPlaying(u32 answer) { g_playing_answer = answer; }
void Clear() {
  g_play_answer = 1;
  g_playing_answer = 0;
}
}  // namespace instance_group_testing

u32 InstanceGroupClassTable() { return kGroupClass.address(); }

void InstanceGroup::Construct(u32 group) {
  // Clearing has to precede the table store, or it would wipe it. The zeroed list head is what the
  // walks read as an empty list.
  std::memset(&At(group), 0, sizeof(InstanceGroup));
  At(group).classTable = InstanceGroupClassTable();
}
