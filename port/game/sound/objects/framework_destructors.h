#pragma once

// Deleting destructors and one-line operations of the sound-object
// framework's and the sound service's classes, and of the renderer's
// graphics holder base, on the convention of engine_class_ops.h. Classes
// whose teardown is a routine of their own subsystem bind the generic forms
// (DeletingDestructor<Destruct> for the owned object, its group and the
// attenuated sound in sound/objects, ServiceObject and its kind B and the
// framework kinds C to H; BaseTableDeletingDestructor for GpuResourceHolder
// and SoundDataObjectBase).

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/generated/default/orvendrake_pch.h"

// Clears the fourth word, stores the base table, clears the identifier.
void NamedObjectDestruct(u32 object);
u32 NamedObjectDeletingDestructor(u32 object, u32 flags);

// The object list: its table, every entry stopped, its 16-bit entry count
// cleared, the named-object table, its eleventh word and identifier cleared.
template <u32 OwnTable, void (*StopAll)(u32 list), u32 CountOffset>
u32 ObjectListDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  StopAll(object);
  Store<u16>(object + CountOffset, 0);
  StoreClassTable(object, NamedObjectClassTable());
  Store<u32>(object + 40, 0);
  Store<u32>(object + offsetof(NamedObject, identifier), 0);
  return FinishDeletingDestructor(object, flags);
}

// The request block: a member object whose ninth word holds a pending
// request; the destructor clears it.
template <u32 OwnTable>
void RequestBlockDestruct(u32 block) {
  StoreClassTable(block, OwnTable);
  if (Load<u32>(block + 32) != 0) {
    Store<u32>(block + 32, 0);
  }
}
template <u32 OwnTable>
u32 RequestBlockDeletingDestructor(u32 object, u32 flags) {
  RequestBlockDestruct<OwnTable>(object);
  return FinishDeletingDestructor(object, flags);
}

// A named object with an embedded request block.
template <u32 OwnTable, u32 BlockOffset, u32 BlockTable>
u32 RequestBlockHolderDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  RequestBlockDestruct<BlockTable>(object + BlockOffset);
  Store<u32>(object + offsetof(NamedObject, identifier), 0);
  StoreClassTable(object, NamedObjectClassTable());
  return FinishDeletingDestructor(object, flags);
}

struct SoundDataObjectOps {
  // Moves the data address of an object of the sound data class that has
  // data; any other object is left alone.
  static void AddToDataAddress(u32 object, s32 delta);
  static void SubtractFromDataAddress(u32 object, s32 delta);
  // Reverses the byte order of every whole word of the data block, inside
  // the allocation that holds it.
  static void SwapDataWords(u32 object);
};

// One-line operations of framework classes, by the field they touch.
struct FrameworkObject {
  static u32 SetFlagByte(u32 object);    // the 33rd byte := 1; answers 0
  static u32 ClearFlagByte(u32 object);  // the 33rd byte := 0; answers 0
  static u32 ClearWord32(u32 object);    // the 32nd word := 0; answers 0
  static u32 GetHalfWord41(u32 object);  // the 41st half-word
  static void SetWord4(u32 object, u32 value);
  static void ClearWord4(u32 object);
  static void SetWord5(u32 object, u32 value);
  static void SwapWord2(u32 object);
  static u32 InnerAt20(u32 object);
  // The third and second words go to the empty debug print; answers 1.
  static u32 Describe(u32 object);

  // The stream base's words after the common level: its state (the setting
  // word) and its readiness (the run word, 2 once it has ended).
  static constexpr u32 kSettingWord = 120;
  static constexpr u32 kRunWord = 128;
  // 2 becomes 0; answers 0.
  static u32 ClearRunWordIfDone(u32 object);
  static u32 ClearRunWord(u32 object);  // answers 0
  static u32 GetSettingWord(u32 object);
  // The parameter pairs read again; answers 0.
  static u32 RefreshParameters(u32 object);
  static u32 ReturnZero();
};
