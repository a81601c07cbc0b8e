/*
 * Defines natives that need no game state: fixed answers, empty bodies, a random number and a
 * keyboard read. Two macros produce the fixed and empty ones, each pairing a function with the
 * guest address it is registered under. None of them uses the script machine it is passed; answers
 * go out through the call record alone.
 */
#include "port/game/script/natives/constant_natives.h"

#include "kit/system/keystroke.h"
#include "platform/crt/crt_random.h"

namespace {

// Not the same answer as SetResultInt(0): the payload is 0 in both, but the result type differs,
// and a script can see the type.
void AnswerIdZero(NativeCallRecord* record) { record->SetResultId(0); }

}  // namespace

// The body is pasted in where the parameter is called record, so it has to use that name. A comma
// outside parentheses in it would be taken as another macro argument.
#define ORV_CONST_NATIVE(address, name, body)              \
  void name(ScriptVm*, NativeCallRecord* record) { body; } \
  GUEST_FUNCTION(address, name)

ORV_CONST_NATIVE(0x8243B778, NativeConstIdZeroA, AnswerIdZero(record));
ORV_CONST_NATIVE(0x8243B920, NativeConstIdZeroB, AnswerIdZero(record));
ORV_CONST_NATIVE(0x8243C298, NativeConstIdZeroC, AnswerIdZero(record));
ORV_CONST_NATIVE(0x8243C2D8, NativeConstIdZeroD, AnswerIdZero(record));
ORV_CONST_NATIVE(0x8243C660, NativeConstIdZeroE, AnswerIdZero(record));
ORV_CONST_NATIVE(0x8243B7B8, NativeConstIntZeroA, record->SetResultInt(0));
ORV_CONST_NATIVE(0x8243B7F8, NativeConstIntZeroB, record->SetResultInt(0));
ORV_CONST_NATIVE(0x8243B960, NativeConstIntZeroC, record->SetResultInt(0));
ORV_CONST_NATIVE(0x8243C1E0, NativeConstIntZeroD, record->SetResultInt(0));
ORV_CONST_NATIVE(0x8243B8D0, NativeConstIntOneA, record->SetResultInt(1));
ORV_CONST_NATIVE(0x8243B9E0, NativeConstIntOneB, record->SetResultInt(1));
ORV_CONST_NATIVE(0x8243BAA0, NativeConstIntOneC, record->SetResultInt(1));
ORV_CONST_NATIVE(0x8243B9A0, NativeConstIntTwo, record->SetResultInt(2));
ORV_CONST_NATIVE(0x8243DE78, NativeReturnOneA, record->SetResultInt(1));
ORV_CONST_NATIVE(0x8243E640, NativeReturnOneB, record->SetResultInt(1));
ORV_CONST_NATIVE(0x8243E748, NativeReturnZeroA, record->SetResultInt(0));
ORV_CONST_NATIVE(0x8243E788, NativeReturnZeroB, record->SetResultInt(0));
// The string is created on each call, so callers do not share one block.
ORV_CONST_NATIVE(0x8243B910, NativeConstEmptyString,
                 record->result.SetStringBlock(ScriptString::CreateFromHostText("")));

#undef ORV_CONST_NATIVE

// guest 0x8243E470
void NativeRandomRange(ScriptVm*, NativeCallRecord* record) {
  const s32 low = static_cast<s32>(record->ArgumentPayload(0));
  const s32 high = static_cast<s32>(record->ArgumentPayload(1));
  // Drawn before the range is looked at, so even a zero range moves the random sequence on by one.
  const s32 r = crt::rand();
  // The range wraps as the guest's subtraction does; a zero range divides to
  // a quotient of 0, as the guest's divide does.
  const s32 range = static_cast<s32>(static_cast<u32>(high) - static_cast<u32>(low));
  // For low 10, high 15 and r 17 the range is 5 and the offset 2, giving 12; high itself is not
  // reached. With the bounds swapped the range is -5, the offset is still 2 and the answer is 17,
  // above both. The zero test is needed because % by zero is undefined in C++.
  const s32 offset = range == 0 ? r : r % range;  // r >= 0: no overflowing case
  // Added as unsigned because low + offset can pass the signed limit, for instance with a large
  // low and a zero range, and signed overflow is undefined.
  record->SetResultInt(static_cast<s32>(static_cast<u32>(low) + static_cast<u32>(offset)));
}
GUEST_FUNCTION(0x8243E470, NativeRandomRange);

