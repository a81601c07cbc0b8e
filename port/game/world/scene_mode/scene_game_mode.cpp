/*
 * Builds the 36-entry table through which the game state calls the mode. Compile-time checks first
 * tie the shared offsets to the game state's own; then each byte offset is paired with a guest
 * address and a name, and the finished table is a global whose address ClassTable returns. The
 * operations with trivial bodies are defined here and bound to their guest addresses. The others
 * appear only as addresses, so a table entry and the binding of its function must use the same
 * constant.
 */
#include "port/game/world/scene_mode/scene_game_mode.h"

#include <array>

#include "kit/system/call_log.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/script/state/game_state_object.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace slot = scene_mode_slot;

// The game state calls by its child_slot offsets while the table is filled by the mode's own. If
// one side moved alone, a call would land on a different operation, so the build stops instead.
static_assert(slot::kEnter == child_slot::kAttached && slot::kLeave == child_slot::kDetached);
static_assert(slot::kIdlePrepare == child_slot::kIdlePrepare && slot::kIdleQuery == child_slot::kIdleQuery);
static_assert(slot::kGetId == child_slot::kIdentifier && slot::kStepWorld == child_slot::kUpdateWithVector);
static_assert(slot::kStepPlay == child_slot::kUpdate && slot::kRender == child_slot::kSceneDraw);
static_assert(slot::kDrawActors == child_slot::kFrameDraw && slot::kLeaveNotice == child_slot::kDetachNotice);
static_assert(slot::kCount == child_slot::kCount);

