#pragma once

#include "kit/core/guest_layout.h"
#include "kit/core/types.h"

// Guest addresses the port gives to functions that sit in the game's
// dispatch tables but whose own address is not known: one table, so no two
// functions share an address. Kept in the kit's range for port functions.
namespace orv::addr {

inline constexpr tol::u32 Port(tol::u32 index) { return tol::layout::kPortFunctionStart + index * 4; }

// Core utilities
inline constexpr tol::u32 kRandomSeedEntry = Port(0);
inline constexpr tol::u32 kRandomNextEntry = Port(1);
inline constexpr tol::u32 kResolveSelfRelativeEntry = Port(2);
inline constexpr tol::u32 kScriptVmResumeWithContextEntry = Port(4);
inline constexpr tol::u32 kScriptModuleTreeFindEntry = Port(5);
inline constexpr tol::u32 kUiResourceStaticsEntry = Port(6);
inline constexpr tol::u32 kWobbleEffectConstructEntry = Port(7);
inline constexpr tol::u32 kKeyedRegistryRootEntry = Port(8);

// UI data path (from 0x300 on)
inline constexpr tol::u32 kUiChunkHandlersEntry = Port(0x300);
// UI operations reached only through function tables
inline constexpr tol::u32 kUiTextureWidgetNoOperation = Port(0x301);
inline constexpr tol::u32 kUiOperationsNoOperation = Port(0x302);
inline constexpr tol::u32 kUiOperationsAnswerZero = Port(0x303);

// The system object's operations in its class table (from 0x200 on)
inline constexpr tol::u32 kSystemDestruct = Port(0x200);
inline constexpr tol::u32 kSystemDoNothing = Port(0x201);
inline constexpr tol::u32 kSystemReadStatusByte = Port(0x202);
inline constexpr tol::u32 kSystemGetTimeMs = Port(0x203);
inline constexpr tol::u32 kSystemUpdateInput = Port(0x204);
inline constexpr tol::u32 kSystemGetDevice = Port(0x205);
inline constexpr tol::u32 kSystemGetScreenWidth = Port(0x206);
inline constexpr tol::u32 kSystemGetScreenHeight = Port(0x207);
inline constexpr tol::u32 kSystemResetFrameStates = Port(0x208);
inline constexpr tol::u32 kSystemBeginDraw2D = Port(0x209);
inline constexpr tol::u32 kSystemFlushDrawQueue = Port(0x20A);
inline constexpr tol::u32 kSystemApplyFullViewport = Port(0x20B);
inline constexpr tol::u32 kSystemEndFrame = Port(0x20C);
inline constexpr tol::u32 kSystemSetGamma = Port(0x20D);
inline constexpr tol::u32 kSystemBeginOutputTarget = Port(0x20E);
inline constexpr tol::u32 kSystemEndOutputTarget = Port(0x20F);
inline constexpr tol::u32 kSystemSetViewport = Port(0x210);
inline constexpr tol::u32 kSystemAnswer1 = Port(0x211);
inline constexpr tol::u32 kSystemAnswer0 = Port(0x212);
inline constexpr tol::u32 kSystemAnswer3 = Port(0x213);
inline constexpr tol::u32 kSystemAnswer32 = Port(0x214);
inline constexpr tol::u32 kSystemFindDisconnectedController = Port(0x215);
inline constexpr tol::u32 kSystemGetUserName = Port(0x216);
inline constexpr tol::u32 kSystemGetUserByte = Port(0x217);
inline constexpr tol::u32 kSystemIsNameListed = Port(0x218);
inline constexpr tol::u32 kSystemGetFrameRequest = Port(0x219);
inline constexpr tol::u32 kSystemClearFrameRequest = Port(0x21A);

// The title's start-up
inline constexpr tol::u32 kTitleEntryPoint = Port(0xA00);

// Script machine: the container descriptors' start-up and exit routines
inline constexpr tol::u32 kInitArrayDescriptor = Port(0x100);
inline constexpr tol::u32 kInitTableDescriptor = Port(0x101);
inline constexpr tol::u32 kDestroyArrayDescriptor = Port(0x102);
inline constexpr tol::u32 kDestroyTableDescriptor = Port(0x103);
// The frame loop's operations in the game object's class table (from 0x800 on)
inline constexpr tol::u32 kGameAppHandleEvent = Port(0x800);
inline constexpr tol::u32 kGameAppDefaultOperation = Port(0x801);
inline constexpr tol::u32 kGameAppDefaultAnswerZero = Port(0x802);
inline constexpr tol::u32 kGameAppDefaultAnswerOne = Port(0x803);
// The movie player's operations reached only through function tables
inline constexpr tol::u32 kMoviePlayerNoOperation = Port(0x810);
inline constexpr tol::u32 kMoviePlayerAnswerOne = Port(0x811);
// Beside the script machine: the library wrappers, the directory browser's
// small entries and the movie library's memory (from 0x600 on)
inline constexpr tol::u32 kIntFromTextEntry = Port(0x600);
inline constexpr tol::u32 kFloatFromTextEntry = Port(0x601);
inline constexpr tol::u32 kArcCosineFEntry = Port(0x602);
inline constexpr tol::u32 kCosineFEntry = Port(0x603);
inline constexpr tol::u32 kSineFEntry = Port(0x604);
inline constexpr tol::u32 kAbsFEntry = Port(0x605);
inline constexpr tol::u32 kSqrtFEntry = Port(0x606);
inline constexpr tol::u32 kLog10FEntry = Port(0x607);
inline constexpr tol::u32 kReciprocalSqrtFEntry = Port(0x608);
inline constexpr tol::u32 kFindMarkerTextEntry = Port(0x609);
inline constexpr tol::u32 kAllocateHookedAlignedEntry = Port(0x610);
inline constexpr tol::u32 kFreeHookedAlignedEntry = Port(0x611);

// Animation controllers: the base class's destructor and the operations of
// the five curve classes, eight entries per class (from 0xC00 on)
inline constexpr tol::u32 kAnimControllerDestruct = Port(0xC00);
inline constexpr tol::u32 kCurveController16x16EvaluateAll = Port(0xC08);
inline constexpr tol::u32 kCurveController16x16EvaluateVector = Port(0xC09);
inline constexpr tol::u32 kCurveController16x16EvaluateRotation = Port(0xC0A);
inline constexpr tol::u32 kCurveController16x16EvaluatePose = Port(0xC0B);
inline constexpr tol::u32 kCurveController16x16SkipChannels = Port(0xC0C);
inline constexpr tol::u32 kCurveController8x16EvaluateAll = Port(0xC10);
inline constexpr tol::u32 kCurveController8x16EvaluateVector = Port(0xC11);
inline constexpr tol::u32 kCurveController8x16EvaluateRotation = Port(0xC12);
inline constexpr tol::u32 kCurveController8x16EvaluatePose = Port(0xC13);
inline constexpr tol::u32 kCurveController8x16SkipChannels = Port(0xC14);
inline constexpr tol::u32 kCurveController16xFloatEvaluateAll = Port(0xC18);
inline constexpr tol::u32 kCurveController16xFloatEvaluateVector = Port(0xC19);
inline constexpr tol::u32 kCurveController16xFloatEvaluateRotation = Port(0xC1A);
inline constexpr tol::u32 kCurveController16xFloatEvaluatePose = Port(0xC1B);
inline constexpr tol::u32 kCurveController16xFloatSkipChannels = Port(0xC1C);
inline constexpr tol::u32 kCurveController16x8EvaluateAll = Port(0xC20);
inline constexpr tol::u32 kCurveController16x8EvaluateVector = Port(0xC21);
inline constexpr tol::u32 kCurveController16x8EvaluateRotation = Port(0xC22);
inline constexpr tol::u32 kCurveController16x8EvaluatePose = Port(0xC23);
inline constexpr tol::u32 kCurveController16x8SkipChannels = Port(0xC24);
inline constexpr tol::u32 kCurveController8x8EvaluateAll = Port(0xC28);
inline constexpr tol::u32 kCurveController8x8EvaluateVector = Port(0xC29);
inline constexpr tol::u32 kCurveController8x8EvaluateRotation = Port(0xC2A);
inline constexpr tol::u32 kCurveController8x8EvaluatePose = Port(0xC2B);
inline constexpr tol::u32 kCurveController8x8SkipChannels = Port(0xC2C);

}  // namespace orv::addr
