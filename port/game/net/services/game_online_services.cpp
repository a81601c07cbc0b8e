/*
 * Creates, publishes and tears down the game's single online request object, which puts a second
 * request record on top of OnlineServiceSet. Construct prepares the fields and publishes the
 * address, and CreateBuffers then allocates the record from allocator A. Release ends and frees
 * that record and runs the base release while the object stays published; Destruct withdraws the
 * published address and runs the base release. Guest code reaches the operations through the class
 * table or through the registered addresses.
 */
#include "port/game/net/services/game_online_services.h"

#include "kit/system/call_log.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/online_service_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The game's word, read by the online statistics natives.
GuestGlobal<be<u32>> g_instance(0x8267CA60);

// Fills the table's first operation with the deleting form, so a destruction through the table
// frees the object only when bit 0 of the flags is set.
u32 Destruct(u32 services, u32 flags) { return GameOnlineServices::DeletingDestructor(services, flags); }

// The operations given a native call record: what they do with it is
// not built, so each records its call and leaves the record's result.
void WithRecordA(u32, u32) { tol::system::CallLog::Record("GameOnlineServices::WithRecordA"); }
void WithRecordB(u32, u32) { tol::system::CallLog::Record("GameOnlineServices::WithRecordB"); }

namespace d = online_service_set_detail;
// Entry i sits at byte offset 4 * i, so the order must agree with online_services_slot:
// StartViewRead is entry 3 at offset 12, PollViews entry 4 at offset 16.
const GuestClassTable<10> kClassTable(GameOnlineServices::kClassTableAddress,
                                      {GuestClassEntry{::GuestEntry<&Destruct>, "Destruct"},
                                       GuestClassEntry{::GuestEntry<&WithRecordA>, "WithRecordA"},
                                       GuestClassEntry{::GuestEntry<&WithRecordB>, "WithRecordB"},
                                       GUEST_CLASS_ADDRESS(orv::addr::kNetSessionHandlerBEntry, "StartViewRead"),
                                       GUEST_CLASS_ADDRESS(orv::addr::kNetSessionHandlerAEntry, "PollViews"),
                                       GuestClassEntry{::GuestEntry<&d::Empty>, "Empty"},
                                       GuestClassEntry{::GuestEntry<&d::AnswerOne>, "AnswerOne"},
                                       GuestClassEntry{::GuestEntry<&d::RowSelected>, "RowSelected"},
                                       GuestClassEntry{::GuestEntry<&d::AnswerZero>, "AnswerZero"},
                                       GuestClassEntry{::GuestEntry<&d::AfterSelection>, "AfterSelection"}});

}  // namespace

// guest 0x824D4538
u32 GameOnlineServices::Construct(u32 memory) {
  auto& s = *Translate<GameOnlineServices>(memory);
  OnlineServiceSet::Construct(memory);
  // Follows the base construction so that the derived table is the one that stays.
  s.base.classTable = ClassTable();
  s.active = 1;
  // The memory may hold anything before this; Release takes a nonzero word here for a record to
  // free.
  s.requestBlock = 0;
  s.requestByte = 0;
  GameOnlineServicesInstance() = memory;
  return memory;
}
GUEST_FUNCTION(0x824D4538, GameOnlineServices::Construct);

// guest 0x824D4518
void GameOnlineServices::Destruct(u32 services) {
  // The base table goes in before the base release, so a call through the table from there on
  // finds the base operations.
  Store<u32>(services, OnlineServiceSet::kClassTable);
  GameOnlineServicesInstance() = 0;
  OnlineServiceSet::Release(services);
}
GUEST_FUNCTION(0x824D4518, GameOnlineServices::Destruct);

