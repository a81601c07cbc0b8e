#pragma once

// Small natives: random numbers from the game's generator, a constant, the
// game image's fixed texts, the names of a listed handle's items, the
// current render view, the camera of the first view slot, and the
// game-state object's next state.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct GeneralNatives {
  // (n): the signed remainder of a draw by n, the draw itself for n = 0;
  // (a, b): a plus the unsigned remainder by b - a.
  static void RandomInt(ScriptVm* vm, NativeCallRecord* record);
  // As RandomInt with the unsigned remainder by n.
  static void RandomUnsigned(ScriptVm* vm, NativeCallRecord* record);
  // (x): a draw scaled into [0, x); (a, b): into [a, b).
  static void RandomFloat(ScriptVm* vm, NativeCallRecord* record);
  static void ReturnOne(ScriptVm* vm, NativeCallRecord* record);
  static void TextA(ScriptVm* vm, NativeCallRecord* record);
  static void TextB(ScriptVm* vm, NativeCallRecord* record);
  static void TextC(ScriptVm* vm, NativeCallRecord* record);
  static void TextD(ScriptVm* vm, NativeCallRecord* record);
  static void TextE(ScriptVm* vm, NativeCallRecord* record);
  static void TextF(ScriptVm* vm, NativeCallRecord* record);
  static void TextG(ScriptVm* vm, NativeCallRecord* record);
  static void TextH(ScriptVm* vm, NativeCallRecord* record);

  // The image's scale of a 32-bit draw to a float in [0, 1).
  static constexpr u32 kRandomScale = 0x820E3C8C;
  // The image's texts, in the order of TextA to TextH.
  static constexpr u32 kTexts[8] = {0x820E8850, 0x820E8860, 0x820E8838, 0x820E8844,
                                    0x820E882C, 0x820E3ED8, 0x820E3ED8, 0x820E8874};
};

// Natives over list handles: a list record holds its item count at +8 and
// the address of its item addresses at +12; an item's name text is at +12.
struct ListNatives {
  static void GetCount(ScriptVm* vm, NativeCallRecord* record);
  // (list, index): the item's name as a text the machine does not own, or nil.
  static void GetItemName(ScriptVm* vm, NativeCallRecord* record);
  static void GetFirstName(ScriptVm* vm, NativeCallRecord* record);

  static constexpr u32 kCountOffset = 8;
  static constexpr u32 kItemsOffset = 12;
  static constexpr u32 kItemNameOffset = 12;
};

struct ViewNatives {
  // (view id): the render view with that identifier becomes current.
  static void SelectView(ScriptVm* vm, NativeCallRecord* record);
};
