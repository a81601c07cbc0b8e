#pragma once

// The static globals of the frame: views and cameras, render path switches
// and the render settings block, the values the game object's operations
// keep beside it, and the constants of the game data they use. All are game
// data in guest memory, touched by the guest main thread only.

#include <array>
#include <type_traits>

#include "port/game/render/camera/camera.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/generated/default/orvendrake_pch.h"

// Views. Four view slots, each a camera and the address of a viewport
// record (four floats: x, y, width, height); an index past them is
// refused. The view slots' operations are render/layers/view_slots.h.
inline constexpr u32 kViewSlotCount = 4;
be<u32>& ViewCount();
be<u32>& ViewCamera(u32 slot);
be<u32>& ViewRect(u32 slot);
// The slot last activated for drawing.
be<u32>& SelectedViewIndex();
be<u32>& OverrideCamera();
// The default-camera mode byte.
u8& ForceDefaultCamera();
Camera& DefaultCamera();
// The view layout the frame points at: slot 0's viewport record.
be<u32>& ViewLayoutTable();
// The game data's default viewport record.
u32 DefaultViewLayoutTable();
be<u32>& MainRenderBinPointer();

// Render path switches and the render settings block.
u8& ReducedRenderFlag();
u8& FullRenderMarker();
u8& MultiViewFlag();
u8& ShadowsEnabled();
// guest 0x824A5E08: the main render bin becomes the render-context chain's
// first (the render list the scene lists' items go to).
void PushRenderList();

// The single-view layout that InstallDefaultViewLayout installs: the flag
// byte at guest 0x8267CE2F, the record at 0x83169400 and the two render
// values at 0x8252CE08 and 0x8252CE0C that go with it.
inline constexpr u32 kSingleViewRenderValueCount = 2;
u8& SingleViewLayoutFlag();
u32 SingleViewLayoutRecord();
std::array<be<f32>, kSingleViewRenderValueCount>& SingleViewRenderValues();
// guest 0x8267D060: the script option that keeps the game's own view
// layout, a global reference to a script value, 0 when the script set none.
be<u32>& ViewLayoutScriptOption();


// Frames the run loop has begun: the port's own count (the game keeps none
// of rendered frames), for the log when the game ends.
be<u32>& FramesRun();

// Start-up and shutdown values.
u8& StartupOptionByte();
be<u32>& ClearColour();  // guest 0x8267CA38
be<u32>& SoundResetState();
be<u32>& FrameSpareWord();
u8& SoundReportSwitch();

// Values the game object's operations keep.
be<u32>& ElapsedCounter();
be<f32>* SharedElapsedVector();
be<u32>& SavedSoundMode();
be<u32>& DeferredListHead();
be<u32>& DeferredElement();
u8& GlobalFlagByte();
// Items added to each start count of a human racer; 0 by default.
be<u32>& BonusStartItems();

// Constants of the game data.
inline constexpr f32 kStepFractionScale = 1.0f;
inline constexpr f32 kStepFractionLow = 0.0f;
inline constexpr f32 kStepFractionHigh = 1.0f;
inline constexpr f32 kFullRenderSettings[4] = {1.0f, 1.0f, 0.0f, 0.0f};
inline constexpr f32 kReducedRenderSettings[4] = {1.0f, 0.5f, 0.0f, 0.0f};
// The single view's viewport record: the whole screen.
inline constexpr f32 kSingleViewLayout[4] = {0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr f32 kSingleViewRenderValues[kSingleViewRenderValueCount] = {1.0f, 1.0f};
inline constexpr f32 kSoundZero = 0.0f;  // c0 of the listener
inline constexpr f32 kSoundUnit = 1.0f;  // c1 of the listener
inline constexpr f32 kPlaySoundStartValue = 1.0f;
// Names of the game data: the start-up shader set, the packages, the two
// resources and the fixed game-state variables.
inline constexpr char kStartupShaderName[] = "title";
inline constexpr const char* kStartupPackages[3] = {"common.pkg", "scenes.pkg", "scripts.pkg"};
inline constexpr char kLanguagePackage[] = "movies.pkg";
inline constexpr const char* kStartupResources[2] = {"startup.dat", "global.dat"};
// Texts of the game image that scripts are named by, with the values the
// port's own image carries: the start-up module, which GameApp::Init spawns,
// and the end handler every instance runs as it ends (four characters each).
inline constexpr u32 kStartupScriptText = 0x820E3A58;
inline constexpr char kStartupScript[] = "boot";
inline constexpr u32 kEndHandlerNameText = 0x820E79E8;
inline constexpr char kEndHandlerName[] = "exit";
inline constexpr u32 kScriptNameLength = 4;
inline constexpr char kCatchUpVariable[] = "NoFrameSkip";                // 11 characters
inline constexpr char kSeedVariable[] = "FixedRandomS";                  // 12 characters
inline constexpr char kStartupOptionVariable[] = "StartupOptionToggle";  // 19 characters
inline constexpr char kOnlineVariableA[] = "OnlineAutoRequestA";         // 18 characters
inline constexpr char kOnlineVariableB[] = "OnlineAutoRequestB";         // 18 characters
static_assert(sizeof(kCatchUpVariable) - 1 == 11 && sizeof(kSeedVariable) - 1 == 12);
static_assert(sizeof(kStartupOptionVariable) - 1 == 19 && sizeof(kOnlineVariableA) - 1 == 18);
static_assert(sizeof(kStartupScript) - 1 == kScriptNameLength && sizeof(kEndHandlerName) - 1 == kScriptNameLength);
// The four commands of the sound reset sequence.
inline constexpr const char* kSoundResetCommands[4] = {"StopAll", "UnloadBanks", "ResetMixer", "ResetListener"};

// The guest address of one of the texts above (the game passes names by
// address); 0 for any other text.
u32 GameText(const char* text);
