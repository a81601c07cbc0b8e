#pragma once

// The least forms of what the game-mode scene asks of the scene objects,
// the node family, the slot record, the instance lists, the transition
// step, the layer drawing, the object lists and the renderer's flags. Each
// keeps the owner's name and arguments and does what the game mode relies
// on; the owning subsystems grow them.

#include <type_traits>

#include "port/game/core/input/vibration.h"
#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

// ---------------------------------------------------------------------------
// The scene-object interface: the second base part of a game-mode scene,
// passed where a parent object is needed. It is also the scene's event
// listener, linked into the global listener list through its last word.

struct SceneObjectPart {
  be<u32> classTable;         // +0
  be<u32> boundInstanceList;  // +4: 0 when none is bound
  be<u32> camera;             // +8: set up by SetupCamera, 0 after teardown
  be<u32> namedObjects;       // +12: 1 while the named objects are bound
  be<u32> floatTrackSteps;    // +16
  be<f32> view[6];            // +20: viewport x, y, width, height, target width, height
  be<u32> nextListener;       // +44: the next listener of the global list, 0 at its end
};
static_assert(sizeof(SceneObjectPart) == 48);
static_assert(offsetof(SceneObjectPart, boundInstanceList) == 4);
static_assert(std::is_trivially_copyable_v<SceneObjectPart>);

// A float-state block evaluated from the node set.
struct FloatStateBlock {
  be<u32> source;    // +0
  be<u32> selector;  // +4
  be<u32> nodeSet;   // +8
  be<f32> value;     // +12
};
static_assert(sizeof(FloatStateBlock) == 16);

// The match mode's operations on its scene-object part, under the match
// mode's names.
namespace MatchMode {
void SetUpPools(SceneObjectPart* scene);
void ReleasePools(SceneObjectPart* scene);
void SetUpStage(SceneObjectPart* scene);
// Also sets the bound instance list to 0.
void TearDownStage(SceneObjectPart* scene);
void FitToViewport(SceneObjectPart* scene, const be<s32> viewport[4], f32 x, f32 y, f32 width, f32 height,
                   f32 target_width, f32 target_height);
void DestroyModel(u32 object_block);
void ResetSides(SceneObjectPart* scene, u32 flag);
}  // namespace MatchMode

namespace SideAimBlock {
void Reset(FloatStateBlock* block, u32 source, u32 selector, u32 node_set);
}  // namespace SideAimBlock

// The model part binder: 40 bytes of the scene objects' code.
namespace PartBinder {
inline constexpr u32 kSize = 40;
void Construct(u32 binder);
// A part handle for the key in the model object's key index, or 0.
u32 FindPart(u32 binder, u32 model, u32 key, u32 parameters, f32 value);
}  // namespace PartBinder

// ---------------------------------------------------------------------------
// The node family's node set, as the game mode reads it: a stand-in until
// the game mode loads real worlds, in a namespace of its own so that it
// never meets the family's TypeNodeSet.

namespace game_mode {

struct NodeSetStandIn {
  be<u32> memberCount;     // +0
  be<u32> members;         // +4: the member array, freed by Rebuild
  u8 features[3];          // +8: F0, F1, F2
  u8 levelFloor;           // +11
  u8 playerOneBase;        // +12
  u8 playerTwoBase;        // +13
  u8 playerTwoCap;         // +14
  u8 onePlayer;            // +15
  be<f32> playerOneFactor;   // +16
  be<f32> playerTwoFactor;   // +20
  be<u32> floatStateSource;  // +24
  be<u32> parent;            // +28

  // Walks and frees the set's member arrays; the set itself stays.
  static void Rebuild(u32 set);
};
static_assert(sizeof(NodeSetStandIn) == 32);
static_assert(std::is_trivially_copyable_v<NodeSetStandIn>);

struct NodeSetReaderStandIn {
  be<u32> state;  // +0: 1 while constructed

  // The least reader: the data word addresses the scene's node-set record,
  // which becomes a new set of its own; null without data or memory.
  static void Construct(NodeSetReaderStandIn* reader);
  static u32 Read(NodeSetReaderStandIn* reader, u32 model, u32 data, u32 parent, u32 one_player);
  static void Destroy(NodeSetReaderStandIn* reader);
};

}  // namespace game_mode

// The node family's static parameter block: its switch byte.
u8& NodeFamilySwitchByte();

// ---------------------------------------------------------------------------
// Instance lists. The least list is {u32 count, count object addresses};
// the first walk replaces, in every object whose third word is the
// walker's identifier, the second word by the texture and records the
// object with the word's previous value.

struct SavedValueArray {
  be<u32> items;     // +0: 8-byte pairs {object, previous value}
  be<u32> capacity;  // +4
  be<u32> count;     // +8

  // Appends one pair; false when no memory was left for it.
  static bool Push(SavedValueArray* array, u32 object, u32 value);
};
static_assert(sizeof(SavedValueArray) == 12);

struct InstanceWalkerA {
  be<u32> identifier;   // +0
  be<u32> texture;      // +4
  be<u32> savedValues;  // +8: SavedValueArray
};
struct InstanceWalkerB {
  be<u32> texture;  // +0
  be<u32> mode;     // +4: 6
};

namespace InstanceList {
void ApplyWalkA(u32 list, InstanceWalkerA* walker);
void ApplyWalkB(u32 list, InstanceWalkerB* walker);
}  // namespace InstanceList

// ---------------------------------------------------------------------------
// Rumble effects: the game state's transition step keeps an effect's state
// in two 20-byte sources, which the controllers' vibration bindings read in
// place as their envelopes.

using RumbleSource = VibrationEnvelope;

// ---------------------------------------------------------------------------
// Layer drawing and object lists.

// Resets the shared layer-drawing state; the argument is not read.
void LayoutNodeItems(u32 unused);


// ---------------------------------------------------------------------------
// Flags and settings of the renderer and the frame loop that the game mode
// sets.

// The render and layer code's global flag byte, cleared by a start.
u8& RenderLayerFlagByte();
// The renderer's material flag byte.
u8& MaterialFlagByte();
// The frame loop's frame-render flag byte.
u8& FrameRenderFlagByte();

struct FrameRenderSettings {
  be<f32> vector[4];   // +0
  be<f32> modeFactor;  // +16
};
FrameRenderSettings& FrameRendererSettings();
