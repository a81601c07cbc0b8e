#pragma once

// The avatar preview scripts create by class name: it shows the player's
// avatar in a render view of its own. Begin readies the display values,
// the preview scene's resources and the view; the four-state step loads the
// avatar model, builds its parts once the platform has it, instantiates the
// preview node with a fixed scale, then runs the preview.

#include <type_traits>

#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

struct AvatarPreview {
  be<u32> classTable;  // +0
  be<u32> state;       // +4: AvatarPreviewState
  be<u32> model;       // +8: the AvatarModel; its +36 is the request's status
  be<u32> instance;    // +12: the preview's ModelObject, 0 before it exists
  be<u32> words16[2];  // +16
  be<u32> container;   // +24: where the preview node is instantiated from
  be<u32> words28[2];  // +28
  be<u32> instances;   // +36: the view's instance list
  ObjectLists objects;  // +40: the preview instances, linked through their +40

  static constexpr u32 kClassTable = 0x820EF7DC;
  static constexpr u32 kBaseClassTable = 0x820EF600;

  static AvatarPreview& At(u32 preview) { return *Translate<AvatarPreview>(preview); }

  // guest 0x824C9A90: the class table and +8..+48 cleared; +4 is left.
  static u32 Construct(u32 preview);
  // guest 0x824C9A48: destroys the object lists and restores the base table.
  static void Destruct(u32 preview);
  // guest 0x824CA050: the display values, the scene's resources and a fresh
  // current view with its instances; state 0. Without the view's entry
  // nothing is made.
  static void Begin(u32 preview);
  // guest 0x824C9FC8: one frame of the state machine; 1 once finished.
  // Least form: the model load (state 0) and the running preview (state 2)
  // record their calls.
  static u32 Step(u32 preview);
  // guest 0x824C9E28: once the model's request has ended, builds its parts
  // and the scaled preview node (state 2); a node that cannot be made ends
  // the preview (state 3).
  static void OnModelReady(u32 preview);
  // guest 0x824C97D0: while the refresh switch is on, brings the shown
  // avatar's world matrices up to date.
  static void UpdateTransforms(u32 preview);
};
static_assert(sizeof(AvatarPreview) == 52);
static_assert(offsetof(AvatarPreview, container) == 24 && offsetof(AvatarPreview, instances) == 36);
static_assert(offsetof(AvatarPreview, objects) == 40);
static_assert(std::is_trivially_copyable_v<AvatarPreview>);

enum AvatarPreviewState : u32 {
  kAvatarPreviewLoadModel = 0,
  kAvatarPreviewWaitForModel = 1,
  kAvatarPreviewRunning = 2,
  kAvatarPreviewFinished = 3,
};

// The avatar model's status while its request runs.
inline constexpr u32 kAvatarRequestPending = 997;

// What Begin and the model step write and read of the game's data.
namespace avatar_preview {
inline constexpr u32 kDisplayVector = 0x83082B10;
inline constexpr u32 kAspect = 0x83082B38;
inline constexpr u32 kPreviewShown = 0x83082B48;
inline constexpr u32 kPreviewActive = 0x8267CA54;
inline constexpr u32 kScaleMatrix = 0x8315EDF0;
inline constexpr u32 kScaleMatrixOnce = 0x8316942C;
inline constexpr u32 kTransformRefresh = 0x8267CFE3;
// Texts of the image: the two scene resources (the second is waited for),
// the 20-character view name, the 6-character node name, the 4-character
// clip name.
inline constexpr u32 kSceneResource = 0x820EF6E0;
inline constexpr u32 kWaitedResource = 0x820EF27C;
inline constexpr u32 kViewName = 0x820EF298;
inline constexpr u32 kViewNameLength = 20;
inline constexpr u32 kNodeName = 0x820EF718;
inline constexpr u32 kNodeNameLength = 6;
inline constexpr u32 kClipName = 0x820E6834;
inline constexpr u32 kClipNameLength = 4;
inline constexpr u32 kResourceKind = 2;
inline constexpr f32 kScale = 100.0f;
}  // namespace avatar_preview
