#pragma once

// The platform's session service as the game's online tasks call it. This
// machine reaches no online service: one service of our own, shared by every
// session of the process, keeps the sessions the creates make. A session has
// an 8-byte id, its host's title address and a 16-byte key (the 60-byte
// session information, in that order), a nonce, and one handle per machine
// that created or joined it; each handle keeps that machine's flags, slot
// counts and members. Requests run as the platform's asynchronous requests
// (platform_requests.h): offline (nothing scripted) every start ends refused
// with 1245; a success does the request's work as it ends. Arguments the
// service does not take fail at once with 87.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

inline constexpr tol::u32 kSessionInfoBytes = 60;
inline constexpr tol::u32 kSessionIdBytes = 8;
inline constexpr tol::u32 kSessionHostAddressOffset = 8;
inline constexpr tol::u32 kSessionHostAddressBytes = 36;
inline constexpr tol::u32 kSessionKeyOffset = 44;
inline constexpr tol::u32 kSessionKeyBytes = 16;
// Create flags: bit 0 makes the machine the host; the others the service
// keeps without reading, past bit 11 it refuses.
inline constexpr tol::u32 kSessionCreateHost = 0x0001;
inline constexpr tol::u32 kSessionCreateFlagsTaken = 0x0FFF;
// The most slots a session has.
inline constexpr tol::u32 kSessionMaxSlots = 32;
// The most bytes a quality-of-service listener publishes.
inline constexpr tol::u32 kQosDataLimit = 36;
// The bytes an arbitration registration's results take.
inline constexpr tol::u32 kSessionRegistrationBytes = 3592;
// The user index a migration passes when no local user hosts.
inline constexpr tol::u32 kSessionNoLocalHost = 254;

// Creates a session (flags with bit 0: hosted here, a new id; without: a
// handle of the session whose information `info` holds; one hosted in
// another process is known by that information alone). The handle goes to
// `handle_cell` at once; on success the nonce and, when hosting, the
// information are written, and the session's key is registered.
tol::u32 OnlineSessionCreate(tol::u32 flags, tol::u32 user, tol::u32 public_slots, tol::u32 private_slots,
                             tol::u32 nonce, tol::u32 info, tol::u32 request, tol::u32 handle_cell);
tol::u32 OnlineSessionModify(tol::u32 handle, tol::u32 flags, tol::u32 public_slots, tol::u32 private_slots,
                             tol::u32 request);
// Local users by user index (u32 list) or players by 64-bit id, each with a
// u32 slot kind (nonzero private).
tol::u32 OnlineSessionJoin(tol::u32 handle, tol::u32 count, tol::u32 users, tol::u32 kinds, tol::u32 request);
tol::u32 OnlineSessionJoinById(tol::u32 handle, tol::u32 count, tol::u32 ids, tol::u32 kinds, tol::u32 request);
tol::u32 OnlineSessionLeaveByIndex(tol::u32 handle, tol::u32 count, tol::u32 users, tol::u32 request);
tol::u32 OnlineSessionLeave(tol::u32 handle, tol::u32 count, tol::u32 ids, tol::u32 request);
// A machine whose information names the host it already knew takes the
// session over (its own address becomes the host's); one whose information
// names another host follows it. Either way the information is filled with
// the session's.
tol::u32 OnlineSessionMigrateHost(tol::u32 handle, tol::u32 user, tol::u32 info, tol::u32 request);
// Ends the handle's part of the session; closing a handle that was not
// deleted deletes it too.
tol::u32 OnlineSessionDelete(tol::u32 handle, tol::u32 request);
tol::u32 OnlineSessionStart(tol::u32 handle, tol::u32 flags, tol::u32 request);
tol::u32 OnlineSessionEnd(tol::u32 handle, tol::u32 request);
// Statistics of one member (64-bit id at `user_id`) in `view_count` views.
tol::u32 OnlineSessionWriteStats(tol::u32 handle, tol::u32 user_id, tol::u32 view_count, tol::u32 views,
                                 tol::u32 request);
// Arbitration registration: the results need 3592 bytes; a smaller
// `results_size` ends with 122 and the size in `size_cell`.
tol::u32 OnlineSessionRegister(tol::u32 handle, tol::u32 nonce, tol::u32 results_size, tol::u32 size_cell,
                               tol::u32 results, tol::u32 request);
