#pragma once

// The game flow handlers: small operations of the flow objects that the
// game-state object's component makes for its state records. They move the
// game-state object from record to record, attach and detach its
// controller and start the state cues. Which flow class carries which
// handler is the image's data; every handler reads the game object and its
// game-state object afresh.

#include "port/generated/default/orvendrake_pch.h"

namespace flow {

// Registry identifiers and layouts of the start screen.
inline constexpr u32 kScreenObject = 0xEC333E43;
inline constexpr u32 kPageObjectB = 0x84E26B59;
inline constexpr u32 kScreenLayout = 0xD1D6A938;

// Controller identifiers and the cue keys they select.
struct CueChoice {
  u32 controller;
  u32 key;
};
inline constexpr CueChoice kCueChoices[] = {
    {0x2B89FB0C, 0xAB35D48F},
    {0x97BBDFFF, 0x4BCBE0AD},
    {0xDE599129, 0x44F143DF},
};
// The cue key of a controller identifier, 0 for an unlisted one.
u32 CueKeyFor(u32 controller_identifier);

// The handler's own flag byte.
inline constexpr u32 kOnceFlag = 16;
// The controller's operations the handlers call.
inline constexpr u32 kControllerActivate = 4;
inline constexpr u32 kControllerScreenDone = 16;
inline constexpr u32 kControllerEnterOnce = 28;
inline constexpr u32 kControllerTransition = 32;
inline constexpr u32 kControllerForward = 72;

}  // namespace flow

// The game-state object at +20 of the running game object.
u32 FlowGameState();

void AdvanceGameStateRecord(u32 object);
void AdvanceGameStateWhenLoaded(u32 object);
void AdvanceGameStateWithController(u32 object);
void ForwardToGameController(u32 object, u32 a, u32 b, u32 c);
void StopAllStateHandles(u32 object);
void ClearFlowFlag(u32 object);
void EnterFlowOnce(u32 object);
void BeginFlowTransition(u32 object);
void EndFlowTransition(u32 object);
void RestartGameController(u32 object);
void UpdateFlowScreen(u32 object);
// The flow objects' empty operations.
void FlowNoOperation(u32 object);

// The menu page, pause and play handlers.
void EnterMenuPage(u32 object);
void UpdateMenuPage(u32 object);
void EnterFlowScreen(u32 object);
void EnterPause(u32 object);
void LeavePause(u32 object);
void SuspendPlayInput(u32 object);
void StartPlayCounter(u32 object);
void UpdatePlay(u32 object);
void StopPlayCounter(u32 object);
void RestartGameClock(u32 object);

namespace flow {

// Page objects, registry identifiers, layouts and sounds of the menu page.
inline constexpr u32 kPageObjectA = 0xFBFAE122;
inline constexpr u32 kPageSide = 0x5FB681AC;
inline constexpr u32 kPageBanner = 0x6A6F404B;
inline constexpr u32 kScreenPanel = 0xA964451A;
inline constexpr u32 kContinuePrompt = 0xA356DAFB;
inline constexpr u32 kPageText = 0x669C4FF7;
inline constexpr u32 kPageLayout = 0x43E39F7B;
inline constexpr u32 kClosingLayout = 0xB09B82B7;
inline constexpr u32 kClosingSound = 0xB09B82B7;
inline constexpr u32 kPageSoundVariant = 0xC3DCAD76;
inline constexpr u32 kPageSound = 0x00C7C416;
inline constexpr u32 kPauseSound = 0x5FF8F1CD;
inline constexpr u32 kResumeSound = 0x2C23CA66;
// The deferred call the page posts to its script.
inline constexpr u32 kPageScriptKey = 0xFF5B0831;
inline constexpr u32 kPageScriptCall = 0x0612A976;

// The controller's operations and bytes the page and pause handlers use.
inline constexpr u32 kControllerScreenEnter = 12;
inline constexpr u32 kControllerIdlePrepare = 44;
inline constexpr u32 kControllerPageEnter = 56;
inline constexpr u32 kControllerPause = 132;
inline constexpr u32 kControllerResume = 136;
inline constexpr u32 kControllerVariant = 16;
// The registry objects' request operation.
inline constexpr u32 kRequestSlot = 20;
// A game pad's button bytes the pause and closing page read.
inline constexpr u32 kPadButtonsA = 240;
inline constexpr u32 kPadButtonsB = 247;
inline constexpr u8 kPauseButton = 0x20;
inline constexpr u8 kContinueButton = 0x40;
// The notification object's byte that forces the pause.
inline constexpr u32 kForcePauseByte = 96;
inline constexpr u8 kForcePauseBit = 0x20;
// The state kind of the pause.
inline constexpr u32 kPauseStateKind = 14;
inline constexpr u32 kPageLeft = 0x01;

// Values of the game image whose places no text gives: the port's values
// until the image's are known.
f32 FirstSoundLevel();
f32 SecondSoundLevel();
// The guest text of the script the page spawns.
u32 PageScriptName();

}  // namespace flow
