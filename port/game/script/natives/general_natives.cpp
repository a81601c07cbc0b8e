/*
 * Script natives that read their arguments from a call record and write their answer into that
 * record's result. Each random native takes exactly one draw from the shared generator per call,
 * so calls advance a common sequence and their order matters. The text natives go through one
 * table lookup, and the two name natives share one path that checks type, index and item before it
 * answers. Guest data such as lists, items and the float scale is reached by 32-bit address
 * through Load. GUEST_FUNCTION ties each native to the guest address by which it is called.
 */
#include "port/game/script/natives/general_natives.h"

#include <bit>
#include <cmath>
#include <limits>

#include "port/game/core/random/random.h"
#include "port/game/render/instance/camera.h"
#include "port/game/script/vm/script_type_statics.h"

namespace {

u32 Payload(const NativeCallRecord* record, u32 index) { return record->ArgumentPayload(index); }
f32 FloatArgument(const NativeCallRecord* record, u32 index) { return std::bit_cast<f32>(Payload(record, index)); }

// a plus the unsigned remainder of a draw by b - a; the whole draw when the
// two are equal.
u32 DrawBetween(u32 a, u32 b) {
  // Unsigned subtraction wraps, so a b below a gives a span near 2^32: a = 10 and b = 5 give
  // 0xFFFFFFFB. With a = 5 and b = 15 the span is 10 and the answer lies in 5 to 14.
  const u32 d = b - a;
  // Drawn before the span is tested, so equal bounds also use up one draw.
  const u32 r = RandomNext();
  return a + (d != 0 ? r % d : r);
}

// The signed remainder r - n * (r / n), with the quotient truncated; the
// quotient of the smallest integer by -1 counts as 0.
u32 SignedRemainder(u32 r, u32 n) {
  // Division by zero is undefined, so n = 0 answers the draw itself.
  if (n == 0) {
    return r;
  }
  const s32 rs = static_cast<s32>(r);
  const s32 ns = static_cast<s32>(n);
  // The smallest integer divided by -1 overflows s32; taking 0 as the quotient makes the answer r
  // unchanged.
  const s32 q = rs == std::numeric_limits<s32>::min() && ns == -1 ? 0 : rs / ns;
  // Computed unsigned so that wrapping is defined. For r = -27 and n = 10 the quotient is -2 and
  // the answer -27 + 20 = -7, with the sign of the draw.
  return r - n * static_cast<u32>(q);
}

void StoreNil(NativeCallRecord* record) {
  // A result that already is the shared nil value is left alone rather than copied onto itself.
  if (record->result.address() != kNilScriptValueAddress) {
    record->SetResultCopy(&NilScriptValue());
  }
}

// The list of a list handle, 0 for another type or no list.
u32 ListOf(const NativeCallRecord* record) {
  // The list type's code counts only once the type is registered; until then every handle is
  // answered as no list.
  const ScriptTypeDescriptor& d = *Translate<ScriptTypeDescriptor>(NamedScriptType::kList);
  if (d.registered == 0 || static_cast<s32>(record->ArgumentType(0)) != d.code) {
    return 0;
  }
  return Payload(record, 0);
}

// The item's name as a text the machine does not own, after nil.
void AnswerItemName(NativeCallRecord* record, u32 index) {
  // Nil goes in first, so each early return below already has its answer.
  StoreNil(record);
  const u32 list = ListOf(record);
  // The comparison is unsigned, so a script index of -1 becomes 0xFFFFFFFF and fails like any
  // index at or past the count.
  if (list == 0 || index >= Load<u32>(list + ListNatives::kCountOffset)) {
    return;
  }
  const u32 item = Load<u32>(Load<u32>(list + ListNatives::kItemsOffset) + 4 * index);
  if (item == 0) {
    return;
  }
  if (const u32 name = Load<u32>(item + ListNatives::kItemNameOffset); name != 0) {
    // The fields are written directly, so the old value is released first. The payload is the
    // item's own text address, not a copy, and depends on that text staying in place.
    record->result.Release();
    record->result.payload = name;
    record->result.type = ScriptType::StaticString;
  }
}

void AnswerText(NativeCallRecord* record, u32 index) { record->SetResultString(GeneralNatives::kTexts[index]); }

}  // namespace

// guest 0x824DA890
void GeneralNatives::RandomInt(ScriptVm*, NativeCallRecord* record) {
  // A call without arguments also takes this branch and reads n as 0.
  const u32 value = record->argumentCount < 2 ? SignedRemainder(RandomNext(), Payload(record, 0))
                                              : DrawBetween(Payload(record, 0), Payload(record, 1));
  record->SetResultInt(static_cast<s32>(value));
}
GUEST_FUNCTION(0x824DA890, GeneralNatives::RandomInt);

