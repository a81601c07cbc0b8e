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

// The node family's class operations (from 0xB00 on)
inline constexpr tol::u32 kNodeEmptyOperation = Port(0xB00);
inline constexpr tol::u32 kNodeAnswerZero = Port(0xB01);
inline constexpr tol::u32 kNodeAnswerOne = Port(0xB02);
inline constexpr tol::u32 kNodeDoNothing = Port(0xB03);
inline constexpr tol::u32 kNodeRootDeletingDestructor = Port(0xB04);
inline constexpr tol::u32 kNodePlainDeletingDestructor = Port(0xB05);
inline constexpr tol::u32 kMarkerLinkedNodeDeletingDestructor = Port(0xB06);
inline constexpr tol::u32 kMeterGaugeNodeDeletingDestructor = Port(0xB07);
inline constexpr tol::u32 kTypeNodeMidDeletingDestructor = Port(0xB08);
inline constexpr tol::u32 kTypeNodeLevelDeletingDestructor = Port(0xB09);
inline constexpr tol::u32 kTypeNodeLeafDeletingDestructor = Port(0xB0A);
inline constexpr tol::u32 kTypeNodeLinkDeletingDestructor = Port(0xB0B);
inline constexpr tol::u32 kTypeNodeLinkUpdate = Port(0xB0C);
inline constexpr tol::u32 kTypeNodeLinkClearReferences = Port(0xB0D);
inline constexpr tol::u32 kTypeNodeStepTimer = Port(0xB0E);
inline constexpr tol::u32 kTypeNodePostEvent11 = Port(0xB0F);
inline constexpr tol::u32 kTypeNodePostEvent12 = Port(0xB10);
// The grid world in play: the node family's update, retirement and seeker
// operations (0x1D00 to 0x1DFF)
inline constexpr tol::u32 kMeterGaugeNodeUpdate = Port(0x1D00);
inline constexpr tol::u32 kTypeNodeMidRetire = Port(0x1D01);
inline constexpr tol::u32 kTypeNodeVariantUpdate = Port(0x1D02);
inline constexpr tol::u32 kTypeNodeVariantAcceptsSeeker = Port(0x1D03);
// The grid world benchmark's event sink
inline constexpr tol::u32 kBenchNodeSinkNotify = Port(0x1D04);
// The hex map's share of the node family's operations (0xB40 to 0xB4F)
inline constexpr tol::u32 kTypeNodeMidSetSource = Port(0xB40);
// The walkers' share of the node family's operations (0x1A00 to 0x1AFF)
inline constexpr tol::u32 kTypeNodeVariantOnPlaced = Port(0x1A00);
inline constexpr tol::u32 kTypeNodeBaseCanAffect = Port(0x1A01);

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

// The keyframe controllers, the generic channel getters, the sampled-frame
// controller and the inert class of refused controllers (from 0x3500 to
// 0x35FF)
inline constexpr tol::u32 kSequentialCubicEvaluateAll = Port(0x3500);
inline constexpr tol::u32 kSequentialCubicGetChannelTranslation = Port(0x3501);
inline constexpr tol::u32 kSequentialCubicGetChannelRotation = Port(0x3502);
inline constexpr tol::u32 kSequentialCubicGetChannelTransform = Port(0x3503);
inline constexpr tol::u32 kSequentialCubicSeekChannel = Port(0x3504);
inline constexpr tol::u32 kIndexedCubicEvaluateAll = Port(0x3508);
inline constexpr tol::u32 kIndexedCubicGetChannelTranslation = Port(0x3509);
inline constexpr tol::u32 kIndexedCubicGetChannelRotation = Port(0x350A);
inline constexpr tol::u32 kIndexedCubicGetChannelTransform = Port(0x350B);
inline constexpr tol::u32 kCompactPolyEvaluateAll = Port(0x3510);
inline constexpr tol::u32 kCompactPolyGetChannelTranslation = Port(0x3511);
inline constexpr tol::u32 kCompactPolyGetChannelRotation = Port(0x3512);
inline constexpr tol::u32 kCompactPolyGetChannelTransform = Port(0x3513);
inline constexpr tol::u32 kIndexedPolyEvaluateAll = Port(0x3518);
inline constexpr tol::u32 kIndexedPolyGetChannelTranslation = Port(0x3519);
inline constexpr tol::u32 kIndexedPolyGetChannelRotation = Port(0x351A);
inline constexpr tol::u32 kIndexedPolyGetChannelTransform = Port(0x351B);
inline constexpr tol::u32 kAnimControllerGetChannelTranslation = Port(0x3520);
inline constexpr tol::u32 kAnimControllerGetChannelRotation = Port(0x3521);
inline constexpr tol::u32 kAnimControllerGetChannelTransform = Port(0x3522);
inline constexpr tol::u32 kSampledFrameControllerEvaluateAll = Port(0x3528);
inline constexpr tol::u32 kInertControllerDestruct = Port(0x3530);
inline constexpr tol::u32 kInertControllerEvaluateAll = Port(0x3531);
inline constexpr tol::u32 kInertControllerGetChannelTranslation = Port(0x3532);
inline constexpr tol::u32 kInertControllerGetChannelRotation = Port(0x3533);
inline constexpr tol::u32 kInertControllerGetChannelTransform = Port(0x3534);
inline constexpr tol::u32 kInertControllerSkipChannels = Port(0x3535);

// Scene objects, the race scene's objects, the model objects and their
// animation component: class-table operations without addresses of their
// own (from 0x1400 to 0x14FF)
inline constexpr tol::u32 kSceneObjectDeletingDestructor = Port(0x1400);
inline constexpr tol::u32 kSceneObjectGroupDeletingDestructor = Port(0x1401);
inline constexpr tol::u32 kSceneObjectGetKind = Port(0x1402);
inline constexpr tol::u32 kSceneObjectSetKind = Port(0x1403);
inline constexpr tol::u32 kTrackTriggerDeletingDestructor = Port(0x1404);
inline constexpr tol::u32 kMotionPathDeletingDestructor = Port(0x1405);
inline constexpr tol::u32 kModelObjectDeletingDestructor = Port(0x1410);
inline constexpr tol::u32 kInstanceGroupDeletingDestructor = Port(0x1418);
inline constexpr tol::u32 kInstanceGroupTypeHash = Port(0x1419);
inline constexpr tol::u32 kInstanceGroupPlay = Port(0x141A);
inline constexpr tol::u32 kInstanceGroupAnswerNo = Port(0x141B);
inline constexpr tol::u32 kInstanceGroupAnswerFloat = Port(0x141C);
inline constexpr tol::u32 kInstanceGroupNoOperation = Port(0x141D);
// The model object's class table and the object family's matrix helper
// (from 0x1420 to 0x14FF)
inline constexpr tol::u32 kModelObjectUpdateAndDrawNoHook = Port(0x1421);
inline constexpr tol::u32 kModelObjectForwardAnimatorSlot8 = Port(0x1422);
inline constexpr tol::u32 kModelObjectRunAnimatorUpdate = Port(0x1423);
inline constexpr tol::u32 kModelObjectHide = Port(0x1424);
inline constexpr tol::u32 kModelObjectUpdateAndDraw = Port(0x1425);
inline constexpr tol::u32 kModelObjectUpdateIfShown = Port(0x1426);
inline constexpr tol::u32 kModelObjectCreateAnimator = Port(0x1427);
inline constexpr tol::u32 kModelObjectPlayAnimation = Port(0x1428);
inline constexpr tol::u32 kModelObjectForwardAnimatorSlot20 = Port(0x1429);
inline constexpr tol::u32 kModelObjectIsAnimationBusy = Port(0x142A);
inline constexpr tol::u32 kModelObjectQueryAnimator48 = Port(0x142B);
inline constexpr tol::u32 kModelObjectQueryAnimator52 = Port(0x142C);
inline constexpr tol::u32 kModelObjectGetAnimationTime = Port(0x142D);
inline constexpr tol::u32 kModelObjectGetAnimationLength = Port(0x142E);
inline constexpr tol::u32 kModelObjectEmptyA = Port(0x142F);
inline constexpr tol::u32 kModelObjectEmptyB = Port(0x1430);
inline constexpr tol::u32 kModelObjectEmptyC = Port(0x1431);
inline constexpr tol::u32 kModelObjectUpdateFrame = Port(0x1432);
inline constexpr tol::u32 kModelObjectSetNodeOverride = Port(0x1433);
inline constexpr tol::u32 kModelObjectDestruct = Port(0x1434);
inline constexpr tol::u32 kNodeBindingComponentDeletingDestructor = Port(0x1438);
inline constexpr tol::u32 kNodeBindingComponentTypeHash = Port(0x1439);
inline constexpr tol::u32 kNodeBindingComponentAnswerZero = Port(0x143A);
inline constexpr tol::u32 kNodeBindingComponentAnswerFloat = Port(0x143B);
inline constexpr tol::u32 kNodeBindingComponentNoOperation = Port(0x143C);
inline constexpr tol::u32 kNodeBindingComponentConstruct = Port(0x143D);
inline constexpr tol::u32 kRenderInstanceUpdateTransformsAlt = Port(0x1440);
inline constexpr tol::u32 kRenderInstanceUpdateEmitters = Port(0x1441);

