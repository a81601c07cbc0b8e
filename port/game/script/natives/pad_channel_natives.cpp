/*
 * Answers script questions about single state bits of the game pads. Each macro-made native finds
 * its table row by guest address at compile time and hands it to RunPadChannelQuery, which picks a
 * controller by the row's mode, tests one or two channels and writes an integer to the call
 * record. Four natives stand outside the table: three search the slots for a pad and one builds a
 * two-element script array. The input manager is fetched anew on each call, and a missing
 * controller reads as one with all bits clear.
 */
#include "port/game/script/natives/pad_channel_natives.h"

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"

// A row added to or dropped from the table stops the build here until the natives below are
// brought in line.
static_assert(kPadChannelQueryCount == 41, "41 table rows and four natives of their own make the family's 45");

namespace {

// Returns a reference into the table itself, which has static storage, so the macro below can bind
// a constexpr reference to it. If two rows shared an address, the first would win.
constexpr const PadChannelQuery& Row(u32 guest) {
  for (const PadChannelQuery& q : kPadChannelQueries) {
    if (q.guest == guest) {
      return q;
    }
  }
  throw "no such row";  // a compile-time error: every native names a row
}

// Guest address 0 means no instance; it becomes nullptr here so that callers test a host pointer
// and 0 is never translated.
SystemServicesBase* System() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system) : nullptr;
}

InputManager* Manager() {
  SystemServicesBase* system = System();
  return system != nullptr ? system->Manager() : nullptr;
}

// The controller in slot `index`; an index of 16 or more (or negative) is
// an empty slot, as is a missing manager.
const InputController* PadAt(const InputManager* manager, u32 index) {
  // One unsigned compare covers both ends: -1 arrives as 0xFFFFFFFF and fails just as 16 does, so
  // the cast below only sees 0 to 15.
  if (manager == nullptr || index >= kControllerSlotCount) {
    return nullptr;
  }
  return manager->ControllerAt(static_cast<s32>(index));
}

// The null test must come first, as it guards the array read. Row and channel are not
// range-checked; they come from the table or from literals.
bool Flag(const InputController* pad, u32 row, u32 channel, u8 bit) {
  return pad != nullptr && (pad->buttonFlags[row][channel] & bit) != 0;
}

bool Tested(const PadChannelQuery& q, const InputController* pad) {
  if (Flag(pad, q.row, q.firstChannel, q.bit)) {
    return true;
  }
  // Because 0 means "no second channel", channel 0 cannot be the second of a pair. For the pair
  // 26/16 the bit in either byte is enough.
  return q.secondChannel != 0 && Flag(pad, q.row, q.secondChannel, q.bit);
}

}  // namespace

// Two paths leave the record's result as it was: a gated row that may not answer, and
// ArgumentPadIfSet with a clear bit. The others write 0 or 1.
void RunPadChannelQuery(const PadChannelQuery& q, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  switch (q.mode) {
    case PadChannelMode::GatedPrimary: {
      const SystemServicesBase* system = System();
      // Returning without a write is not the same as answering 0: the script keeps whatever the
      // result held before the call.
      if (system == nullptr || system->promptShown != 0) {
        return;
      }
      // With no primary chosen the pad is null and the answer is a written 0, unlike the gate
      // above.
      const InputController* pad = manager != nullptr && manager->hasPrimary != 0
                                       ? PadAt(manager, static_cast<u32>(manager->primaryController.value()))
                                       : nullptr;
      record->SetResultInt(Tested(q, pad) ? 1 : 0);
      return;
    }
    case PadChannelMode::UngatedPrimary: {
      // hasPrimary is not consulted, so a leftover index is still read; a negative one turns into
      // a large unsigned value that PadAt rejects.
      const InputController* pad =
          manager != nullptr ? PadAt(manager, static_cast<u32>(manager->primaryController.value())) : nullptr;
      record->SetResultInt(Tested(q, pad) ? 1 : 0);
      return;
    }
    case PadChannelMode::ArgumentPad:
      record->SetResultInt(Tested(q, PadAt(manager, record->ArgumentPayload(0))) ? 1 : 0);
      return;
    case PadChannelMode::ArgumentPadIfSet:
      if (Tested(q, PadAt(manager, record->ArgumentPayload(0)))) {
        record->SetResultInt(1);
      }
      return;
  }
}

