/*
 * Steps the crossfade and turns its level into attenuations for two sound objects, and also
 * resets, presets, queues on and drains the sound framework. The fade lives in one guest global:
 * level, rate and both handles are set through Crossfade(), and UpdateSoundCrossfade moves the
 * level until it reaches the end and the handles change over. Objects, lists and nodes are guest
 * addresses, with 0 standing for an absent one. The free-list, record and relocation helpers share
 * no state with the rest and work on guest words directly.
 */
#include "port/game/sound/service/sound_control.h"

#include <cmath>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/random/random.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_system.h"

namespace {

// The port's start values: at the end level, not moving, both volume
// factors at full level.
SoundCrossfade StartValues() {
  SoundCrossfade c{};
  c.level = kCrossfadeEndLevel;
  c.rate = 0.0f;
  c.volumeFactors[0] = 1.0f;
  c.volumeFactors[1] = 1.0f;
  return c;
}
GuestGlobal<SoundCrossfade> g_crossfade("SoundCrossfade", StartValues());

// One relocation entry: {u16 tag, u16, u32 offset}.
constexpr u32 kRelocationEntrySize = 8;

}  // namespace

SoundCrossfade& Crossfade() { return g_crossfade.get(); }

void ObjectRegistry::PresetEntryState(u32 identifier) {
  const u32 registry = Instance();
  if (registry == 0) {
    return;
  }
  const u32 entry = FindByIdLocked(registry, identifier);
  if (entry == 0) {
    return;
  }
  Store<u32>(entry + EntryStateFields::kValue, kPresetWord);
  Store<u16>(entry + EntryStateFields::kStampB, kPresetLevel);
  Store<u32>(entry + EntryStateFields::kWord, 0);
  if (const u32 game = GameAppInstance(); game != 0) {
    Translate<GameApp>(game)->soundCountdown = kPresetWord;
  }
}

void ObjectSystem::ResetSecondList() {
  if (const u32 list = SecondList(); list != 0) {
    ObjectList::Reset(list, 1);
  }
}

// The typed look-up comes first, so a handle it does not resolve leaves even the list's run state
// alone. The list is set running before the object is posted to it.
void ObjectSystem::QueueOnSecondList(u32 handle) {
  const u32 object = HandleObject::FindTyped(handle);
  if (object == 0) {
    return;
  }
  if (const u32 list = SecondList(); list != 0) {
    ObjectList::Run(list);
  }
  PostToSecondList(object);
}

void ObjectSystem::StopAndDrain() {
  StopAllObjects();
  ResetLookupCaches();
  // The actions consume the queue; one that never empties is reported
  // rather than waited on for ever.
  for (u32 round = 0; CommandQueue::IsEmpty() == 0; ++round) {
    if (round == kMaxDrainRounds) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Sound command queue still not empty after {} action rounds", round);
      return;
    }
    // Clock and actions advance by the same 20 in each round, so a drain of two rounds leaves the
    // clock 40 further on.
    Clock::Update(20);
    ActionSystem::Run(20);
  }
}

void UpdateSoundCrossfade(u32 elapsed) {
  SoundCrossfade& c = Crossfade();
  const f32 end = kCrossfadeEndLevel;
  // A level at the end means no fade is running, and both fading objects are then left alone.
  if (c.level > end) {
    c.level = static_cast<f32>(
        std::fma(static_cast<f64>(elapsed), static_cast<f64>(c.rate.value()), static_cast<f64>(c.level.value())));
    if (c.level > end) {
      // With level 0.5, d is -0.5, q 0.25 and a 2500, so the incoming object gets 2500 and the
      // outgoing 7500. Level 1 gives 10000 and 0; squaring removes the sign of d.
      const f32 d = end - c.level;
      const f32 q = d * d;
      const f32 a = q * kCrossfadeCurveFactor;
      const u16 v = static_cast<u16>(TruncateToS32(a));
      const u16 w = static_cast<u16>(10000 - static_cast<s16>(v));
      HandleObject::CallSlot28(c.incoming, v);
      HandleObject::CallSlot28(c.outgoing, static_cast<u32>(static_cast<s32>(static_cast<s16>(w))));
    } else {
      c.level = end;
      HandleObject::CallSlot28(c.incoming, 0);
      HandleObject::CallSlot64(c.outgoing);
      // The outgoing object must get its slot 64 call before its handle is overwritten here. The
      // object just faded in becomes the one that the next fade takes out.
      c.outgoing = c.incoming.value();
      c.incoming = 0;
    }
  }
  // Runs on every call, fading or not, so a changed volume factor takes effect at the next update.
  const f32 g = c.volumeFactors[0] * c.volumeFactors[1];
  HandleObject::CallSlot28(kMasterObjectId, GainToAttenuationU16(g));
}