// Board pieces (from 0x1450 to 0x149F)
inline constexpr tol::u32 kBoardPieceDeletingDestructor = Port(0x1450);
inline constexpr tol::u32 kBoardPieceApplyTransform = Port(0x1451);
inline constexpr tol::u32 kBoardPieceEmptyA = Port(0x1452);
inline constexpr tol::u32 kBoardPieceEmptyB = Port(0x1453);
inline constexpr tol::u32 kBoardPieceEmptyC = Port(0x1454);
inline constexpr tol::u32 kPropPieceUpdate = Port(0x1455);
inline constexpr tol::u32 kPropPieceFinish = Port(0x1456);
inline constexpr tol::u32 kDecorationPieceFinish = Port(0x1457);
inline constexpr tol::u32 kGatePieceUpdate = Port(0x1458);
inline constexpr tol::u32 kGatePieceFinish = Port(0x1459);
inline constexpr tol::u32 kSwitchPieceUpdateCycle = Port(0x145A);
inline constexpr tol::u32 kLatchSwitchPieceUpdate = Port(0x145B);
inline constexpr tol::u32 kControllerPieceDrawOwnModels = Port(0x145C);
inline constexpr tol::u32 kSwitchPieceDrawOwnModels = Port(0x145D);
inline constexpr tol::u32 kTurningPieceDrawOwnModels = Port(0x145E);
inline constexpr tol::u32 kControllerPieceDeletingDestructor = Port(0x145F);
inline constexpr tol::u32 kSwitchPieceDeletingDestructor = Port(0x1460);
inline constexpr tol::u32 kTurningPieceDeletingDestructor = Port(0x1461);

// The beam piece and the board field (from 0x14A0 to 0x14FF)
inline constexpr tol::u32 kBeamPieceDeletingDestructor = Port(0x14A0);
inline constexpr tol::u32 kSwitchPieceSetModel = Port(0x14A1);

// Animated models and the least player's busy query.
inline constexpr tol::u32 kInstanceGroupIsPlaying = Port(0x2300);
inline constexpr tol::u32 kAnimatedModelNoOperation = Port(0x2301);

// The match mode, the property menu, the animated models and the second
// share of the widget kinds (from 0x1000 to 0x11FF). The property menu's
// class-table operations, and the object browser's two callbacks that its
// object nodes carry, from 0x1100 to 0x114F.
inline constexpr tol::u32 kPropertyItemDestroy = Port(0x1100);
inline constexpr tol::u32 kPropertyItemNoOperation = Port(0x1101);
inline constexpr tol::u32 kPropertyItemNoDescribe = Port(0x1102);
inline constexpr tol::u32 kPropertyItemNoAlternate = Port(0x1103);
inline constexpr tol::u32 kPropertyItemIsPage = Port(0x1104);
inline constexpr tol::u32 kPropertyPageDestroy = Port(0x1108);
inline constexpr tol::u32 kPropertyPageDescribe = Port(0x1109);
inline constexpr tol::u32 kPropertyPageLeft = Port(0x110A);
inline constexpr tol::u32 kPropertyPageRight = Port(0x110B);
inline constexpr tol::u32 kPropertyPageActivate = Port(0x110C);
inline constexpr tol::u32 kPropertyPageBack = Port(0x110D);
inline constexpr tol::u32 kPropertyPageAlternate = Port(0x110E);
inline constexpr tol::u32 kPropertyPageIsPage = Port(0x110F);
inline constexpr tol::u32 kPropertyPageDraw = Port(0x1110);
inline constexpr tol::u32 kPropertyPageSelectPrevious = Port(0x1111);
inline constexpr tol::u32 kPropertyPageSelectNext = Port(0x1112);
inline constexpr tol::u32 kPropertyBackItemDescribe = Port(0x1118);
inline constexpr tol::u32 kPropertyBackItemActivate = Port(0x1119);
inline constexpr tol::u32 kPropertyEnumItemDestroy = Port(0x1120);
inline constexpr tol::u32 kPropertyEnumItemDescribe = Port(0x1121);
inline constexpr tol::u32 kPropertyEnumItemLeft = Port(0x1122);
inline constexpr tol::u32 kPropertyEnumItemRight = Port(0x1123);
inline constexpr tol::u32 kPropertyNumberItemDestroy = Port(0x1128);
inline constexpr tol::u32 kPropertyNumberItemDescribe = Port(0x1129);
inline constexpr tol::u32 kPropertyNumberItemLeft = Port(0x112A);
inline constexpr tol::u32 kPropertyNumberItemRight = Port(0x112B);
inline constexpr tol::u32 kPropertyCommandItemDescribe = Port(0x1130);
inline constexpr tol::u32 kPropertyCommandItemActivate = Port(0x1131);
inline constexpr tol::u32 kPropertyNodeDestroy = Port(0x1138);
inline constexpr tol::u32 kPropertyNodeDescribe = Port(0x1139);
inline constexpr tol::u32 kPropertyNodeLeft = Port(0x113A);
inline constexpr tol::u32 kPropertyNodeRight = Port(0x113B);
inline constexpr tol::u32 kPropertyActionNodeDestroy = Port(0x113C);
inline constexpr tol::u32 kPropertyActionNodeActivate = Port(0x113D);
inline constexpr tol::u32 kPropertyActionNodeAlternate = Port(0x113E);
inline constexpr tol::u32 kPropertyColourItemDescribe = Port(0x1140);
inline constexpr tol::u32 kPropertyColourItemLeft = Port(0x1141);
inline constexpr tol::u32 kPropertyColourItemRight = Port(0x1142);
inline constexpr tol::u32 kPropertyColourItemAlternate = Port(0x1143);
inline constexpr tol::u32 kSelectGroupEntry = Port(0x1148);
inline constexpr tol::u32 kGroupEntryCommand = Port(0x1149);

// World files: the class data readers of the nodes a world file places and
// the release of a node's name (from 0x1700 to 0x17FF)
inline constexpr tol::u32 kSpawnMarkerReadFromStream = Port(0x1700);
inline constexpr tol::u32 kMarkerLinkedNodeReadFromStream = Port(0x1701);
inline constexpr tol::u32 kMeterGaugeNodeReadFromStream = Port(0x1702);
inline constexpr tol::u32 kTypeNodeBaseReadFromStream = Port(0x1703);
inline constexpr tol::u32 kParamObjectKind3ReadFromStream = Port(0x1704);
inline constexpr tol::u32 kNodeFreeBuffer = Port(0x1705);
inline constexpr tol::u32 kTypeNodeBaseReleaseLinks = Port(0x1706);

// Widget kinds: the pointer, group, scissor and particle widgets' own
// operations (from 0x1C00 to 0x1CFF)
inline constexpr tol::u32 kUiPointerWidgetDestroy = Port(0x1C00);
inline constexpr tol::u32 kUiPointerWidgetGetInstanceSize = Port(0x1C01);
inline constexpr tol::u32 kUiGroupWidgetPause = Port(0x1C02);
inline constexpr tol::u32 kUiGroupWidgetSetShown = Port(0x1C03);
inline constexpr tol::u32 kUiGroupWidgetGetInstanceSize = Port(0x1C04);
inline constexpr tol::u32 kUiGroupWidgetGetFloatPair = Port(0x1C05);
inline constexpr tol::u32 kUiScissorWidgetGetInstanceSize = Port(0x1C07);
inline constexpr tol::u32 kUiParticleWidgetPlayToKey = Port(0x1C08);

// Game flow handlers of the flow objects' class tables (from 0x2400 to
// 0x24FF)
inline constexpr tol::u32 kFlowAdvanceGameStateRecord = Port(0x2400);
inline constexpr tol::u32 kFlowAdvanceGameStateWhenLoaded = Port(0x2401);
inline constexpr tol::u32 kFlowAdvanceGameStateWithController = Port(0x2402);
inline constexpr tol::u32 kFlowForwardToGameController = Port(0x2403);
inline constexpr tol::u32 kFlowStopAllStateHandles = Port(0x2404);
inline constexpr tol::u32 kFlowClearFlowFlag = Port(0x2405);
inline constexpr tol::u32 kFlowEnterFlowOnce = Port(0x2406);
inline constexpr tol::u32 kFlowBeginFlowTransition = Port(0x2407);
inline constexpr tol::u32 kFlowEndFlowTransition = Port(0x2408);
inline constexpr tol::u32 kFlowRestartGameController = Port(0x2409);
inline constexpr tol::u32 kFlowUpdateFlowScreen = Port(0x240A);
inline constexpr tol::u32 kFlowNoOperation = Port(0x240B);
inline constexpr tol::u32 kFlowEnterMenuPage = Port(0x240C);
inline constexpr tol::u32 kFlowUpdateMenuPage = Port(0x240D);
inline constexpr tol::u32 kFlowEnterFlowScreen = Port(0x240E);
inline constexpr tol::u32 kFlowEnterPause = Port(0x240F);
inline constexpr tol::u32 kFlowLeavePause = Port(0x2410);
inline constexpr tol::u32 kFlowSuspendPlayInput = Port(0x2411);
inline constexpr tol::u32 kFlowStartPlayCounter = Port(0x2412);
inline constexpr tol::u32 kFlowUpdatePlay = Port(0x2413);
inline constexpr tol::u32 kFlowStopPlayCounter = Port(0x2414);
inline constexpr tol::u32 kFlowRestartGameClock = Port(0x2415);
// The match mode's event sink: its deleting destructor and its event
// handler (0x1900 to 0x19FF)
inline constexpr tol::u32 kMatchSinkDeletingDestructor = Port(0x1900);
inline constexpr tol::u32 kMatchModeHandleEvent = Port(0x1901);

// Tracked objects, timed sound events and the object family's script natives.
inline constexpr tol::u32 kTrackedObjectDeletingDestructor = Port(0x1500);
inline constexpr tol::u32 kSoundEventListDeletingDestructor = Port(0x1501);
inline constexpr tol::u32 kSetModelDrawingNative = Port(0x1502);
inline constexpr tol::u32 kFindSceneNodeNative = Port(0x1503);
inline constexpr tol::u32 kGetSceneEntryItemsNative = Port(0x1504);
inline constexpr tol::u32 kLoadShaderNative = Port(0x1505);
inline constexpr tol::u32 kSetUpShaderState = Port(0x1506);
inline constexpr tol::u32 kObjectFamilyEmptyNative = Port(0x1507);

