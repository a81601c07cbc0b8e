#pragma once

// Constants of the game image's read-only data that the system object and
// its start-up read, and the two float globals beside them. Their places in
// the image are not known, so the port keeps each in its globals block with
// the value the game's use of it implies; a loaded image description or a
// test writes another value there.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// Depths: the game draws with a reversed depth range, so targets are
// cleared to 0.0 and the viewport runs from 1.0 down to 0.0.
GuestGlobal<be<f32>>& ClearDepthConstant();        // 0.0
GuestGlobal<be<f32>>& ViewportMinDepthConstant();  // 1.0
// Display refresh rates below it count as low.
GuestGlobal<be<f32>>& RefreshThresholdConstant();  // 59.0
// Layout width over height on a wide-screen display.
GuestGlobal<be<f32>>& WideAspectConstant();  // 16 / 9

// Gamma ramp: g = level * scale + base, ramp input i * step, entries
// trunc(v * ramp scale + offset).
GuestGlobal<be<f32>>& GammaScaleConstant();  // 1.0
GuestGlobal<be<f32>>& GammaBaseValue();      // 0.5, a global of the game
GuestGlobal<be<f32>>& GammaStepConstant();   // 1 / 255
GuestGlobal<be<f32>>& RampScaleValue();      // 65535.0, a global of the game
GuestGlobal<be<f32>>& RampOffsetConstant();  // 0.5

// Scale from the accessory level to the platform's 0..31 level.
GuestGlobal<be<f32>>& AccessoryLevelScale();  // 31.0

// The 16-byte vector handed to the renderer's buffer set-up.
GuestGlobal<std::array<be<f32>, 4>>& RenderBufferVector();

// Texts, each zero-terminated in its own global; the address is what the
// game passes on.
u32 CommandLineDelimiterText();  // " "
// The 14-character name of the game-state variable that the start-up's
// profile query folds the users' vibration settings into.
u32 VibrationVariableName();
// The 16-character name of the game-state array of listed name prefixes.
u32 NameListVariableName();
// The 7-character name of the leave-play state.
u32 LeavePlayStateName();
// The script the sign-out reset starts again.
u32 ResetScriptName();
// The title's own image, relaunched when there is no launch data.
u32 TitleImagePathText();
// Launch targets that leave to the platform (flags 2 and 0x100).
u32 ShellTargetNameA();
u32 ShellTargetNameB();
// The name handed to the sound system.
u32 SoundSystemName();

inline constexpr u32 kVibrationVariableNameLength = 14;
inline constexpr u32 kNameListVariableNameLength = 16;
inline constexpr u32 kLeavePlayStateNameLength = 7;