// guest 0x824DA938
void GeneralNatives::RandomUnsigned(ScriptVm*, NativeCallRecord* record) {
  u32 value = 0;
  if (record->argumentCount < 2) {
    const u32 n = Payload(record, 0);
    const u32 r = RandomNext();
    value = n != 0 ? r % n : r;
  } else {
    value = DrawBetween(Payload(record, 0), Payload(record, 1));
  }
  // Answered as an id, where RandomInt answers a signed int.
  record->SetResultId(value);
}
GUEST_FUNCTION(0x824DA938, GeneralNatives::RandomUnsigned);

// guest 0x824DA9E0
void GeneralNatives::RandomFloat(ScriptVm*, NativeCallRecord* record) {
  // The product is formed in double, which holds every 32-bit draw exactly, and is rounded to
  // single once.
  const f32 t = static_cast<f32>(static_cast<f64>(Load<f32>(kRandomScale)) * static_cast<f64>(RandomNext()));
  f32 value = 0.0f;
  if (record->argumentCount < 2) {
    value = t * FloatArgument(record, 0);
  } else {
    const f32 a = FloatArgument(record, 0);
    const f32 b = FloatArgument(record, 1);
    // Fused, so the product is not rounded before a is added: t = 0.5 with bounds 1 and 3 gives
    // 0.5 * 2 + 1 = 2.
    value = std::fmaf(t, b - a, a);
  }
  ScriptValue local{};
  local.payload = std::bit_cast<u32>(value);
  local.type = ScriptType::Float;
  record->SetResultCopy(&local);
}
GUEST_FUNCTION(0x824DA9E0, GeneralNatives::RandomFloat);

// guest 0x824DAAD0
void GeneralNatives::ReturnOne(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(1); }
GUEST_FUNCTION(0x824DAAD0, GeneralNatives::ReturnOne);

// guest 0x824DAB10
void GeneralNatives::TextA(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 0); }
GUEST_FUNCTION(0x824DAB10, GeneralNatives::TextA);
// guest 0x824DAB20
void GeneralNatives::TextB(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 1); }
GUEST_FUNCTION(0x824DAB20, GeneralNatives::TextB);
// guest 0x824DAB30
void GeneralNatives::TextC(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 2); }
GUEST_FUNCTION(0x824DAB30, GeneralNatives::TextC);
// guest 0x824DAB40
void GeneralNatives::TextD(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 3); }
GUEST_FUNCTION(0x824DAB40, GeneralNatives::TextD);
// guest 0x824DAB50
void GeneralNatives::TextE(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 4); }
GUEST_FUNCTION(0x824DAB50, GeneralNatives::TextE);
// guest 0x824DAB60
void GeneralNatives::TextF(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 5); }
GUEST_FUNCTION(0x824DAB60, GeneralNatives::TextF);
// guest 0x824DAB70
void GeneralNatives::TextG(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 6); }
GUEST_FUNCTION(0x824DAB70, GeneralNatives::TextG);
// guest 0x824DAB80
void GeneralNatives::TextH(ScriptVm*, NativeCallRecord* record) { AnswerText(record, 7); }
GUEST_FUNCTION(0x824DAB80, GeneralNatives::TextH);

// guest 0x824DAC58
void ListNatives::GetCount(ScriptVm*, NativeCallRecord* record) {
  const u32 list = ListOf(record);
  record->SetResultId(list != 0 ? Load<u32>(list + kCountOffset) : 0u);
}
GUEST_FUNCTION(0x824DAC58, ListNatives::GetCount);

// guest 0x824DAB90
void ListNatives::GetItemName(ScriptVm*, NativeCallRecord* record) { AnswerItemName(record, Payload(record, 1)); }
GUEST_FUNCTION(0x824DAB90, ListNatives::GetItemName);

// guest 0x824DACE0
void ListNatives::GetFirstName(ScriptVm*, NativeCallRecord* record) { AnswerItemName(record, 0); }
GUEST_FUNCTION(0x824DACE0, ListNatives::GetFirstName);

// guest 0x824DAE28
void ViewNatives::SelectView(ScriptVm*, NativeCallRecord* record) {
  // The payload is taken as the identifier whatever the argument's type.
  SetCurrentViewById(Payload(record, 0));
  StoreNil(record);
}
GUEST_FUNCTION(0x824DAE28, ViewNatives::SelectView);
