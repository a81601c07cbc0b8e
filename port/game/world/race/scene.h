#pragma once

// The race scene: the container of one track in play. It holds the scene
// file's objects in two chains indexed by track section, the working area
// the loader and the object code share, the chaser, the racer pool and the
// ten slots of racers in play: the record, its life, the chains and their
// section index, the slot and pool operations, the resets the scene loader
// runs, the frame update, the race outcome and the two draw passes.

#include <type_traits>

#include "port/game/render/layers/object_lists.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_area.h"
#include "port/generated/default/orvendrake_pch.h"

struct SceneChain {
  be<u32> head;
  be<u32> tail;
};
static_assert(sizeof(SceneChain) == 8);

struct SectionSpan {
  be<u32> first;
  be<u32> last;
};
static_assert(sizeof(SectionSpan) == 8);

inline constexpr u32 kSceneSlotCount = 10;
inline constexpr u32 kSceneRacerKinds = 4;
inline constexpr u32 kSceneSectionSpans = 128;
inline constexpr u32 kScenePoolKinds = 3;

// The game mode's names for the scene's fields are other names of these:
// ownerMode = owner, the state word = cameraHold = mode, the model container
// = modelLibrary, the model list head = modelList, the six timer words =
// resultDelayCopy .. countdownCopy, the count words = startCharges,
// dualMode = twoPlayer, slotObjects = slots, the camera-choice byte and the
// byte after it = introRunning and introStarted.
struct Scene {
  // The scene-animation words: the pools of pre-built animated objects.
  be<u32> poolObjects[kScenePoolKinds];     // +0x0000: first object of each kind's array, its count word before it
  be<u32> reserved00C[6];                   // +0x000C
  SceneChain activeObjects;                 // +0x0024: pooled objects in play, linked at +0 / +4; head = animations
  SceneChain freeObjects[kScenePoolKinds];  // +0x002C: each kind's idle objects
  be<s32> resultDelayCopy;                  // +0x0044
  be<s32> decidedFrames;                    // +0x0048
  be<s32> resultDelay;                      // +0x004C
  be<u32> countdown;                        // +0x0050
  be<u32> frameCounter;                     // +0x0054
  be<u32> countdownCopy;                    // +0x0058
  be<s32> mode;               // +0x005C: 1 draws the object outlines and keeps loaderValue; the game mode's cameraHold
  SceneChain objectChain;     // +0x0060: objects linked at +0x470 / +0x474
  SceneChain activeChain;     // +0x0068: groups and shapes linked at +0x67C / +0x680
  ObjectLists modelList;      // +0x0070
  be<u32> modelLibrary;       // +0x007C
  ObjectLists auxModelList;   // +0x0080
  be<u32> viewMode;           // +0x008C: the game mode's view choice (the port's placement)
  be<f32> attachMatrix[16];   // +0x0090
  be<f32> attachOffset[4];    // +0x00D0
  be<f32> attachScale;        // +0x00E0
  be<u32> introModel1;        // +0x00E4: ModelObjects of the intro
  be<u32> introModel2;        // +0x00E8
  be<u32> introModel2P;       // +0x00EC
  be<u32> introLeadModel;     // +0x00F0
  be<u32> introClosingModel;  // +0x00F4
  be<u32> introClosingEntry;  // +0x00F8
  u8 introRunning;            // +0x00FC
  u8 introStarted;            // +0x00FD
  u8 reserved0FE[2];
  SceneArea area;       // +0x0100: the loader's working block
  be<u32> owner;        // +0x71C0
  be<u32> camera;       // +0x71C4
  be<u32> sceneCell;    // +0x71C8: a block whose one word is the scene
  be<u32> loaderValue;  // +0x71CC
  be<u32> chaser;       // +0x71D0
  be<u32> markerModel;  // +0x71D4
  be<f32> markerX;      // +0x71D8
  u8 altMode;           // +0x71DC
  u8 pad71DD[3];
  be<f32> altModeParams[4];  // +0x71E0: the first lane is the scene's time step
  // +0x71F0: play running, ready (set once the game mode has set the race
  // up) and the per-frame byte.
  u8 bytes71F0[3];
  u8 pad71F3;
  be<u32> raceResult;                           // +0x71F4
  be<u32> startCharges[3];                      // +0x71F8
  SectionSpan objectSpans[kSceneSectionSpans];  // +0x7204
  SectionSpan activeSpans[kSceneSectionSpans];  // +0x7604
  be<s32> sectionIndex;                         // +0x7A04
  be<s32> sectionCount;                         // +0x7A08
  u8 twoPlayer;                                 // +0x7A0C: the game mode's dualMode
  u8 raceDecided;                               // +0x7A0D
  u8 raceWon;                                   // +0x7A0E
  u8 pad7A0F;
  be<f32> finishCountdown;                              // +0x7A10: objects beyond it trigger
  be<u32> variants[kSceneSlotCount][kSceneRacerKinds];  // +0x7A14
  be<u32> slots[kSceneSlotCount];                       // +0x7AB4: the game mode's slotObjects
  be<u32> reserved7ADC;                                 // +0x7ADC

