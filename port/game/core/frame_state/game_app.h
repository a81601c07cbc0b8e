#pragma once

// The game object that owns the frame loop, in main's frame: start-up of
// the game, the frame (the simulation update with its fixed steps, one of
// two render paths, the sound step, the end of frame), the mode-change
// request, the step fraction and elapsed-time vectors, the sound pause and
// the teardown. Every layer reads its record; its construction, class table
// and mode-change request are defined here (game_app.cpp), the frame loop
// and the render and sound steps by the frame itself (world/frame:
// frame_loop.cpp, frame_render.cpp, sound_step.cpp), which only the frame
// and the application call.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GameApp {
  be<u32> classTable;      // +0x00
  be<u32> words4[3];       // +0x04
  be<u32> system;          // +0x10: the system object
  be<u32> gameState;       // +0x14: the game-state object, set by GameApp::Init
  be<u32> onlineRequests;  // +0x18
  u8 signInWatch;          // +0x1C
  u8 byte1D;               // +0x1D
  u8 lastStepOfFrame;      // +0x1E: 1 outside the fixed-step loop
  u8 padding1F;
  be<f32> updateVector[4];  // +0x20
  be<f32> stepFraction;     // +0x30
  u8 padding34[12];
  be<f32> previousUpdateVector[4];  // +0x40
  be<f32> previousStepFraction;     // +0x50
  u8 padding54[12];
  be<f32> elapsedVector[4];  // +0x60
  be<f32> elapsedFirst;      // +0x70
  u8 elapsedEnabled;         // +0x74: the game object is active
  u8 padding75[3];
  be<u32> requestId;       // +0x78: requested state; 0x4881EBA7 is the start state
  be<u32> requestCounter;  // +0x7C: delay before a request becomes ready
  be<u32> requestState;    // +0x80: 0 none, 1 requested, 2 ready
  u8 autoRequestsEnabled;  // +0x84: the first request gate
  u8 requestGate;          // +0x85: the second request gate
  u8 byte86;               // +0x86
  u8 flag87;               // +0x87
  be<u32> soundCountdown;  // +0x88
  u8 padding8C[4];

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The game object's word that points to its renderer record (its fifth
  // word): the system object, whose current-target index selects one of
  // its two output target sets.
  static constexpr u32 kRendererOffset = 16;
  // The render-target set the renderer record currently selects.
  static u32 CurrentRenderTargetSet(u32 game);

  static void Construct(u32 app, u32 system);
  static void Destruct(u32 app);
  static u32 GetInstance();
  u32 GetSystem() const { return system; }

  // The frame loop.
  void Run();
  void Init();
  void Update();
  void Shutdown();
  void CheckAutomaticRequests();

  // The render paths and the sound step.
  void RenderFrame();
  void RenderReduced();
  void PrepareViews();
  void RunActions();

  // The mode-change request.
  void RequestMode(u32 mode);
  u32 IsRequestPending() const { return requestState != 0u ? 1 : 0; }
  u32 IsRequestReady() const { return requestState == 2u ? 1 : 0; }
  void ForceRequestReady();
  void ClearRequest();
  // guest 0x824A5DA8: with both gates set and a request pending, counts
  // the delay down and makes the request ready; 1 when it became ready.
  u32 StepRequest();

  // Frame values.
  void ComputeStepFraction();
  void ComputeElapsedVector();
  void UpdateSoundPause();
  u32 IsGameStateBusy() const;

  // Passes the event record's second word to the script modules, then to
  // the game object's own event operation.
  static void ForwardEvent(u32 app, u32 event);
  static void HandleEvent(u32 app, u32 word, u32 flags);
  // The unit's other default operations, reached only through the class
  // table: five more that return at once, one answering 0, one answering 1.
  static void DefaultOperation(u32 app);
  static u32 DefaultAnswerZero(u32 app);
  static u32 DefaultAnswerOne(u32 app);

  // Sound glue.
  static void NotifyFixedSoundObject();
  static void ResetSoundSystem();
  static u32 IsSoundManagerIdle();
};
inline constexpr u32 kGameAppSize = 0x90;
static_assert(sizeof(GameApp) == kGameAppSize);
static_assert(offsetof(GameApp, system) == 0x10 && offsetof(GameApp, gameState) == 0x14);
static_assert(offsetof(GameApp, lastStepOfFrame) == 0x1E && offsetof(GameApp, stepFraction) == 0x30);
static_assert(offsetof(GameApp, elapsedEnabled) == 0x74 && offsetof(GameApp, requestId) == 0x78);
static_assert(offsetof(GameApp, requestState) == 0x80 && offsetof(GameApp, autoRequestsEnabled) == 0x84);
static_assert(offsetof(GameApp, flag87) == 0x87 && offsetof(GameApp, soundCountdown) == 0x88);
static_assert(std::is_trivially_copyable_v<GameApp>);

inline constexpr u32 kStartStateId = 0x4881EBA7;
// The modes the automatic requests ask for.
inline constexpr u32 kIdleRequestMode = 0x226A0EBD;
inline constexpr u32 kOnlineRequestMode = 0x72BFB469;

u32 GameAppClassTable();
// Byte offsets of the class table's slots (the port's order; confirm with
// the image): the request step, the event operation, the defaults.
namespace game_app_slot {
inline constexpr u32 kStepRequest = 0x00;
inline constexpr u32 kHandleEvent = 0x04;
inline constexpr u32 kFirstDefault = 0x08;  // five that return at once
inline constexpr u32 kAnswerZero = 0x1C;
inline constexpr u32 kAnswerOne = 0x20;
inline constexpr u32 kCount = 9;
}  // namespace game_app_slot
// guest 0x8267CD48: the game object while the frame loop runs, 0 otherwise.
be<u32>& GameAppInstance();
// The copy of the elapsed vector the frame leaves for the game's objects.
be<f32>* SharedElapsedVector();

// Seeds the game's generator from the fixed game-state variable when it
// exists, else from the clock.
void SeedGameRandom();
// Unless the script option keeps the game's own, the single-view layout.
void InstallDefaultViewLayout();
// Clears the single-view-layout flag unless the script option is set.
void ClearSingleViewLayout();
// The render sequences' single steps that the game's function tables reach.
void RenderViewShadowPass(u32 view);
void BindShadowTextureStep();
void DrawDebugGeometryStep();
void DrawGameShadowCasters(u32 layer);
void DumpDebugReportStep();
void ClearElapsedCounter();
void SetGlobalFlagByte(u8 value);
void ClearDeferredList();
void PushDeferredList();
void ReacquireGpuDevice();