// guest 0x8243E6D8
void NativeReadKeystroke(ScriptVm*, NativeCallRecord* record) {
  tol::kernel::X_INPUT_KEYSTROKE keystroke{};
  const u32 status = tol::kernel::PlatformGetKeystroke(0xFF, tol::kernel::kKeystrokeFromKeyboard, &keystroke);
  // A failed read and a keystroke whose character code is 0 both answer 0, so a script cannot tell
  // them apart.
  record->SetResultId(status == tol::kernel::kErrorSuccess ? u32{keystroke.unicode} : 0u);
}
GUEST_FUNCTION(0x8243E6D8, NativeReadKeystroke);

// Each empty native keeps its own address: the game's native tables name
// them one by one.
#define ORV_EMPTY_NATIVE(address, name)      \
  void name(ScriptVm*, NativeCallRecord*) {} \
  GUEST_FUNCTION(address, name)

// These leave the record untouched, so the result stays as the caller prepared it.
ORV_EMPTY_NATIVE(0x8243B6C8, NativeDoNothing01);
ORV_EMPTY_NATIVE(0x8243B6D0, NativeDoNothing02);
ORV_EMPTY_NATIVE(0x8243B6D8, NativeDoNothing03);
ORV_EMPTY_NATIVE(0x8243CFC8, NativeDoNothing04);
ORV_EMPTY_NATIVE(0x8243D110, NativeDoNothing05);
ORV_EMPTY_NATIVE(0x8243D118, NativeDoNothing06);
ORV_EMPTY_NATIVE(0x8243D120, NativeDoNothing07);
ORV_EMPTY_NATIVE(0x8243D128, NativeDoNothing08);
ORV_EMPTY_NATIVE(0x8243D130, NativeDoNothing09);
ORV_EMPTY_NATIVE(0x8243D138, NativeDoNothing10);
ORV_EMPTY_NATIVE(0x8243DA00, NativeEmpty01);
ORV_EMPTY_NATIVE(0x8243DA08, NativeEmpty02);
ORV_EMPTY_NATIVE(0x8243DA10, NativeEmpty03);
ORV_EMPTY_NATIVE(0x8243DA18, NativeEmpty04);
ORV_EMPTY_NATIVE(0x8243DA20, NativeEmpty05);
ORV_EMPTY_NATIVE(0x8243DA28, NativeEmpty06);
ORV_EMPTY_NATIVE(0x8243DA30, NativeEmpty07);
ORV_EMPTY_NATIVE(0x8243DA38, NativeEmpty08);
ORV_EMPTY_NATIVE(0x8243DA40, NativeEmpty09);
ORV_EMPTY_NATIVE(0x8243DA48, NativeEmpty10);
ORV_EMPTY_NATIVE(0x8243DA50, NativeEmpty11);
ORV_EMPTY_NATIVE(0x8243DBAC, NativeEmpty12);
ORV_EMPTY_NATIVE(0x8243DBDC, NativeEmpty13);
ORV_EMPTY_NATIVE(0x8243DC08, NativeEmpty14);
ORV_EMPTY_NATIVE(0x8243DCA8, NativeEmpty15);
ORV_EMPTY_NATIVE(0x8243DCD8, NativeEmpty16);
ORV_EMPTY_NATIVE(0x8243DD0C, NativeEmpty17);
ORV_EMPTY_NATIVE(0x8243EC94, NativeEmpty18);
ORV_EMPTY_NATIVE(0x8243F640, NativeEmpty19);
ORV_EMPTY_NATIVE(0x8243F648, NativeEmpty20);
ORV_EMPTY_NATIVE(0x8243F7F0, NativeEmpty21);
ORV_EMPTY_NATIVE(0x8243F7F8, NativeEmpty22);

#undef ORV_EMPTY_NATIVE
