/*
 * Gives scripts access to the game-state object: arguments come from the call record, the object
 * is looked up through GameAppInstance(), and a getter puts its answer back in the record. Plain
 * field access goes through StoreByte, StoreWord, AnswerWord and AnswerByte, which carry the test
 * for a missing object. Natives that suspend input or change state pass the object on to
 * GameStateObject and to the state machine component inside it. The only state kept here is
 * g_held_name_text, which must change together with the name address stored in the object.
 */
#include "port/game/script/natives/game_state_natives.h"

#include <cstddef>

#include "kit/system/achievement_overlay.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/script/state/game_state_object.h"

namespace {

using N = GameStateNatives;

// The struct's member names differ from the names used here, so these asserts tie the two
// together: moving a member stops the build instead of sending a native's write into a
// neighbouring field.
static_assert(offsetof(GameStateObject, auxiliaryWord) == N::kNameText);
static_assert(offsetof(GameStateObject, entryMarksBlocked) == N::kSecondPadEnabled);
static_assert(offsetof(GameStateObject, pairOneId) == N::kSecondPadSlot);
static_assert(offsetof(GameStateObject, pairZeroId) == N::kPrimaryPadSlot);
static_assert(offsetof(GameStateObject, userByte) == N::kScriptFlagA);
static_assert(offsetof(GameStateObject, constructorWords) == N::kPlayerCounter);
static_assert(offsetof(GameStateObject, pairValues) == N::kPlayerValue);
static_assert(offsetof(GameStateObject, constructorWord) == N::kScriptSelector);
static_assert(offsetof(GameStateObject, disabled) == N::kUpdateBlockMask);
static_assert(offsetof(GameStateObject, constructorBytes) == N::kScriptFlagB);
static_assert(offsetof(GameStateObject, userIndex) == N::kPadIndex);

// The counted text SetNameText holds a reference on, 0 when none.
GuestGlobal<be<u32>> g_held_name_text("GameStateNatives::HeldNameText");

// The game-state object, 0 outside the frame loop.
u32 GameState() {
  // A 0 from either the game object or its word at +20 comes back as 0, so one test in the caller
  // covers both.
  const u32 game = GameAppInstance();
  return game != 0 ? Load<u32>(game + N::kGameStateOffset) : 0u;
}

// Null without a system services object, so callers test the pointer before they read a pad from
// it.
const InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

// The raw 32 bits, whatever the argument's type; a script's -1 arrives as 0xFFFFFFFF, which the
// range tests below rely on.
u32 Payload(const NativeCallRecord* record, u32 index) { return record->ArgumentPayload(index); }

// Without an object the write is dropped and the script is not told.
void StoreByte(u32 offset, u8 value) {
  if (const u32 gso = GameState(); gso != 0) {
    Store<u8>(gso + offset, value);
  }
}
void StoreWord(u32 offset, u32 value) {
  if (const u32 gso = GameState(); gso != 0) {
    Store<u32>(gso + offset, value);
  }
}
// Answers the word (or byte) at the offset as an integer.
void AnswerWord(NativeCallRecord* record, u32 offset) {
  // Without an object the result is never set, so it stays nil and does not turn into 0.
  if (const u32 gso = GameState(); gso != 0) {
    // The word is answered as signed: a stored 0xFFFFFFFE reads as -2.
    record->SetResultInt(static_cast<s32>(Load<u32>(gso + offset)));
  }
}
void AnswerByte(NativeCallRecord* record, u32 offset) {
  if (const u32 gso = GameState(); gso != 0) {
    // A byte is widened without a sign, so the answer lies between 0 and 255.
    record->SetResultInt(Load<u8>(gso + offset));
  }
}

// Players 0 and 1 have slots; any other index, negative ones included,
// has none.
bool IsPlayer(u32 index) { return index < 2; }

// The pad the game-state object stands for: its own pad index when one is
// set, else the input manager's current pad, else 0.
s32 EffectivePadIndex(u32 gso) {
  // Read as signed so that 0xFFFFFFFF becomes -1, which means unset. Pad 0 is a real choice and
  // wins over the current pad.
  const s32 own = Load<s32>(gso + N::kPadIndex);
  if (own >= 0) {
    return own;
  }
  const InputManager* input = Input();
  // The manager's number counts only while hasPrimary is set. With an own index of -1,
  // primaryController 2 and hasPrimary 0, the answer is 0.
  return input != nullptr && input->hasPrimary != 0 ? input->primaryController.value() : 0;
}

}  // namespace

