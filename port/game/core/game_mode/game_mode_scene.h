#pragma once

// The game-mode scene: one game of play on a loaded scene file. Begin
// starts a game (players, node set, player records, model parts, the two
// off-screen targets and their textures on the scene's models);
// ResetGameModeState gives all of it back and leaves the object ready for
// the next Begin. The match code names the same object MatchMode, and the
// game state's play component (PlayComponent) is this record too: its
// render-target pair is the scene's two off-screen targets.

#include <string_view>
#include <type_traits>

#include "port/game/core/game_mode/game_mode_services.h"
#include "port/game/script/scene/slot_record.h"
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

inline constexpr u32 kSoundGroupCount = 39;
inline constexpr u32 kEffectPoolCount = 13;

struct GameModeScene {
  be<u32> classTable;           // +0
  be<u32> setupWords[2];        // +4: 2 from construction on
  SceneObjectPart sceneObject;  // +12: second base part and the scene's listener, with its own table
  be<u32> nodeSet;              // +60
  be<u32> partBinder;           // +64
  be<u32> targetA;              // +68: the render-target pair
  be<u32> targetB;              // +72
  SavedValueArray savedValues;  // +76
  be<s32> playerOneController;  // +88
  be<s32> playerTwoController;  // +92
  u8 twoPlayerFlags[2];         // +96
  u8 startByte;                 // +98
  u8 targetsCreated;            // +99
  be<f32> modeFactors[2];       // +100
  be<f32> levelFloats[4];       // +108
  be<f32> furtherFloat;         // +124
  be<s32> furtherWord;          // +128
  be<f32> targetFloat;          // +132
  be<u32> sceneNameCopy;        // +136
  be<s32> viewport[4];          // +140: left, top, right, bottom
  be<f32> viewportNeutral[2];   // +156
  be<f32> viewportSize[2];      // +164
  SlotRecord slotRecord;        // +172: the board's cell lists
  FloatStateBlock floatStates[2];   // +216
  GameModePlayer players[2];        // +248
  be<u32> reservedWords[2];         // +296
  RumbleRecord rumble[kRumbleRecordCount];  // +304
  be<u32> partHandles[kModelPartCount];     // +584
  be<u32> stateWord;                        // +732: 0 after a reset, 1 after Finish
  u8 flagBytes[2];                          // +736
  u8 padding[2];                            // +738
  ObjectLists objectLists;                  // +740
  ObjectLists secondBlockLists;             // +752: the second embedded object block
  be<u32> secondBlockModel;                 // +764
  u8 stateMachineComponent[80];             // +768
  // The sound groups and the effect pools, empty from construction until
  // the match code fills them.
  be<u32> soundVoices[kSoundGroupCount];     // +848
  be<s32> soundCounts[kSoundGroupCount];     // +1004
  be<s32> soundCursor[kSoundGroupCount];     // +1160
  be<u32> effectArrays[kEffectPoolCount];    // +1316
  be<s32> effectCounts[kEffectPoolCount];    // +1368
  be<u32> effectModelIds[kEffectPoolCount];  // +1420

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
  // Sets the viewport and makes the render-target pair anew at its size.
  static void SetupViewport(u32 scene);
  static void ReleasePartBinder(u32 scene);
  static void StartRumbleEffects(u32 scene);
};
static_assert(offsetof(GameModeScene, sceneObject) == 12 && offsetof(GameModeScene, nodeSet) == 60);
static_assert(offsetof(GameModeScene, savedValues) == 76 && offsetof(GameModeScene, sceneNameCopy) == 136);
static_assert(offsetof(GameModeScene, slotRecord) == 172 && offsetof(GameModeScene, floatStates) == 216);
static_assert(offsetof(GameModeScene, players) == 248 && offsetof(GameModeScene, rumble) == 304);
static_assert(offsetof(GameModeScene, partHandles) == 584 && offsetof(GameModeScene, stateWord) == 732);
static_assert(offsetof(GameModeScene, stateMachineComponent) == 768 && offsetof(GameModeScene, soundVoices) == 848);
static_assert(offsetof(GameModeScene, effectModelIds) == 1420 && sizeof(GameModeScene) == 1472);
static_assert(std::is_trivially_copyable_v<GameModeScene>);

// The head of the global listener list: the newest listener, 0 when none.
// A scene joins it at construction and leaves it when destroyed.
be<u32>& GameListenerListHead();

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

// Values of the game image; until the image is read they are the port's own.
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
// The transition step's modes and duration factors of the seven effects.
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
