#pragma once

// The look-up from a script native's number to its host function, in line
// for ScriptVm::CallNative and for the interpreter, which runs that slot in
// place when a machine's class has it.

#include "kit/core/guest_call_inline.h"
#include "port/game/script/vm/script_package.h"

// Where the function word of a number lies; false when its group has no
// array in the image.
[[gnu::always_inline]] inline bool FindScriptNativeWord(u32 number, u32* word) {
  const tol::runtime::ImageRanges& image = tol::runtime::CurrentImageInline();
  const u32 array = Load<u32>(NativeGroupTable::EntryAddress((number >> 8) & 0xFF));
  *word = array + (number & 0xFF) * 4;
  // The arrays are image data: a word that points elsewhere is no array.
  return array != 0 && array - image.image_base < image.image_size && *word - image.image_base <= image.image_size - 4;
}

// The same as an address, 0 without one (NativeGroupTable::FunctionWordAddress).
[[gnu::always_inline]] inline u32 ScriptNativeWordAddress(u32 number) {
  u32 word;
  return FindScriptNativeWord(number, &word) ? word : 0;
}

// The host function native `number` (its low 16 bits) leads to, null when
// none; `native` gets the guest address the table holds (0 without one).
[[gnu::always_inline]] inline PPCFunc* FindScriptNative(u32 number, u32* native) {
  u32 word;
  if (!FindScriptNativeWord(number & 0xFFFF, &word)) [[unlikely]] {
    *native = 0;
    return nullptr;
  }
  *native = Load<u32>(word);
  return *native != 0 ? tol::runtime::LookupFunctionInline(*native) : nullptr;
}

// A number that leads to no native: said once a number, the record's result
// nil and the machine stopped.
void StopAtMissingNative(u32 vm, u32 record, u32 number, u32 native);
