/*
 * Swaps two words of a guest class table for host functions that log each call and return a preset
 * answer. The constructor saves the old words before it overwrites them, and the destructor stores
 * them back, so the guest memory must be current at both ends.
 */
#include "testing/instance_group_double.h"

#include <fmt/format.h>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/core/ppc_context.h"
#include "kit/system/call_log.h"

namespace orv::testing {

namespace {

using tol::u32;

// The player's slots for Play and IsPlaying.
constexpr u32 kPlaySlot = 0x10;
// Byte offsets into a table of 4-byte words: 0x2C is word 11, and 0x10 above is word 4.
constexpr u32 kIsPlayingSlot = 0x2C;

// The answers are globals because the registered functions are plain ones with no link to the
// double; two doubles alive together would share them.
u32 g_play_answer = 1;
u32 g_playing_answer = 0;

void Play(tol::PPCContext& context, tol::u8*) {
  // Registers hold doubles. Narrowing first makes a single 0.1 print as "0.1" instead of
  // 0.10000000149011612.
  const auto single = [&](u32 i) { return static_cast<float>(context.f[i].f64); };
  tol::system::CallLog::Record(fmt::format("InstanceGroup::Play {:08X} {} {} {:08X} {}", context.r[4].u32, single(1),
                                           single(2), context.r[5].u32, single(3)));
  context.r[3].u64 = g_play_answer;
}

void IsPlaying(tol::PPCContext& context, tol::u8*) {
  tol::system::CallLog::Record("InstanceGroup::IsPlaying");
  context.r[3].u64 = g_playing_answer;
}

}  // namespace

InstanceGroupDouble::InstanceGroupDouble(u32 table)
    : table_(table),
      saved_play_(tol::memory::Load<u32>(table + kPlaySlot)),
      saved_playing_(tol::memory::Load<u32>(table + kIsPlayingSlot)) {
  g_play_answer = 1;
  g_playing_answer = 0;
  tol::memory::Store<u32>(table + kPlaySlot, tol::runtime::RegisterHostFunction(&Play, 0, "InstanceGroupDouble::Play"));
  tol::memory::Store<u32>(table + kIsPlayingSlot,
                          tol::runtime::RegisterHostFunction(&IsPlaying, 0, "InstanceGroupDouble::IsPlaying"));
}

InstanceGroupDouble::~InstanceGroupDouble() {
  // Doubles nested on one table must end in reverse order, or the inner one would put the outer
  // one's functions back.
  tol::memory::Store<u32>(table_ + kPlaySlot, saved_play_);
  tol::memory::Store<u32>(table_ + kIsPlayingSlot, saved_playing_);
  g_play_answer = 1;
  g_playing_answer = 0;
}

void InstanceGroupDouble::SetPlayAnswer(u32 answer) { g_play_answer = answer; }
void InstanceGroupDouble::SetPlaying(u32 answer) { g_playing_answer = answer; }

}  // namespace orv::testing
