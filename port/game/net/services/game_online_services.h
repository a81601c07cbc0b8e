#pragma once

// The game's online request services (the online request holder), a
// singleton the frame loop creates at start-up and polls every frame. It
// extends the online service set (its readers, submission, row user query
// and selection, +0 to +64) with a second request record at +80. Least
// form: the two class-table operations the natives give a call record
// record their calls.

#include <type_traits>

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/online_service_set.h"

struct GameOnlineServices {
  OnlineServiceSet base;  // +0
  u8 bytes64[12];         // +64
  u8 active;              // +76: 1 at creation and when a view read starts
  u8 padding77[3];        // +77
  be<u32> requestBlock;   // +80: 0 at creation
  u8 requestByte;         // +84: 0 at creation; 1 while the last view read started is mode 2
  u8 padding85[3];        // +85

  static constexpr u32 kClassTableAddress = 0x820E4668;
  static constexpr u32 kRequestRecordBytes = 28832;
  // Where the second request record keeps its platform request, and its
  // flag byte with the in-flight bit.
  static constexpr u32 kRequestRecordRequest = 8928;
  static constexpr u32 kRequestRecordFlags = 20;
  static constexpr u8 kRequestRecordInFlight = 0x08;

  // guest 0x824D4538: the class table and the start-up fields (+4..+32
  // cleared, +76 = 1, +80 = 0, +84 = 0); publishes the object in the game's
  // word. Answers the object.
  static u32 Construct(u32 memory);
  // guest 0x824D4518: the base class's table, the game's word cleared,
  // then the online service set's release.
  static void Destruct(u32 services);
  // guest 0x824D4468: the second request record at +80 (0 when allocator A
  // has none), then the base class's buffers.
  static void CreateBuffers(u32 services);
  // guest 0x824D43F8: the second request record goes, its platform request
  // cancelled first while it is in flight (bit 3 of its +20), then the
  // online service set's release.
  static void Release(u32 services);
  // The held submission's poll (OnlineServiceSet::PollSubmission).
  static s32 Poll(u32 services, u32 reset) { return OnlineServiceSet::PollSubmission(services, reset); }
  // Destruct, then bit 0 of the flags frees the object.
  static u32 DeletingDestructor(u32 services, u32 flags);
  static u32 ClassTable();
};
static_assert(sizeof(GameOnlineServices) == 88);
static_assert(offsetof(GameOnlineServices, active) == 76 && offsetof(GameOnlineServices, requestBlock) == 80);
static_assert(offsetof(GameOnlineServices, requestByte) == 84);
static_assert(std::is_trivially_copyable_v<GameOnlineServices>);

// The names the online code gives the same record.
using OnlineRequestHolder = GameOnlineServices;
using OnlineRequestService = GameOnlineServices;

// The byte offsets of the class table's operations the natives call: two
// that take a native call record, and the view read's start and poll,
// which take three script arguments (the first unread) and answer an
// integer (the poll 1 while its reader runs).
namespace online_services_slot {
inline constexpr u32 kWithRecordA = 4;
inline constexpr u32 kWithRecordB = 8;
inline constexpr u32 kThreeArgumentsA = 12;
inline constexpr u32 kThreeArgumentsB = 16;
}  // namespace online_services_slot

// The derived class's forwarding operations: each hands every argument on
// unchanged (the leading one after the object is not read by the called
// operation) and answers what it answers.
namespace GameOnlineServicesEntries {
// PollViews.
s32 NetSessionHandlerAEntry(u32 services, u32 unread, u32 word, u32 kind);
// StartViewRead, after +76 := 1 and +84 := 1 exactly when the mode is 2.
s32 NetSessionHandlerBEntry(u32 services, u32 unread, u32 code, u32 mode);
// StartRowUserQuery.
s32 NetSessionHandlerCEntry(u32 services, u32 unread, u32 code, u32 kind, u32 i);
// PollRowUserQuery.
s32 NetSessionHandlerDEntry(u32 services, u32 unread, u32 code);
}  // namespace GameOnlineServicesEntries

// The pointer to the services at the game's word (0 before creation and
// after teardown); the frame loop keeps it in onlineRequests too.
be<u32>& GameOnlineServicesInstance();

// guest 0x824D4588: 1 when the second byte of the 64-bit user identifier at
// record +8 has the low nibble 9 and one of its two top bits set.
u32 PlayerEntryHasFlaggedUserId(u32 record);
// The local players' privilege check, by the name the services give it.
inline u32 PlayerListAllHavePrivilege(u32 list) { return LocalPlayersHavePrivilege(list); }
