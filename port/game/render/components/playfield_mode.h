#pragma once

// The playfield mode (child 0x2B89FB0C of the game-state object): the game
// object that runs a one- or two-player match on the board. The game state
// activates it (Initialise), forwards the frame to it (ApplyVector, the
// shadow casters' Update, the scene's Draw) and deactivates it (Leave,
// which unloads the match); its states show and hide the playfield.

#include "port/game/script/state/game_state_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct PlayfieldMode {
  static constexpr u32 kSize = 3616;
  static constexpr u32 kIdentifier = 0x2B89FB0C;
  // The sound bank's channel arrays follow the four patterns of vibration
  // records (40 bytes each from +3176); its enable byte is the last of the
  // four bytes after the effect models' lists and pointers (+3576..+3599),
  // the block rounding up to 16 bytes from there.
  // The fields the playfield states reach, placed by the anchors the game
  // objects' code reads (camera +1004, slots +2932, view floats +3156): the
  // scene group (a BoardField, 16-byte aligned after the two camera words),
  // the board right after it, then after the board's 1644 bytes the player
  // layer bytes, two floats, the hidden byte, showClock and the render
  // target; after the six slots a byte, a word, the hidden flag, two bytes
  // and a float, then twoPlayers.
  static constexpr u32 kCamera = 1004;
  static constexpr u32 kSceneCamera = 1008;
  static constexpr u32 kSceneGroup = 1024;
  static constexpr u32 kBoard = 1264;
  static constexpr u32 kPlayerLayer = 2908;  // two bytes
  static constexpr u32 kHiddenSuppress = 2920;
  static constexpr u32 kShowClock = 2924;
  static constexpr u32 kRenderTarget = 2928;
  static constexpr u32 kSlots = 2932;
  static constexpr u32 kSlotSize = 32;
  static constexpr u32 kHiddenFlag = 3132;
  static constexpr u32 kMatchBytes = 3133;  // two bytes, cleared by StartMatch
  static constexpr u32 kMatchFloat = 3136;
  static constexpr u32 kTwoPlayers = 3140;
  static constexpr u32 kActivePlayer = 3144;  // u32, its low byte the player
  static constexpr u32 kTurnClock = 3148;
  static constexpr u32 kTurnLocked = 3152;
  static constexpr u32 kViewFloatA = 3156;
  static constexpr u32 kViewFloatB = 3160;
  static constexpr u32 kViewFloatC = 3164;
  static constexpr u32 kMatchWord = 3168;
  static constexpr u32 kFrameCount = kMatchWord;  // frames ticked since the match started
  static constexpr u32 kMatchByte = 3172;
  static constexpr u32 kSlotRecordsAttached = 3173;
  static constexpr u32 kVibrationRecords = 3176;
  static constexpr u32 kVibrationSlotSize = 40;  // record A, then record B
  static constexpr u32 kVibrationSlotCount = 4;
  static constexpr u32 kSoundChannels = kVibrationRecords + kVibrationSlotCount * kVibrationSlotSize;
  static constexpr u32 kExtraModels = kSoundChannels + 240;
  static constexpr u32 kEffectObjects = kExtraModels + 12;  // three model pointers
  static constexpr u32 kExtraModelsHidden = kExtraModels + 24;
  static constexpr u32 kTurnSoundOn = kExtraModels + 25;
  static constexpr u32 kTurnSoundMuted = kExtraModels + 26;
  static constexpr u32 kSoundEnabled = kExtraModels + 24 + 3;

  // The side panels that show the turn clock, by player.
  static constexpr u32 kPanelIds[2] = {0xAC38A0E3, 0xE6515DFB};

  // The playfield scene's key in the global identifier map, and the names of
  // the slots' models (one and two players; slots 3 to 5 the same in both)
  // and of the effect models in the order they are made (effect model 0,
  // 2, 1).
  static constexpr u32 kSceneKey = 0xD01F721E;
  static constexpr u32 kTwoPlayerSlotNames[6] = {0x44D9BC47, 0xAC193B43, 0xA941F9BF,
                                                 0xF2DBAA7F, 0xE87BA60A, 0xE1442D91};
  static constexpr u32 kOnePlayerSlotNames[6] = {0x3BD0AA9F, 0xA9D05FA9, 0xC250D354,
                                                 0xF2DBAA7F, 0xE87BA60A, 0xE1442D91};
  static constexpr u32 kEffectNames[3] = {0xDCAD71FA, 0x989927EB, 0x24334982};  // by effect model
  static constexpr u32 kEffectOrder[3] = {0, 2, 1};
  // The track a slot's and an effect model's charge look plays on.
  static constexpr u32 kSlotTrack = 0xB363364E;

  // The layout shown beside a two-player match.
  static constexpr u32 kTwoPlayerLayout = 0x3F28BA1B;
  static constexpr u32 kItemPoolCapacity = 1000;
  // The track the main model plays when the match is left.
  static constexpr u32 kLeaveTrack = 0xF7050A5B;
  // The state record the state machine is bound to.
  static constexpr s32 kFirstStateRecord = 17;
  // The mode's static state-record table (a three-word header, then the
  // records): the game data's; its place is the port's, in the range of the
  // image the port keeps for the title's own data, after the match's
  // drawing values.
  static constexpr u32 kStateRecordTable = 0x82620500;
  static constexpr u32 kTargetColourFormat = 0x1A200186;
  static constexpr u32 kTargetDepthFormat = 0x2D200196;

  // guest 0x82481300: the game-object base with its component, the scene
  // group, the board, the six slots and the effect models' lists; a
  // reference on the playfield resource; the shared shaders once and a new
  // shared render item pool; the vibration records.
  static u32 Construct(u32 memory);
  // Also releases the shared shaders and deletes the shared pool.
  static void Destruct(u32 mode);
  static u32 DeletingDestructor(u32 mode, u32 flags);
  static u32 ClassTable();
  // The shared objects (0 when absent).
  static be<u32>& PixelShader();
  static be<u32>& VertexShader();
  static u32 ItemPool();

  // The life of a match (playfield_life.cpp).
  // Activation: the mode camera, the vibration records attached, the
  // players from the player setup, then Begin through the class table.
  static void Initialise(u32 mode);
  // The state records of the game data bound to the component (when the
  // table is there), its name, no states; answers the state of record 17.
  static u32 BindStateMachine(u32 mode);
  // The shadow casters' pass: the component's tick, the parent's, then the
  // board and the scene group and effect models the simple way.
  static void Update(u32 mode);
  // The frame's blend vector to every list of the mode, one clock step of
  // the scene group, then to the board.
  static void ApplyVector(u32 mode, u32 vector);
  // The slots' models (the second player's with two), the side panels, the
  // scene group, the pieces, the show clock, the mode camera taking the
  // active camera's view and then drawing, and the effect models.
  static void ShowPlayfield(u32 mode);
  // Everything ShowPlayfield showed hidden again; the pads stop.
  static void HidePlayfield(u32 mode);
  // Deactivation: the scene camera back, the pads stopped, the pieces off,
  // the main model's leave track, then Unload through the class table; with
  // two players the turn clock stops on the side panel.
  static void Leave(u32 mode);
  // The pieces off and the playfield kept from returning to its first
  // state; the sound bank stops.
  static void DisablePieces(u32 mode);
  // The view floats from the game's and copied into the mode camera.
  static void ApplyViewFloats(u32 mode);
  // The root's state and flag cleared, the player setup's level loaded, the
  // turn state cleared and the scene group's indicators switched off.
  static void StartMatch(u32 mode);
  // The draw step (playfield_draw.cpp): with a capture target the scene is
  // drawn into it and the captured texture over the screen, then the scene
  // again, the drawing camera chosen, and the late and overlay draws.
  static void Draw(u32 mode);
  // The frame's overlay-draw and capture bytes and the current overlay view
  // the draw step reads.
  static u8& OverlayDrawByte();
  static u8& CaptureByte();
  static be<u32>& OverlayView();
  // The game's two view floats, and the mode's state-record table (its
  // first word, 1 when the game data holds the table, and its records).
  static be<f32>& ViewFloatSource(u32 index);
  static be<u32>& StateRecordTableWord();
  static StateRecord* StateRecords();
  // A model's track of the type set to the value (loops and the other two
  // values 0) when its animator is a track animator.
  static void PlayTypedTrack(u32 model, u32 track, f32 value);

  // The capture target: a render-target set of the screen's size, made
  // anew (the one before freed); 0 when no memory is left.
  static void CreateRenderTarget(u32 mode);
  static void ReleaseRenderTarget(u32 mode);
  // The render target, the sound bank's set-up and, with two players, the
  // two-player layout.
  static void Begin(u32 mode);
  // Ends a match: the view slots back to the default camera, the scene
  // group's and the slots' models and the board's pieces destroyed (the
  // scene camera with them), the mode camera deleted, the capture target freed and, with two players,
  // the two-player layout's widgets paused and the layout deactivated.
  // Harmless a second time.
  static void Unload(u32 mode);
  // The fifth operation of every piece on the board.
  static void ForwardToBoard(u32 mode);
  // The byte that marks a running playfield.
  static u8& Running();
  // The two scene words all modes share, cleared by every scene build.
  static be<u32>* SceneWords();

  // The scene (playfield_scene.cpp): the scene group loaded from the
  // playfield scene with the pair (a, b), the board given the scene and the
  // group, the scene camera registered, the six slots filled with the slot
  // limits and the effect models made, every model hidden.
  static void BuildScene(u32 mode, u32 a, u32 b);
  // The scene group and the board emptied, then the scene built with
  // (10, 8) and (12, 10).
  static void RebuildSmall(u32 mode);
  static void RebuildLarge(u32 mode);
  // The camera (0: the default one) in view slot 0 as the drawing camera.
  static void RegisterCamera(u32 camera);

  // The level (playfield_level.cpp): the named level file loaded, the slot
  // limits and timings set from it, the scene rebuilt at its size and its
  // pieces placed. A file that does not hold what it claims changes nothing.
  static void LoadLevel(u32 mode, u32 level_name);
  // The loaded file's `size` bytes at `data`, named `name` in log lines.
  static void LoadLevelData(u32 mode, u32 data, u32 size, const char* name);
  // What a level leaves for the match: the three slot limits, the first
  // timing value, the time limit and the two kind-9 level values.
  static be<u32>& SlotLimit(u32 index);
  static be<f32>& LevelTiming();
  static be<f32>& TimeLimit();
  static be<f32>& Kind9LevelValue(u32 index);
  // One more reference on the playfield resource, and its release.
  static void AcquireResources(u32 mode);
  static void ReleaseResources(u32 mode);

  // The per-frame game logic (playfield_tick.cpp): the frame counted, the
  // state machine run, the show clock's cue, the slots charged and their
  // indicators switched, the mode camera steered, the extra models' idle
  // track kept running, the scene group and the board stepped and the
  // clocks counted down while the playfield is not hidden.
  static void FrameTick(u32 mode);

  // The mode's operation that silences its sound bank (ObjectSounds::StopAll).
  static void StopSounds(u32 mode);
  // Player p's first, second or third charge slot.
  static u32 Slot(u32 mode, u32 player, u32 index) { return mode + kSlots + (3 * player + index) * kSlotSize; }

  // Charges. Each acts for player 0 or 1 only; another player changes
  // nothing and reads 0.
  static void AddCharge0(u32 mode, u32 player);
  static void AddCharge1(u32 mode, u32 player);
  static void AddCharge2(u32 mode, u32 player);
  // The slot's count once it has finished charging, else 0.
  static u32 GetCharges0(u32 mode, u32 player);
  static u32 GetCharges1(u32 mode, u32 player);
  static u32 GetCharges2(u32 mode, u32 player);
  // Flashes the slot's effect model, takes one charge and plays one of the
  // slot's two cues at random; the cue plays for any player.
  static void UseCharge0(u32 mode, u32 player);
  static void UseCharge1(u32 mode, u32 player);
  static void UseCharge2(u32 mode, u32 player);
  static u8 GetPlayerLayer(u32 mode, u32 player);

  // The two-player turn clock and the side panels that show it. A panel
  // that is not registered is skipped.
  static void BeginPanelTurn(u32 mode, u32 player);
  static void EndPanelTurn(u32 mode, u32 player);
  static void ResetTurn(u32 mode);
  static void LockTurn(u32 mode);
  static void ShowTurnClock(u32 mode, u32 player);
  static void TickTurn(u32 mode);
  static void SwitchTurn(u32 mode);

  // Controller vibration. The pads are the player setup's: the first
  // player's, and the second player's when two play; a controller index
  // outside the sixteen slots is no pad.
  // From the constructor: the four slots' record pairs at their start levels.
  static void InitVibrationRecords(u32 mode);
  // While the records are attached, slot n's pair drives vibration entry n
  // of the pads; slot 4 and above do nothing, as does a mode of 0.
  static void BindVibrationSlot(u32 mode, u32 n);
  // Lets entry 3 of the pads fade out.
  static void ResetVibrationSlot3();
  // Detaches the records and stops every pad's vibration.
  static void UnbindVibration(u32 mode);
  static u32 VibrationRecord(u32 mode, u32 n, u32 second) {
    return mode + kVibrationRecords + n * kVibrationSlotSize + second * (kVibrationSlotSize / 2);
  }
};
static_assert(PlayfieldMode::kSoundEnabled == 3603 && PlayfieldMode::kSoundEnabled < PlayfieldMode::kSize);
static_assert(PlayfieldMode::kSlots + 6 * PlayfieldMode::kSlotSize + 8 == PlayfieldMode::kHiddenFlag);
static_assert(PlayfieldMode::kViewFloatC + 9 == PlayfieldMode::kSlotRecordsAttached);
static_assert(PlayfieldMode::kHiddenFlag + 1 == PlayfieldMode::kMatchBytes);
static_assert(PlayfieldMode::kMatchFloat + 4 == PlayfieldMode::kTwoPlayers);
static_assert(PlayfieldMode::kViewFloatC + 4 == PlayfieldMode::kMatchWord);
static_assert(PlayfieldMode::kMatchByte + 1 == PlayfieldMode::kSlotRecordsAttached);
static_assert(PlayfieldMode::kVibrationRecords % 4 == 0 && PlayfieldMode::kVibrationSlotSize == 2 * 20);