// Board assembly (from 0x1510 to 0x151F)
inline constexpr tol::u32 kBoardPieceSetModel = Port(0x1510);

// Beam reactions, markers, end effects and the beam's drawing (from 0x1560
// to 0x159F)
inline constexpr tol::u32 kBoardPieceBlockBeam = Port(0x1560);
inline constexpr tol::u32 kControllerPieceInteractBeam = Port(0x1561);
inline constexpr tol::u32 kSwitchPieceInteractBeam = Port(0x1562);
inline constexpr tol::u32 kGatePieceInteractBeam = Port(0x1563);
inline constexpr tol::u32 kPropPieceInteractBeam = Port(0x1564);
inline constexpr tol::u32 kTurningPieceInteractBeam = Port(0x1565);
inline constexpr tol::u32 kTurningPieceInteractBeamEntry = Port(0x1566);
inline constexpr tol::u32 kDecorationPieceInteractBeam = Port(0x1567);
inline constexpr tol::u32 kDecorationPieceInteractBeamFirstCell = Port(0x1568);
inline constexpr tol::u32 kControllerPieceUpdateMarker = Port(0x1569);
inline constexpr tol::u32 kTurningPieceUpdateMarker = Port(0x156A);
inline constexpr tol::u32 kSwitchPieceDrawDebugMarker = Port(0x156B);
inline constexpr tol::u32 kBeamPieceApplyTransform = Port(0x156C);
inline constexpr tol::u32 kBeamPieceDraw = Port(0x156D);
inline constexpr tol::u32 kBeamPieceUpdate = Port(0x156E);
// The pieces' small operations and the node-owning pieces' transforms,
// updates and destructors (from 0x1520 to 0x155F)
inline constexpr tol::u32 kControllerPieceResetLinks = Port(0x1520);
inline constexpr tol::u32 kSwitchPieceClearPress = Port(0x1521);
inline constexpr tol::u32 kTurningPieceReleaseHold = Port(0x1522);
inline constexpr tol::u32 kGatePieceResetRequestMode = Port(0x1523);
inline constexpr tol::u32 kControllerPieceApplyTransform = Port(0x1524);
inline constexpr tol::u32 kSwitchPieceApplyTransform = Port(0x1525);
inline constexpr tol::u32 kTurningPieceApplyTransform = Port(0x1526);
inline constexpr tol::u32 kControllerPieceUpdate = Port(0x1527);
inline constexpr tol::u32 kSwitchPieceUpdateNodes = Port(0x1528);
inline constexpr tol::u32 kTurningPieceUpdateNodes = Port(0x1529);
inline constexpr tol::u32 kTimedTurningPieceUpdate = Port(0x152A);
inline constexpr tol::u32 kDecorationPieceUpdate = Port(0x152B);

// Scene-object outlines, their queries, the group's trigger and outline
// display, the object cluster's state block and the playback record's time
// advance (from 0x1800 on)
inline constexpr tol::u32 kScenePolygonClear = Port(0x1800);
inline constexpr tol::u32 kScenePolygonDistanceToPoint = Port(0x1801);
inline constexpr tol::u32 kAnimationPlaybackAdvanceTime = Port(0x1802);
inline constexpr tol::u32 kSceneObjectGroupUpdateTrigger = Port(0x1803);
inline constexpr tol::u32 kSceneObjectGroupDrawOutline = Port(0x1804);
inline constexpr tol::u32 kSceneObjectGroupAddListEntry = Port(0x1805);
inline constexpr tol::u32 kSceneObjectGroupNoOperation = Port(0x1806);
inline constexpr tol::u32 kSceneAreaClearStateBlock = Port(0x1807);

// The scene game mode's class-table operations (from 0x1B00 to 0x1B3F).
// The range 0x1B00 to 0x1BFF belongs to the scene game mode.
inline constexpr tol::u32 kSceneGameModeEnter = Port(0x1B00);
inline constexpr tol::u32 kSceneGameModeLeave = Port(0x1B01);
inline constexpr tol::u32 kSceneGameModeStepWorld = Port(0x1B02);
inline constexpr tol::u32 kSceneGameModeStepPlay = Port(0x1B03);
inline constexpr tol::u32 kSceneGameModeRender = Port(0x1B04);
inline constexpr tol::u32 kSceneGameModeDrawActors = Port(0x1B05);
inline constexpr tol::u32 kSceneGameModeDrawSceneAndDebug = Port(0x1B06);
inline constexpr tol::u32 kSceneGameModeDrawSceneAltAndDebug = Port(0x1B07);
inline constexpr tol::u32 kSceneGameModeSetDrawFlags = Port(0x1B08);
inline constexpr tol::u32 kSceneGameModeAcquireResource = Port(0x1B09);
inline constexpr tol::u32 kSceneGameModeReleaseResource = Port(0x1B0A);
inline constexpr tol::u32 kSceneGameModeReleaseRenderTargets = Port(0x1B0B);
inline constexpr tol::u32 kSceneGameModeResetResult = Port(0x1B0C);
inline constexpr tol::u32 kSceneGameModeStartPlay = Port(0x1B0D);
inline constexpr tol::u32 kSceneGameModeResetIntro = Port(0x1B0E);
inline constexpr tol::u32 kSceneGameModeCueLead = Port(0x1B0F);
inline constexpr tol::u32 kSceneGameModeForwardRestart = Port(0x1B10);
inline constexpr tol::u32 kSceneGameModeClearPlayFlag = Port(0x1B11);
inline constexpr tol::u32 kSceneGameModeHidePanelLayout = Port(0x1B12);
inline constexpr tol::u32 kSceneGameModeStartCueA = Port(0x1B13);
inline constexpr tol::u32 kSceneGameModeStartCueB = Port(0x1B14);
inline constexpr tol::u32 kSceneGameModeResetSlotObjects = Port(0x1B15);
inline constexpr tol::u32 kSceneGameModeSignalSlotObjects = Port(0x1B16);
// The scene mode stage's render-target visitor (from 0x2E00 on)
inline constexpr tol::u32 kRenderTargetVisitorVisit = Port(0x2E00);
inline constexpr tol::u32 kSceneGameModeSetCameraParams = Port(0x1B17);
inline constexpr tol::u32 kSceneGameModeStartIntro = Port(0x1B18);
inline constexpr tol::u32 kSceneGameModeStepIntro = Port(0x1B19);
inline constexpr tol::u32 kSceneGameModeOnIntroPassed = Port(0x1B1A);
inline constexpr tol::u32 kSceneGameModeOnResetStarting = Port(0x1B1B);
inline constexpr tol::u32 kSceneGameModeEmptyOperationA = Port(0x1B1C);
inline constexpr tol::u32 kSceneGameModeEmptyOperationB = Port(0x1B1D);
inline constexpr tol::u32 kSceneGameModeEmptyOperationC = Port(0x1B1E);
inline constexpr tol::u32 kSceneGameModeAnswerIdle = Port(0x1B1F);
inline constexpr tol::u32 kSceneGameModeGetId = Port(0x1B20);
inline constexpr tol::u32 kSceneGameModeUnnamedSlot = Port(0x1B21);

// The texture-swap and blend-mode visitors' class operations (world/animplayer).
inline constexpr tol::u32 kSceneWalkVisitorDestruct = Port(0x2A00);
inline constexpr tol::u32 kSceneWalkVisitorVisit = Port(0x2A01);
inline constexpr tol::u32 kTextureSwapVisitorVisitBinding = Port(0x2A02);
inline constexpr tol::u32 kTextureSwapVisitorEmptyOperation = Port(0x2A03);
inline constexpr tol::u32 kBlendModeVisitorVisitBatch = Port(0x2A04);
// The match flow (0x1E00-0x1EFF).

// The animation layer player's operations that no image table fixes.
inline constexpr tol::u32 kInstanceGroupUpdate = Port(0x2800);
inline constexpr tol::u32 kInstanceGroupStopAll = Port(0x2801);
inline constexpr tol::u32 kInstanceGroupSetRate = Port(0x2802);
inline constexpr tol::u32 kInstanceGroupSetTime = Port(0x2803);
inline constexpr tol::u32 kInstanceGroupSetLoopCount = Port(0x2804);
inline constexpr tol::u32 kInstanceGroupHasWrapped = Port(0x2805);
inline constexpr tol::u32 kInstanceGroupWillWrap = Port(0x2806);
inline constexpr tol::u32 kInstanceGroupIsOutOfRange = Port(0x2807);
inline constexpr tol::u32 kInstanceGroupGetLength = Port(0x2808);
inline constexpr tol::u32 kInstanceGroupGetDuration = Port(0x2809);
inline constexpr tol::u32 kInstanceGroupGetClip = Port(0x280A);
inline constexpr tol::u32 kInstanceGroupGetClipId = Port(0x280B);
inline constexpr tol::u32 kInstanceGroupGetRate = Port(0x280C);
inline constexpr tol::u32 kInstanceGroupGetFrameAdvance = Port(0x280D);
inline constexpr tol::u32 kInstanceGroupSetCompletionCallback = Port(0x280E);
inline constexpr tol::u32 kInstanceGroupApplyStaticPose = Port(0x280F);
inline constexpr tol::u32 kInstanceGroupGetListener = Port(0x2810);
inline constexpr tol::u32 kInstanceGroupAttachListener = Port(0x2811);
inline constexpr tol::u32 kInstanceGroupUpdateListenerPosition = Port(0x2812);
inline constexpr tol::u32 kInstanceGroupRemoveLayer = Port(0x2813);
inline constexpr tol::u32 kInstanceGroupHashTaggedBufferReset = Port(0x2814);

