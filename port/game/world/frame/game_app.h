#pragma once

// The game object that owns the frame loop, in main's frame. The frame loop
// here is the least one: a frame is the system object's frame-time step,
// one game step of input and the end of frame, until the quit test answers.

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

  void Run();
  void Update();
  // guest 0x824A5DA8: with both gates set and a request pending, counts
  // the delay down and makes the request ready; 1 when it became ready.
  u32 StepRequest();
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

u32 GameAppClassTable();
// guest 0x8267CD48: the game object while the frame loop runs, 0 otherwise.
be<u32>& GameAppInstance();
// Fixed game steps so far.
be<u32>& FrameCounter();
