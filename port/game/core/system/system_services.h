#pragma once

// The system object: the game's one point of contact with the machine. It
// owns the input manager, the two 1280 x 720 output targets, the viewport
// and title-safe values, the timer frequency and the per-pad sign-in bytes,
// and answers through its class table the questions of the frame loop, the
// renderer and the script natives. It lives in main's frame. Every layer
// reads the record; its operations are defined by the system object's own
// folder (system/services), which only the frame and the application call.

#include <type_traits>

#include "platform/gpu/gpu_types.h"
#include "port/game/core/system/system_services_base.h"
#include "port/generated/default/orvendrake_pch.h"

struct SystemServices {
  SystemServicesBase base;     // +0x00
  be<f32> displayAspect;       // +0x2C
  be<u32> videoWord;           // +0x30
  GpuViewport fullViewport;    // +0x34
  u8 refreshAtLeastThreshold;  // +0x4C
  u8 padding3[3];
  be<u32> currentTarget;  // +0x50: 0 or 1
  be<u32> targets[2];     // +0x54: RenderTargetSet records
  be<u32> safeWidth;      // +0x5C
  be<u32> safeHeight;     // +0x60
  be<u32> safeLeft;       // +0x64
  be<u32> safeTop;        // +0x68
  u8 padding4[4];
  be<u64> timerFrequency;  // +0x70
  u8 returnedToTitle;      // +0x78
  u8 userWasSignedOut;     // +0x79
  u8 padding5[2];
  be<s32> signOutFrames;  // +0x7C
  u8 startFlagA;          // +0x80
  u8 startFlagB;          // +0x81
  u8 padSignedIn[4];      // +0x82
  u8 padding6[2];

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Queries.
  u32 GetTimeMs();
  u32 GetDevice();
  u32 GetScreenWidth();
  u32 GetScreenHeight();
  u32 GetLanguageId();
  u32 GetRegionId();
  u32 GetUserName(u32 buffer, s32 size, s32 pad);
  u32 GetUserByte(be<u32>* out, s32 pad);
  u32 IsNameListed(u32 text);
  u32 GetFrameRequest();
  void ClearFrameRequest();
  void Destruct();

  // The frame-time step with the sign-out watchdog, and the input step.
  u32 StepFrameTime();
  void UpdateInput();

  // Frame presentation.
  void BeginOutputTarget();
  void EndOutputTarget();
  void ResetFrameStates();
  void BeginDraw2D();
  void ApplyFullViewport();
  void SetViewport(u32 x, u32 y, u32 width, u32 height);
  void FlushDrawQueue();
  void EndFrame();

  // The brightness setting.
  void SetGamma(f32 level);

  // guest 0x824CA9C8: a position in screen units: x and y divided by the
  // system object's screen width and height and multiplied by the image's
  // scale constant, each truncated (saturating) into the words at the two
  // addresses. Reached with the words in the third and fourth integer
  // arguments.
  static void ScaledTimeQuery(u32 unused_r3, u32 unused_r4, u32 out_x, u32 out_y, f32 x, f32 y);
};
static_assert(offsetof(SystemServices, displayAspect) == kSystemServicesBaseSize);
static_assert(offsetof(SystemServices, fullViewport) == 0x34);
static_assert(offsetof(SystemServices, currentTarget) == 0x50);
static_assert(offsetof(SystemServices, targets) == 0x54);
static_assert(offsetof(SystemServices, timerFrequency) == 0x70);
static_assert(offsetof(SystemServices, signOutFrames) == 0x7C);
static_assert(offsetof(SystemServices, padSignedIn) == 0x82);
static_assert(sizeof(SystemServices) == 0x88);

static_assert(std::is_trivially_copyable_v<SystemServices>);

// Byte offsets of the system object's class-table slots beyond those the
// base class names (system_services_base.h). The image's class table fixes
// them; where no caller shows a slot, the place is the port's own.
namespace system_slot {
inline constexpr u32 kDestruct = 0x00;
inline constexpr u32 kStepFrame = 0x08;  // once per fixed step; does nothing
inline constexpr u32 kUpdateInput = 0x14;
inline constexpr u32 kGetDevice = 0x18;
inline constexpr u32 kGetScreenWidth = 0x1C;
inline constexpr u32 kGetScreenHeight = 0x20;
// The six render hooks of the frame's render paths.
inline constexpr u32 kBeginFrameRender = 0x24;
inline constexpr u32 kBeginSceneRender = 0x28;  // ResetFrameStates
inline constexpr u32 kEndSceneRender = 0x2C;
inline constexpr u32 kBeginOverlayRender = 0x30;  // BeginDraw2D
inline constexpr u32 kEndOverlayRender = 0x34;    // FlushDrawQueue
inline constexpr u32 kEndFrameRender = 0x38;
inline constexpr u32 kApplyFullViewport = 0x3C;
inline constexpr u32 kEndFrame = 0x40;
inline constexpr u32 kSetGamma = 0x44;
inline constexpr u32 kGetRegionId = 0x48;
inline constexpr u32 kGetLanguageId = 0x4C;
inline constexpr u32 kBeginOutputTarget = 0x50;
inline constexpr u32 kEndOutputTarget = 0x54;
inline constexpr u32 kSetViewport = 0x58;
inline constexpr u32 kAnswerOneA = 0x5C;
inline constexpr u32 kDoNothingA = 0x60;
inline constexpr u32 kAnswerZero = 0x64;
inline constexpr u32 kAnswerOneB = 0x68;
inline constexpr u32 kAnswerThree = 0x6C;
inline constexpr u32 kAnswer32 = 0x70;
inline constexpr u32 kDoNothingB = 0x78;
inline constexpr u32 kGetUserName = 0x7C;
inline constexpr u32 kGetUserByte = 0x80;
inline constexpr u32 kIsNameListed = 0x84;
inline constexpr u32 kGetFrameRequest = 0x88;
inline constexpr u32 kClearFrameRequest = 0x8C;
inline constexpr u32 kResetFrameStates = 0x90;
inline constexpr u32 kBeginDraw2D = 0x94;
inline constexpr u32 kFlushDrawQueue = 0x98;
inline constexpr u32 kSystemServicesSlotCount = 0x9C / 4;
}  // namespace system_slot
