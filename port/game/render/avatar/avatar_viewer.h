#pragma once

// The avatar viewer scripts create by class name: it shows the player's
// avatar, or a random one, under a named node of a scene of its own, with a
// debug camera steered by the first controller's sticks and four toggles
// on its buttons (reload, ground grid, random avatars, transform refresh).
// Activate readies the display values, the scene's resources and the view;
// the four-state update loads the avatar model, builds its parts once the
// platform has it, instantiates the model node with a fixed scale, then
// runs the viewer.

#include <type_traits>

#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

struct AvatarViewer {
  be<u32> classTable;   // +0
  be<u32> state;        // +4: AvatarViewerState
  be<u32> model;        // +8: the AvatarModel; its +36 is the request's status
  be<u32> modelObject;  // +12: the avatar's ModelObject, 0 before it exists
  be<u32> words16[2];   // +16
  be<u32> sceneRoot;    // +24: the scene's node list the model node is instantiated from
  be<u32> words28[2];   // +28
  be<u32> instance;     // +36: the scene's render instance
  ObjectLists objects;  // +40: the viewer's model objects, linked through their +40

  static constexpr u32 kClassTable = 0x820EF7DC;
  static constexpr u32 kBaseClassTable = 0x820EF600;

  static AvatarViewer& At(u32 viewer) { return *Translate<AvatarViewer>(viewer); }

  // guest 0x824C9A90: the class table and +8..+48 cleared; +4 is left.
  static u32 Construct(u32 viewer);
  // guest 0x824C9A48: destroys the object lists and restores the base table.
  static void Destruct(u32 viewer);
  // The class's deleting destructor (slot 0): Destruct, then bit 0 of the
  // flags frees the block.
  static u32 DeleteThis(u32 viewer, u32 flags);
  // guest 0x824CA050: the display values, the scene's resources and a fresh
  // current view with its instance; state 0. Without the view's entry
  // nothing is made. The class's second operation: the restart after a
  // release.
  static void Activate(u32 viewer);
  // guest 0x824C9FC8: one frame of the state machine; 1 once failed.
  static u32 Update(u32 viewer);
  // State 0: once the scene resource has loaded, finds the scene root and
  // the model node (state 3 without it) and starts the avatar's asset load.
  static void StartLoad(u32 viewer);
  // guest 0x824C9E28: once the model's request has ended, builds its parts
  // and the scaled model object (state 2); a node that cannot be made ends
  // the viewer (state 3).
  static void FinishLoad(u32 viewer);
  // State 2: the camera, the model object's frame, the four toggles.
  static void Run(u32 viewer);
  // The debug camera takes the first controller's sticks and becomes the
  // camera the frame draws with (or the override camera).
  static void UpdateCamera(u32 viewer);
  // Drops the avatar, its model object, the scene's instance and both
  // scene resources, then restarts through the class's second operation.
  static void ReleaseAvatar(u32 viewer);
  static void Render(u32 viewer);
  static void RenderSimple(u32 viewer);
  static void ResetModelObject(u32 viewer);
  // guest 0x824C97D0: while the refresh toggle is on, brings the shown
  // avatar's world matrices up to date.
  static void UpdateTransforms(u32 viewer);
  // The game's debug print of the state and toggles prints nothing.
  static void PrintToggles(u32 viewer);
  static void DoNothing(u32 viewer);
};
static_assert(sizeof(AvatarViewer) == 52);
static_assert(offsetof(AvatarViewer, sceneRoot) == 24 && offsetof(AvatarViewer, instance) == 36);
static_assert(offsetof(AvatarViewer, objects) == 40);
static_assert(std::is_trivially_copyable_v<AvatarViewer>);

enum AvatarViewerState : u32 {
  kAvatarViewerStartLoad = 0,
  kAvatarViewerLoading = 1,
  kAvatarViewerRunning = 2,
  kAvatarViewerFailed = 3,
};

// The avatar model's status while its request runs.
inline constexpr u32 kAvatarRequestPending = 997;

// A square ground grid of white lines, 41 each way, into the world line
// list.
void DrawDebugGrid();

// What the viewer writes and reads of the game's data.
namespace avatar_viewer {
inline constexpr u32 kDisplayVector = 0x83082B10;
inline constexpr u32 kAspect = 0x83082B38;
inline constexpr u32 kViewerShown = 0x83082B48;
inline constexpr u32 kViewerActive = 0x8267CA54;
inline constexpr u32 kScaleMatrix = 0x8315EDF0;
inline constexpr u32 kScaleMatrixOnce = 0x8316942C;
// The transform-refresh toggle.
inline constexpr u32 kTransformRefresh = 0x8267CFE3;
// Texts of the image: the two scene resources (A, then B, which is waited
// for), the 20-character view name, the 6-character model node name, the
// 4-character clip name.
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
// The scene root's name (13 characters): a stand-in of the image's text.
inline constexpr char kSceneRootName[] = "AvatarViewRoo";
static_assert(sizeof(kSceneRootName) - 1 == 13);
// What a random description is asked for with, as the other avatar
// creators ask.
inline constexpr u32 kRandomBodyType = 3;
inline constexpr u32 kRandomFlags = 1;
// Buttons of the first controller (row 0, bit 0x10 on a press) and the four
// stick channels.
inline constexpr u32 kReleaseChannel = 32;
inline constexpr u32 kGridChannel = 30;
inline constexpr u32 kRandomChannel = 33;
inline constexpr u32 kRefreshChannel = 1;
inline constexpr u32 kStickChannels[4] = {9, 10, 11, 12};
inline constexpr u8 kPressedBit = 0x10;
// The ground grid on the first and third axes (the second is up): lines at
// -20..20 spacings spanning -extent..extent, white, at the grid height.
inline constexpr s32 kGridHalfSteps = 20;
inline constexpr f32 kGridSpacing = 10.0f;
inline constexpr f32 kGridHeight = 0.0f;
inline constexpr f32 kGridExtent = 200.0f;
inline constexpr u32 kGridColour = 0xFFFFFFFF;
// The class table's slots, in the port's order.
inline constexpr u32 kSlotDelete = 0x00;
inline constexpr u32 kSlotRestart = 0x04;
inline constexpr u32 kSlotUpdate = 0x08;
inline constexpr u32 kSlotRender = 0x0C;
inline constexpr u32 kSlotRenderSimple = 0x10;
inline constexpr u32 kSlotResetModelObject = 0x14;
inline constexpr u32 kSlotUpdateTransforms = 0x18;
inline constexpr u32 kSlotNothing = 0x1C;
}  // namespace avatar_viewer

// The three toggles every viewer shares, 0 at start.
u8& AvatarViewerGridToggle();
u8& AvatarViewerRandomToggle();
inline u8& AvatarViewerRefreshToggle() { return *Translate<u8>(avatar_viewer::kTransformRefresh); }
// The class table at kClassTable (built there unless the image brought one).
u32 AvatarViewerClassTable();
