/*
 * Lets scripts request a game mode, follow the request, and read or set the game object's flags,
 * and also run the start-up steps and the view layout resets. Game turns the guest instance into a
 * pointer, or null when there is none, and the game-object natives all go through it. Without a
 * game object a read answers 0 and a setter does nothing. Reads that give an integer share
 * AnswerInt, while the natives that change the game call it directly.
 */
#include "port/game/script/natives/game_mode_natives.h"

#include "port/game/core/frame_state/game_app.h"
#include "port/game/world/frame/startup_steps.h"

namespace {

// The pointer is looked up for each call and not kept, so callers must test it for null every
// time.
GameApp* Game() {
  const u32 app = GameAppInstance();
  return app != 0 ? Translate<GameApp>(app) : nullptr;
}

// Tests the raw payload and not the value it stands for, so any type of argument works. A text
// counts as true by its non-zero address, and so does the float -0.0, whose bits are 0x80000000.
u8 Truth(const NativeCallRecord* record) { return record->ArgumentPayload(0) != 0 ? 1 : 0; }

// Writes the answer of a read of the game object; 0 without one.
template <typename Read>
void AnswerInt(NativeCallRecord* record, Read read) {
  // The game is handed over as const, so a read passed in here cannot use a method that changes
  // it.
  const GameApp* game = Game();
  record->SetResultInt(game != nullptr ? static_cast<s32>(read(*game)) : 0);
}

}  // namespace

// guest 0x8243F878
void NativeRequestMode(ScriptVm*, NativeCallRecord* record) {
  if (GameApp* game = Game()) {
    // The payload goes on as it is, with no check of its type or range here.
    game->RequestMode(record->ArgumentPayload(0));
  }
}
GUEST_FUNCTION(0x8243F878, NativeRequestMode);

// guest 0x8243F8C0
void NativeResetModeRequest(ScriptVm*, NativeCallRecord*) {
  if (GameApp* game = Game()) {
    game->ClearRequest();
  }
}
GUEST_FUNCTION(0x8243F8C0, NativeResetModeRequest);

// guest 0x8243FED0
void NativeGetRequestedMode(ScriptVm*, NativeCallRecord* record) {
  const GameApp* game = Game();
  // The result is typed as an id, unlike the integer answers of AnswerInt, and 0 stands for no
  // game object. The braces turn the field into a plain u32, so both branches have the same type.
  record->SetResultId(game != nullptr ? u32{game->requestId} : 0u);
}
GUEST_FUNCTION(0x8243FED0, NativeGetRequestedMode);

// guest 0x8243FD90
void NativeIsModeRequestPending(ScriptVm*, NativeCallRecord* record) {
  AnswerInt(record, [](const GameApp& g) { return g.IsRequestPending(); });
}
GUEST_FUNCTION(0x8243FD90, NativeIsModeRequestPending);

// guest 0x8243FDE8
void NativeIsModeRequestReady(ScriptVm*, NativeCallRecord* record) {
  AnswerInt(record, [](const GameApp& g) { return g.IsRequestReady(); });
}
GUEST_FUNCTION(0x8243FDE8, NativeIsModeRequestReady);

// guest 0x8243FE48
void NativeStepModeRequestDelay(ScriptVm*, NativeCallRecord* record) {
  // Calls StepRequest on a mutable game, which AnswerInt would not allow, so asking for this
  // answer may also move the request on.
  GameApp* game = Game();
  record->SetResultInt(game != nullptr ? static_cast<s32>(game->StepRequest()) : 0);
}
GUEST_FUNCTION(0x8243FE48, NativeStepModeRequestDelay);

// guest 0x8243F948
void NativeSetGameFlags84And85(ScriptVm*, NativeCallRecord* record) {
  if (GameApp* game = Game()) {
    // One argument drives both flags, so they end up equal. NativeSetGameFlag85 can then change
    // requestGate alone.
    game->autoRequestsEnabled = Truth(record);
    game->requestGate = Truth(record);
  }
}
GUEST_FUNCTION(0x8243F948, NativeSetGameFlags84And85);

// guest 0x8243F8E0
void NativeSetGameFlag85(ScriptVm*, NativeCallRecord* record) {
  if (GameApp* game = Game()) {
    game->requestGate = Truth(record);
  }
}
GUEST_FUNCTION(0x8243F8E0, NativeSetGameFlag85);

// guest 0x8243F900
void NativeSetGameFlag87(ScriptVm*, NativeCallRecord* record) {
  if (GameApp* game = Game()) {
    game->flag87 = Truth(record);
  }
}
GUEST_FUNCTION(0x8243F900, NativeSetGameFlag87);

// guest 0x8243FD38
void NativeGetGameFlag84A(ScriptVm*, NativeCallRecord* record) {
  AnswerInt(record, [](const GameApp& g) { return g.autoRequestsEnabled; });
}
GUEST_FUNCTION(0x8243FD38, NativeGetGameFlag84A);

// guest 0x8243FF78: a second registration of the same read.
void NativeGetGameFlag84B(ScriptVm*, NativeCallRecord* record) {
  AnswerInt(record, [](const GameApp& g) { return g.autoRequestsEnabled; });
}
GUEST_FUNCTION(0x8243FF78, NativeGetGameFlag84B);

// guest 0x8243FF20
void NativeGetGameFlag85(ScriptVm*, NativeCallRecord* record) {
  AnswerInt(record, [](const GameApp& g) { return g.requestGate; });
}
GUEST_FUNCTION(0x8243FF20, NativeGetGameFlag85);

// guest 0x8243FFD0
void NativeGetGameFlag87(ScriptVm*, NativeCallRecord* record) {
  AnswerInt(record, [](const GameApp& g) { return g.flag87; });
}
GUEST_FUNCTION(0x8243FFD0, NativeGetGameFlag87);

// guest 0x8243FCE0
void NativeGetLastUpdateStepFlag(ScriptVm*, NativeCallRecord* record) {
  AnswerInt(record, [](const GameApp& g) { return g.lastStepOfFrame; });
}
GUEST_FUNCTION(0x8243FCE0, NativeGetLastUpdateStepFlag);

// guest 0x82440028
// Every call runs one step, the first included; the script waits until the
// sequence is complete.
void NativeWaitForStartupSteps(ScriptVm* vm, NativeCallRecord*) {
  // Step takes the machine's guest address, hence the conversion. An answer of 0 means steps
  // remain, and the script is made to wait; any other answer lets it carry on.
  if (StartupStepSequence::Step(tol::memory::HostToGuest(vm)) == 0) {
    NativeWait(vm);
  }
}
GUEST_FUNCTION(0x82440028, NativeWaitForStartupSteps);

// guest 0x82440068
void NativeClearDefaultViewFlag(ScriptVm*, NativeCallRecord*) { ClearSingleViewLayout(); }
// Reads no argument and writes no result; the same holds for the layout native below.
GUEST_FUNCTION(0x82440068, NativeClearDefaultViewFlag);

// guest 0x824400C0
void NativeResetViewSettingsUnlessScripted(ScriptVm*, NativeCallRecord*) { InstallDefaultViewLayout(); }
GUEST_FUNCTION(0x824400C0, NativeResetViewSettingsUnlessScripted);
