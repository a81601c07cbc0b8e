#pragma once

// The online code's static object at 0x83081600, built before main. Least
// form: the object's class is not built yet, so its construction records
// its name in the kit's call log and leaves the object's words as the image
// has them.

#include "port/generated/default/orvendrake_pch.h"

namespace OnlineStaticObject {
inline constexpr u32 kAddress = 0x83081600;
// What the object's destructor leaves in its first word: its base class.
inline constexpr u32 kBaseClassTable = 0x820E6698;

// guest 0x8249E798
void Construct();
}  // namespace OnlineStaticObject

void InitOnlineStaticObject();
void DestroyOnlineStaticObject();
