#pragma once

// The match mode: one two-sided match on a loaded scene. The game state
// makes it as its child 0x97BBDFFF in a 0xE30-byte block; Begin starts a
// match on the scene's node set and ResetGameModeState gives all of it
// back. Its start, reset and teardown are in game_mode_scene.cpp, its
// construction, render targets and scene resource in play_component.cpp,
// and the match itself (meters, pools, event feedback) in the other files.
//
// Layout: a game object. The base's head (+0..+31), then the fields of the
// start and teardown and the event sink at the port's places in the base's
// derived area, the base's state block (+916..+1003), then the match fields
// from +1008 in the match's own order, with the node set at +1140 and the
// slot record at +1480 where the slot record's code finds them.

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "port/game/script/scene/slot_record.h"
#include "port/game/world/animplayer/texture_visitors.h"
#include "port/game/world/match/game_mode_services.h"
#include "port/game/world/match/match_records.h"
#include "port/game/world/match/sprite_bank.h"
#include "port/game/world/objects/game_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct GuestVector4;

struct GameModePlayer {
  u8 active;         // +0
  u8 padding[3];     // +1
  be<f32> factor;    // +4
  be<u32> reserved;  // +8
  be<s32> level;     // +12: 0 to 2
  be<s32> base;      // +16
  u8 switchByte;     // +20
  u8 secondPlayer;   // +21
  u8 spare;          // +22
  u8 padding2;       // +23
};
static_assert(sizeof(GameModePlayer) == 24);

// One rumble effect: a source for each of the two bindings of a controller
// feedback entry.
struct RumbleRecord {
  RumbleSource first;   // +0
  RumbleSource second;  // +20
};
static_assert(sizeof(RumbleRecord) == 40);

inline constexpr u32 kRumbleRecordCount = 7;
inline constexpr u32 kSpriteCount = 37;
inline constexpr u32 kSoundGroupCount = 39;
inline constexpr u32 kVoicesPerGroup = 3;
inline constexpr u32 kEffectKindCount = 13;
// Kinds below this play once; the others follow an owner node.
inline constexpr u32 kFirstAttachedKind = 7;

// The mode's message listener: the second operation of its class table is
// HandleEvent. It is linked into the global listener list from construction
// to destruction.
struct MatchEventSink {
  be<u32> classTable;  // +0
  u8 flag;             // +4
  u8 pad5[3];
  be<u32> stateWords[2];  // +8
  be<u32> nextListener;   // +16: the next listener of the global list, 0 at its end
};
static_assert(sizeof(MatchEventSink) == 20);

// The member the play component's construction installs its base and own
// class tables on.
struct MatchStageMember {
  be<u32> classTable;  // +0
  be<u32> words[3];    // +4
};
static_assert(sizeof(MatchStageMember) == 16);

struct MatchMode {
  // --- the game-object base's head
  be<u32> classTable;  // +0
  be<u32> parent;      // +4: 0 for a topmost object
  be<u32> linkWord;    // +8
  be<s32> rootState;   // +12
  u8 resultFlag;       // +16: the game-object flag byte
  u8 pad17[3];
  be<s32> secondState;           // +20
  be<u32> valueWord;             // +24
  be<u32> spareWord;             // +28
  MatchStageMember stageMember;  // +32

  // --- start and teardown, at the port's places
  be<u32> boundInstanceList;       // +48: 0 when none is bound
  TextureRestoreList savedValues;  // +52: what the texture bindings replaced
  u8 twoPlayerFlags[2];            // +64
  u8 startByte;                    // +66
  u8 pad67;
  be<f32> furtherFloat;                     // +68
  be<s32> furtherWord;                      // +72
  be<f32> targetFloat;                      // +76: set again when the targets are made
  be<u32> sceneNameCopy;                    // +80
  be<f32> viewportNeutral[2];               // +84
  be<f32> viewportSize[2];                  // +92
  GameModePlayer players[2];                // +100
  be<u32> reservedWords[2];                 // +148
  RumbleRecord rumble[kRumbleRecordCount];  // +156
  be<u32> stateWord;                        // +436: 0 after a reset, 1 after Finish
  u8 flagBytes[2];                          // +440
  u8 pad442[2];
  ObjectLists secondBlockLists;  // +444: the second embedded object block
  be<u32> secondBlockModel;      // +456
  u8 pad460[8];                  // +460
  be<u32> stageScene;            // +468: node list of the stage scene, 0 when none
  MatchEventSink eventSink;      // +472
  u8 unplaced492[424];           // +492