// guest 0x824D4468
void GameOnlineServices::CreateBuffers(u32 services) {
  if (GlobalAllocatorAPointer().get() == 0) {
    InitGlobalAllocators();
  }
  const u32 record = AllocatorA().Allocate(kRequestRecordBytes, 0);
  // A refused allocation skips only this setup: requestBlock is still stored, as 0, and the base
  // buffers are still made.
  if (record != 0) {
    Store<u32>(record + 0, 0);
    // Clears the in-flight bit alone, 0xFF becoming 0xF7. Left set by old memory, it would make
    // Release cancel a request that was never started.
    Store<u8>(record + kRequestRecordFlags, Load<u8>(record + kRequestRecordFlags) & ~kRequestRecordInFlight);
    Store<u8>(record + 28, 0);
    Store<u16>(record + 30, 0);
    tol::memory::Fill(record + kRequestRecordRequest, 0, 28);
  }
  Translate<GameOnlineServices>(services)->requestBlock = record;
  OnlineServiceSet::CreateBuffers(services);
}
GUEST_FUNCTION(0x824D4468, GameOnlineServices::CreateBuffers);

// guest 0x824D43F8
void GameOnlineServices::Release(u32 services) {
  auto& s = *Translate<GameOnlineServices>(services);
  if (const u32 record = s.requestBlock; record != 0) {
    // The cancellation waits for the request to end, so the platform never
    // writes into the freed record.
    if ((Load<u8>(record + kRequestRecordFlags) & kRequestRecordInFlight) != 0) {
      PlatformCancelOverlapped(record + kRequestRecordRequest);
    }
    AllocatorA().Free(record);
    // With the word at 0, a repeated Release skips the record.
    s.requestBlock = 0;
  }
  OnlineServiceSet::Release(services);
}
GUEST_FUNCTION(0x824D43F8, GameOnlineServices::Release);

u32 GameOnlineServices::DeletingDestructor(u32 services, u32 flags) {
  // Must come before the free, because it still writes to the object.
  Destruct(services);
  if ((flags & 1) != 0) {
    AllocatorA().Free(services);
  }
  return services;
}

// guest 0x824D4588
u32 PlayerEntryHasFlaggedUserId(u32 record) {
  const u8 b = Load<u8>(record + 9);
  // 0x49 answers 1 (low nibble 9, bit 6 set); 0x09 has neither top bit and 0x4A the wrong nibble,
  // so both answer 0.
  return (b & 0x0F) == 9 && (b & 0xC0) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x824D4588, PlayerEntryHasFlaggedUserId);

s32 GameOnlineServicesEntries::NetSessionHandlerAEntry(u32 services, u32 unread, u32 word, u32 kind) {
  return online_service_set_detail::PollViewsEntry(services, unread, word, kind);
}
GUEST_FUNCTION(orv::addr::kNetSessionHandlerAEntry, GameOnlineServicesEntries::NetSessionHandlerAEntry);

s32 GameOnlineServicesEntries::NetSessionHandlerBEntry(u32 services, u32 unread, u32 code, u32 mode) {
  GameOnlineServices& s = *Translate<GameOnlineServices>(services);
  // Both bytes are written before the read is tried, so they change even when it is refused.
  s.active = 1;
  s.requestByte = mode == OnlineServiceSet::kRankedKind ? 1 : 0;
  return online_service_set_detail::StartViewReadEntry(services, unread, code, mode);
}
GUEST_FUNCTION(orv::addr::kNetSessionHandlerBEntry, GameOnlineServicesEntries::NetSessionHandlerBEntry);

s32 GameOnlineServicesEntries::NetSessionHandlerCEntry(u32 services, u32, u32 code, u32 kind, u32 i) {
  // The casts bring back signed script arguments: a code of 0xFFFFFFFF arrives as -1.
  return OnlineServiceSet::StartRowUserQuery(services, static_cast<s32>(code), static_cast<s32>(kind),
                                             static_cast<s32>(i));
}
GUEST_FUNCTION(orv::addr::kNetSessionHandlerCEntry, GameOnlineServicesEntries::NetSessionHandlerCEntry);

s32 GameOnlineServicesEntries::NetSessionHandlerDEntry(u32 services, u32, u32 code) {
  return OnlineServiceSet::PollRowUserQuery(services, static_cast<s32>(code));
}
GUEST_FUNCTION(orv::addr::kNetSessionHandlerDEntry, GameOnlineServicesEntries::NetSessionHandlerDEntry);

u32 GameOnlineServices::ClassTable() { return kClassTable.address(); }
be<u32>& GameOnlineServicesInstance() { return g_instance.get(); }
