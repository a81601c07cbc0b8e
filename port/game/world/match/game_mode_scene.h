#pragma once

// The match mode's start on a loaded scene file: Begin starts a game
// (players, node set, player records, sprites, the two off-screen targets
// and their textures on the scene's models); ResetGameModeState gives all
// of it back and leaves the mode ready for the next Begin. The record is
// MatchMode (world/match/match_mode.h).

#include <string_view>
#include <type_traits>

#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/game_mode_services.h"
#include "port/game/world/match/match_mode.h"
#include "port/generated/default/orvendrake_pch.h"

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
inline constexpr f32 kDefaultModeFactor = 1.0f;
inline constexpr f32 kLevelThreeFactors[2] = {1.5f, 1.5f};
inline constexpr f32 kLevelTwoFactors[2] = {1.25f, 1.25f};
inline constexpr std::string_view kSceneNameVariable = "CurrentSceneChoice";
static_assert(kSceneNameVariable.size() == 18);
// The fixed resources' names, below the file layer's base path (which
// brings the device: a name with a device of its own would carry it twice).
inline constexpr const char* kBoundResourceName = "gamemode\\parts.scn";
inline constexpr const char* kKindTwoResourceName = "gamemode\\hud.scn";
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
// The table's place in the image (37 entries): the port's, in the range of
// the image the port keeps for the title's own data.
inline constexpr u32 kModelPartTableAddress = 0x82620000;
ModelPartEntry* ModelPartTable();
// The two fixed resource names as guest texts.
u32 BoundResourceText();
u32 KindTwoResourceText();
}  // namespace game_mode

// The match mode's class tables: its own and its event sink's, the base
// class's two, and the stage member's base and own.
namespace match_class {
u32 Table();
u32 SinkTable();
u32 BaseSinkTable();
u32 MemberBaseTable();
u32 MemberTable();
}  // namespace match_class