// guest 0x824CAA80
void GameStateNatives::SetPadIndex(ScriptVm*, NativeCallRecord* record) { StoreWord(kPadIndex, Payload(record, 0)); }
// Ties the guest address to the method, so a native call to that address arrives here.
GUEST_FUNCTION(0x824CAA80, GameStateNatives::SetPadIndex);

// guest 0x824CAAA0
void GameStateNatives::SetScriptFlagC(ScriptVm*, NativeCallRecord* record) {
  // Only exactly 1 raises this flag: a payload of 2 stores 0, whereas flag A takes any non-zero
  // payload.
  StoreByte(kScriptFlagC, Payload(record, 0) == 1 ? 1 : 0);
}
GUEST_FUNCTION(0x824CAAA0, GameStateNatives::SetScriptFlagC);

// guest 0x824CAAC8
void GameStateNatives::RaiseScriptFlagB(ScriptVm*, NativeCallRecord*) { StoreByte(kScriptFlagB, 1); }
GUEST_FUNCTION(0x824CAAC8, GameStateNatives::RaiseScriptFlagB);

// guest 0x824CAAE0
void GameStateNatives::SetScriptSelector(ScriptVm*, NativeCallRecord* record) {
  StoreWord(kScriptSelector, Payload(record, 0));
}
GUEST_FUNCTION(0x824CAAE0, GameStateNatives::SetScriptSelector);

// guest 0x824CAB00
void GameStateNatives::SetPlayerCounter(ScriptVm*, NativeCallRecord* record) {
  // The index is tested before it is scaled because other fields follow directly: player 2 would
  // land on 980 + 8 = 988, the first player value.
  if (const u32 player = Payload(record, 0); IsPlayer(player)) {
    StoreWord(kPlayerCounter + player * 4, Payload(record, 1));
  }
}
GUEST_FUNCTION(0x824CAB00, GameStateNatives::SetPlayerCounter);

// guest 0x824CAB38
void GameStateNatives::SetScriptFlagA(ScriptVm*, NativeCallRecord* record) {
  // Compared before it is narrowed, so 0x100 stores 1; a bare cast to a byte would store 0.
  StoreByte(kScriptFlagA, Payload(record, 0) != 0 ? 1 : 0);
}
GUEST_FUNCTION(0x824CAB38, GameStateNatives::SetScriptFlagA);

// guest 0x824CAB60
void GameStateNatives::ChangeUpdateBlockMask(ScriptVm*, NativeCallRecord* record) {
  if (const u32 gso = GameState(); gso != 0) {
    const u32 mask = Load<u8>(gso + kUpdateBlockMask);
    // Clearing comes before setting, so a bit named in both masks ends up set. From 0x03, clearing
    // 0x01 and setting 0x04 gives 0x06.
    Store<u8>(gso + kUpdateBlockMask, static_cast<u8>((mask & ~Payload(record, 0)) | Payload(record, 1)));
  }
}
GUEST_FUNCTION(0x824CAB60, GameStateNatives::ChangeUpdateBlockMask);

// guest 0x824CAB98
void GameStateNatives::SetPlayerValue(ScriptVm*, NativeCallRecord* record) {
  // Player 2 would reach 988 + 8 = 996 here, which is the script selector.
  if (const u32 player = Payload(record, 0); IsPlayer(player)) {
    StoreWord(kPlayerValue + player * 4, Payload(record, 1));
  }
}
GUEST_FUNCTION(0x824CAB98, GameStateNatives::SetPlayerValue);

// guest 0x824CABD0
void GameStateNatives::SetPrimaryPadSlot(ScriptVm*, NativeCallRecord* record) {
  StoreWord(kPrimaryPadSlot, Payload(record, 0));
}
GUEST_FUNCTION(0x824CABD0, GameStateNatives::SetPrimaryPadSlot);

// guest 0x824CABF0
void GameStateNatives::SetSecondPadSlot(ScriptVm*, NativeCallRecord* record) {
  StoreWord(kSecondPadSlot, Payload(record, 0));
}
GUEST_FUNCTION(0x824CABF0, GameStateNatives::SetSecondPadSlot);

// guest 0x824CAC10
void GameStateNatives::SetSecondPadEnabled(ScriptVm*, NativeCallRecord* record) {
  StoreByte(kSecondPadEnabled, Payload(record, 0) != 0 ? 1 : 0);
}
GUEST_FUNCTION(0x824CAC10, GameStateNatives::SetSecondPadEnabled);