// Debug viewer
inline constexpr tol::u32 kViewerRenderContextDestroy = Port(0x2700);
inline constexpr tol::u32 kViewerRenderContextDoNothing = Port(0x2701);
inline constexpr tol::u32 kViewerRenderContextAnswerOne = Port(0x2702);
inline constexpr tol::u32 kScriptValueObjectStoreRoot = Port(0x2703);
inline constexpr tol::u32 kScriptValueObjectStoreRootCopy = Port(0x2704);
inline constexpr tol::u32 kScriptValueObjectStoreTableA = Port(0x2705);
inline constexpr tol::u32 kScriptValueObjectStoreTableB = Port(0x2706);
inline constexpr tol::u32 kScriptValueObjectDoNothingA = Port(0x2707);
inline constexpr tol::u32 kScriptValueObjectDoNothingB = Port(0x2708);
inline constexpr tol::u32 kDebugViewerResetTracks = Port(0x2710);
inline constexpr tol::u32 kDebugViewerFlipToggle = Port(0x2711);
inline constexpr tol::u32 kDebugViewerShowObjectMenu = Port(0x2712);
inline constexpr tol::u32 kDebugViewerPlayRecordAction = Port(0x2713);
inline constexpr tol::u32 kDebugViewerResetCameraVector = Port(0x2714);
inline constexpr tol::u32 kFrameMeshItemAction = Port(0x2715);
inline constexpr tol::u32 kDebugViewerLoadSelectedScene = Port(0x2716);
inline constexpr tol::u32 kDebugViewerLoadSceneByName = Port(0x2717);
inline constexpr tol::u32 kDebugViewerDumpHierarchy = Port(0x2718);
inline constexpr tol::u32 kDebugViewerExpandNodeHierarchy = Port(0x2719);
inline constexpr tol::u32 kDebugViewerSelectInstanceEntry = Port(0x271A);
inline constexpr tol::u32 kDebugViewerExpandChannelEntries = Port(0x271B);
inline constexpr tol::u32 kDebugViewerStepChannelAmount = Port(0x271C);
inline constexpr tol::u32 kDebugViewerExpandNamedRecordEntries = Port(0x271D);
inline constexpr tol::u32 kDebugViewerInit = Port(0x2720);
inline constexpr tol::u32 kDebugViewerUpdate = Port(0x2721);
inline constexpr tol::u32 kDebugViewerUpdateGroups = Port(0x2722);
inline constexpr tol::u32 kDebugViewerRender = Port(0x2723);
inline constexpr tol::u32 kDebugViewerRenderSimple = Port(0x2724);
inline constexpr tol::u32 kDebugViewerExit = Port(0x2725);
// The race scene's operations reached only through function tables (from 0x2200 on)
inline constexpr tol::u32 kSceneActivateObjectChain = Port(0x2200);
inline constexpr tol::u32 kSceneSetCountdown = Port(0x2201);
inline constexpr tol::u32 kSceneObjectAnswerOne = Port(0x2202);
inline constexpr tol::u32 kSceneObjectDoNothing = Port(0x2203);
inline constexpr tol::u32 kSceneObjectArmState = Port(0x2204);
inline constexpr tol::u32 kSceneObjectForwardFlagged = Port(0x2205);
inline constexpr tol::u32 kDirectoryBrowserDestroy = Port(0x2730);
inline constexpr tol::u32 kDirectoryBrowserPrint = Port(0x2731);
inline constexpr tol::u32 kDirectoryBrowserSelectPrevious = Port(0x2732);
inline constexpr tol::u32 kDirectoryBrowserNext = Port(0x2733);
inline constexpr tol::u32 kDirectoryBrowserSelect = Port(0x2734);
inline constexpr tol::u32 kDirectoryBrowserGoUp = Port(0x2735);
inline constexpr tol::u32 kDirectoryBrowserIgnoreArgument = Port(0x2736);
inline constexpr tol::u32 kDirectoryBrowserAnswerZero = Port(0x2737);
// The racers' operations reached only through their class tables (from 0x2900 on)
inline constexpr tol::u32 kRacerDeletingDestructor = Port(0x2900);
inline constexpr tol::u32 kRacerInitialise = Port(0x2901);
inline constexpr tol::u32 kRacerUpdate = Port(0x2902);
inline constexpr tol::u32 kRacerDraw = Port(0x2903);
inline constexpr tol::u32 kRacerDrawAlt = Port(0x2904);
inline constexpr tol::u32 kRacerAdvance = Port(0x2905);
inline constexpr tol::u32 kRacerPlace = Port(0x2906);
inline constexpr tol::u32 kRacerReset = Port(0x2907);
inline constexpr tol::u32 kRacerAltModeChanged = Port(0x2908);
inline constexpr tol::u32 kRacerPostControl = Port(0x290A);
inline constexpr tol::u32 kRacerKindStep = Port(0x290B);
inline constexpr tol::u32 kRacerKind1Step = Port(0x290C);
inline constexpr tol::u32 kRacerKind2Step = Port(0x290D);
inline constexpr tol::u32 kRacerKind3Step = Port(0x290E);
inline constexpr tol::u32 kRacerNoOperation = Port(0x290F);
inline constexpr tol::u32 kRacerIsPlayerOne = Port(0x2910);
inline constexpr tol::u32 kRacerIsPlayerTwo = Port(0x2911);
inline constexpr tol::u32 kRacerKind1Place = Port(0x2912);
inline constexpr tol::u32 kRacerKind2Place = Port(0x2913);
inline constexpr tol::u32 kRacerKind3Place = Port(0x2914);
// The racers' resets and steering entries of the kinds (from 0x2920 on)
inline constexpr tol::u32 kRacerKind2Reset = Port(0x2920);
inline constexpr tol::u32 kRacerKind3Reset = Port(0x2921);
inline constexpr tol::u32 kRacerKind1Steering = Port(0x2922);
inline constexpr tol::u32 kRacerKind2Steering = Port(0x2923);

// The race scene's camera and chaser operations reached only through class or function tables (from 0x2C00 on)
inline constexpr tol::u32 kSceneCameraDeletingDestructor = Port(0x2C00);
inline constexpr tol::u32 kSceneCameraUpdate = Port(0x2C01);
inline constexpr tol::u32 kSceneCameraRebuildView = Port(0x2C02);
inline constexpr tol::u32 kSceneCameraBuildViewBlended = Port(0x2C03);
inline constexpr tol::u32 kSceneCameraNoOperation = Port(0x2C04);
inline constexpr tol::u32 kChaserRespawn = Port(0x2C08);

// Game objects and the game camera
inline constexpr tol::u32 kGameObjectDeletingDestructor = Port(0x2B00);
inline constexpr tol::u32 kGameObjectResetSecondState = Port(0x2B01);
inline constexpr tol::u32 kGameObjectGetFlagByte = Port(0x2B02);
inline constexpr tol::u32 kGameObjectGetState = Port(0x2B03);
inline constexpr tol::u32 kGameObjectIsStateActive = Port(0x2B04);
inline constexpr tol::u32 kGameObjectCallComponentSlot4 = Port(0x2B05);
inline constexpr tol::u32 kGameObjectResetRootState = Port(0x2B06);
inline constexpr tol::u32 kGameObjectGetValueWord = Port(0x2B07);
inline constexpr tol::u32 kGameObjectRestartRootState = Port(0x2B08);
inline constexpr tol::u32 kGameObjectEndRootState = Port(0x2B09);
inline constexpr tol::u32 kGameObjectOnRestart = Port(0x2B0A);
inline constexpr tol::u32 kGameObjectNoOperation = Port(0x2B0B);
inline constexpr tol::u32 kGameObjectChainComponentSlot8 = Port(0x2B0C);
inline constexpr tol::u32 kGameObjectChainComponentSlot12 = Port(0x2B0D);
inline constexpr tol::u32 kGameObjectChainComponentSlot16 = Port(0x2B0E);
inline constexpr tol::u32 kGameObjectChainComponentSlot20 = Port(0x2B0F);
inline constexpr tol::u32 kGameCameraDeletingDestructor = Port(0x2B20);
inline constexpr tol::u32 kGameCameraSteerAngles = Port(0x2B21);
inline constexpr tol::u32 kGameCameraEmptyOperationA = Port(0x2B22);
inline constexpr tol::u32 kGameCameraEmptyOperationB = Port(0x2B23);
inline constexpr tol::u32 kGameCameraOwnUpdate = Port(0x2B24);
inline constexpr tol::u32 kGameCameraUpdateView = Port(0x2B25);

// The racers' per-frame operations and the scene's frame update and drawing (from 0x2F00 on)
inline constexpr tol::u32 kRacerSetEffectModelShown = Port(0x2F00);
inline constexpr tol::u32 kRacerUpdateRetirement = Port(0x2F01);
inline constexpr tol::u32 kChaserDraw = Port(0x2F02);
inline constexpr tol::u32 kChaserDrawNothing = Port(0x2F03);

// The racers' control, probe and motion steps (from 0x3000 on)
inline constexpr tol::u32 kRacerProbeAhead = Port(0x3000);
// The racers' computer controls (from 0x30C0 on)
inline constexpr tol::u32 kRacerKind1DriveComputer = Port(0x30C0);
inline constexpr tol::u32 kRacerKind2DriveComputer = Port(0x30C1);
inline constexpr tol::u32 kRacerKind3DriveComputer = Port(0x30C2);

// The track triggers' update and destruction (from 0x3080 on)
inline constexpr tol::u32 kTrackTriggerUpdate = Port(0x3080);
inline constexpr tol::u32 kTrackTriggerDestruct = Port(0x3081);

