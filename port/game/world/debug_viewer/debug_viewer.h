#pragma once

// The debug viewer mode's one state object: its menus, the bindings from
// its settings to the global script values the menu entries edit, the
// object-group table, the registered views and the pad's key-repeat
// counters. Made once by the mode's start and never freed.

#include <cstddef>
#include <type_traits>

#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kViewerSceneNameSize = 256;
inline constexpr u32 kViewerMaxViews = 32;
inline constexpr u32 kViewerChannelCount = 46;
inline constexpr u32 kViewerInitialGroupCount = 64;
// A group's live list longer than this is taken as broken and cut.
inline constexpr u32 kViewerMaxListObjects = 1u << 16;

struct ViewerObjectGroup;

struct DebugViewer {
  be<u32> mainMenu;                      // +0: page; its open flag shows the main menu
  be<u32> fileEntry;                     // +4: the numbered-file browser
  be<u32> objectMenu;                    // +8: page; its open flag shows the object menu
  char sceneName[kViewerSceneNameSize];  // +12
  be<u32> loadState;                     // +268: 0 waiting for sceneName, 1 ready
  be<u32> controlMode;                   // +272: 0..3
  be<u32> statistics[6];                 // +276: four walk counts, instances, nodes
  u8 toggleFlag;                         // +300
  u8 pad301[3];
  be<u32> choiceC;                             // +304: bound script values from here on
  be<u32> choiceB;                             // +308
  be<u32> gridPlanes;                          // +312
  be<u32> switchE;                             // +316
  be<u32> updateGroups;                        // +320
  be<u32> trackValue;                          // +324
  be<f32> appliedTrackValue;                   // +328
  be<u32> viewEntry;                           // +332: the choice entry itself
  be<u32> switchC;                             // +336
  be<u32> choiceA;                             // +340
  be<u32> switchF;                             // +344
  be<u32> switchG;                             // +348
  be<u32> globalX;                             // +352
  be<u32> globalY;                             // +356
  be<u32> globalZ;                             // +360
  be<u32> floatA;                              // +364
  be<u32> floatB;                              // +368
  be<u32> floatC;                              // +372
  be<u32> floatD;                              // +376
  be<u32> floatE;                              // +380
  be<u32> switchH;                             // +384
  be<u32> vectorA;                             // +388: four floats each
  be<u32> vectorB;                             // +392
  be<u32> vectorC;                             // +396
  be<u32> vectorD;                             // +400
  be<u32> floatF;                              // +404
  be<u32> viewCameraVector;                    // +408
  be<u32> vectorF;                             // +412
  be<u32> cameraChoice;                        // +416
  be<u32> groups;                              // +420: first ViewerObjectGroup
  be<s32> groupCount;                          // +424
  be<s32> selectedGroup;                       // +428: -1 for none
  be<u32> selectedInstance;                    // +432
  be<u32> baseEntry;                           // +436
  be<u32> baseInstances;                       // +440
  be<u32> viewIds[kViewerMaxViews];            // +444
  be<u32> viewCount;                           // +572
  be<u32> channelRepeat[kViewerChannelCount];  // +576
  be<u32> switchD;                             // +760

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Fills a fresh object; sceneName, the camera vectors, cameraChoice and
  // the view list are left as they are.
  static u32 Construct(u32 viewer);

  // --- look-ups, key repeat and small actions (viewer_actions.cpp) ---
  // The first named group whose name equals the text byte for byte; free
  // records never match. Null when none does.
  static ViewerObjectGroup* FindGroupByName(u32 name);
  // The first index of the identifier in the view list, or -1.
  static s32 FindViewIndex(u32 id);
  // Counts the channel's repeat counter up; fires on the first frame, every
  // 16th, and every second from the 64th on.
  static u32 ChannelRepeatFires(u32 channel);
  // Every track of every group object's player takes the applied value.
  static void ApplyTrackValue();
  // Function-entry actions of the main menu.
  static void ResetTracks();
  static void FlipToggle();
  static void ShowObjectMenu();
  // Plays the clip looping on the owner and, by switchD, on every group
  // object, or else stops the players of the groups the owner does not lead.
  static void PlayRecordAction(u32 owner, u32 clip_id);
  // Three frames of the system object's render hooks with nothing drawn.
  static void RunEmptyFrames();