// guest 0x824CAC38
void GameStateNatives::SetNameText(ScriptVm*, NativeCallRecord* record) {
  const u32 gso = GameState();
  if (gso == 0) {
    return;
  }
  // The game kept the bare address, so a counted text the script then let
  // go left the object pointing at freed storage: the native holds a
  // reference on it until the next text replaces it.
  const u32 text = Payload(record, 0);
  // Only a non-zero String payload is reference counted; any other argument is stored below
  // without a reference.
  const bool counted = record->ArgumentType(0) == static_cast<u8>(ScriptType::String) && text != 0;
  if (counted) {
    // The new reference is taken before the old one is released. If a script sets the same text
    // again, releasing first could free the very block that is about to be stored.
    ScriptValue::AddRefPayload(text, ScriptType::String);
  }
  if (const u32 held = g_held_name_text->value(); held != 0) {
    ScriptValue::ReleasePayload(held, ScriptType::String);
  }
  *g_held_name_text = counted ? text : 0u;
  // Stored whether counted or not, so an integer 0 clears the name after the previous text has
  // been let go.
  Store<u32>(gso + kNameText, text);
}
GUEST_FUNCTION(0x824CAC38, GameStateNatives::SetNameText);

// guest 0x824CAC58
void GameStateNatives::ShowAchievements(ScriptVm*, NativeCallRecord*) {
  const u32 gso = GameState();
  const InputManager* input = Input();
  // The input manager is required even when the object has its own pad index, because its current
  // pad is read first.
  if (gso == 0 || input == nullptr) {
    return;
  }
  // Outside suspension the manager's number is used as it stands, without hasPrimary or the
  // object's own index; a negative number is left to the range test.
  s32 pad = input->primaryController;
  // While input is suspended the object's own pad comes first: with own index 2 and current pad 1,
  // the overlay opens for pad 2's user.
  if (Load<u8>(gso + GameStateObject::kInputSuspended) != 0) {
    pad = EffectivePadIndex(gso);
  }
  // The game read any non-negative pad's record, past the table of four,
  // and a missing record's byte at address 305.
  if (pad < 0 || static_cast<u32>(pad) >= kUserEntryRecordCount || UserManagerInstance()->value() == 0) {
    return;
  }
  // The table holds one guest address per pad, so pad 2 is read at +8; a 0 there means the pad has
  // no record.
  const u32 player = Load<u32>(kUserEntryRecordTable + static_cast<u32>(pad) * 4);
  if (player == 0) {
    return;
  }
  // The low two bits are not part of the user: a byte of 11 gives 11 >> 2 = 2.
  tol::system::ShowAchievementsOverlay(Load<u8>(player + kRecordUserByte) >> 2);
}
GUEST_FUNCTION(0x824CAC58, GameStateNatives::ShowAchievements);

// guest 0x824CACE0
void GameStateNatives::MarkEntryByHash(ScriptVm*, NativeCallRecord* record) {
  // The payload is passed on unchanged and the game-state object is not looked up here, unlike in
  // the neighbouring natives.
  MarkUserEntryForEvent(Payload(record, 0));
}
GUEST_FUNCTION(0x824CACE0, GameStateNatives::MarkEntryByHash);

// guest 0x824CACF0
void GameStateNatives::LeaveSuspendedState(ScriptVm*, NativeCallRecord*) {
  if (const u32 gso = GameState(); gso != 0) {
    // Counterpart of EnterSuspendedState. Input resumes at once, while the pop is only requested
    // and is left for the component to carry out.
    GameStateObject::ResumeInput(gso);
    StateMachineComponent::RequestPop(gso + GameStateObject::kStateMachineComponent);
  }
}
GUEST_FUNCTION(0x824CACF0, GameStateNatives::LeaveSuspendedState);

// guest 0x824CAD60
void GameStateNatives::AttachControllerById(ScriptVm*, NativeCallRecord* record) {
  if (const u32 gso = GameState(); gso != 0) {
    GameStateObject::AttachControllerById(gso, Payload(record, 0));
  }
}
GUEST_FUNCTION(0x824CAD60, GameStateNatives::AttachControllerById);

// guest 0x824CADC0
void GameStateNatives::GetPadIndex(ScriptVm*, NativeCallRecord* record) {
  if (const u32 gso = GameState(); gso != 0) {
    // Answers the pad in effect, not the stored word: after SetPadIndex(-1) a script reads the
    // manager's current pad, or 0 without one.
    record->SetResultInt(EffectivePadIndex(gso));
  }
}
GUEST_FUNCTION(0x824CADC0, GameStateNatives::GetPadIndex);