// The sound-object framework's base operations and the service object's
// (from 0x3700 on)
inline constexpr tol::u32 kNamedObjectSetId = Port(0x3701);
inline constexpr tol::u32 kNamedObjectReverseByteOrder = Port(0x3702);
inline constexpr tol::u32 kNamedObjectCopyIdentity = Port(0x3703);
inline constexpr tol::u32 kNamedObjectGetSharedText = Port(0x3704);
// The debug descriptions of the common object level and of the owned
// objects (the sounds and sound groups).
inline constexpr tol::u32 kCommonObjectDescribe = Port(0x370C);
inline constexpr tol::u32 kOwnedObjectDescribe = Port(0x370D);
inline constexpr tol::u32 kServiceObjectUpdate = Port(0x3705);
inline constexpr tol::u32 kServiceObjectLock = Port(0x3706);
inline constexpr tol::u32 kServiceObjectUnlock = Port(0x3707);
inline constexpr tol::u32 kServiceObjectAttach = Port(0x3708);
inline constexpr tol::u32 kServiceObjectDetach = Port(0x3709);
inline constexpr tol::u32 kServiceObjectGetListener = Port(0x370A);
inline constexpr tol::u32 kServiceObjectUpdateList9 = Port(0x370B);

// The fix-up tables of loaded resources (from 0x3400 on)
inline constexpr tol::u32 kResourceFixupsApply = Port(0x3400);

// The small-block allocator's and its heap's operations that have no guest
// address of their own (from 0x3A00 on)
inline constexpr tol::u32 kSmallHeapReport = Port(0x3A00);
inline constexpr tol::u32 kSmallBlockAllocatorUnsupported = Port(0x3A01);
// The camera list's and the view slots' copies and forwards, reached only
// through the game's tables of operations (from 0x3600 to 0x36FF)
inline constexpr tol::u32 kActiveCameraCopyA = Port(0x3600);
inline constexpr tol::u32 kActiveCameraCopyB = Port(0x3601);
inline constexpr tol::u32 kCameraListAddCopyA = Port(0x3602);
inline constexpr tol::u32 kCameraListAddCopyB = Port(0x3603);
inline constexpr tol::u32 kCameraListRemoveForward = Port(0x3604);
inline constexpr tol::u32 kViewSlotsBroadcastVectorForward = Port(0x3605);
inline constexpr tol::u32 kUpdateViewSlotsForward = Port(0x3606);
// The sound framework's holder operations and its run-time forwarders,
// reached only through the game's tables (from 0x3E00 to 0x3EFF)
inline constexpr tol::u32 kObjectCollectionDestroy = Port(0x3E00);
inline constexpr tol::u32 kObjectCollectionUpdate = Port(0x3E01);
inline constexpr tol::u32 kObjectCollectionNothing = Port(0x3E02);
inline constexpr tol::u32 kRuntimeZero = Port(0x3E10);
inline constexpr tol::u32 kRuntimeFindByte = Port(0x3E11);
inline constexpr tol::u32 kRuntimeRandom = Port(0x3E12);
inline constexpr tol::u32 kRuntimeMove12 = Port(0x3E13);
inline constexpr tol::u32 kRuntimeCopy = Port(0x3E14);
inline constexpr tol::u32 kRuntimeCopyString = Port(0x3E15);
inline constexpr tol::u32 kRuntimeStringCopy = Port(0x3E16);
inline constexpr tol::u32 kRuntimeStringLength = Port(0x3E17);
inline constexpr tol::u32 kRuntimeStringCompare = Port(0x3E18);
inline constexpr tol::u32 kFrameworkDefaultOperationA = Port(0x3E19);
inline constexpr tol::u32 kFrameworkDefaultOperationB = Port(0x3E1A);
inline constexpr tol::u32 kFrameworkDefaultOperationC = Port(0x3E1B);

// The shader workers' request classes (from 0x3B00 on)
inline constexpr tol::u32 kShaderRequestFirstOperation = Port(0x3B00);
inline constexpr tol::u32 kShaderRequestFinishNothing = Port(0x3B01);
inline constexpr tol::u32 kShaderBuildRunPixel = Port(0x3B02);
inline constexpr tol::u32 kShaderBuildFinishPixel = Port(0x3B03);
inline constexpr tol::u32 kShaderBuildRunVertex = Port(0x3B04);
inline constexpr tol::u32 kShaderBuildFinishVertex = Port(0x3B05);
inline constexpr tol::u32 kShaderCacheFlushRun = Port(0x3B06);
inline constexpr tol::u32 kShaderCacheStartupRun = Port(0x3B07);

// The camera classes' operations, reached through their class tables, and
// the square-render camera's static initialiser (from 0x3C00 to 0x3CFF)
inline constexpr tol::u32 kCameraBaseDeletingDestructor = Port(0x3C00);
inline constexpr tol::u32 kCameraEmptySlot = Port(0x3C01);
inline constexpr tol::u32 kFreeCameraDeletingDestructor = Port(0x3C02);
inline constexpr tol::u32 kFreeCameraResetControls = Port(0x3C03);
inline constexpr tol::u32 kFreeCameraReset = Port(0x3C04);
inline constexpr tol::u32 kFreeCameraCallEntry4 = Port(0x3C05);
inline constexpr tol::u32 kFreeCameraEntry4 = Port(0x3C06);
inline constexpr tol::u32 kFreeCameraRebuildView = Port(0x3C07);
inline constexpr tol::u32 kFreeCameraSetMoveX = Port(0x3C08);
inline constexpr tol::u32 kFreeCameraSetMoveY = Port(0x3C09);
inline constexpr tol::u32 kFreeCameraSetMoveZ = Port(0x3C0A);
inline constexpr tol::u32 kFreeCameraSetYawInput = Port(0x3C0B);
inline constexpr tol::u32 kFreeCameraSetPitchInput = Port(0x3C0C);
inline constexpr tol::u32 kSquareRenderCameraDeletingDestructor = Port(0x3C0D);
inline constexpr tol::u32 kSquareRenderCameraSetEye = Port(0x3C0E);
inline constexpr tol::u32 kSquareRenderCameraRebuildViewFromEye = Port(0x3C0F);
inline constexpr tol::u32 kSquareRenderCameraEmptySlot = Port(0x3C10);
inline constexpr tol::u32 kInstanceCameraDeletingDestructor = Port(0x3C11);
inline constexpr tol::u32 kInstanceCameraCreate = Port(0x3C12);
inline constexpr tol::u32 kInstanceCameraInit = Port(0x3C13);
inline constexpr tol::u32 kSquareRenderCameraStaticInit = Port(0x3C14);

// The object lists' benchmark slot, which has no guest address of its own
// (from 0x3D00 to 0x3DFF)
inline constexpr tol::u32 kBenchObjectListsEmptySlot = Port(0x3D00);

// The instance handle type's destructor, which the title's start-up puts
// on the exit list (from 0x3D80 to 0x3D8F)
inline constexpr tol::u32 kDestroyInstanceHandleType = Port(0x3D80);

// The network transport's bindings that have no guest address of their own
// (from 0x4000 to 0x40FF)
inline constexpr tol::u32 kNetPeerSendHook = Port(0x4000);
// The shader sets' cache-file requests (from 0x4100 to 0x41FF)
inline constexpr tol::u32 kPixelCacheFileRun = Port(0x4100);
inline constexpr tol::u32 kVertexCacheFileRun = Port(0x4101);

// The audio engine stand-in binds its engine, voice and effect operations
// from Port(0x4500) to Port(0x457F) (platform/audio/audio_engine.cpp); the
// sound service's operations without a guest address follow (to 0x45FF).
inline constexpr tol::u32 kSoundServiceDestroy = Port(0x4580);
inline constexpr tol::u32 kSoundServiceInitialise = Port(0x4581);
inline constexpr tol::u32 kSoundServiceGetOutputSampleRate = Port(0x4582);
inline constexpr tol::u32 kSoundServiceGetOutputChannelCount = Port(0x4583);
inline constexpr tol::u32 kSoundServiceGetListenerMatrix = Port(0x4584);
inline constexpr tol::u32 kSoundServiceSetupStep = Port(0x4585);
inline constexpr tol::u32 kSoundServiceAnswerZero = Port(0x4586);

// The cameras' further operations, the block holders' deleting destructors,
// three small class entries and the square-render camera's exit handler
// (from 0x4200 to 0x42FF)
inline constexpr tol::u32 kFreeCameraAnswerIdentifier = Port(0x4200);
inline constexpr tol::u32 kFreeCameraAnswerKindZero = Port(0x4201);
inline constexpr tol::u32 kFreeCameraClearViewDirty = Port(0x4202);
inline constexpr tol::u32 kFreeCameraEmptyVectorEntry = Port(0x4203);
inline constexpr tol::u32 kInstanceCameraRebuildView = Port(0x4204);
inline constexpr tol::u32 kInstanceCameraInvalidate = Port(0x4205);
inline constexpr tol::u32 kInstanceCameraGetOwnerIdentifier = Port(0x4206);
inline constexpr tol::u32 kInstanceCameraEmptyEntry = Port(0x4207);
inline constexpr tol::u32 kSquareRenderCameraExitHandler = Port(0x4208);
inline constexpr tol::u32 kBlockHolderDeletingDestructor = Port(0x4209);
inline constexpr tol::u32 kDoubleBlockHolderDeletingDestructor = Port(0x420A);
inline constexpr tol::u32 kGetClassIdA = Port(0x420B);
inline constexpr tol::u32 kGetClassIdB = Port(0x420C);
inline constexpr tol::u32 kGetScalarField = Port(0x420D);
inline constexpr tol::u32 kCameraLoadIntoTransformCache = Port(0x420E);