  // --- the game-object base's state block
  StateMachineComponent stateMachineComponent;  // +916
  be<u32> stateRecord;                          // +992
  be<u32> stateRecordWord;                      // +996
  be<u32> stateRecordTable;                     // +1000
  u8 pad1004[4];

  // --- the match, in its own order
  be<f32> transform[16];         // +1008: design to screen
  be<f32> inverseTransform[16];  // +1072
  be<f32> scale;                 // +1136
  be<u32> nodeSet;               // +1140: TypeNodeSet, 0 when no match is loaded
  be<s32> phase;                 // +1144
  be<u32> spriteBank;            // +1148
  be<u32> frameTarget;           // +1152: the render-target pair
  be<u32> backgroundTarget;      // +1156
  be<s32> lastWholeSeconds;      // +1160
  u8 holdAtGo;                   // +1164
  u8 stageShown;                 // +1165
  u8 altLayout;                  // +1166
  u8 countResultPending;         // +1167
  u8 backgroundDirty;            // +1168: set when the targets are made
  u8 pad1169[3];
  be<f32> meterTimeRate;      // +1172
  be<f32> unitCostScale;      // +1176
  be<f32> shake;              // +1180
  be<f32> swayPhase;          // +1184
  be<f32> aimActivity;        // +1188
  be<f32> aimWeight;          // +1192
  be<u32> cameraSource;       // +1196
  be<u32> camera;             // +1200
  ObjectLists stageNodes;     // +1204
  be<s32> firstSlot;          // +1216: controller of each side, negative when absent
  be<s32> secondSlot;         // +1220
  be<s32> firstSelection;     // +1224
  SideMeter firstMeter;       // +1228
  SideMeter secondMeter;      // +1256
  be<f32> firstCharge[4];     // +1284
  u8 firstChargedDone[4];     // +1300
  be<f32> secondCharge[4];    // +1304
  u8 secondChargedDone[4];    // +1320
  be<f32> firstCooldown[4];   // +1324
  be<f32> secondCooldown[4];  // +1340
  u8 secondDecisionCount;     // +1356
  u8 pad1357[3];
  be<f32> viewport[4];                        // +1360
  be<f32> content[4];                         // +1376
  be<f32> screenRect[4];                      // +1392
  be<f32> borderX;                            // +1408
  be<f32> borderY;                            // +1412
  be<s32> viewportInts[4];                    // +1416: left, top, right, bottom in pixels
  be<f32> playTime;                           // +1432
  be<f32> countdown;                          // +1436
  u8 unnamed1440[40];                         // +1440
  SlotRecord slotRecord;                      // +1480
  SideAimBlock firstAim;                      // +1524
  SideAimBlock secondAim;                     // +1616
  SideActionState firstAction;                // +1708
  SideActionState secondAction;               // +1764
  ModeOverlay overlay;                        // +1820
  be<u32> soundVoices[kSoundGroupCount];      // +2344
  be<s32> soundCounts[kSoundGroupCount];      // +2500
  be<s32> soundCursor[kSoundGroupCount];      // +2656
  be<u32> effectArrays[kEffectKindCount];     // +2812
  be<s32> effectCounts[kEffectKindCount];     // +2864
  be<u32> effectModelIds[kEffectKindCount];   // +2916
  EffectList effectActive[kEffectKindCount];  // +2968: oldest at the head
  EffectList effectIdle[kEffectKindCount];    // +3072
  be<f32> focusPoint[3];                      // +3176
  u8 resetBytes[3];                           // +3188
  u8 clockCuesMuted;                          // +3191
  be<f32> resetFloat;                         // +3192
  be<u32> sprites[kSpriteCount];              // +3196
  u8 tail3344[288];                           // +3344

  u32 address() const { return tol::memory::HostToGuest(this); }
  u32 eventSinkAddress() const { return address() + static_cast<u32>(offsetof(MatchMode, eventSink)); }
  static MatchMode& At(u32 mode) { return *Translate<MatchMode>(mode); }
  // The mode holding the sink.
  static u32 FromSink(u32 sink) { return sink - static_cast<u32>(offsetof(MatchMode, eventSink)); }

