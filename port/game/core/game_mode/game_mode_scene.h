#pragma once

// The game-mode scene: one game of play on a loaded scene file. Begin
// starts a game (players, node set, player records, model parts, the two
// off-screen targets and their textures on the scene's models);
// ResetGameModeState gives all of it back and leaves the object ready for
// the next Begin. The scene-object piece names the same object MatchMode.

#include <string_view>
#include <type_traits>

#include "port/game/core/game_mode/game_mode_services.h"
#include "port/game/script/state/game_state_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct GameModePlayer {
  u8 active;          // +0
  u8 padding[3];      // +1
  be<f32> factor;     // +4
  be<u32> reserved;   // +8
  be<s32> level;      // +12: 0 to 2
  be<s32> base;       // +16
  u8 switchByte;      // +20
  u8 secondPlayer;    // +21
  u8 spare;           // +22
  u8 padding2;        // +23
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
inline constexpr u32 kModelPartCount = 37;

struct GameModeScene {
  be<u32> classTable;           // +0
  SceneObjectPart sceneObject;  // +4: second base part, with its own table
  be<u32> nodeSet;              // +48
  be<u32> partBinder;           // +52
  be<u32> targetA;              // +56
  be<u32> targetB;              // +60
  SavedValueArray savedValues;  // +64
  be<s32> playerOneController;  // +76
  be<s32> playerTwoController;  // +80
  u8 twoPlayerFlags[2];         // +84
  u8 startByte;                 // +86
  u8 targetsCreated;            // +87
  be<f32> modeFactors[2];       // +88
  be<f32> levelFloats[4];       // +96
  be<f32> furtherFloat;         // +112
  be<s32> furtherWord;          // +116
  be<f32> targetFloat;          // +120
  be<u32> sceneNameCopy;        // +124
  be<s32> viewport[4];          // +128: left, top, right, bottom
  be<f32> viewportNeutral[2];   // +144
  be<f32> viewportSize[2];      // +152
  SlotRecord slotRecord;        // +160
  FloatStateBlock floatStates[2];   // +172
  GameModePlayer players[2];        // +204
  be<u32> reservedWords[2];         // +252
  RumbleRecord rumble[kRumbleRecordCount];  // +260
  be<u32> partHandles[kModelPartCount];     // +540
  be<u32> stateWord;                        // +688: 0 after a reset, 1 after Finish
  u8 flagBytes[2];                          // +692
  u8 padding[2];                            // +694
  ObjectListsOwner objectLists;             // +696
  ObjectListsOwner secondBlockLists;        // +708: the second embedded object block
  be<u32> secondBlockModel;                 // +720
  u8 stateMachineComponent[80];             // +724

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(u32 scene);
  static void Begin(u32 scene);
  static void Finish(u32 scene);
  static void Abandon(u32 scene);
  static void Destruct(u32 scene);
  static u32 DeletingDestructor(u32 scene, u32 flags);

  // Requests the scene file (kind 1) under the name GetSceneName gives; Begin
  // takes this reference over and drops it.
  static void RequestScene(u32 scene);
  static u32 GetSceneName(u32 scene);
  static u32 BindModelParts(u32 scene);
  static void SetupViewport(u32 scene);
  static void CreateTargets(u32 scene, u32 width, u32 height);
  static void ReleasePartBinder(u32 scene);
  static void StartRumbleEffects(u32 scene);
};
static_assert(offsetof(GameModeScene, sceneObject) == 4 && offsetof(GameModeScene, nodeSet) == 48);
static_assert(offsetof(GameModeScene, savedValues) == 64 && offsetof(GameModeScene, sceneNameCopy) == 124);
static_assert(offsetof(GameModeScene, players) == 204 && offsetof(GameModeScene, rumble) == 260);
static_assert(offsetof(GameModeScene, partHandles) == 540 && offsetof(GameModeScene, stateWord) == 688);
static_assert(offsetof(GameModeScene, stateMachineComponent) == 724 && sizeof(GameModeScene) == 804);
static_assert(std::is_trivially_copyable_v<GameModeScene>);

// guest-facing order of the class's own operations (byte offsets).
inline constexpr u32 kGameModeResetHookSlot = 12;

void ResetGameModeState(u32 scene);
void SetPlayerVibration(u32 scene, u32 k);
// The text of the scene-name game-state variable, or 0.
u32 GetSceneNameVariable();

// The game object's player setup: reached through its game-state pointer,
// whose words it shares: the two-player byte is the object's entry-marks
// byte and player two's controller its pair-1 identifier (99 after
// start-up: no second pad); the default scene name shares the auxiliary
// word.
struct PlayerSetup {
  be<u32> defaultSceneName;     // +0: text
  u8 twoPlayers;                // +4
  u8 padding[3];                // +5
  be<s32> playerTwoController;  // +8
  be<s32> playerOneController;  // +12
};
static_assert(sizeof(PlayerSetup) == 16);
inline constexpr u32 kPlayerSetupOffset = GameStateObject::kAuxiliaryWord;
static_assert(kPlayerSetupOffset + offsetof(PlayerSetup, twoPlayers) == GameStateObject::kEntryMarksBlocked);
static_assert(kPlayerSetupOffset + offsetof(PlayerSetup, playerTwoController) == GameStateObject::kPairOneId);
static_assert(kPlayerSetupOffset + sizeof(PlayerSetup) <= GameStateObject::kUserByte,
              "the setup stops before the user byte and the frame counter");
// The player setup of the running game object, or null without one.
PlayerSetup* CurrentPlayerSetup();

// Values of the game image that the Parts leave to the port.
namespace game_mode {
inline constexpr f32 kNeutral = 1.0f;
inline constexpr f32 kDefaultModeFactor = 1.0f;
inline constexpr f32 kLevelThreeFactors[2] = {1.5f, 1.5f};
inline constexpr f32 kLevelTwoFactors[2] = {1.25f, 1.25f};
inline constexpr std::string_view kSceneNameVariable = "CurrentSceneChoice";
static_assert(kSceneNameVariable.size() == 18);
inline constexpr const char* kBoundResourceName = "game:\\gamemode\\parts.scn";
inline constexpr const char* kKindTwoResourceName = "game:\\gamemode\\hud.scn";
inline constexpr u32 kTargetWidth = 900;
inline constexpr u32 kTargetHeight = 720;
inline constexpr u32 kPlayerTwoControllerVariable = 0x29301042;
inline constexpr u32 kSwitchVariable = 0xCAF50AD9;
inline constexpr u32 kBoundInstanceListId = 0x5789D82D;
inline constexpr u32 kTargetATextureId = 0x59E5F232;
inline constexpr u32 kTargetBTextureId = 0xDB0E3672;
inline constexpr u32 kGameModeLayoutId = 0x177CABDD;
inline constexpr u32 kRumbleKinds[kRumbleRecordCount] = {0, 1, 1, 2, 2, 0, 2};
inline constexpr f32 kRumbleStartLevels[6] = {0.25f, 0.5f, 0.75f, 1.0f, 0.6f, 0.4f};
// The model part table: 16-byte entries {u32 key, f32 value, 8-byte block}.
struct ModelPartEntry {
  be<u32> key;
  be<f32> value;
  be<u32> block[2];
};
static_assert(sizeof(ModelPartEntry) == 16);
ModelPartEntry* ModelPartTable();
}  // namespace game_mode