  static Scene& At(u32 scene) { return *Translate<Scene>(scene); }

  // guest 0x824589B8: clears the record field by field, builds the area and
  // the scene cell and takes the model library from the identifier map.
  static u32 Construct(u32 scene, u32 owner);
  // guest 0x82458920 (also called Teardown): returns every owned object;
  // the caller frees the storage.
  static void Destroy(u32 scene);
  // guest 0x8245A410: the race views and backdrop, the racer pool, the
  // scene file, the chaser and the finish marker.
  static void OpenFront(u32 scene, u32 name);
  // The pool of forty racers, slot-major, each set up after its making.
  static void CreateVariants(u32 scene);
  // guest 0x82444328: fills the scene with the objects of a version-4 scene
  // file, acquired through the file layer as a kind-1 resource.
  static void LoadFromFile(u32 loader, u32 name);
  // guest 0x82444CD0 (also called GatherExtent): widens the area's bounds by the first list's objects.
  static void ComputeBounds(SceneArea* area);

  // guest 0x82456600: with keepPlayers 1 the slots of human racers stay,
  // every other slot empties.
  static void ResetSlots(u32 scene, u32 keep_players);
  // guest 0x82456DE8: destroys the objects of both chains (and chain A's
  // models) and empties the chains.
  static void ResetObjects(u32 scene);
  // guest 0x82456FA8 (also called ResetDefaultSlots): the player racers of
  // the pool placed on the start line and into their slots.
  static void SetUpPlayers(u32 scene);
  // guest 0x82456880: the section count from the track length, then both
  // span tables from the chains.
  static void ResetState(u32 scene);
  // guest 0x82459AD0: the model of a loaded object, by its angle and shape.
  static void InstantiateObjects(u32 scene, u32 object);
  // guest 0x82457338 (also called LinkShapeTargets): binds every kind-12 object of the second list to the
  // object its target identifier names.
  static void LinkTargets(u32 scene);

  // Chain upkeep. An object with neither link that is not the chain's head
  // is in no chain and is left alone.
  static void UnlinkObject(u32 scene, u32 object);
  static void UnlinkActive(u32 scene, u32 object);
  // The objects of a window of sections: chain ends in mode 1 or when no
  // span is recorded. A section below 0 counts as 0.
  static u32 FindSpanFirstObject(u32 scene, s32 section);
  static u32 FindSpanLastObject(u32 scene, s32 section);
  static u32 FindSpanFirstActive(u32 scene, s32 section);
  static u32 FindSpanLastActive(u32 scene, s32 section);
  // A base scene object at position (2 x f32, z on the track plane),
  // appended (section -1) or put before the last object of its section;
  // 0 when no memory is left.
  static u32 AddObject(u32 scene, u32 kind, u32 a, u32 b, u32 c, u32 d, u32 position, s32 section);
  // Destroys the chain-A objects a racer holds.
  static void RemoveHeldObjects(u32 scene);
  // Chain A first, then chain B; 0 when neither holds the identifier.
  static u32 FindObjectById(u32 scene, u32 identifier);
  static void ActivateObjectChain(u32 scene);
  // Re-arms the track triggers of chain A.
  static void ClearChainFlags(u32 scene);
  // The race state for a new attempt.
  static void Restart(u32 scene);
  static void SetCountdown(u32 scene, u32 seconds);
  // The racing racer strictly furthest along x beyond 0; the lower slot
  // wins a tie; 0 when none (also called FindMaxSlotObject).
  static u32 FindLeader(u32 scene);
  // The playback rate of every animated model of the second model list,
  // times the scene time factor in the alternate time mode.
  static void SetAuxModelValue(u32 scene, f32 value);