namespace {

// The operations whose bodies come with the mode's construction, entry,
// steps, drawing and panel: they record their names and answer 0.
template <const char* kName>
u32 Recorded(u32 /*mode*/) {
  tol::system::CallLog::Record(kName);
  return 0;
}

// The name becomes a named constexpr array because a string literal cannot be a template argument.
// Each use therefore gets its own instance of Recorded with its own logged name.
#define SCENE_MODE_RECORDED(op)                         \
  constexpr char k##op##Name[] = "SceneGameMode::" #op; \
  GUEST_FUNCTION(a::kSceneGameMode##op, Recorded<k##op##Name>)

// A position the image's table does not name.
SCENE_MODE_RECORDED(UnnamedSlot);

#undef SCENE_MODE_RECORDED

// The table's operations with empty bodies.
void EmptyOperation(u32 /*mode*/) {}
// One body serves three addresses, so the idle-prepare, restart-hook and leave-notice positions
// stay distinct entries with names of their own.
GUEST_FUNCTION(a::kSceneGameModeEmptyOperationA, EmptyOperation);
GUEST_FUNCTION(a::kSceneGameModeEmptyOperationB, EmptyOperation);
GUEST_FUNCTION(a::kSceneGameModeEmptyOperationC, EmptyOperation);

// The owner's second idle query: the port's answer, idle, as the mode gave
// before its steps were built.
u32 AnswerIdle(u32 /*mode*/) { return 0; }
GUEST_FUNCTION(a::kSceneGameModeAnswerIdle, AnswerIdle);

// Offsets count bytes and entries are 32-bit words, so the index is offset / 4: the leave notice
// at 140 is entry 35, the last of 36. An offset that is not a multiple of 4 would round down onto
// its neighbour's entry, and 144 would fall outside the array.
std::array<GuestClassEntry, slot::kCount> ClassEntries() {
  std::array<GuestClassEntry, slot::kCount> e{};
  auto at = [&e](u32 offset, u32 address, const char* name) { e[offset / 4] = GUEST_CLASS_ADDRESS(address, name); };
  // This entry is made from the function itself; the rest go through an address constant and a
  // spelled-out name.
  e[slot::kDeletingDestructor / 4] = GUEST_CLASS_ENTRY(SceneGameMode::DeletingDestructor);
  at(slot::kEnter, a::kSceneGameModeEnter, "SceneGameMode::Enter");
  at(slot::kLeave, a::kSceneGameModeLeave, "SceneGameMode::Leave");
  at(12, a::kSceneGameModeDrawSceneAltAndDebug, "SceneGameMode::DrawSceneAltAndDebug");
  at(16, a::kSceneGameModeSetDrawFlags, "SceneGameMode::SetDrawFlags");
  at(20, a::kSceneGameModeAcquireResource, "SceneGameMode::AcquireResource");
  at(24, a::kSceneGameModeReleaseResource, "SceneGameMode::ReleaseResource");
  at(28, a::kSceneGameModeReleaseRenderTargets, "SceneGameMode::ReleaseRenderTargets");
  at(32, a::kSceneGameModeResetResult, "SceneGameMode::ResetResult");
  at(36, a::kSceneGameModeStartPlay, "SceneGameMode::StartPlay");
  at(40, a::kSceneGameModeResetIntro, "SceneGameMode::ResetIntro");
  at(slot::kIdlePrepare, a::kSceneGameModeEmptyOperationA, "SceneGameMode::EmptyOperationA");
  at(48, a::kSceneGameModeCueLead, "SceneGameMode::CueLead");
  at(52, a::kSceneGameModeForwardRestart, "SceneGameMode::ForwardRestart");
  at(56, a::kSceneGameModeClearPlayFlag, "SceneGameMode::ClearPlayFlag");
  at(60, a::kSceneGameModeHidePanelLayout, "SceneGameMode::HidePanelLayout");
  at(64, a::kSceneGameModeStartCueA, "SceneGameMode::StartCueA");
  at(68, a::kSceneGameModeStartCueB, "SceneGameMode::StartCueB");
  at(72, a::kSceneGameModeResetSlotObjects, "SceneGameMode::ResetSlotObjects");
  at(slot::kRestartHook, a::kSceneGameModeEmptyOperationB, "SceneGameMode::EmptyOperationB");
  at(80, a::kSceneGameModeSignalSlotObjects, "SceneGameMode::SignalSlotObjects");
  at(84, a::kSceneGameModeSetCameraParams, "SceneGameMode::SetCameraParams");
  at(slot::kStartIntro, a::kSceneGameModeStartIntro, "SceneGameMode::StartIntro");
  at(slot::kStepIntro, a::kSceneGameModeStepIntro, "SceneGameMode::StepIntro");
  at(96, a::kSceneGameModeDrawSceneAndDebug, "SceneGameMode::DrawSceneAndDebug");
  at(slot::kIdleQuery, a::kSceneGameModeAnswerIdle, "SceneGameMode::AnswerIdle");
  at(slot::kGetId, a::kSceneGameModeGetId, "SceneGameMode::GetId");
  at(slot::kStepWorld, a::kSceneGameModeStepWorld, "SceneGameMode::StepWorld");
  at(slot::kStepPlay, a::kSceneGameModeStepPlay, "SceneGameMode::StepPlay");
  at(slot::kRender, a::kSceneGameModeRender, "SceneGameMode::Render");
  at(slot::kOnIntroPassed, a::kSceneGameModeOnIntroPassed, "SceneGameMode::OnIntroPassed");
  at(slot::kOnResetStarting, a::kSceneGameModeOnResetStarting, "SceneGameMode::OnResetStarting");
  at(slot::kDrawActors, a::kSceneGameModeDrawActors, "SceneGameMode::DrawActors");
  // Offsets 132 and 136 share one address, so the call log shows the same name for either and
  // cannot tell them apart.
  at(132, a::kSceneGameModeUnnamedSlot, "SceneGameMode::UnnamedSlot");
  at(136, a::kSceneGameModeUnnamedSlot, "SceneGameMode::UnnamedSlot");
  at(slot::kLeaveNotice, a::kSceneGameModeEmptyOperationC, "SceneGameMode::EmptyOperationC");
  return e;
}

// Filled during static initialization, since ClassEntries runs at start-up. Code in another file's
// static initializer has no guarantee that the table exists yet.
const GuestClassTable<slot::kCount> g_class_table("SceneGameMode class table", ClassEntries());

}  // namespace

u32 SceneGameMode::ClassTable() { return g_class_table.address(); }

// The answer does not depend on the instance: the record is not read, so the call works at any
// point of the mode's life.
u32 SceneGameMode::GetId(u32 /*mode*/) { return kIdentifier; }
GUEST_FUNCTION(a::kSceneGameModeGetId, SceneGameMode::GetId);

// The body is empty, but the table still needs a callable address at offset 120.
void SceneGameMode::OnIntroPassed(u32 /*mode*/) {}
GUEST_FUNCTION(a::kSceneGameModeOnIntroPassed, SceneGameMode::OnIntroPassed);

void SceneGameMode::OnResetStarting(u32 /*mode*/) {}
GUEST_FUNCTION(a::kSceneGameModeOnResetStarting, SceneGameMode::OnResetStarting);