// Byte offsets of the mode's class-table operations. The game state's
// controller interface sits where it calls it; the other positions are the
// port's, and the flow handlers' slots +28, +32 and +72 hold empty ones.
namespace playfield_slot {
inline constexpr u32 kDeletingDestructor = 0;
inline constexpr u32 kInitialise = 4;  // activation
inline constexpr u32 kLeave = 8;       // deactivation
inline constexpr u32 kBegin = 12;
inline constexpr u32 kShowPlayfield = 16;
inline constexpr u32 kStopSounds = 20;  // the sixth, which DisablePieces calls
inline constexpr u32 kStartMatch = 24;
inline constexpr u32 kAcquireResources = 36;
inline constexpr u32 kReleaseResources = 40;
inline constexpr u32 kReleaseRenderTarget = 48;  // the base operation Leave calls last
inline constexpr u32 kBindStateMachine = 52;
inline constexpr u32 kDisablePieces = 56;
inline constexpr u32 kApplyViewFloats = 60;
inline constexpr u32 kForwardToBoard = 64;
inline constexpr u32 kFrameTick = 68;
inline constexpr u32 kIdleQuery = 100;  // answers 0
inline constexpr u32 kIdentifier = 104;
inline constexpr u32 kApplyVector = 108;
inline constexpr u32 kUpdate = 112;
inline constexpr u32 kDraw = 116;
inline constexpr u32 kChain20 = 120;  // the base's relay
inline constexpr u32 kUnload = 140;   // also the game state's detach notice
inline constexpr u32 kCount = 36;
}  // namespace playfield_slot