  // guest 0x82457A70 (also called PassVector): moves the scene on by one
  // step; everything but the camera takes the scene's own time vector.
  static void Advance(u32 scene, u32 step);
  // The live models of the lists, each with (0, step).
  static void CallModelList(ObjectLists* lists, u32 step);
  // The alternate time mode on or off, with its cue, told to the racers.
  static void ToggleAltMode(u32 scene);
  // 1 when the object takes part in the crossing query.
  static u8 IsObjectEligible(u32 scene, u32 object);
  // The object near `section` whose outline the segment from start to end
  // crosses (the crossing into point), or whose outline holds start;
  // chain B before chain A; 0 when none.
  static u32 FindRailCrossing(u32 scene, u32 start, u32 end, u32 point, s32 section, u8 wide);

  // Slots, racer pool and intro models.
  // The first empty slot, or -1.
  static s32 FindFreeSlot(u32 scene);
  static u32 HasSlotObject(u32 scene, u32 object);
  static void SetSlot(u32 scene, u32 index, u32 object);
  static u32 GetSlot(u32 scene, u32 index);
  static u32 FindRacerByPlayerNumber(u32 scene, u32 number);
  // The first racer of the kind that no slot holds (rows 0 and 1 of kind 0
  // are the players'); 0 when every row's racer is in a slot.
  static u32 FindUnassignedVariant(u32 scene, u32 kind);
  static void GetAltModeParams(u32 out, u32 scene);
  // The camera and the area's camera word.
  static void SetCamera(u32 scene, u32 camera);
  static u32 IsFrozen(u32 scene);
  static void BeginIntro(u32 scene);
  // Destroys the forty racers of the pool; the pointers stay as they were.
  static void DeleteVariants(u32 scene);
  static void BroadcastToSubObjects(u32 scene, u32 vector);
  // Destroys the five intro models and clears their fields.
  static void DeleteSubObjects(u32 scene);

  // The pools of pre-built animated objects (their code lies with the game
  // mode's scene helpers): SetUpSceneAnimations, AdvanceSceneAnimations,
  // AdvanceAnimationModels and ReleaseSceneAnimations are other names of
  // CreateObjectPools, UpdateActiveObjects, BroadcastVector and
  // ReleaseObjectPools.
  // guest 0x824CDAC0: 40, 10 and 15 objects, each with its model.
  static void CreateObjectPools(u32 scene);
  // guest 0x824CD7D0: objects whose animation ended go back to their pools.
  static void UpdateActiveObjects(u32 scene);
  // guest 0x824CDD08
  static void DrawActiveObjects(u32 scene);
  // guest 0x824CD750: the vector to every playing object's model.
  static void BroadcastVector(u32 scene, u32 vector);
  // guest 0x824CDA18
  static void ReleaseObjectPools(u32 scene);
  // guest 0x824CD748
  static u32 GetFirstSlot(u32 scene);

