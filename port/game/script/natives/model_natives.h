#pragma once

// Natives over model objects, which scripts hold as values of two
// registered handle types (A, which creation makes, and B). Each native
// checks the first argument's type and answers quietly on a wrong one: an
// integer 0, or the same unsigned answer a matched type gets, as the table
// of each native says. A matched handle whose model is 0 does nothing more.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct ModelNatives {
  // (model name, registration id, item name hash, optional animation id):
  // a type A handle of a new model of the registered node list's item, or
  // nil.
  static void Create(ScriptVm* vm, NativeCallRecord* record);
  static void Show(ScriptVm* vm, NativeCallRecord* record);
  static void ShowAndResetNodes(ScriptVm* vm, NativeCallRecord* record);
  static void Hide(ScriptVm* vm, NativeCallRecord* record);
  static void HideAndResetNodes(ScriptVm* vm, NativeCallRecord* record);
  // (model, node id): the node state of the node, alone or with its subtree.
  static void DisableNodeTree(ScriptVm* vm, NativeCallRecord* record);
  static void DisableNode(ScriptVm* vm, NativeCallRecord* record);
  static void EnableNodeTree(ScriptVm* vm, NativeCallRecord* record);
  static void EnableNode(ScriptVm* vm, NativeCallRecord* record);
  // (model, resource id): whether the first instance's definition lists it.
  static void HasResource(ScriptVm* vm, NativeCallRecord* record);
  static void QueryComponent48(ScriptVm* vm, NativeCallRecord* record);
  static void QueryComponent44(ScriptVm* vm, NativeCallRecord* record);
  static void GetComponentFloat(ScriptVm* vm, NativeCallRecord* record);
  static void SetTrackValue(ScriptVm* vm, NativeCallRecord* record);
  static void SetTrackPosition(ScriptVm* vm, NativeCallRecord* record);
  // (model, animation id, optional f1, f2, repeat count / start).
  static void PlayAnimation(ScriptVm* vm, NativeCallRecord* record);
  static void PlayAnimationFrom(ScriptVm* vm, NativeCallRecord* record);
  // (model, word a, word b): the component's event entries call the script
  // function named by the hash they pass, in the running machine.
  static void SetEventCallbacks(ScriptVm* vm, NativeCallRecord* record);
  static void ClearEventCallbacks(ScriptVm* vm, NativeCallRecord* record);
  static void ResetMarkedNodeParameters(ScriptVm* vm, NativeCallRecord* record);

  // The track functions of the layers' models (track_natives.cpp): the
  // first argument a model handle of the layers' type (LayerHandleTypes).
  // Without a live model or its track component they do nothing but write
  // their default result. Optional arguments: float a = 1.0, float b = 0.0,
  // repeat count 0.
  // (model): the component's stop.
  static void StopTrack(ScriptVm* vm, NativeCallRecord* record);
  // (model, track, [a], [b]): started without end.
  static void PlayTrackLooped(ScriptVm* vm, NativeCallRecord* record);
  // (model, track, [a], [b], [repeat count]).
  static void PlayTrack(ScriptVm* vm, NativeCallRecord* record);
  // (model, flag): every track repeats without end for a non-zero flag,
  // else plays once.
  static void SetTrackLooping(ScriptVm* vm, NativeCallRecord* record);
  // (model, s): every track to s times the track value.
  static void SetTrackPositionScaled(ScriptVm* vm, NativeCallRecord* record);
  // (model): integer 0/1, 0 by default.
  static void IsTrackRunning(ScriptVm* vm, NativeCallRecord* record);
  static void QueryTrackStateB(ScriptVm* vm, NativeCallRecord* record);
  static void QueryTrackStateC(ScriptVm* vm, NativeCallRecord* record);
  // (model): a float, 0.0 by default; the last two only while the track
  // runs.
  static void GetFirstTrackValue(ScriptVm* vm, NativeCallRecord* record);
  static void GetRunningTrackFloatA(ScriptVm* vm, NativeCallRecord* record);
  static void GetRunningTrackFloatB(ScriptVm* vm, NativeCallRecord* record);
  // (layer, 0) or (not read, model): the default track started without end
  // on every model of the layer, or on the model, whose first instance's
  // definition lists it.
  static void PlayDefaultTrack(ScriptVm* vm, NativeCallRecord* record);

  // Floats of the game image: the empty and full defaults, and the two
  // values the marked nodes' parameter blocks are reset to.
  static constexpr u32 kFloatEmpty = 0x820E3A40;
  static constexpr u32 kFloatFull = 0x820BF7A4;
  static constexpr u32 kNodeParameterFirst = 0x820E3D84;
  static constexpr u32 kNodeParameterSecond = 0x820E3B48;
  // The repeat count that plays a created model's animation endlessly.
  static constexpr u32 kEndlessRepeats = 0x7FFFFFFF;
  // Of a definition node reset by ResetMarkedNodeParameters: the flag bit
  // that marks it, its kind word and its parameter block.
  static constexpr u16 kMarkedNodeFlag = 0x10;
  static constexpr u32 kNodeKindOffset = 20;
  static constexpr u32 kNodeParametersOffset = 24;
};
