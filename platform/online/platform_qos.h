#pragma once

// The platform's quality-of-service probes of a session's host. A lookup
// probes one host address and gives back a handle: the guest address of a
// probe result the kit owns until OnlineQosRelease. The result holds the
// address count (+0), the count of probes still running (+4) and one
// 24-byte record per address from +8: flags (+8), the data size (u16 +14),
// a pointer to the data the host publishes with its listener (+16) and the
// median round-trip time in milliseconds (u16 +22). The probe runs as a
// request of kind "online.qos": it ends at a later tick, when the host's
// listener data is copied in. A host that does not listen is not reached:
// its probe ends refused (1245) with no data and a round trip of 0.

#include "kit/core/types.h"

// The round-trip time every probe here measures.
inline constexpr tol::u16 kQosRoundTripMs = 20;
inline constexpr tol::u32 kQosResultDataSize = 14;
inline constexpr tol::u32 kQosResultData = 16;
inline constexpr tol::u32 kQosResultRoundTrip = 22;
inline constexpr tol::u32 kQosResultPending = 4;

// Probes `count` (only 1 is taken) host addresses, given as arrays of
// pointers to each address, session id and key; `probes` and the rest as
// the platform takes them. 0 with the result's handle in `handle_cell`;
// 87 for arguments not taken, or the error a probe that could not start
// ended with, the handle cell then left as it is.
tol::u32 OnlineQosLookup(tol::u32 count, tol::u32 addresses, tol::u32 ids, tol::u32 keys, tol::u32 more_count,
                         tol::u32 more_addresses, tol::u32 service_ids, tol::u32 probes, tol::u32 bits_per_second,
                         tol::u32 flags, tol::u32 event, tol::u32 handle_cell);
// Frees a probe result (cancelling a probe that still runs); 87 for a
// handle that is no live result.
tol::u32 OnlineQosRelease(tol::u32 handle);
// The probe results not yet released.
tol::u32 PlatformQosResultCount();