  // --- construction, render targets, scene resource (play_component.cpp)
  static void Construct(u32 mode);
  static void FinishSetUp(u32 mode);
  // Releases any existing pair first; a set whose record cannot be
  // allocated stays null and the other is still made.
  static void CreateRenderTargets(u32 mode, u32 width, u32 height);
  static void ReleaseRenderTargets(u32 mode);
  // Gives back the sprite bank with its content and clears the sprites.
  static void ResetForTeardown(u32 mode);
  // The scene file, kind 1, under the mode's scene name; Begin takes this
  // reference over and drops it.
  static void AcquireSceneResource(u32 mode);
  static void ReleaseSceneResource(u32 mode);
  static void BeginTeardown(u32 mode);

  // --- start, reset, teardown (game_mode_scene.cpp)
  static void Begin(u32 mode);
  static void Finish(u32 mode);
  static void Abandon(u32 mode);
  static void Destruct(u32 mode);
  static u32 DeletingDestructor(u32 mode, u32 flags);
  static u32 GetSceneName(u32 mode);
  // Makes the sprite bank on first use and the 37 sprites from the sheet;
  // answers the sheet.
  static u32 SetUpSprites(u32 mode);
  // Sets the viewport and makes the render-target pair anew at its size.
  static void SetupViewport(u32 mode);
  // Destroys and frees the bank and clears the sprites.
  static void ReleaseSprites(u32 mode);
  static void StartRumbleEffects(u32 mode);

  // --- the stage (match_stage.cpp), the view and the sides
  static void SetUpStage(u32 mode);
  static void TearDownStage(u32 mode);
  static void DrawStage(u32 mode);
  static void DestroyModel(u32 object_block);
  static void ResetSides(u32 mode, u32 full);

  // --- the view (match_viewport.cpp): fits the node set's design rectangle
  // into the viewport with a border, centred, and sets both screen
  // transforms.
  static void FitToViewport(u32 mode, f32 x, f32 y, f32 width, f32 height);

  // --- the play field's sprites (match_sprites.cpp): the item emitters of
  // rows 2 to 4, the marker sprites of the slot record's four groups and
  // the darkening discs under row 1's shape-2 items.
  static void EmitUnitHalos(u32 mode);
  static void EmitUnitSprites(u32 mode);
  static void EmitCategory3Sprites(u32 mode);
  static void EmitCategory4Sprites(u32 mode);
  static void EmitMarkerSprites(u32 mode, s32 selected, u32 alternate);
  static void DrawDiscs(u32 mode);
  // The low two bits of the cell's category byte; 0 outside the set's cells.
  static u8 ItemCategory(u32 set, s32 cell);
  // The node icons of row 1 (match_icons.cpp): the background pass (pass
  // 1) records their look, the frame pass asks for a background redraw when
  // it changed, at most once per countdown.
  static void DrawNodeIcons(u32 mode, u8 pass);
  // --- the render sequence (match_render.cpp): the background target when
  // a redraw was asked for, then the frame target inside the frame
  // renderer's passes.
  static void Render(u32 mode);
  static void RenderLayers(u32 mode);
  static void DrawPass(u32 mode, u8 pass);
  // --- screen-space overlays (match_overlays.cpp)
  static void DrawLetterbox(u32 mode);
  static void FillViewportByAlpha(u32 mode);
  static void DrawHexagon(u32 mode, u32 unused_a, u32 unused_b, u32 colour, f32 x, f32 y, f32 size);
  static void DrawMarkersInner(u32 mode, s32 selected, u8 alternate);
  static void DrawMarkersOuter(u32 mode, u8 flag);

  // --- effect pools (effect_pools.cpp)
  static void SpawnEffect(u32 mode, s32 kind, u32 tag, const GuestVector4* position, const GuestVector4* orientation,
                          const GuestVector4* extra);
  static void StopEffect(u32 mode, s32 kind, u32 tag);
  static u32 FindEffect(u32 mode, s32 kind, u32 tag);
  static void UpdateEffects(u32 mode);
  static void UpdateEffectModels(u32 mode, const GuestVector4* update);

  // --- sound voices (voice_pools.cpp)
  static void PlayVoice(u32 mode, s32 group, u32 tag, f32 fade_time);
  static void FadeVoice(u32 mode, s32 group, u32 tag, f32 fade_time);
  static void UpdateVoices(u32 mode);
  static void StopAllVoices(u32 mode);

  // --- pool set-up (pool_setup.cpp)
  static void SetUpPools(u32 mode);
  static void ReleasePools(u32 mode);
  static void DrawEffects(u32 mode);

