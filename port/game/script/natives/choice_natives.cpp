/*
 * Connects script calls to the single choice prompt, whose state lives in ChoicePrompt and not
 * here. A script fills the prompt from an array, then calls the waiting native, which polls once
 * per call and keeps the script waiting until the answer is non-zero. The cursor can be read in
 * between, and clearing ends the prompt.
 */
#include "port/game/script/natives/choice_natives.h"

#include "port/game/core/prompt/choice_prompt.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"

namespace {

constexpr u8 kArrayArgument = 8;

}  // namespace

// guest 0x8243BD70
void NativeSetChoiceList(ScriptVm*, NativeCallRecord* record) {
  // Begin takes a guest address, so the words are gathered on the guest stack. The buffer is gone
  // once this function returns.
  GuestStackFrame frame(kChoiceSourceWords * 4);
  const u32 source = frame.address();
  for (u32 i = 0; i < kChoiceSourceWords; ++i) {
    Store<u32>(source + i * 4, 0);
  }
  if (record->ArgumentType(0) == kArrayArgument) {
    const u32 array = record->ArgumentPayload(0);
    const s32 array_code = Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor())->code;
    GuestStackFrame copy_frame(sizeof(ScriptValue));
    ScriptValue* copy = copy_frame.as<ScriptValue>();
    // The index is compared as signed, so a count of zero or less takes nothing. Two elements
    // leave three zero words; seven stop after the fifth.
    for (u32 i = 0; i < kChoiceSourceWords && static_cast<s32>(i) < ScriptArray::At(array).count; ++i) {
      copy->ConstructAlt(array, record->ArgumentType(0));
      // A failed type check is the game's trap; the word is then not taken.
      if (GuestCheck(copy->type == array_code)) {
        // Takes the element's first word without looking at the element's own type.
        Store<u32>(source + i * 4, Load<u32>(ScriptArray::ElementAddress(copy, static_cast<s32>(i))));
      }
      copy->Release();
    }
  }
  // Runs for a non-array argument too, so such a call replaces the current prompt with zeros and
  // does not keep it.
  ChoicePrompt::Begin(source);
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BD70, NativeSetChoiceList);

// guest 0x8243BC70
void NativeClearChoiceList(ScriptVm*, NativeCallRecord* record) {
  ChoicePrompt::End();
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BC70, NativeClearChoiceList);

// guest 0x8243BCB8
void NativeWaitForChoice(ScriptVm* vm, NativeCallRecord* record) {
  const u32 answer = ChoicePrompt::Poll();
  if (answer == 0) {
    // Only marks the script to call again; control returns here and the result is still set to 0.
    NativeWait(vm);
  }
  record->SetResultId(answer);
}
GUEST_FUNCTION(0x8243BCB8, NativeWaitForChoice);

// guest 0x8243BD20
void NativeGetChoiceCursor(ScriptVm*, NativeCallRecord* record) { record->SetResultId(ChoicePrompt::GetSelection()); }
GUEST_FUNCTION(0x8243BD20, NativeGetChoiceCursor);

// guest 0x8243BC28
void NativeDumpChoiceList(ScriptVm*, NativeCallRecord* record) {
  ChoicePrompt::Dump();
  record->SetResultId(0);
}
GUEST_FUNCTION(0x8243BC28, NativeDumpChoiceList);

// guest 0x8243BBD8
void NativeSetChoiceTag(ScriptVm*, NativeCallRecord* record) {
  ChoicePrompt::SetMode(record->ArgumentPayload(0));
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BBD8, NativeSetChoiceTag);

// guest 0x8243BB88
void NativeClearChoiceTag(ScriptVm*, NativeCallRecord* record) {
  ChoicePrompt::SetMode(0);
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BB88, NativeClearChoiceTag);
