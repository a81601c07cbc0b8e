// The system object's class table as the port builds it: guest addresses
// of its operations, fixed so that an image description can name them. The
// image's table fixes the slots whose callers show them; the others sit
// where the port put them (system_services.h).
#include <array>

#include "port/game/core/system/system_services.h"
#include "port/game/system/services/system_operations.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

GUEST_FUNCTION(a::kSystemDestruct, SystemServices::Destruct);
GUEST_FUNCTION(a::kSystemDoNothing, SystemDoNothing);
GUEST_FUNCTION(a::kSystemReadStatusByte, SystemServicesBase::ReadStatusByte);
GUEST_FUNCTION(a::kSystemGetTimeMs, SystemServices::GetTimeMs);
GUEST_FUNCTION(a::kSystemUpdateInput, SystemServices::UpdateInput);
GUEST_FUNCTION(a::kSystemGetDevice, SystemServices::GetDevice);
GUEST_FUNCTION(a::kSystemGetScreenWidth, SystemServices::GetScreenWidth);
GUEST_FUNCTION(a::kSystemGetScreenHeight, SystemServices::GetScreenHeight);
GUEST_FUNCTION(a::kSystemResetFrameStates, SystemServices::ResetFrameStates);
GUEST_FUNCTION(a::kSystemBeginDraw2D, SystemServices::BeginDraw2D);
GUEST_FUNCTION(a::kSystemFlushDrawQueue, SystemServices::FlushDrawQueue);
GUEST_FUNCTION(a::kSystemApplyFullViewport, SystemServices::ApplyFullViewport);
GUEST_FUNCTION(a::kSystemEndFrame, SystemServices::EndFrame);
GUEST_FUNCTION(a::kSystemSetGamma, SystemServices::SetGamma);
GUEST_FUNCTION(a::kSystemBeginOutputTarget, SystemServices::BeginOutputTarget);
GUEST_FUNCTION(a::kSystemEndOutputTarget, SystemServices::EndOutputTarget);
GUEST_FUNCTION(a::kSystemSetViewport, SystemServices::SetViewport);
GUEST_FUNCTION(a::kSystemAnswer1, SystemAnswer1);
GUEST_FUNCTION(a::kSystemAnswer0, SystemAnswer0);
GUEST_FUNCTION(a::kSystemAnswer3, SystemAnswer3);
GUEST_FUNCTION(a::kSystemAnswer32, SystemAnswer32);
GUEST_FUNCTION(a::kSystemFindDisconnectedController, SystemServicesBase::FindDisconnectedController);
GUEST_FUNCTION(a::kSystemGetUserName, SystemServices::GetUserName);
GUEST_FUNCTION(a::kSystemGetUserByte, SystemServices::GetUserByte);
GUEST_FUNCTION(a::kSystemIsNameListed, SystemServices::IsNameListed);
GUEST_FUNCTION(a::kSystemGetFrameRequest, SystemServices::GetFrameRequest);
GUEST_FUNCTION(a::kSystemClearFrameRequest, SystemServices::ClearFrameRequest);

// Operations with guest addresses of their own.
constexpr u32 kStepFrameTime = 0x824C03E0;
constexpr u32 kGetRegionId = 0x824BE750;
constexpr u32 kGetLanguageId = 0x824BE638;

using Table = std::array<be<u32>, system_slot::kSystemServicesSlotCount>;

constexpr Table kSlots = {
    a::kSystemDestruct,                    // +0x00
    kStepFrameTime,                        // +0x04
    a::kSystemDoNothing,                   // +0x08 the per-step operation
    a::kSystemReadStatusByte,              // +0x0C the quit test
    a::kSystemGetTimeMs,                   // +0x10
    a::kSystemUpdateInput,                 // +0x14
    a::kSystemGetDevice,                   // +0x18
    a::kSystemGetScreenWidth,              // +0x1C
    a::kSystemGetScreenHeight,             // +0x20
    a::kSystemDoNothing,                   // +0x24 begin frame render
    a::kSystemResetFrameStates,            // +0x28 begin scene render
    a::kSystemDoNothing,                   // +0x2C end scene render
    a::kSystemBeginDraw2D,                 // +0x30 begin overlay render
    a::kSystemFlushDrawQueue,              // +0x34 end overlay render
    a::kSystemDoNothing,                   // +0x38 end frame render
    a::kSystemApplyFullViewport,           // +0x3C
    a::kSystemEndFrame,                    // +0x40
    a::kSystemSetGamma,                    // +0x44
    kGetRegionId,                          // +0x48
    kGetLanguageId,                        // +0x4C
    a::kSystemBeginOutputTarget,           // +0x50
    a::kSystemEndOutputTarget,             // +0x54
    a::kSystemSetViewport,                 // +0x58
    a::kSystemAnswer1,                     // +0x5C
    a::kSystemDoNothing,                   // +0x60
    a::kSystemAnswer0,                     // +0x64
    a::kSystemAnswer1,                     // +0x68
    a::kSystemAnswer3,                     // +0x6C
    a::kSystemAnswer32,                    // +0x70
    a::kSystemFindDisconnectedController,  // +0x74
    a::kSystemDoNothing,                   // +0x78
    a::kSystemGetUserName,                 // +0x7C
    a::kSystemGetUserByte,                 // +0x80
    a::kSystemIsNameListed,                // +0x84
    a::kSystemGetFrameRequest,             // +0x88
    a::kSystemClearFrameRequest,           // +0x8C
    a::kSystemResetFrameStates,            // +0x90
    a::kSystemBeginDraw2D,                 // +0x94
    a::kSystemFlushDrawQueue,              // +0x98
};

const GuestGlobal<Table> g_table("SystemServices class table", kSlots);

}  // namespace

u32 SystemServicesClassTable() { return g_table.address(); }