  // --- camera control (viewer_camera.cpp) ---
  // Frames the bounds of the instance, and with follow_chain of every
  // instance after it in its chain, when switchG is on.
  static void FocusInstance(u32 instance, u32 follow_chain);
  // Clears the eye of the camera cameraChoice selects.
  static void ResetCameraVector();

  // --- object groups (viewer_object_groups.cpp) ---
  // The group of the name, emptied when it exists, else a free or a new
  // record holding a copy of the name. Null only without memory for the
  // name or for a grown table.
  static ViewerObjectGroup* GetOrCreateGroup(u32 name);
  // Steps every group's objects with the frame's time fraction.
  static void UpdateGroups();

  // --- views and the object menu (viewer_views.cpp) ---
  // Makes the named view current, registering it the first time while
  // fewer than 32 are registered.
  static void AddView(u32 name);
  // AddView for a name that dies with its scene: a registered view keeps a
  // copy of it as its label, freed with the view.
  static void AddViewWithOwnLabel(u32 name);
  static void RemoveView(u32 name);
  // Builds the object menu again from the group table; keeps it shown or
  // hidden.
  static void RebuildObjectMenu();

  // --- instance browser (viewer_instance_entries.cpp) ---
  static void AddInstanceEntry(u32 parent, u32 instance, u32 owner);

  // --- scene loading and leaving (viewer_scene.cpp) ---
  static void ReleaseRegisteredGroups();
  // Reloads sceneName.
  static void LoadSelectedScene();
  // The numbered-file entry's pick routine. A name of 256 bytes or more is
  // refused with a log line.
  static void LoadSceneByName(u32 name);
  // One group and view per registered scene entry but the base one.
  static void BuildScene();
  // What the build does to each object it made: full transform, shown,
  // every instance's transforms, then the first instance's mesh batch part
  // prepared and drawn unless the object never draws it.
  static void ShowGroupObject(u32 model);
  static void Exit();

  // --- overlays (viewer_overlays.cpp) ---
  // The reference grids of the planes gridPlanes selects.
  static void DrawGrid();
  // Visits every group object and does nothing with it.
  static void WalkGroupObjects();

  // --- rendering (viewer_render.cpp) ---
  static void Render();
  static void RenderSimple();
  // 1 when it drew the mesh item selected in the object menu.
  static u32 DrawSelectedItem();

  // --- hierarchy dump (viewer_dump.cpp) ---
  // Prints the selected instance's hierarchy, or else every instance of the
  // selected group, on standard output.
  static void DumpHierarchy();

  // --- the mode's start and frame (viewer_init.cpp, viewer_update.cpp) ---
  static void Init();
  // 1 when the mode is to be left.
  static s32 Update();
};
static_assert(sizeof(DebugViewer) == 764);
static_assert(offsetof(DebugViewer, sceneName) == 12 && offsetof(DebugViewer, loadState) == 268);
static_assert(offsetof(DebugViewer, toggleFlag) == 300 && offsetof(DebugViewer, choiceC) == 304);
static_assert(offsetof(DebugViewer, appliedTrackValue) == 328 && offsetof(DebugViewer, cameraChoice) == 416);
static_assert(offsetof(DebugViewer, groups) == 420 && offsetof(DebugViewer, viewIds) == 444);
static_assert(offsetof(DebugViewer, channelRepeat) == 576 && offsetof(DebugViewer, switchD) == 760);
static_assert(std::is_trivially_copyable_v<DebugViewer>);

// The word that holds the one viewer, 0 until the mode first starts.
GuestGlobal<be<u32>>& DebugViewerInstance();
// The viewer, or null before the mode's first start.
DebugViewer* CurrentDebugViewer();