  // guest 0x82459068: one frame of the race; 0 while it runs, 1 won (and
  // every decided two-player race), 2 lost.
  static u32 Update(u32 scene);
  // Computer racers out of play lose their slots, their sounds stopped.
  static void RemoveRetiredParticipants(u32 scene);
  // Decides the race once, scrolls the finish marker after a one-player
  // win, and answers the result once the result delay has passed.
  static u32 UpdateRaceOutcome(u32 scene);
  // The side of the player on `controller` gets the win; the slot players'
  // sounds stop.
  static void RecordTwoPlayerWin(u32 scene, s32 controller);
  // The intro models made from the model library and shown (the two-player
  // model only in two-player races); the game mode's ShowModels.
  static void SpawnIntroModels(u32 scene);
  // The intro's frame step while it runs: the start point, the models'
  // updates, the end and the skip; 1 when this call ended the intro.
  static u32 UpdateIntro(u32 scene);
  // Hides the intro models, hands the scene camera to the drawing and
  // starts the presenter's opening.
  static void EndIntro(u32 scene);
  // The backdrop group instantiated anew into the second model list, hung
  // from the attach matrix at the camera and standing still; the game
  // mode's PrepareCamera.
  static void ResetBackdrop(u32 scene);
  // The two draw passes: guide lines, the objects near the camera and the
  // racers in both; the first also prepares the model lists and draws the
  // section lines of a frozen scene, the animated models and the chaser.
  // While the intro runs the first draws only the intro models and the
  // second nothing.
  static void DrawObjects(u32 scene);
  static void DrawObjectsAlt(u32 scene);
  // The intro models present, lead model first and closing model last.
  static void DrawIntroModels(u32 scene);
  // The game mode's names for the backdrop reset it runs once the play
  // camera is attached, and for the intro models it shows after its stage
  // is set up.
  static void PrepareCamera(u32 scene) { ResetBackdrop(scene); }
  static void ShowModels(u32 scene) { SpawnIntroModels(scene); }
};
static_assert(offsetof(Scene, activeObjects) == 36 && offsetof(Scene, freeObjects) == 44);
static_assert(offsetof(Scene, mode) == 0x5C && offsetof(Scene, objectChain) == 0x60);
static_assert(offsetof(Scene, activeChain) == 0x68 && offsetof(Scene, area) == 0x100);
static_assert(offsetof(Scene, sceneCell) == 0x71C8 && offsetof(Scene, loaderValue) == 0x71CC);
static_assert(offsetof(Scene, chaser) == 0x71D0 && offsetof(Scene, altModeParams) == 0x71E0);
static_assert(offsetof(Scene, twoPlayer) == 0x7A0C && offsetof(Scene, raceWon) == 0x7A0E);
static_assert(offsetof(Scene, finishCountdown) == 0x7A10 && offsetof(Scene, variants) == 0x7A14);
static_assert(offsetof(Scene, slots) == 0x7AB4 && sizeof(Scene) == 0x7AE0);
static_assert(offsetof(Scene, resultDelayCopy) == 0x44 && offsetof(Scene, countdownCopy) == 0x58);
static_assert(offsetof(Scene, modelList) == 0x70 && offsetof(Scene, modelLibrary) == 0x7C);
static_assert(offsetof(Scene, auxModelList) == 0x80 && offsetof(Scene, viewMode) == 0x8C);
static_assert(offsetof(Scene, attachMatrix) == 0x90 && offsetof(Scene, attachOffset) == 0xD0);
static_assert(offsetof(Scene, attachScale) == 0xE0 && offsetof(Scene, introModel1) == 0xE4);
static_assert(offsetof(Scene, introClosingModel) == 0xF4 && offsetof(Scene, introClosingEntry) == 0xF8);
static_assert(offsetof(Scene, introRunning) == 0xFC && offsetof(Scene, introStarted) == 0xFD);
static_assert(offsetof(Scene, owner) == 0x71C0 && offsetof(Scene, camera) == 0x71C4);
static_assert(offsetof(Scene, markerModel) == 0x71D4 && offsetof(Scene, markerX) == 0x71D8);
static_assert(offsetof(Scene, altMode) == 0x71DC && offsetof(Scene, bytes71F0) == 0x71F0);
static_assert(offsetof(Scene, raceResult) == 0x71F4 && offsetof(Scene, startCharges) == 0x71F8);
static_assert(offsetof(Scene, objectSpans) == 0x7204 && offsetof(Scene, activeSpans) == 0x7604);
static_assert(offsetof(Scene, sectionIndex) == 0x7A04 && offsetof(Scene, sectionCount) == 0x7A08);
static_assert(offsetof(Scene, raceDecided) == 0x7A0D && offsetof(Scene, reserved7ADC) == 0x7ADC);
static_assert(offsetof(Scene, area) + offsetof(SceneArea, scene) == 0x118);
static_assert(offsetof(Scene, area) + offsetof(SceneArea, word1C) == 0x11C);
static_assert(offsetof(Scene, area) + offsetof(SceneArea, headerSetting) == 0x3170);
static_assert(std::is_trivially_copyable_v<Scene>);

// A slot object as the game mode reads it: a racer in play, under the
// game mode's names for the racer's fields.
struct SceneSlotObject {
  static be<f32>& X(u32 racer) { return Racer::At(racer).base.x; }
  static be<u32>& PlayerNumber(u32 racer) { return Racer::At(racer).playerNumber; }
  static u8& Racing(u32 racer) { return Racer::At(racer).racing; }