// The render resources' and texture records' fix-ups and the texture
// holders' operations, reached only through the game's tables (from 0x4300
// to 0x43FF)
inline constexpr tol::u32 kRenderResourceFixupIfPresent = Port(0x4300);
inline constexpr tol::u32 kRenderNodeFixup = Port(0x4301);
inline constexpr tol::u32 kRenderNodeFixupIfPresent = Port(0x4302);
inline constexpr tol::u32 kRenderNodeFixupLodEntries = Port(0x4303);
inline constexpr tol::u32 kRenderNodeFixupMeshBatch = Port(0x4304);
inline constexpr tol::u32 kTextureRecordRelocate = Port(0x4305);
inline constexpr tol::u32 kTextureRecordRelocateIfPresent = Port(0x4306);
inline constexpr tol::u32 kTextureRecordNothing = Port(0x4307);
inline constexpr tol::u32 kTextureHolderRelocate = Port(0x4308);
inline constexpr tol::u32 kTextureHolderRelocateIfPresent = Port(0x4309);
inline constexpr tol::u32 kTextureHolderAnswerThree = Port(0x430A);
inline constexpr tol::u32 kTextureHolderAnswerMinusOne = Port(0x430B);

// The definition readers' routines that have no guest address of their own
// (from 0x4600 to 0x46FF)
inline constexpr tol::u32 kDefinitionDispatchEvent = Port(0x4600);
inline constexpr tol::u32 kDefinitionIsNameChar = Port(0x4601);
inline constexpr tol::u32 kDefinitionElementAt = Port(0x4602);
inline constexpr tol::u32 kDefinitionReaderConstruct = Port(0x4603);
inline constexpr tol::u32 kSoundDefinitionOnAttributeName = Port(0x4604);
inline constexpr tol::u32 kSoundDefinitionResetGroupSettings = Port(0x4605);
inline constexpr tol::u32 kSoundDefinitionReadPointTableAttribute = Port(0x4606);
inline constexpr tol::u32 kSoundDefinitionDestruct = Port(0x4607);

// The peer record's reliable handlers and callbacks (from 0x4700 to 0x47FF)
inline constexpr tol::u32 kNetPeerHandleSessionValue = Port(0x4700);
inline constexpr tol::u32 kNetPeerHandleSessionValueMark = Port(0x4701);
inline constexpr tol::u32 kNetPeerHandleAdmissionRelease = Port(0x4702);
inline constexpr tol::u32 kNetPeerHandleChannel8 = Port(0x4703);
inline constexpr tol::u32 kNetPeerHandleChannel9 = Port(0x4704);
inline constexpr tol::u32 kNetPeerOnAdmissionReleaseAcked = Port(0x4705);
inline constexpr tol::u32 kNetPeerOnVoiceChannel = Port(0x4706);

// The handle and layer script functions, which have no guest address of
// their own (from 0x4D00 to 0x4DFF)
inline constexpr tol::u32 kHandleNativesGetContainer = Port(0x4D00);
inline constexpr tol::u32 kHandleNativesFindDefinitionNode = Port(0x4D01);
inline constexpr tol::u32 kHandleNativesNoOperationA = Port(0x4D02);
inline constexpr tol::u32 kHandleNativesNoOperationB = Port(0x4D03);
inline constexpr tol::u32 kHandleNativesNoOperationC = Port(0x4D04);
inline constexpr tol::u32 kRenderNativesSetReducedRendering = Port(0x4D05);
inline constexpr tol::u32 kRenderNativesIsReducedRendering = Port(0x4D06);
inline constexpr tol::u32 kLayerNativesBindView = Port(0x4D07);
inline constexpr tol::u32 kLayerNativesUnbindView = Port(0x4D08);

// The game-state record update's second entry, reached by address only
// (from 0x4900 to 0x49FF)
inline constexpr tol::u32 kGameStateRecordUpdateSecondEntry = Port(0x4900);

// The attached component's class table (from 0x5000 to 0x50FF)
inline constexpr tol::u32 kAttachedComponentDeletingDestructor = Port(0x5000);
// The wandering agent's own operations in that table (from 0x8900 to 0x89FF)
inline constexpr tol::u32 kAttachedComponentUpdate = Port(0x8900);
inline constexpr tol::u32 kAttachedComponentDetach = Port(0x8901);
inline constexpr tol::u32 kAttachedComponentTeardown = Port(0x8902);

// The session's keyed-table callbacks for its four published packets
// (from 0x5100 to 0x51FF)
inline constexpr tol::u32 kNetSessionOnKey32 = Port(0x5100);
inline constexpr tol::u32 kNetSessionOnKey33 = Port(0x5101);
inline constexpr tol::u32 kNetSessionOnKey34 = Port(0x5102);
inline constexpr tol::u32 kNetSessionOnKey35 = Port(0x5103);
// The keyed message objects' routing handler and delivery callback
inline constexpr tol::u32 kKeyedMessageObjectRoute = Port(0x5104);
inline constexpr tol::u32 kKeyedMessageObjectDelivered = Port(0x5105);

// The render bins' class-table slot the port does not know the use of
// (from 0x4F00 to 0x4FFF)
inline constexpr tol::u32 kRenderBinNoOperation = Port(0x4F00);

// The layer, model-track and placement script functions, which have no guest
// address of their own (from 0x5800 to 0x58FF)
inline constexpr tol::u32 kLayerNativesAddObject = Port(0x5800);
inline constexpr tol::u32 kLayerNativesRemoveObject = Port(0x5801);
inline constexpr tol::u32 kLayerNativesDestroyObject = Port(0x5802);
inline constexpr tol::u32 kLayerNativesClearLayer = Port(0x5803);
inline constexpr tol::u32 kLayerNativesClearAllLayers = Port(0x5804);
inline constexpr tol::u32 kLayerNativesCreateModel = Port(0x5805);
inline constexpr tol::u32 kLayerNativesCreateInstance = Port(0x5806);
inline constexpr tol::u32 kLayerNativesCreateFromContainer = Port(0x5807);
inline constexpr tol::u32 kLayerNativesCreateFromContainerById = Port(0x5808);
inline constexpr tol::u32 kLayerNativesCreateGroup = Port(0x5809);
inline constexpr tol::u32 kLayerNativesCreateGroups = Port(0x580A);
inline constexpr tol::u32 kLayerNativesFindObject = Port(0x580B);
inline constexpr tol::u32 kModelNativesStopTrack = Port(0x5810);
inline constexpr tol::u32 kModelNativesPlayTrackLooped = Port(0x5811);
inline constexpr tol::u32 kModelNativesPlayTrack = Port(0x5812);
inline constexpr tol::u32 kModelNativesSetTrackLooping = Port(0x5813);
inline constexpr tol::u32 kModelNativesSetTrackPositionScaled = Port(0x5814);
inline constexpr tol::u32 kModelNativesIsTrackRunning = Port(0x5815);
inline constexpr tol::u32 kModelNativesQueryTrackStateB = Port(0x5816);
inline constexpr tol::u32 kModelNativesQueryTrackStateC = Port(0x5817);
inline constexpr tol::u32 kModelNativesGetFirstTrackValue = Port(0x5818);
inline constexpr tol::u32 kModelNativesGetRunningTrackFloatA = Port(0x5819);
inline constexpr tol::u32 kModelNativesGetRunningTrackFloatB = Port(0x581A);
inline constexpr tol::u32 kModelNativesPlayDefaultTrack = Port(0x581B);
inline constexpr tol::u32 kTransformNativesSetPosition = Port(0x5820);
inline constexpr tol::u32 kTransformNativesSetRotation = Port(0x5821);
inline constexpr tol::u32 kTransformNativesSetNodeRotationZ = Port(0x5822);
inline constexpr tol::u32 kTransformNativesCreateParentMatrix = Port(0x5823);
inline constexpr tol::u32 kTransformNativesAttachToNode = Port(0x5824);

// The voice classes' operations reached only through their class tables
// (from 0x5300 to 0x53FF)
inline constexpr tol::u32 kVoiceBaseDestroy = Port(0x5300);
inline constexpr tol::u32 kVoiceBaseUpdate = Port(0x5301);
inline constexpr tol::u32 kVoiceBaseOpen = Port(0x5302);
inline constexpr tol::u32 kVoiceBaseClose = Port(0x5303);
inline constexpr tol::u32 kVoiceBaseCreateEngineVoice = Port(0x5304);
inline constexpr tol::u32 kVoiceBaseReleaseEngineVoice = Port(0x5305);
inline constexpr tol::u32 kVoiceBasePause = Port(0x5306);
inline constexpr tol::u32 kVoiceBaseResume = Port(0x5307);
inline constexpr tol::u32 kVoiceBaseSetOption = Port(0x5308);
inline constexpr tol::u32 kVoiceBaseApplyLevel = Port(0x5309);
inline constexpr tol::u32 kVoiceBaseApplyPitch = Port(0x530A);
inline constexpr tol::u32 kVoiceBaseBindSource = Port(0x530B);
inline constexpr tol::u32 kVoiceBaseResetPlayState = Port(0x530C);
inline constexpr tol::u32 kVoiceBaseAnswerZero = Port(0x530D);
inline constexpr tol::u32 kNamedObjectRefreshParams = Port(0x530F);
inline constexpr tol::u32 kSoundVoiceDestroy = Port(0x5310);
inline constexpr tol::u32 kSoundVoicePause = Port(0x5311);
inline constexpr tol::u32 kSoundVoiceResume = Port(0x5312);
inline constexpr tol::u32 kSoundVoiceReleaseEngineVoice = Port(0x5313);
inline constexpr tol::u32 kSoundVoicePollPosition = Port(0x5314);
inline constexpr tol::u32 kSoundVoiceApplyPan = Port(0x5315);
inline constexpr tol::u32 kSoundVoiceApplyPitch = Port(0x5316);
inline constexpr tol::u32 kSoundVoiceIsEngineHeld = Port(0x5317);