// The three parts are independent: a missing object, registry or list skips only its own part.
void ResetSoundLevels() {
  if (const u32 object = ObjectRegistry::FindCached(kLevelResetObjectId); object != 0) {
    MasterLevelFields& o = *Translate<MasterLevelFields>(object + MasterLevelFields::kOffset);
    o.secondLevel = kSilentAttenuation;
    o.secondWord = 0;
    o.firstLevel = kSilentAttenuation;
    o.firstWord = 0;
  }
  if (ObjectRegistry::Instance() != 0) {
    ObjectRegistry::ResetAllEntryStates();
  }
  if (const u32 list = ObjectSystem::FirstList(); list != 0) {
    ObjectList::Run(list);
  }
}

f32 RandomFloat() {
  // The conversion to f32 rounds, so an output of 0xFFFFFFFF becomes 2^32 and the result exactly
  // 1.0, while 0x80000000 gives 0.5.
  const f32 x = static_cast<f32>(RandomNext());
  return kRandomFloatScale * x;
}

// Last in, first out: the node must take over the old head as its link before it becomes the head
// itself.
void FreeList::Push(u32 list, u32 node) {
  Store<u32>(node + 4, Load<u32>(list + 8));
  Store<u32>(list + 8, node);
}

// Answers 0 for an empty list. A popped node keeps its old link word until it is pushed again.
u32 FreeList::Pop(u32 list) {
  const u32 head = Load<u32>(list + 8);
  if (head != 0) {
    Store<u32>(list + 8, Load<u32>(head + 4));
  }
  return head;
}

u32 NextSizedRecord(u32 record) { return record + Load<u32>(record + 4); }

void ApplyRelocations(u32 base, u32 list) {
  if (Load<u16>(list) == 0) {
    return;
  }
  HoldingAllocation block;
  HoldingAllocation list_block;
  if (!FindHoldingAllocation(base, &block) || !FindHoldingAllocation(list, &list_block)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Relocations of {:08X} from list {:08X}: no allocation holds them", base, list);
    return;
  }
  for (u32 entry = list;; entry += kRelocationEntrySize) {
    // The whole entry is checked before its tag is read, so the end entry needs all eight bytes
    // inside the block too.
    if (!list_block.Holds(entry, kRelocationEntrySize)) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Relocation list {:08X} runs past its block without an end entry", list);
      return;
    }
    if (Load<u16>(entry) == 0) {
      return;
    }
    const u32 offset = Load<u32>(entry + 4);
    // Summed in 64 bits so that a large offset cannot wrap round to a low address and pass the
    // check: 0xF0000000 + 0x20000000 stays 0x110000000.
    const u64 target = u64{base} + offset;
    if (target > 0xFFFFFFFFu || !block.Holds(static_cast<u32>(target), 4)) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Relocation at {:08X}: offset {:X} lies outside the {}-byte block at {:08X}",
                    entry, offset, block.size, block.start);
      // Only this entry is dropped; the ones after it are still applied.
      continue;
    }
    // The word holds an offset from the base and becomes an address, so a list may be applied only
    // once to a block; a second pass would add the base again.
    Store<u32>(static_cast<u32>(target), Load<u32>(static_cast<u32>(target)) + base);
  }
}

void EmptyFrameworkOperation() {}