  static be<f32>& MeterValue(u32 racer) { return X(racer); }
  static be<u32>& SlotState(u32 racer) { return PlayerNumber(racer); }
  static u8& MeterEligible(u32 racer) { return Racing(racer); }
  // Item categories 2, 3 and 4.
  static be<s32>& CountA(u32 racer) { return ItemCount(racer, 2); }
  static be<s32>& CountB(u32 racer) { return ItemCount(racer, 3); }
  static be<s32>& CountC(u32 racer) { return ItemCount(racer, 4); }
  // The game mode's slotMarker, linkedIdsA, slotLatch and linkedIdsB.
  static be<u32>& RailSoundState(u32 racer) { return Racer::At(racer).railSoundState; }
  static be<u32>& RailSound(u32 racer, u32 i) { return Racer::At(racer).railSounds[i]; }
  static u8& PrevOnRail(u32 racer) { return Racer::At(racer).prevOnRail; }
  static be<u32>& SoundSlotInstance(u32 racer, u32 slot) { return Racer::At(racer).soundSlots[slot].instance; }

 private:
  static be<s32>& ItemCount(u32 racer, u32 category) {
    // The game mode reads the counts signed.
    return *Translate<be<s32>>(racer + offsetof(Racer, itemCounts) + category * 4);
  }
};

// The racers' class-table slots the scene calls by byte offset.
namespace racer_slot {
inline constexpr u32 kDestroy = 0x00;  // (racer, flags): bit 0 also frees the block
inline constexpr u32 kReset = 0x2C;
inline constexpr u32 kAdvance = 0x1C;         // (racer, time vector)
inline constexpr u32 kPlace = 0x28;           // (racer, start, pad, lane, tuning, colour)
inline constexpr u32 kAltModeChanged = 0x30;  // (racer, u8 on)
}  // namespace racer_slot

namespace ModelList {
// The per-frame update (class slot 3) of every shown live model.
void UpdateShown(ObjectLists* lists);
// The render instances of every shown live model, unless its animation
// player holds it back this frame.
void PrepareFrame(ObjectLists* lists);
}  // namespace ModelList

// The image's values of the frame update and the race outcome
// (placeholders in the port's image): the section scale that gives the
// camera's and the racers' section index from x (not the section-count
// scale of the reset), the distance slope of the racers'
// levels and of the backdrop's tilt input, the tilt's lower limit and two
// scales, the finish marker's offset past the track's end and its step per
// frame, and the camera's focus distance on a two-player winner.
struct SceneUpdateConstants {
  be<f32> sectionScale;
  be<f32> distanceSlope;
  be<f32> tiltLowerLimit;
  be<f32> tiltScaleA;
  be<f32> tiltScaleB;
  be<f32> finishOffset;
  be<f32> markerStep;
  be<f32> outcomeFocusDistance;
};
SceneUpdateConstants& TheSceneUpdateConstants();

// The image's values of the guide lines (placeholders in the port's
// image): the lane borders' half width, the end lines' two y limits, the
// first lane, the lane limit and step, and the section lines' spacing.
struct SceneDrawConstants {
  be<f32> guideHalfWidth;
  be<f32> endLineYa;
  be<f32> endLineYb;
  be<f32> laneStart;
  be<f32> laneEnd;
  be<f32> laneStep;
  be<f32> sectionSpacing;
};
SceneDrawConstants& TheSceneDrawConstants();

// The image's alternate-mode time vector and the game data's volume of
// sound effects, at which the mode cues play and by which the racers scale
// their gain (placeholders in the port's image).
struct GuestVector4;
GuestVector4& SceneAltTimeVector();
be<f32>& SoundEffectVolume();
// The cues of the alternate time mode.
inline constexpr u32 kAltModeOnCue = 0x0938762A;
inline constexpr u32 kAltModeOffCue = 0x5F3303F4;

// The owner's fields that a restart clears: four pulse floats of the game
// mode and the three pulse slots of its intro camera (the holder).
namespace scene_owner {
inline constexpr u32 kPulseFloats = 1108;
inline constexpr u32 kHolder = 1008;
inline constexpr u32 kHolderPulseFloats = 336;
}  // namespace scene_owner