// The least reverb and mix object's update and refresh (from 0x5E00 to
// 0x5EFF)
inline constexpr tol::u32 kReverbMixerAnswerZero = Port(0x5E00);
// The record-block fuzz target's link methods, one per record kind
inline constexpr tol::u32 kRecordBlockFuzzLinkBank = Port(0x5E01);
inline constexpr tol::u32 kRecordBlockFuzzLinkLinked = Port(0x5E02);
inline constexpr tol::u32 kRecordBlockFuzzLinkObject = Port(0x5E03);
inline constexpr tol::u32 kRecordBlockFuzzLinkGroup = Port(0x5E04);

// The owned object's and the sound-object records' operations reached only
// through their class tables (from 0x6100 to 0x61FF)
inline constexpr tol::u32 kOwnedObjectDestroy = Port(0x6100);
inline constexpr tol::u32 kOwnedObjectStart = Port(0x6101);
inline constexpr tol::u32 kOwnedObjectStopAndAnswerZero = Port(0x6102);
inline constexpr tol::u32 kOwnedObjectPause = Port(0x6103);
inline constexpr tol::u32 kOwnedObjectResume = Port(0x6104);
inline constexpr tol::u32 kOwnedObjectSetParam = Port(0x6105);
inline constexpr tol::u32 kOwnedObjectGetParam = Port(0x6106);
inline constexpr tol::u32 kOwnedObjectGetState = Port(0x6107);
inline constexpr tol::u32 kOwnedObjectMirror = Port(0x6108);
inline constexpr tol::u32 kOwnedObjectSetTime = Port(0x6109);
inline constexpr tol::u32 kOwnedObjectSetVoiceFlag = Port(0x610A);
inline constexpr tol::u32 kOwnedObjectSetTimeFlag = Port(0x610B);
inline constexpr tol::u32 kOwnedObjectSetRangeCheck = Port(0x610C);
inline constexpr tol::u32 kOwnedObjectResolveIdentifiers = Port(0x610D);
inline constexpr tol::u32 kOwnedObjectPrepareImage = Port(0x610E);
inline constexpr tol::u32 kOwnedObjectAnswerZero = Port(0x610F);
inline constexpr tol::u32 kAttenuatedObjectDestroy = Port(0x6110);
inline constexpr tol::u32 kAttenuatedObjectPause = Port(0x6112);
inline constexpr tol::u32 kAttenuatedObjectSetAttenuation = Port(0x6113);
inline constexpr tol::u32 kAttenuatedObjectSetPitch = Port(0x6114);
inline constexpr tol::u32 kAttenuatedObjectSetPositioningMode = Port(0x6115);
inline constexpr tol::u32 kAttenuatedObjectSetAttenuationRange = Port(0x6116);
inline constexpr tol::u32 kAttenuatedObjectResolveIdentifiers = Port(0x6117);
inline constexpr tol::u32 kAttenuatedObjectPrepareImage = Port(0x6118);
inline constexpr tol::u32 kAttenuatedObjectIsStreamDone = Port(0x6119);
inline constexpr tol::u32 kWaveRecordAnswerZero = Port(0x6120);
inline constexpr tol::u32 kWaveFormatUnrelocate = Port(0x6121);
inline constexpr tol::u32 kWaveDataDestroy = Port(0x6122);
inline constexpr tol::u32 kWaveDataReverseByteOrder = Port(0x6123);
inline constexpr tol::u32 kWaveDataUnrelocate = Port(0x6124);
inline constexpr tol::u32 kDataReferenceDestroy = Port(0x6125);
inline constexpr tol::u32 kDataReferencePrepareImage = Port(0x6126);
inline constexpr tol::u32 kDataReferenceReverseByteOrder = Port(0x6127);
inline constexpr tol::u32 kLevelControlDestroy = Port(0x6128);
inline constexpr tol::u32 kLevelControlUpdate = Port(0x6129);
// The attenuated sound's voice-finished routine and the small framework
// operations without an address of their own (from 0x6400 on)
inline constexpr tol::u32 kAttenuatedObjectOnVoiceFinished = Port(0x6400);
inline constexpr tol::u32 kTriggerCommandApplyToTarget = Port(0x6401);
inline constexpr tol::u32 kFrameworkObjectClearRunWordIfDone = Port(0x6402);
inline constexpr tol::u32 kFrameworkObjectClearRunWord = Port(0x6403);
inline constexpr tol::u32 kFrameworkObjectGetSettingWord = Port(0x6404);
inline constexpr tol::u32 kFrameworkObjectRefreshParameters = Port(0x6405);
inline constexpr tol::u32 kFrameworkObjectReturnZero = Port(0x6406);
inline constexpr tol::u32 kSourcedObjectAlwaysTrue = Port(0x6407);
inline constexpr tol::u32 kSourcedObjectAlwaysFalse = Port(0x6408);
inline constexpr tol::u32 kMixDefinitionReaderIgnoredEvent = Port(0x6409);
inline constexpr tol::u32 kOwnedObjectGroupDestroy = Port(0x640A);
inline constexpr tol::u32 kWaveDataPrototypeInit = Port(0x640B);

// The sound framework's start-up objects (from 0x6300 on)
inline constexpr tol::u32 kObjectListUpdate = Port(0x6300);
inline constexpr tol::u32 kFrameUpdateObjectUpdate = Port(0x6301);

// The session state machine's and the statistics exchange's callbacks
// (from 0x6800 to 0x68FF)
inline constexpr tol::u32 kSessionStateMachineReceiveControl = Port(0x6800);
inline constexpr tol::u32 kSessionStateMachineMarkMemberFinished = Port(0x6801);
inline constexpr tol::u32 kSessionStatsExchangeOnStatsMessage = Port(0x6802);

// Render views, item pools and the shadow pass (from 0x6500 on)
inline constexpr tol::u32 kRenderViewCompareEntries = Port(0x6500);
inline constexpr tol::u32 kCameraOrControlFlags = Port(0x6501);
inline constexpr tol::u32 kEmptyTableOperation = Port(0x6502);
inline constexpr tol::u32 kFirstEntryThirdWord = Port(0x6503);

inline constexpr tol::u32 kRandomContainerDestroy = Port(0x6A00);
inline constexpr tol::u32 kRandomContainerAddEntry = Port(0x6A01);
inline constexpr tol::u32 kRandomContainerSetSelection = Port(0x6A02);
inline constexpr tol::u32 kRandomContainerPick = Port(0x6A03);

inline constexpr tol::u32 kLocationSetDestroy = Port(0x6A10);
inline constexpr tol::u32 kLocationSetUpdate = Port(0x6A11);
inline constexpr tol::u32 kLocationSetSetAttenuation = Port(0x6A12);
inline constexpr tol::u32 kLocationSetSetPitch = Port(0x6A13);
inline constexpr tol::u32 kLocationSetSetPosition = Port(0x6A14);
inline constexpr tol::u32 kLocationSetPlayAll = Port(0x6A15);
inline constexpr tol::u32 kLocationSetStopAll = Port(0x6A16);
inline constexpr tol::u32 kLocationSetPauseAll = Port(0x6A17);
inline constexpr tol::u32 kLocationSetResumeAll = Port(0x6A18);

inline constexpr tol::u32 kFadeSetDestroy = Port(0x6A20);
inline constexpr tol::u32 kFadeSetUpdate = Port(0x6A21);
inline constexpr tol::u32 kFadeSetFindEntry = Port(0x6A22);
inline constexpr tol::u32 kFadeSetEntryAt = Port(0x6A23);
inline constexpr tol::u32 kFadeSetEntryDestroy = Port(0x6A24);
inline constexpr tol::u32 kFadeSetEntryAssignFrom = Port(0x6A25);

// The peer message service's message handler (from 0x6F00 to 0x6FFF)
inline constexpr tol::u32 kPeerMessageServiceOnPeerMessage = Port(0x6F00);

// The streamed sound's and the stream base's operations (from 0x7800 to
// 0x78FF)
inline constexpr tol::u32 kStreamedSoundAnswerZero = Port(0x7800);
inline constexpr tol::u32 kStreamBaseTestIdle = Port(0x7801);
inline constexpr tol::u32 kStreamedSoundDestroy = Port(0x7802);
inline constexpr tol::u32 kStreamedSoundStartThread = Port(0x7803);
inline constexpr tol::u32 kStreamedSoundStop = Port(0x7804);
inline constexpr tol::u32 kStreamedSoundPause = Port(0x7805);
inline constexpr tol::u32 kStreamedSoundResume = Port(0x7806);
inline constexpr tol::u32 kStreamedSoundApplyAttenuation = Port(0x7807);
inline constexpr tol::u32 kStreamedSoundUnload = Port(0x7808);
inline constexpr tol::u32 kStreamedSoundAttachData = Port(0x7809);

// The common object level's setters in the voices' class tables (from 0x7000 on)
inline constexpr tol::u32 kCommonSetAttenuation = Port(0x7000);
inline constexpr tol::u32 kCommonSetPitch = Port(0x7001);
inline constexpr tol::u32 kCommonSetPan = Port(0x7002);
inline constexpr tol::u32 kCommonSetPosition = Port(0x7003);
inline constexpr tol::u32 kCommonSetOptionB = Port(0x7004);

// Mesh vertex data reached through the image's function tables (from 0x7F00 on)
inline constexpr tol::u32 kMeshFindPositionElement = Port(0x7F00);