// guest 0x824CAE88
void GameStateNatives::GetScriptSelector(ScriptVm*, NativeCallRecord* record) { AnswerWord(record, kScriptSelector); }
GUEST_FUNCTION(0x824CAE88, GameStateNatives::GetScriptSelector);

// guest 0x824CAF20
void GameStateNatives::GetPlayerCounter(ScriptVm*, NativeCallRecord* record) {
  if (const u32 player = Payload(record, 0); IsPlayer(player)) {
    AnswerWord(record, kPlayerCounter + player * 4);
  } else {
    // The object is looked up only on the other branch, so a bad index gets this 0 even outside
    // the frame loop.
    record->SetResultInt(0);
  }
}
GUEST_FUNCTION(0x824CAF20, GameStateNatives::GetPlayerCounter);

// guest 0x824CAFA0
void GameStateNatives::GetScriptFlagA(ScriptVm*, NativeCallRecord* record) { AnswerByte(record, kScriptFlagA); }
GUEST_FUNCTION(0x824CAFA0, GameStateNatives::GetScriptFlagA);

// guest 0x824CAFF8
void GameStateNatives::GetPlayerValue(ScriptVm*, NativeCallRecord* record) {
  if (const u32 player = Payload(record, 0); IsPlayer(player)) {
    AnswerWord(record, kPlayerValue + player * 4);
  } else {
    // A bad index gives -1 here, not the counter's 0. The setter accepts any word, so a valid
    // player can hold -1 as well.
    record->SetResultInt(-1);
  }
}
GUEST_FUNCTION(0x824CAFF8, GameStateNatives::GetPlayerValue);

// guest 0x824CB078
void GameStateNatives::GetSecondPadSlot(ScriptVm*, NativeCallRecord* record) {
  if (const u32 gso = GameState(); gso != 0) {
    // Answered as an identifier, which is why AnswerWord, with its integer result, is not used.
    record->SetResultId(Load<u32>(gso + kSecondPadSlot));
  }
}
GUEST_FUNCTION(0x824CB078, GameStateNatives::GetSecondPadSlot);

// guest 0x824CB0D0
void GameStateNatives::IsSecondPadEnabled(ScriptVm*, NativeCallRecord* record) {
  AnswerByte(record, kSecondPadEnabled);
}
GUEST_FUNCTION(0x824CB0D0, GameStateNatives::IsSecondPadEnabled);

// guest 0x824CB128
void GameStateNatives::GetNameId(ScriptVm*, NativeCallRecord* record) {
  const u32 gso = GameState();
  if (gso == 0) {
    return;
  }
  // Without a text the game hashed from address 0; the empty text's
  // identifier is the answer that needs no memory.
  const u32 text = Load<u32>(gso + kNameText);
  // size() leaves out the terminator, so "Hero" is hashed over four bytes.
  const u32 length = text != 0 ? static_cast<u32>(GuestTextAt(text).size()) : 0u;
  record->SetResultId(HashNameLookup2(text, length, kNameSeed));
}
GUEST_FUNCTION(0x824CB128, GameStateNatives::GetNameId);

// guest 0x824CB1B0
void GameStateNatives::IsSuspended(ScriptVm*, NativeCallRecord* record) {
  AnswerByte(record, GameStateObject::kInputSuspended);
}
GUEST_FUNCTION(0x824CB1B0, GameStateNatives::IsSuspended);

// guest 0x824CB208
void GameStateNatives::GetControllerId(ScriptVm*, NativeCallRecord* record) {
  const u32 gso = GameState();
  if (gso == 0) {
    return;
  }
  if (const u32 controller = Load<u32>(gso + GameStateObject::kController); controller != 0) {
    // The controller is asked through its class table, so whatever is attached must fill the
    // kIdentifier slot.
    record->SetResultId(GuestVirtualCall<u32>(controller, child_slot::kIdentifier));
  } else {
    // A script can tell this case by type as well as by value: an integer here, an identifier
    // above.
    record->SetResultInt(static_cast<s32>(kNoControllerId));
  }
}
GUEST_FUNCTION(0x824CB208, GameStateNatives::GetControllerId);