// A game's results: `count` entries of 12 bytes (a u32 identifier, then
// its u64 value), at most 16; the 16-byte reply is zeroed on success.
inline constexpr tol::u32 kGameResultEntryBytes = 12;
inline constexpr tol::u32 kGameResultEntriesTaken = 16;
tol::u32 OnlineStubStartRequest(tol::u32 count, tol::u32 entries, tol::u32 reply_size, tol::u32 reply,
                                tol::u32 request);
// The machine's quality-of-service listener for the session: answers at
// once, 0, or 87 for more than 36 bytes of data (nothing kept).
tol::u32 OnlineQosListen(tol::u32 info, tol::u32 data, tol::u32 size, tol::u32 bits_per_second, tol::u32 flags);

using PlatformSessionId = std::array<tol::u8, kSessionIdBytes>;

struct PlatformSessionMember {
  static constexpr tol::u32 kById = 0xFFFFFFFF;
  tol::u32 userIndex = kById;  // a local user; kById for a player joined by id
  tol::u64 userId = 0;
  bool privateSlot = false;
  bool operator==(const PlatformSessionMember&) const = default;
};

// One machine's handle of a session.
struct PlatformSessionHandleView {
  tol::u32 handle = 0;
  bool host = false;
  tol::u32 flags = 0;
  tol::u32 publicSlots = 0;
  tol::u32 privateSlots = 0;
  bool started = false;
  std::vector<PlatformSessionMember> members;  // in joining order
};

struct PlatformSessionView {
  PlatformSessionId id{};
  std::array<tol::u8, kSessionHostAddressBytes> hostAddress{};
  tol::u64 nonce = 0;
  tol::u32 migrations = 0;
  std::vector<PlatformSessionHandleView> handles;  // the live ones, oldest first
};

struct PlatformQosListenView {
  PlatformSessionId id{};
  std::array<tol::u8, kSessionHostAddressBytes> listener{};  // the listening machine's own address
  tol::u32 flags = 0;
  tol::u32 bitsPerSecond = 0;
  std::vector<tol::u8> data;
};

struct PlatformSessionStatsWrite {
  PlatformSessionId id{};
  tol::u64 userId = 0;
  tol::u32 views = 0;
};

struct PlatformGameResult {
  tol::u32 id = 0;
  tol::u64 value = 0;
  bool operator==(const PlatformGameResult&) const = default;
};

// Sessions hosted in this process from now on take this id and key, not
// ones of the service's own: machines in other processes, which share no
// service with it, find the session by information agreed beforehand.
void PlatformHostSessionsAs(const PlatformSessionId& id, const std::array<tol::u8, kSessionKeyBytes>& key);

// The sessions with a live handle, oldest first.
std::vector<PlatformSessionView> PlatformSessions();
// The last listener each machine set for each session.
std::vector<PlatformQosListenView> PlatformQosListens();
std::vector<PlatformSessionStatsWrite> PlatformSessionStatsWrites();
// The results entries of every finished results request, in order.
std::vector<PlatformGameResult> PlatformGameResults();
// Every call the service took, in order, as "<operation> <arguments>".
std::vector<std::string> PlatformSessionCalls();

// The platform's search-result record: the session information (60
// bytes), 16 bytes, the property count (+76), the context count (+80) and
// pointers to the 24-byte properties (+84) and the contexts (+88).
inline constexpr tol::u32 kSearchResultBytes = 92;
inline constexpr tol::u32 kSearchPropertyBytes = 24;
// The property that carries the host's user id (a 64-bit value 16 bytes in).
inline constexpr tol::u32 kSearchPropertyHostId = 0x20008107;

// Searches for the session with the 8-byte id at `id` for the pad's user:
// once it ends successfully `results` holds the result count, a pointer to
// the first record and the records, one for a session the service keeps
// (with the host's user id as a property when the host has a member), none
// otherwise; a buffer of fewer bytes than `size_cell` asks for ends with
// 122 and the size needed there.
tol::u32 OnlineSessionSearchById(tol::u32 id, tol::u32 pad, tol::u32 size_cell, tol::u32 results, tol::u32 request);