  // --- the sides (unit_params.cpp)
  // Whether the side (flag 1 the first, 0 the second) may place a variant
  // of a kind now.
  static bool CanPlaceUnit(u32 mode, u8 side, s32 kind, s32 variant);
  // One frame of a side's cursor and charged action (side_action.cpp);
  // slot -1 reads no controller.
  static void UpdateSideAction(u32 mode, s32 slot, SideAimBlock* aim, SideActionState* act, u8 locked, f32 dt);
  // The lanes of each side (side_lanes.cpp): four buttons that place a unit
  // at once or, with both variants open, charge while held.
  static void UpdateFirstSideLanes(u32 mode, s32 slot, f32 dt);
  static bool SpawnFirstSideUnit(u32 mode, s32 lane, s32 variant);
  // The second side builds kinds 0 to 2 on the cell under its cursor when
  // the cell takes one (mark 2) and attaches kind 3 to a row-2 node.
  static void UpdateSecondSideLanes(u32 mode, s32 slot, f32 dt);
  static bool SpawnSecondSideUnit(u32 mode, s32 lane, s32 variant, s32 target, s32 mark);

  // --- event feedback (match_events.cpp): the sink's second operation
  static void HandleEvent(u32 sink, s32 code, u32 argument);

  // --- small operations (match_flow.cpp)
  static bool IsIdlePhase(u32 mode);
  static bool IsGoReady(u32 mode);
  static void ConfirmGo(u32 mode);
  static void ShowStage(u32 mode);
  static void ReleaseHold(u32 mode);
  static void SetActionState(u32 mode, SideActionState* state, s32 new_state);
  // Credits the pending result to the winning side's player once.
  static void CountResult(u32 mode);
  // --- clock cues (clock_cues.cpp)
  static void UpdateClockCues(u32 mode);
  // --- frame update and phases (match_update.cpp)
  static void Update(u32 mode);
  static void Start(u32 mode);
  static void EnterReady(u32 mode);
  static void BeginPlay(u32 mode);
  // Phase 7 to 8; named apart from the game state's Finish above.
  static void FinishMatch(u32 mode);
  static void StopSounds(u32 mode);
  static void PlayCueA(u32 mode);
  static void PlayCueB(u32 mode);
  static void StartHook(u32 mode);
  static void FinishHook(u32 mode);
  // --- vector broadcast and match reset (match_reset.cpp)
  static void BroadcastFrameVector(u32 mode, const GuestVector4* vector);
  static void ResetMatch(u32 mode);
  // --- as the game state's controller (match_controller.cpp): attaching
  // requests the scene, begins and resets the match; the frame step moves
  // it on and hands the game state back once the finished match's overlay
  // has closed.
  static void Enter(u32 mode);
  static void StepFrame(u32 mode, u32 vector);
};
static_assert(sizeof(MatchMode) == 0xE30, "the game state allocates the match mode in 3632 bytes");
GAME_OBJECT_BASE_ASSERTS(MatchMode, parent, rootState, resultFlag, stateMachineComponent, stateRecord,
                         stateRecordTable);
static_assert(offsetof(MatchMode, eventSink) == 472 && offsetof(MatchMode, stageMember) == 32);
static_assert(offsetof(MatchMode, rumble) == 156 && offsetof(MatchMode, stateWord) == 436);
static_assert(offsetof(MatchMode, secondState) == offsetof(GameObject, secondState));
static_assert(offsetof(MatchMode, transform) == 1008);
static_assert(offsetof(MatchMode, stageScene) == 468);
static_assert(offsetof(MatchMode, nodeSet) == 1140, "where the slot record's code finds the board");
static_assert(offsetof(MatchMode, slotRecord) == 1480, "where the slot record's code finds it");
static_assert(offsetof(MatchMode, firstMeter) == 1228 && offsetof(MatchMode, viewport) == 1360);
static_assert(offsetof(MatchMode, overlay) == 1820 && offsetof(MatchMode, soundVoices) == 2344);
static_assert(offsetof(MatchMode, effectArrays) == 2812 && offsetof(MatchMode, effectActive) == 2968);
static_assert(offsetof(MatchMode, focusPoint) == 3176 && offsetof(MatchMode, sprites) == 3196);
static_assert(std::is_trivially_copyable_v<MatchMode>);

// The head of the global listener list: the newest listener, 0 when none.
be<u32>& GameListenerListHead();

// guest-facing order of the class's own operations (byte offsets).
inline constexpr u32 kGameModeResetHookSlot = 12;

void ResetGameModeState(u32 mode);
// Binds rumble record n (0 to 6) to feedback entry n of the players'
// controllers.
void SetPlayerVibration(u32 mode, u32 n);
// The text of the scene-name game-state variable, or 0.
u32 GetSceneNameVariable();