// guest 0x824CB2A0
void GameStateNatives::HasController(ScriptVm*, NativeCallRecord* record) {
  if (const u32 gso = GameState(); gso != 0) {
    // Reduced to 1 or 0, so the controller's guest address does not reach the script.
    record->SetResultInt(Load<u32>(gso + GameStateObject::kController) != 0 ? 1 : 0);
  }
}
GUEST_FUNCTION(0x824CB2A0, GameStateNatives::HasController);

// guest 0x824CB300
void GameStateNatives::SelectFixedState(ScriptVm*, NativeCallRecord*) {
  if (const u32 gso = GameState(); gso != 0) {
    // The record is looked up by its kind, 10, and not by its position in the table.
    GameStateObject::SelectStateRecord(gso, kFixedState);
  }
}
GUEST_FUNCTION(0x824CB300, GameStateNatives::SelectFixedState);

// guest 0x824CB318
void GameStateNatives::SelectNextState(ScriptVm*, NativeCallRecord*) {
  // Does nothing without a current record.
  if (const u32 gso = GameState(); gso != 0) {
    GameStateObject::SelectNextStateRecord(gso);
  }
}
GUEST_FUNCTION(0x824CB318, GameStateNatives::SelectNextState);

// guest 0x824DCB80
void GameStateNatives::SelectNextStateB(ScriptVm* vm, NativeCallRecord* record) { SelectNextState(vm, record); }
// Both guest addresses end in the same body, so a change to SelectNextState shows through either
// entry.
GUEST_FUNCTION(0x824DCB80, GameStateNatives::SelectNextStateB);

// guest 0x824CB330
void GameStateNatives::EnterComponentState12(ScriptVm*, NativeCallRecord*) {
  if (const u32 gso = GameState(); gso != 0) {
    // Only the component changes state; unlike EnterSuspendedState, no call suspends input.
    StateMachineComponent::EnterState(gso + GameStateObject::kStateMachineComponent, kComponentState12);
  }
}
GUEST_FUNCTION(0x824CB330, GameStateNatives::EnterComponentState12);

// guest 0x824CB348
void GameStateNatives::EnterSuspendedState(ScriptVm*, NativeCallRecord*) {
  // Entering twice enters the suspended state twice.
  if (const u32 gso = GameState(); gso != 0) {
    // This raises the flag that IsSuspended answers and that ShowAchievements uses to choose the
    // pad.
    GameStateObject::SuspendInput(gso);
    StateMachineComponent::EnterState(gso + GameStateObject::kStateMachineComponent, kSuspendedState);
  }
}
GUEST_FUNCTION(0x824CB348, GameStateNatives::EnterSuspendedState);

// guest 0x824CAE48, 0x824CAEE0, 0x824CBD30, 0x824CC8C8
void GameStateNatives::ReturnZeroA(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(0); }
// These constant answers need neither arguments nor a game object, so a script gets them outside
// the frame loop too.
void GameStateNatives::ReturnZeroB(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(0); }
void GameStateNatives::ReturnOne(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(1); }
void GameStateNatives::ReturnZeroC(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(0); }
GUEST_FUNCTION(0x824CAE48, GameStateNatives::ReturnZeroA);
GUEST_FUNCTION(0x824CAEE0, GameStateNatives::ReturnZeroB);
GUEST_FUNCTION(0x824CBD30, GameStateNatives::ReturnOne);
GUEST_FUNCTION(0x824CC8C8, GameStateNatives::ReturnZeroC);

// guest 0x824CB3A8, 0x824CB408, 0x824CB6E0, 0x824CB868, 0x824CB870,
// 0x824CB878, 0x824CC8C4: entries the registration tables name that do
// nothing.
void GameStateNatives::EmptyNative(ScriptVm*, NativeCallRecord*) {}
// Seven addresses share one body. It sets no result, so a script gets nil from them, where
// ReturnZeroA gives the integer 0.
GUEST_FUNCTION(0x824CB3A8, GameStateNatives::EmptyNative);
GUEST_FUNCTION(0x824CB408, GameStateNatives::EmptyNative);
GUEST_FUNCTION(0x824CB6E0, GameStateNatives::EmptyNative);
GUEST_FUNCTION(0x824CB868, GameStateNatives::EmptyNative);
GUEST_FUNCTION(0x824CB870, GameStateNatives::EmptyNative);
GUEST_FUNCTION(0x824CB878, GameStateNatives::EmptyNative);
GUEST_FUNCTION(0x824CC8C4, GameStateNatives::EmptyNative);
