#pragma once

// Texts of the game image that scripts are named by, with the values the
// port's own image carries: the start-up module, which GameApp::Init spawns,
// and the end handler every instance runs as it ends (four characters each).

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kStartupScriptText = 0x820E3A58;
inline constexpr char kStartupScript[] = "boot";
inline constexpr u32 kEndHandlerNameText = 0x820E79E8;
inline constexpr char kEndHandlerName[] = "exit";
inline constexpr u32 kScriptNameLength = 4;
static_assert(sizeof(kStartupScript) - 1 == kScriptNameLength && sizeof(kEndHandlerName) - 1 == kScriptNameLength);