// Constants of the image the viewer's code reads, named by their role;
// their values are not known, so these are the port's.
namespace viewer_constants {
inline constexpr f32 kInitialTrackValue = 1.0f;  // also a bound and a vector of ones
inline constexpr f32 kFloatStep = 0.01f;         // the step of every float entry; also a vector value
inline constexpr f32 kTrackLowerBound = 0.0f;
inline constexpr f32 kScaleValue = 0.5f;
inline constexpr f32 kScaleUpperA = 4.0f;
inline constexpr f32 kScaleUpperB = 8.0f;
inline constexpr f32 kOffsetLowerBound = -1.0f;
inline constexpr f32 kLimitValue = 100.0f;
inline constexpr f32 kLightX = 0.0f;
inline constexpr f32 kLightZ = 0.0f;
inline constexpr f32 kFinalPassFactor = 1.0f;
// The blend time every looping clip of the viewer starts with.
inline constexpr f32 kIntroBlendHalf = 0.5f;
// The pointer scales, unused while there is no pointer device.
inline constexpr f32 kPointerScaleX = 0.01f;
inline constexpr f32 kPointerScaleY = 0.01f;
// Where the bounds of a focus start, so that an empty walk frames a small box.
inline constexpr f32 kFocusDefaultMin = 1.0e30f;
inline constexpr f32 kFocusDefaultMax = -1.0e30f;
// Turns the frame timing's left-over time (in the frame time's unit) into
// the step vector's seconds for the groups' step. A placeholder of the
// image's value.
inline constexpr f32 kGroupStepScale = 1.0f;
}  // namespace viewer_constants

// The player's answer to its object's updates being switched off (its
// clips stop).
void ViewerControllerUpdatesDisabled(u32 controller);

// The model's animation player when it keeps a track list (answers the
// track player's type hash); 0 otherwise.
u32 ViewerTrackPlayer(u32 model);

// Fills the camera's control block from pad slot 0 of the input manager;
// menu_shown changes nothing.
void ReadDebugInput(u32 camera, u8 menu_shown);
// Places ViewerCamera's target at the box's centre and its eye back along
// its view's second column, at least 1.0 away.
void FrameCameraOnBox(const f32 min[4], const f32 max[4]);
// Frames a mesh item's bounding sphere, turned by the node matrix's rows
// (the translation is not added).
void FrameMeshItemAction(u32 item, u32 matrix);

// The names of the viewer's base resource and views, texts of the port.
u32 ViewerBaseResourceName();

// Where the viewer's overlays, browser and dump read a definition (a render
// resource): its fix-up table, its parts (the collision meshes) and its
// attachments (the drawables), each a count and a table of record addresses.
inline constexpr u32 kViewerDefinitionKeyedTableOffset = offsetof(RenderResource, fixupTable);
inline constexpr u32 kViewerDefinitionPartCountOffset = offsetof(RenderResource, collisionMeshCount);
inline constexpr u32 kViewerDefinitionPartTableOffset = offsetof(RenderResource, collisionMeshes);
// An attachment record's kind, variant word and node index.
inline constexpr u32 kViewerDefinitionAttachmentCountOffset = offsetof(RenderResource, drawableCount);
inline constexpr u32 kViewerDefinitionAttachmentTableOffset = offsetof(RenderResource, drawables);
inline constexpr u32 kViewerAttachmentKindOffset = 0;
inline constexpr u32 kViewerAttachmentVariantOffset = 32;
inline constexpr u32 kViewerAttachmentNodeOffset = 36;
// A part record: local matrix, half extents, sphere, kind and node.
inline constexpr u32 kViewerPartHalfExtentsOffset = 64;
inline constexpr u32 kViewerPartSphereOffset = 80;
inline constexpr u32 kViewerPartKindOffset = 100;
inline constexpr u32 kViewerPartNodeOffset = 102;

// The default view, made current on leaving.
inline constexpr u32 kViewerDefaultViewId = 0x72A0994B;