// Values of the game image the playfield's charges and turn clock use;
// until the image is read they are the port's own.
namespace playfield {
inline constexpr f32 kFlashValue = 1.0f;
inline constexpr f32 kChargePeriod = 1.0f;  // seconds per charge while charging
inline constexpr f32 kChargeScale = 0.1f;   // of the slot model's track per charge
inline constexpr f32 kPlacementTime = 2.0f;
inline constexpr f32 kTurnStart = 10.0f;
inline constexpr f32 kClockScale = 1.0f;
inline constexpr f32 kClockMinimum = 0.0f;
inline constexpr f32 kClockMaximum = 10.0f;
inline constexpr f32 kPanelValue = 0.0f;
inline constexpr f32 kVibrationLevelA = 1.0f;
inline constexpr f32 kVibrationLevelB = 0.5f;
// The panel's fixed eight-character name, hashed for the reset.
inline constexpr char kPanelName[] = "TURNWAIT";
// The track a charge use flashes on an effect model, and the one a slot
// model shows its count on.
inline constexpr u32 kFlashTrack = 0x54840A5A;
inline constexpr u32 kChargeTrack = 0xF7050A5B;
// Begin and end of a turn on a side panel.
inline constexpr u32 kBeginTurnArgs[3] = {0xB2244A6D, 0xF4954C86, 0xF4954C86};
inline constexpr u32 kEndTurnArgs[3] = {0xFF80B0E6, 0x1E0BB9E6, 0x1E0BB9E6};
inline constexpr u32 kClockArgs[2] = {0x86B47265, 0x3E3460A8};
// The cue pairs of the three charge uses (first channel of each pair).
inline constexpr u32 kUseChannels[3] = {10, 6, 0};
// The effect model each slot's use flashes.
inline constexpr u32 kUseEffect[3] = {1, 2, 0};
// The near and far distances the active camera takes when the playfield
// is shown, and the charge looks of the effect models shown, hidden and of
// the main model left.
inline constexpr f32 kShowNear = 1.0f;
inline constexpr f32 kShowFar = 10000.0f;
inline constexpr f32 kEffectShowValue = 1.0f;
inline constexpr f32 kEffectHideValue = 0.0f;
inline constexpr f32 kLeaveValue = 1.0f;
// The view floats' third value.
inline constexpr f32 kViewConstant = 1.0f;
// A level file's integer values times this are its times and amounts.
inline constexpr f32 kLevelScale = 0.01f;
// The frame tick's show-clock cue and the extra models' idle track.
inline constexpr u32 kShowClockHandle = 0x2F97B976;
inline constexpr u32 kIdleTrack = 0xF7050A5B;
inline constexpr f32 kIdleValue = 1.0f;
inline constexpr u32 kIdleRepeat = 0x7FFFFFFF;
}  // namespace playfield

// The game's values the frame tick steers with: the show clock below which
// its cue may play, the cursor's gain on the pan, the share of the pan kept
// each frame, the gain of the cursor and stick on it, and the view value's
// decay per frame. The one half that centres the cursor is the states'
// (PlayfieldStateConstants).
struct PlayfieldTickConstants {
  be<f32> showClockLimit;
  be<f32> cursorGain;
  be<f32> panKeep;
  be<f32> panGain;
  be<f32> viewDecay;
};
PlayfieldTickConstants& GetPlayfieldTickConstants();

// An entry of the game's tables of operations: the vector, copied, to the
// object lists at the start of the object.
void ForwardBroadcastVector(u32 object, u32 vector);