// The racers' tuning tables: for each racer kind four records, the first 16
// floats the working copy the racers read, the next 16 the base values.
inline constexpr u32 kTuningRecordsPerKind = 4;
inline constexpr u32 kTuningFloats = 16;
inline constexpr u32 kTuningRecordSizes[kSceneRacerKinds] = {128, 148, 160, 140};
u32 RacerTuningTable(u32 kind);
u32 RacerTuningRecord(u32 kind, u32 index);
// Every working float from its base float and the tuning scale.
void ScaleTuningTables();
struct GuestVector4;
// The image's global tuning scale, the section-count scale, the result
// delay in seconds and the normal-mode time vector.
be<f32>& SceneTuningScale();
be<f32>& SceneSectionScale();
be<f32>& SceneResultDelay();
GuestVector4& SceneNormalTimeVector();

// The start offsets of the eight lanes: one x for all, a y for each lane
// (lane 0's is the zero value).
struct StartOffsetTable {
  be<f32> x;
  be<f32> y[8];
};
static_assert(sizeof(StartOffsetTable) == 36);
StartOffsetTable& SceneStartOffsets();
// out (2 x f32) = the lane's start offset.
void GetStartOffset(u32 out, u32 lane);

// The section index of one chain: for each section below `count`, the first
// run of its objects in the chain (the first object whose section byte is
// the section, and the object before the first one after it that is not; a
// run reaching the chain's end keeps no last object). The spans must be
// null on entry. The chain's links are the next word at `next_offset` and
// the previous word after it.
namespace scene_spans {
inline constexpr u32 kChainANext = 0x470;
inline constexpr u32 kChainBNext = 0x67C;
// One pass over the chain.
void Fill(SectionSpan* spans, s32 count, u32 head, u32 next_offset);
// The same tables by one walk per section, as the game builds them.
void FillBySection(SectionSpan* spans, s32 count, u32 head, u32 next_offset);
}  // namespace scene_spans

// The section count is capped so the span lookups, which read one entry
// past it, stay inside the tables.
inline constexpr s32 kSceneMaxSections = static_cast<s32>(kSceneSectionSpans) - 2;

// The four model definition records of the image, one per quarter turn of
// an object's angle: 28 name identifiers each, by the object's shape.
inline constexpr u32 kSceneModelRecordCount = 4;
inline constexpr u32 kSceneModelRecordEntries = 28;
// The identifier of the name "None": no model.
inline constexpr u32 kSceneNoModel = 0xD3F77803;
// The image keeps the records at an address the port does not know.
be<u32>* SceneModelRecords();

// The image's values of the opening (placeholders in the port's image):
// quarter turns per radian, the rounding constant and the finish marker's
// scale.
struct SceneOpeningConstants {
  be<f32> quarterTurnScale;
  be<f32> rounding;
  be<f32> markerScale;
};
SceneOpeningConstants& TheSceneOpeningConstants();
// The racers' model names: the table of four by kind, the two of slot 0's
// and slot 1's kind-0 racers; the backdrop's and the finish marker's names.
u32 SceneRacerNameTable();
u32 ScenePlayerRacerName(u32 index);
u32 SceneBackdropName();
u32 SceneMarkerName();

// The intro's image values (placeholders in the port's image): the
// presenter's time at which the intro models start, and their rate.
struct SceneIntroConstants {
  be<f32> startTime;
  be<f32> rate;
};
SceneIntroConstants& TheSceneIntroConstants();
// The seven-character name of the presenter's opening animation.
u32 SceneOpeningAnimationName();
// The node name identifiers of the five intro models.
inline constexpr u32 kIntroModel1Node = 0x832EA3C2;
inline constexpr u32 kIntroModel2Node = 0xA4A85F71;
inline constexpr u32 kIntroModel2PNode = 0x441E1D52;
inline constexpr u32 kIntroLeadNode = 0xE55EE170;
inline constexpr u32 kIntroClosingNode = 0xD76306A8;

// The backdrop's image values (placeholders in the port's image): the name
// identifier of its group in the model library and its origin.
struct SceneBackdropConstants {
  be<u32> groupId;
  be<f32> origin[3];
};
SceneBackdropConstants& TheSceneBackdropConstants();