// The address serves both the row lookup and the registration, so the two cannot drift apart. The
// constexpr reference forces Row to run in the compiler, which turns an unknown address into a
// build error.
#define PAD_CHANNEL_NATIVE(address, name)                          \
  void name(ScriptVm*, NativeCallRecord* record) {                 \
    static constexpr const PadChannelQuery& kQuery = Row(address); \
    RunPadChannelQuery(kQuery, record);                            \
  }                                                                \
  GUEST_FUNCTION(address, name)

// Only the address is checked against the table; the channels and bit in a name must be kept in
// step by hand. 0x824391A8, for one, finds {26, 16, row 0, 0x01}.
PAD_CHANNEL_NATIVE(0x82439048, NativePrimaryPadCh3Bit10);
PAD_CHANNEL_NATIVE(0x824390F8, NativePrimaryPadCh1Bit10);
PAD_CHANNEL_NATIVE(0x824391A8, NativePrimaryPadCh26Or16Bit01);
PAD_CHANNEL_NATIVE(0x82439280, NativePrimaryPadCh25Or15Bit01);
PAD_CHANNEL_NATIVE(0x82439358, NativePrimaryPadCh24Or14Bit01);
PAD_CHANNEL_NATIVE(0x82439430, NativePrimaryPadCh23Or13Bit01);
PAD_CHANNEL_NATIVE(0x82439560, NativePrimaryPadCh26Or16Bit10);
PAD_CHANNEL_NATIVE(0x82439638, NativePrimaryPadCh25Or15Bit10);
// This native and 0x824398A8 are the two UngatedPrimary rows, and the only ones in the table that
// read row 1.
PAD_CHANNEL_NATIVE(0x82439710, NativePrimaryPadRow1Ch24Or14Bit10);
PAD_CHANNEL_NATIVE(0x824397D0, NativePrimaryPadCh24Or14Bit10);
PAD_CHANNEL_NATIVE(0x824398A8, NativePrimaryPadRow1Ch23Or13Bit10);
PAD_CHANNEL_NATIVE(0x82439968, NativePrimaryPadCh23Or13Bit10);
PAD_CHANNEL_NATIVE(0x82439A40, NativePrimaryPadCh36Bit01);
PAD_CHANNEL_NATIVE(0x82439AF0, NativePrimaryPadCh35Bit01);
PAD_CHANNEL_NATIVE(0x82439BA0, NativePrimaryPadCh28Bit10);
PAD_CHANNEL_NATIVE(0x82439C50, NativePrimaryPadCh36Bit10);
PAD_CHANNEL_NATIVE(0x82439D00, NativePrimaryPadCh35Bit10);
PAD_CHANNEL_NATIVE(0x82439F30, NativePadCh26Or16Bit01);
PAD_CHANNEL_NATIVE(0x82439FF8, NativePadCh25Or15Bit01);
PAD_CHANNEL_NATIVE(0x8243A0C0, NativePadCh24Or14Bit01);
PAD_CHANNEL_NATIVE(0x8243A188, NativePadCh23Or13Bit01);
PAD_CHANNEL_NATIVE(0x8243A250, NativePadCh26Or16Bit10);
PAD_CHANNEL_NATIVE(0x8243A318, NativePadCh25Or15Bit10);
PAD_CHANNEL_NATIVE(0x8243A3E0, NativePadCh24Or14Bit10);
PAD_CHANNEL_NATIVE(0x8243A4A8, NativePadCh23Or13Bit10);
PAD_CHANNEL_NATIVE(0x8243A570, NativePadCh36Bit01);
PAD_CHANNEL_NATIVE(0x8243A600, NativePadCh35Bit01);
PAD_CHANNEL_NATIVE(0x8243A690, NativePrimaryPadCh38Bit01);
PAD_CHANNEL_NATIVE(0x8243A740, NativePrimaryPadCh38Bit10);
PAD_CHANNEL_NATIVE(0x8243A7F0, NativePadCh38Bit01);
PAD_CHANNEL_NATIVE(0x8243A880, NativePadCh3Bit10);
PAD_CHANNEL_NATIVE(0x8243A910, NativePadCh1Bit10);
PAD_CHANNEL_NATIVE(0x8243A9A0, NativePadCh38Bit10);
PAD_CHANNEL_NATIVE(0x8243AA30, NativePrimaryPadCh37Bit01);
PAD_CHANNEL_NATIVE(0x8243AAE0, NativePrimaryPadCh32Bit10);
PAD_CHANNEL_NATIVE(0x8243AB90, NativePrimaryPadCh37Bit10);
PAD_CHANNEL_NATIVE(0x8243AC40, NativePadCh37Bit01);
PAD_CHANNEL_NATIVE(0x8243ACD0, NativePadCh37Bit10);
PAD_CHANNEL_NATIVE(0x8243AD60, NativePadCh28Bit10);
PAD_CHANNEL_NATIVE(0x8243ADF0, NativePadCh36Bit10IfSet);
PAD_CHANNEL_NATIVE(0x8243AE78, NativePadCh35Bit10IfSet);

