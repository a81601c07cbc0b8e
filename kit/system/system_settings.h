#pragma once

#include "kit/core/types.h"

// Console settings the title asks about: its game region and the system
// language. Host configuration: they outlive address spaces and relaunches.
namespace tol::kernel {

inline constexpr u32 kGameRegionNorthAmerica = 0x00FF;
inline constexpr u32 kLanguageEnglish = 1;

void SetGameRegion(u32 region);
void SetLanguage(u32 language);

// The console's game region code.
u32 XGetGameRegion();
// The console's language number, 1 upwards.
u32 XGetLanguage();

}  // namespace tol::kernel