// The render code's empty class-table entries (from 0x7700 to 0x77FF)
inline constexpr tol::u32 kRenderNoOpA = Port(0x7700);
inline constexpr tol::u32 kRenderNoOpB = Port(0x7701);
inline constexpr tol::u32 kRenderNoOpC = Port(0x7702);

// Node binding components and the accessors of the camera, component and
// view classes (from 0x8100 on)
inline constexpr tol::u32 kNodeBindingComponentBindNodeByName = Port(0x8100);
inline constexpr tol::u32 kObjectAccessorsGetSecondFloat = Port(0x8101);
inline constexpr tol::u32 kObjectAccessorsGetFlagByte = Port(0x8102);
inline constexpr tol::u32 kObjectAccessorsGetWordAfterInstance = Port(0x8103);
inline constexpr tol::u32 kObjectAccessorsDoubledMinusTwo = Port(0x8104);
inline constexpr tol::u32 kIdTableGetEntry = Port(0x8105);
inline constexpr tol::u32 kEmptyOperation = Port(0x8106);
// The render settings' entries the image reaches only through function tables.
inline constexpr tol::u32 kResetSceneParameterVectorEntry = Port(0x8200);
inline constexpr tol::u32 kSetScreenQuadVectorEntry = Port(0x8201);
inline constexpr tol::u32 kSetColorWriteAllEntry = Port(0x8202);
inline constexpr tol::u32 kDrawScreenQuadEntry = Port(0x8203);

// Sound groups, voice pools and the reverb mixer (from 0x8B00 on)
inline constexpr tol::u32 kOwnedObjectGroupResume = Port(0x8B01);
inline constexpr tol::u32 kOwnedObjectGroupIsBusy = Port(0x8B02);
inline constexpr tol::u32 kOwnedObjectGroupSetOptionB = Port(0x8B03);
inline constexpr tol::u32 kOwnedObjectGroupSetPosition = Port(0x8B04);
inline constexpr tol::u32 kOwnedObjectGroupAdvance = Port(0x8B05);
inline constexpr tol::u32 kOwnedObjectGroupPrepareImage = Port(0x8B06);
inline constexpr tol::u32 kOwnedObjectGroupGetModeSettings = Port(0x8B07);
inline constexpr tol::u32 kVoicePoolDestroy = Port(0x8B10);
inline constexpr tol::u32 kVoicePoolAnswerZero = Port(0x8B11);
inline constexpr tol::u32 kIdentifierComponentApply = Port(0x8B20);
inline constexpr tol::u32 kCountedCursorAdvance = Port(0x8B21);
inline constexpr tol::u32 kForwardingObjectUpdate = Port(0x8B22);
inline constexpr tol::u32 kReverbControlAnswerZero = Port(0x8B30);
inline constexpr tol::u32 kReverbControlElementStart = Port(0x8B31);
inline constexpr tol::u32 kReverbControlElementEnd = Port(0x8B32);
inline constexpr tol::u32 kReverbControlAttributeValue = Port(0x8B33);
inline constexpr tol::u32 kReverbMixerDestroy = Port(0x8B34);
inline constexpr tol::u32 kReverbMixerUpdate = Port(0x8B35);
inline constexpr tol::u32 kReverbMixerInitialise = Port(0x8B36);

// Positioned sound and the attenuated sound's players (from 0x8C00 to 0x8CFF)
inline constexpr tol::u32 kWaveDataIsReady = Port(0x8C00);

// Layer views and the report viewer (from 0x9700 to 0x97FF)
inline constexpr tol::u32 kLayerViewDraw = Port(0x9700);
inline constexpr tol::u32 kLayerViewDrawInViewport = Port(0x9701);
inline constexpr tol::u32 kAllocatorReportSourcesInit = Port(0x9702);

// Frame targets and renderer resources (from 0x9100 to 0x91FF)
inline constexpr tol::u32 kFrameRendererRefreshTargets = Port(0x9100);
inline constexpr tol::u32 kFrameRendererResolveViewDepth = Port(0x9101);
inline constexpr tol::u32 kBlockHolderReset = Port(0x9102);
inline constexpr tol::u32 kBlockHolderAddItem = Port(0x9103);
inline constexpr tol::u32 kBlockHolderAddItemVariant2 = Port(0x9104);
inline constexpr tol::u32 kBlockHolderAddItemVariant3 = Port(0x9105);

// Particle tables, curves and modifiers (from 0x9B00 to 0x9BFF)
inline constexpr tol::u32 kParticleModifierApplyConstantForce = Port(0x9B00);
inline constexpr tol::u32 kParticleModifierValidate = Port(0x9B01);
inline constexpr tol::u32 kParticleModifierValidateIfPresent = Port(0x9B02);
inline constexpr tol::u32 kSplineCurveEvaluatePoint = Port(0x9B03);
inline constexpr tol::u32 kSplineCurveBasisValue = Port(0x9B04);

// Particle emitters (from 0x9000 to 0x90FF)
inline constexpr tol::u32 kParticleEmitterStopEmitting = Port(0x9000);
inline constexpr tol::u32 kParticleEmitterReleaseParticles = Port(0x9001);
inline constexpr tol::u32 kParticleEmitterDestroy = Port(0x9002);
inline constexpr tol::u32 kParticleEmitterSortVisible = Port(0x9003);
inline constexpr tol::u32 kParticleRenderNodeDraw = Port(0x9004);

// Mesh node relocation (from 0x9F00 to 0x9FFF)
inline constexpr tol::u32 kSceneVisitorVisit = Port(0x9F00);
inline constexpr tol::u32 kSceneFilterVeto = Port(0x9F01);

// Forwarding entries and light completion (from 0xA100 to 0xA1FF)
inline constexpr tol::u32 kNetSessionHandlerAEntry = Port(0xA100);
inline constexpr tol::u32 kNetSessionHandlerBEntry = Port(0xA101);
inline constexpr tol::u32 kNetSessionHandlerCEntry = Port(0xA102);
inline constexpr tol::u32 kNetSessionHandlerDEntry = Port(0xA103);
inline constexpr tol::u32 kUpdateMainObjectList = Port(0xA104);
inline constexpr tol::u32 kRestoreDeviceSavedWord = Port(0xA105);
inline constexpr tol::u32 kQuadRendererBeginBoxDrawEntry = Port(0xA106);
inline constexpr tol::u32 kRecordFlagBit7 = Port(0xA107);

// Action kinds (from 0xA800 to 0xA8FF)
inline constexpr tol::u32 kActionNodeRunPanSteps = Port(0xA800);
inline constexpr tol::u32 kActionNodeRunAttenuationSteps = Port(0xA801);
inline constexpr tol::u32 kActionNodeRunOrbit = Port(0xA802);
inline constexpr tol::u32 kActionNodeRunFlyBy = Port(0xA803);
inline constexpr tol::u32 kActionNodeRunRepeatStart = Port(0xA804);
inline constexpr tol::u32 kActionNodeRunPlayTwiceSpaced = Port(0xA805);
inline constexpr tol::u32 kActionNodeRunPlayTwice = Port(0xA806);
inline constexpr tol::u32 kActionNodeRunParameterSweep = Port(0xA807);
inline constexpr tol::u32 kActionNodeRunPlayOnce = Port(0xA808);
inline constexpr tol::u32 kActionNodeRunPlayTimed = Port(0xA809);
inline constexpr tol::u32 kActionNodeRunSettingChangePlay = Port(0xA80A);
inline constexpr tol::u32 kActionNodeRunGroupAndInstancePlay = Port(0xA80B);
inline constexpr tol::u32 kActionNodeRunFadeUpDown = Port(0xA80C);
inline constexpr tol::u32 kActionNodeRunObjectListSequence = Port(0xA80D);

// Action records (from 0xA700 to 0xA7FF)
inline constexpr tol::u32 kObjectListDestroy = Port(0xA700);
inline constexpr tol::u32 kSequencerDestroy = Port(0xA702);
inline constexpr tol::u32 kSequencerUpdate = Port(0xA703);
inline constexpr tol::u32 kRandomTriggerDestroy = Port(0xA704);
inline constexpr tol::u32 kRandomTriggerUpdate = Port(0xA705);
inline constexpr tol::u32 kActionNodeDestroy = Port(0xA706);

// Definition loading (from 0xA600 to 0xA6FF)
inline constexpr tol::u32 kCommandQueueHandleBeginLoad = Port(0xA600);
inline constexpr tol::u32 kCommandQueueHandleBeginBinaryLoad = Port(0xA601);
inline constexpr tol::u32 kCommandQueueHandleStepLoad = Port(0xA602);
inline constexpr tol::u32 kServiceObjectPrepareMember = Port(0xA603);
inline constexpr tol::u32 kDefinitionImageFuzzLinkBank = Port(0xA610);
inline constexpr tol::u32 kDefinitionImageFuzzLinkLinked = Port(0xA611);
inline constexpr tol::u32 kDefinitionImageFuzzLinkObject = Port(0xA612);
inline constexpr tol::u32 kDefinitionImageFuzzLinkGroup = Port(0xA613);

// Built-in action kinds (from 0xA900 to 0xA9FF)
inline constexpr tol::u32 kActionStepKind3 = Port(0xA900);
inline constexpr tol::u32 kActionStepKind5 = Port(0xA901);
inline constexpr tol::u32 kActionStepKind7 = Port(0xA902);
inline constexpr tol::u32 kActionStepKind8 = Port(0xA903);
inline constexpr tol::u32 kActionStepKind13 = Port(0xA904);

// Base reader elements (from 0xAA00 to 0xAAFF)
inline constexpr tol::u32 kDataReferenceRelocate = Port(0xAA00);
inline constexpr tol::u32 kWaveDataResolveLoaded = Port(0xAA01);

}  // namespace orv::addr