#undef PAD_CHANNEL_NATIVE

namespace {

// A missing manager gives the same -1 as a search that finds nothing.
void FindPad(NativeCallRecord* record, s32 channel) {
  InputManager* manager = Manager();
  if (manager == nullptr) {
    record->SetResultInt(-1);
    return;
  }
  record->SetResultInt(manager->FindControllerWithButtonFlag(channel, 0));
}

// One element of the pair's array; a result of another type is the
// failed-invariant trap, and then nothing is written.
void StorePairElement(NativeCallRecord* record, u32 descriptor, s32 index, s32 value) {
  const s32 array_code = Translate<ScriptTypeDescriptor>(descriptor)->code;
  // The type has to be checked before Length and SetByIndex treat the result as an array.
  if (!GuestCheck(record->result.type == array_code)) {
    return;
  }
  if (ScriptArray::Length(&record->result) <= index) {
    return;
  }
  // The element lives in this frame, so the frame must outlast both SetByIndex and Release.
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* element = frame.as<ScriptValue>();
  *element = ScriptValue{};
  element->SetInt(value);
  ScriptArray::SetByIndex(descriptor, &record->result, index, element);
  element->Release();
}

}  // namespace

// guest 0x82438DC8
void NativeFindPadCh28Bit10(ScriptVm*, NativeCallRecord* record) { FindPad(record, 28); }
GUEST_FUNCTION(0x82438DC8, NativeFindPadCh28Bit10);

// guest 0x82438E30
void NativeFindPadCh35Bit10(ScriptVm*, NativeCallRecord* record) { FindPad(record, 35); }
GUEST_FUNCTION(0x82438E30, NativeFindPadCh35Bit10);

// guest 0x82438F10
void NativeFindOtherPadCh28Bit10(ScriptVm*, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  if (manager != nullptr) {
    const s32 primary = manager->primaryController;
    // Walks all the slots, not just controllerCount of them, and skips the primary index even when
    // hasPrimary is 0. With primary 2 and the bit set on pads 2 and 5, the answer is 5.
    for (u32 i = 0; i < kControllerSlotCount; ++i) {
      if (static_cast<s32>(i) != primary && Flag(PadAt(manager, i), 0, 28, 0x10)) {
        record->SetResultInt(static_cast<s32>(i));
        return;
      }
    }
  }
  record->SetResultInt(-1);
}
GUEST_FUNCTION(0x82438F10, NativeFindOtherPadCh28Bit10);

// guest 0x8243B238
void NativeGetCh35Row1Pair(ScriptVm*, NativeCallRecord* record) {
  InputManager* manager = Manager();
  s32 pad = -1;
  s32 flag = 0;
  if (record->ArgumentPayload(0) != 0) {
    pad = manager != nullptr ? manager->FindControllerWithButtonFlag(35, 1) : -1;
    flag = pad >= 0 ? 1 : 0;
  } else if (manager != nullptr) {
    // The index is reported as stored, whether or not the bit is set or hasPrimary is on.
    pad = manager->primaryController;
    flag = Flag(PadAt(manager, static_cast<u32>(pad)), 1, 35, 0x10) ? 1 : 0;
  }
  const u32 descriptor = ScriptArray::Descriptor();
  // The array must exist before the elements are stored, since StorePairElement checks the
  // result's type and length.
  ScriptTypeDescriptor::CreateValue(descriptor, &record->result, 2);
  StorePairElement(record, descriptor, 0, flag);
  StorePairElement(record, descriptor, 1, pad);
  if (flag == 0) {
    StorePairElement(record, descriptor, 0, 0);
  }
}
GUEST_FUNCTION(0x8243B238, NativeGetCh35Row1Pair);
