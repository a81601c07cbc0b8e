#pragma once

// The race scene: the container of one track in play. It holds the scene
// file's objects in two lists, the working area the loader and the object
// code share, the chaser, the racer pool and the ten slots of racers in
// play. Least forms: the scene's own update, drawing, racers and chaser are
// not built yet; what is here is the record, its construction, the resets
// the scene loader runs, the model instantiation of loaded objects and the
// binding of link shapes to their targets.

#include <type_traits>

#include "port/game/render/layers/object_lists.h"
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

struct Scene {
  be<u32> poolObjects[kScenePoolKinds];  // +0x0000: first object of each kind's array, its count word before it
  be<u32> reserved00C[6];                // +0x000C
  SceneChain activeObjects;              // +0x0024: pooled objects in play, linked at +0 / +4
  SceneChain freeObjects[kScenePoolKinds];  // +0x002C: each kind's idle objects
  be<s32> resultDelayCopy;    // +0x0044
  be<s32> decidedFrames;      // +0x0048
  be<s32> resultDelay;        // +0x004C
  be<u32> countdown;          // +0x0050
  be<u32> frameCounter;       // +0x0054
  be<u32> countdownCopy;      // +0x0058
  be<s32> mode;               // +0x005C: 1 draws the object outlines and keeps loaderValue; the game mode's cameraHold
  SceneChain objectChain;     // +0x0060: objects linked at +0x470 / +0x474
  SceneChain activeChain;     // +0x0068: groups and shapes linked at +0x67C / +0x680
  ObjectLists modelList;      // +0x0070
  be<u32> modelLibrary;       // +0x007C
  ObjectLists auxModelList;   // +0x0080
  be<u32> reserved08C;        // +0x008C
  be<f32> attachMatrix[16];   // +0x0090
  be<f32> attachOffset[4];    // +0x00D0
  be<f32> attachScale;        // +0x00E0
  be<u32> introModels[5];     // +0x00E4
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
  u8 bytes71F0[3];           // +0x71F0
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

  // guest 0x824589B8: builds the area and the scene cell and clears the rest.
  static u32 Construct(u32 scene, u32 owner);
  // guest 0x8245A410: loads the scene file and makes the chaser.
  static void OpenFront(u32 scene, u32 name);
  // guest 0x82444328: fills the scene with the objects of a version-4 scene
  // file, acquired through the file layer as a kind-1 resource.
  static void LoadFromFile(u32 loader, u32 name);
  // guest 0x82444CD0 (also called GatherExtent): widens the area's bounds by the first list's objects.
  static void ComputeBounds(SceneArea* area);

  // guest 0x82456600: with mode 1 the slots stay, otherwise all ten empty.
  static void ResetSlots(u32 scene, u32 mode);
  // guest 0x82456DE8: destroys the objects of both lists (and the first
  // list's models) and empties the lists.
  static void ResetObjects(u32 scene);
  // guest 0x82456FA8 (also called ResetDefaultSlots): the player racers of the pool into their slots.
  static void SetUpPlayers(u32 scene);
  // guest 0x82456880
  static void ResetState(u32 scene);
  // guest 0x82459AD0: the model of a loaded object, by its angle and shape.
  static void InstantiateObjects(u32 scene, u32 object);
  // guest 0x82457338 (also called LinkShapeTargets): binds every kind-12 object of the second list to the
  // object its target identifier names.
  static void LinkTargets(u32 scene);

  // The pools of pre-built animated objects (their code lies with the game
  // mode's scene helpers).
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

  // The per-frame advance (also called Advance) and the play update (also
  // called Update): 0 while play goes on, 1 or 2 for the race's result.
  static void Step(u32 scene);
  static u32 UpdatePlay(u32 scene);
  // The destructor's body; the caller frees the memory.
  static void Destroy(u32 scene);

