/*
 * Tears down named objects and performs small operations on sound-framework objects, given by
 * guest address. The destructor clears fields first and leaves the flags to a shared finishing
 * step. The sound data operations move an object's data address or reverse its data words within
 * the holding allocation, while the framework operations read or write fields at fixed byte
 * offsets. Some of these are also registered under guest addresses with GUEST_FUNCTION.
 */
#include "port/game/sound/objects/framework_destructors.h"

#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/port_addresses.h"

void NamedObjectDestruct(u32 object) {
  // This destructor also clears the derived class's first word.
  Store<u32>(object + sizeof(NamedObject), 0);
  NamedObject::DestructBase(object);
}

// The fields are cleared first because the finishing step may free the object, after which its
// memory must not be written.
u32 NamedObjectDeletingDestructor(u32 object, u32 flags) {
  NamedObjectDestruct(object);
  return FinishDeletingDestructor(object, flags);
}

namespace {

// Answers null for another class or a null data address, so the two address operations below leave
// such objects unchanged.
WaveData* DataObject(u32 object) {
  WaveData& o = *Translate<WaveData>(object);
  return o.base.typeNameId == WaveData::ClassId() && o.dataPointer != 0u ? &o : nullptr;
}

}  // namespace

void SoundDataObjectOps::AddToDataAddress(u32 object, s32 delta) {
  if (WaveData* o = DataObject(object)) {
    // The cast makes a negative delta wrap modulo 2^32: -0x10 becomes 0xFFFFFFF0, and adding it
    // moves the address back by 16.
    o->dataPointer = o->dataPointer + static_cast<u32>(delta);
  }
}

void SoundDataObjectOps::SubtractFromDataAddress(u32 object, s32 delta) {
  if (WaveData* o = DataObject(object)) {
    o->dataPointer = o->dataPointer - static_cast<u32>(delta);
  }
}

void SoundDataObjectOps::SwapDataWords(u32 object) {
  WaveData& o = *Translate<WaveData>(object);
  // Lengths 0 to 3 hold no whole word, so they return before the allocation is looked up or
  // anything is logged.
  if ((o.dataSize & ~3u) == 0) {
    return;
  }
  const u32 data = o.dataPointer;
  // The stored length comes with the file; the words swapped stay inside
  // the allocation that holds the data.
  HoldingAllocation block;
  if (!FindHoldingAllocation(data, &block)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound data {:08X} of object {:08X}: no allocation holds it; not swapped", data,
                  object);
    return;
  }
  // Whole words from the data address, not from the block's start: data 4000 bytes into a
  // 4096-byte block leaves 96 / 4 = 24.
  const u32 room = static_cast<u32>((block.end() - data) / 4);
  for (u32 i = 0; i < o.dataSize / 4; ++i) {
    // Checked per word, so the words that fit stay swapped when the length runs over.
    if (i >= room) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Sound data {:08X}: length {} runs past its {}-byte block; {} words swapped",
                    data, o.dataSize.value(), block.size, i);
      return;
    }
    const u32 word = data + i * 4;
    Store<u32>(word, tol::ByteSwap(Load<u32>(word)));
  }
}

u32 FrameworkObject::SetFlagByte(u32 object) {
  Store<u8>(object + 32, 1);
  return 0;
}
u32 FrameworkObject::ClearFlagByte(u32 object) {
  Store<u8>(object + 32, 0);
  return 0;
}
// The numbers in these names count from one: word 32 is at byte 31 * 4 = 124, half-word 41 at 40 *
// 2 = 80.
u32 FrameworkObject::ClearWord32(u32 object) {
  Store<u32>(object + 124, 0);
  return 0;
}
u32 FrameworkObject::GetHalfWord41(u32 object) { return Load<u16>(object + 80); }
void FrameworkObject::SetWord4(u32 object, u32 value) { Store<u32>(object + 12, value); }
void FrameworkObject::ClearWord4(u32 object) { Store<u32>(object + 12, 0); }
void FrameworkObject::SetWord5(u32 object, u32 value) { Store<u32>(object + 16, value); }
void FrameworkObject::SwapWord2(u32 object) { Store<u32>(object + 4, tol::ByteSwap(Load<u32>(object + 4))); }
u32 FrameworkObject::InnerAt20(u32 object) { return object + 20; }
u32 FrameworkObject::Describe(u32 object) {
  NoOperation(Load<u32>(object + 8), Load<u32>(object + 4));
  return 1;
}

u32 FrameworkObject::ClearRunWordIfDone(u32 object) {
  // Any value other than 2 is kept, unlike in ClearRunWord.
  if (Load<u32>(object + kRunWord) == 2) {
    Store<u32>(object + kRunWord, 0);
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kFrameworkObjectClearRunWordIfDone, FrameworkObject::ClearRunWordIfDone);

u32 FrameworkObject::ClearRunWord(u32 object) {
  Store<u32>(object + kRunWord, 0);
  return 0;
}
GUEST_FUNCTION(orv::addr::kFrameworkObjectClearRunWord, FrameworkObject::ClearRunWord);

u32 FrameworkObject::GetSettingWord(u32 object) { return Load<u32>(object + kSettingWord); }
GUEST_FUNCTION(orv::addr::kFrameworkObjectGetSettingWord, FrameworkObject::GetSettingWord);

u32 FrameworkObject::RefreshParameters(u32 object) {
  NamedObject::ReadParamPairs(object);
  return 0;
}
GUEST_FUNCTION(orv::addr::kFrameworkObjectRefreshParameters, FrameworkObject::RefreshParameters);

u32 FrameworkObject::ReturnZero() { return 0; }
GUEST_FUNCTION(orv::addr::kFrameworkObjectReturnZero, FrameworkObject::ReturnZero);
