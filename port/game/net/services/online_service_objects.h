#pragma once

// The online services' objects as the online state block creates, steps and
// releases them (the session search, the notifications and the profile
// tasks have their own files): the service request object. Least forms: the services are not built yet, so construction zeroes each
// object's memory, every step leaves its object idle (task states do not
// advance), and each operation records its call.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

#include "port/game/net/services/matchmaking_search.h"


#include "port/game/net/services/profile_task.h"

namespace ServiceRequestObject {
inline constexpr u32 kSize = 0x81D8;  // 33,240 bytes
// Its request flag byte (bit 7: a request is outstanding), the request's
// overlapped record and its handle.
inline constexpr u32 kRequestFlagsOffset = 0x3520;
inline constexpr u32 kHandleOffset = 0x3524;
inline constexpr u32 kRequestOffset = 0x81B8;
u32 Construct(u32 memory);
}  // namespace ServiceRequestObject