  // The game mode's views of the slots (also called FindLeader and
  // GetTrackProgress).
  // The eligible slot object with the largest meter above 0.0; the first of
  // equal meters wins; 0 when none.
  static u32 FindMaxSlotObject(u32 scene);
  // The object's meter over the track length, limited to at most 1.0 and to
  // at least `lower`; `lower` itself for a track length of 0.0 and for a
  // ratio that is not a number.
  static f32 ComputeSlotFraction(u32 object, f32 lower);
};
static_assert(offsetof(Scene, activeObjects) == 36 && offsetof(Scene, freeObjects) == 44);
static_assert(offsetof(Scene, mode) == 0x5C && offsetof(Scene, objectChain) == 0x60);
static_assert(offsetof(Scene, activeChain) == 0x68 && offsetof(Scene, area) == 0x100);
static_assert(offsetof(Scene, sceneCell) == 0x71C8 && offsetof(Scene, loaderValue) == 0x71CC);
static_assert(offsetof(Scene, chaser) == 0x71D0 && offsetof(Scene, altModeParams) == 0x71E0);
static_assert(offsetof(Scene, twoPlayer) == 0x7A0C && offsetof(Scene, raceWon) == 0x7A0E);
static_assert(offsetof(Scene, finishCountdown) == 0x7A10 && offsetof(Scene, variants) == 0x7A14);
static_assert(offsetof(Scene, slots) == 0x7AB4 && sizeof(Scene) == 0x7AE0);
static_assert(offsetof(Scene, area) + offsetof(SceneArea, headerSetting) == 0x3170);
static_assert(std::is_trivially_copyable_v<Scene>);

// A slot object as the game mode reads it: a racer in play. Least form: the
// racer is not built yet, so these are its fields at the places its field
// order gives them (inferred), read and written by accessors.
namespace scene_slot_object {
inline constexpr u32 kMeterValue = 0x424;    // f32: the racer's x, its progress along the track
inline constexpr u32 kSlotState = 0x4D8;     // u32: the player number, 0 for the computer
inline constexpr u32 kCounters = 0xCDC;      // three s32: countA, countB, countC (item categories 2, 3, 4)
inline constexpr u32 kMeterEligible = 0xD88; // u8: the racer takes part in the leader search
inline constexpr u32 kSize = 0xD90;          // room for the fields above
}  // namespace scene_slot_object

struct SceneSlotObject {
  static be<f32>& MeterValue(u32 object) { return *Translate<be<f32>>(object + scene_slot_object::kMeterValue); }
  static be<u32>& SlotState(u32 object) { return *Translate<be<u32>>(object + scene_slot_object::kSlotState); }
  static u8& MeterEligible(u32 object) { return *Translate<u8>(object + scene_slot_object::kMeterEligible); }
  static be<s32>& CountA(u32 object) { return *Translate<be<s32>>(object + scene_slot_object::kCounters); }
  static be<s32>& CountB(u32 object) { return *Translate<be<s32>>(object + scene_slot_object::kCounters + 4); }
  static be<s32>& CountC(u32 object) { return *Translate<be<s32>>(object + scene_slot_object::kCounters + 8); }
};

// The 44-byte object that chases the racers, also called the front object
// (least form: its fields the
// loader's reset touches).
struct Chaser {
  be<u32> classTable;  // +0x00
  be<f32> value04;     // +0x04
  be<u32> words08[2];  // +0x08
  u8 byte10;           // +0x10
  u8 byte11;           // +0x11
  u8 pad12[2];
  be<u32> words14[2];      // +0x14
  be<u32> registryObject;  // +0x1C: an identifier of the object registry, or 0xFFFFFFFF
  be<u32> words20[3];      // +0x20

  // guest 0x824570E0
  static void Reset(u32 chaser);
};
static_assert(sizeof(Chaser) == 44 && offsetof(Chaser, registryObject) == 0x1C);

// The four model definition records of the image, one per quarter turn of
// an object's angle: 28 name identifiers each, by the object's shape.
inline constexpr u32 kSceneModelRecordCount = 4;
inline constexpr u32 kSceneModelRecordEntries = 28;
// The identifier of the name "None": no model.
inline constexpr u32 kSceneNoModel = 0xD3F77803;
// The image keeps the records at an address the port does not know.
be<u32>* SceneModelRecords();
