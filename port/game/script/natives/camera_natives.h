#pragma once

// Natives over the list of cameras scripts may use and the four view slots
// the frame draws: add and remove cameras, find one by identifier, put a
// camera into a slot, empty a slot, read a slot's camera and set its
// viewport rectangle. Scripts hold cameras by address. A slot argument
// outside 0..3 is refused: the natives would otherwise address the words
// after the slot tables.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct CameraNatives {
  // (slot): the slots after it move down.
  static void RemoveViewSlot(ScriptVm* vm, NativeCallRecord* record);
  // (slot, four floats): the slot's rectangle is the script's copy.
  static void SetViewRect(ScriptVm* vm, NativeCallRecord* record);
  static void RemoveCamera(ScriptVm* vm, NativeCallRecord* record);
  // (camera): into the list by identifier; a camera already listed, or 0,
  // is left alone.
  static void AddCamera(ScriptVm* vm, NativeCallRecord* record);
  static void GetViewSlotCamera(ScriptVm* vm, NativeCallRecord* record);
  // (identifier): the found camera's leading bytes as a counted text, as
  // the game answers; nil when no camera has the identifier.
  static void FindCameraText(ScriptVm* vm, NativeCallRecord* record);
  // (camera, slot).
  static void SetViewSlotCamera(ScriptVm* vm, NativeCallRecord* record);
  // (slot, identifier).
  static void SetViewSlotCameraById(ScriptVm* vm, NativeCallRecord* record);
  // (identifier, optional second argument): the listed camera into view
  // slot 0, or pending while the front end holds slot 0 with the default
  // camera; integer 1 when it was placed.
  static void ActivateById(ScriptVm* vm, NativeCallRecord* record);
};
