// The system object's class table as the port builds it. The image's table
// fixes the slots of the operations whose callers show them; the others sit
// where the port put them (system_services.h).
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/system_services.h"

namespace {

const GuestClassTable<system_slot::kSystemServicesSlotCount> kTable(
    "SystemServices class table",
    {GUEST_CLASS_ENTRY(SystemServices::Destruct),                // +0x00
     GUEST_CLASS_ENTRY(SystemServices::StepFrameTime),           // +0x04
     GUEST_CLASS_ENTRY(SystemDoNothing),                         // +0x08 the per-step operation
     GUEST_CLASS_ENTRY(SystemServicesBase::ReadStatusByte),      // +0x0C the quit test
     GUEST_CLASS_ENTRY(SystemServices::GetTimeMs),               // +0x10
     GUEST_CLASS_ENTRY(SystemServices::UpdateInput),             // +0x14
     GUEST_CLASS_ENTRY(SystemServices::GetDevice),               // +0x18
     GUEST_CLASS_ENTRY(SystemServices::GetScreenWidth),          // +0x1C
     GUEST_CLASS_ENTRY(SystemServices::GetScreenHeight),         // +0x20
     GUEST_CLASS_ENTRY(SystemDoNothing),                         // +0x24 begin frame render
     GUEST_CLASS_ENTRY(SystemServices::ResetFrameStates),        // +0x28 begin scene render
     GUEST_CLASS_ENTRY(SystemDoNothing),                         // +0x2C end scene render
     GUEST_CLASS_ENTRY(SystemServices::BeginDraw2D),             // +0x30 begin overlay render
     GUEST_CLASS_ENTRY(SystemServices::FlushDrawQueue),          // +0x34 end overlay render
     GUEST_CLASS_ENTRY(SystemDoNothing),                         // +0x38 end frame render
     GUEST_CLASS_ENTRY(SystemServices::ApplyFullViewport),       // +0x3C
     GUEST_CLASS_ENTRY(SystemServices::EndFrame),                // +0x40
     GUEST_CLASS_ENTRY(SystemServices::SetGamma),                // +0x44
     GUEST_CLASS_ENTRY(SystemServices::GetRegionId),             // +0x48
     GUEST_CLASS_ENTRY(SystemServices::GetLanguageId),           // +0x4C
     GUEST_CLASS_ENTRY(SystemServices::BeginOutputTarget),       // +0x50
     GUEST_CLASS_ENTRY(SystemServices::EndOutputTarget),         // +0x54
     GUEST_CLASS_ENTRY(SystemServices::SetViewport),             // +0x58
     GUEST_CLASS_ENTRY(SystemAnswer1),                           // +0x5C
     GUEST_CLASS_ENTRY(SystemDoNothing),                         // +0x60
     GUEST_CLASS_ENTRY(SystemAnswer0),                           // +0x64
     GUEST_CLASS_ENTRY(SystemAnswer1),                           // +0x68
     GUEST_CLASS_ENTRY(SystemAnswer3),                           // +0x6C
     GUEST_CLASS_ENTRY(SystemAnswer32),                          // +0x70
     GUEST_CLASS_ENTRY(SystemServicesBase::FindDisconnectedController),  // +0x74
     GUEST_CLASS_ENTRY(SystemDoNothing),                         // +0x78
     GUEST_CLASS_ENTRY(SystemServices::GetUserName),             // +0x7C
     GUEST_CLASS_ENTRY(SystemServices::GetUserByte),             // +0x80
     GUEST_CLASS_ENTRY(SystemServices::IsNameListed),            // +0x84
     GUEST_CLASS_ENTRY(SystemServices::GetFrameRequest),         // +0x88
     GUEST_CLASS_ENTRY(SystemServices::ClearFrameRequest),       // +0x8C
     GUEST_CLASS_ENTRY(SystemServices::ResetFrameStates),        // +0x90
     GUEST_CLASS_ENTRY(SystemServices::BeginDraw2D),             // +0x94
     GUEST_CLASS_ENTRY(SystemServices::FlushDrawQueue)});        // +0x98

}  // namespace

u32 SystemServicesClassTable() { return kTable.address(); }
