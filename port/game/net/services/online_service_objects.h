#pragma once

// The online services' objects as the online state block creates, steps and
// releases them: the session search, the notification pump, the profile
// tasks, the sign-in watcher and the service request object. Least
// forms: the services are not built yet, so construction zeroes each
// object's memory, every step leaves its object idle (task states do not
// advance), and each operation records its call.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace MatchmakingSearch {
inline constexpr u32 kSize = 0xEA48;  // 59,976 bytes
u32 Construct(u32 memory);
void Update(u32 search);
// Releases the search and frees its memory.
void Destroy(u32 search);
}  // namespace MatchmakingSearch

namespace OnlineNotifications {
// Drains the object's listener (its handle at +0x50).
void Pump(u32 notifications);
}  // namespace OnlineNotifications




// The steps of a profile record for its task states 0 to 4.
namespace ProfileTask {
void BeginRead(u32 record);
void PollRead(u32 record);
void BeginWrite(u32 record);
void PollWrite(u32 record);
void PollFinal(u32 record);
}  // namespace ProfileTask

namespace OnlineSigninWatcher {
void Update(u32 monitor);
}  // namespace OnlineSigninWatcher

namespace ServiceRequestObject {
inline constexpr u32 kSize = 0x81D8;  // 33,240 bytes
// Its request flag byte (bit 7: a request is outstanding), the request's
// overlapped record and its handle.
inline constexpr u32 kRequestFlagsOffset = 0x3520;
inline constexpr u32 kHandleOffset = 0x3524;
inline constexpr u32 kRequestOffset = 0x81B8;
u32 Construct(u32 memory);
}  // namespace ServiceRequestObject
