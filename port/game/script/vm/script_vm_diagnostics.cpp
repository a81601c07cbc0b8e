// The diagnostics of operators that no handler accepts, and the machine's
// debug print.

#include <array>

#include "port/game/core/text/guest_text.h"
#include "port/game/script/vm/script_log.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"

// The id is a function-local static, so registration happens on the first call, whichever code
// logs first, and later calls return the same id.
tol::LogCategoryId GetScriptLogCategory() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("script");
  return id;
}

namespace {

// One entry of the operator message table: its own index first, the
// operator's message text at +12.
struct OperatorMessage {
  be<u32> index;
  be<u32> unused4;
  be<u32> unused8;
  be<u32> text;
};
// GetOperatorErrorEntry steps through the table by this size and MessageOf reads the text at +12,
// so four 4-byte fields without padding are required.
static_assert(sizeof(OperatorMessage) == 16);

namespace O = ScriptOperator;

// These texts must stay above g_messages. Globals of one source file are initialized in order of
// declaration, and BuildMessages reads each text's address while g_messages is being initialized.
const GuestText g_negate("negation");
const GuestText g_complement("bitwise complement");
const GuestText g_to_float("conversion to float");
const GuestText g_to_int("conversion to integer");
const GuestText g_to_id("conversion to identifier");
const GuestText g_to_string("conversion to text");
const GuestText g_to_nil("conversion to nil");
const GuestText g_not("logical not");
const GuestText g_plus("unary plus");
const GuestText g_multiply("multiplication");
const GuestText g_divide("division");
const GuestText g_remainder("remainder");
const GuestText g_add("addition");
const GuestText g_subtract("subtraction");
const GuestText g_shift_left("left shift");
const GuestText g_shift_right("right shift");
const GuestText g_less("less than");
const GuestText g_less_equal("less than or equal");
const GuestText g_greater("greater than");
const GuestText g_greater_equal("greater than or equal");
const GuestText g_equal("equality");
const GuestText g_not_equal("inequality");
const GuestText g_bit_and("bitwise and");
const GuestText g_bit_xor("bitwise exclusive or");
const GuestText g_bit_or("bitwise or");
const GuestText g_logical_and("logical and");
const GuestText g_logical_or("logical or");

using MessageTable = std::array<OperatorMessage, O::Count>;

// The table starts zeroed and each set call writes one slot. An operator without a set call keeps
// index 0 and text 0, which GetOperatorErrorEntry then rejects for every operator number but 0.
MessageTable BuildMessages() {
  MessageTable table{};
  auto set = [&](s32 index, u32 text) {
    table[static_cast<size_t>(index)] = OperatorMessage{static_cast<u32>(index), 0, 0, text};
  };
  set(O::Negate, g_negate.address());
  set(O::Complement, g_complement.address());
  set(O::ToFloat, g_to_float.address());
  set(O::ToInt, g_to_int.address());
  set(O::ToId, g_to_id.address());
  set(O::ToString, g_to_string.address());
  set(O::ToNil, g_to_nil.address());
  set(O::LogicalNot, g_not.address());
  set(O::Plus, g_plus.address());
  set(O::Multiply, g_multiply.address());
  set(O::Divide, g_divide.address());
  set(O::Remainder, g_remainder.address());
  set(O::Add, g_add.address());
  set(O::Subtract, g_subtract.address());
  set(O::ShiftLeft, g_shift_left.address());
  set(O::ShiftRight, g_shift_right.address());
  set(O::Less, g_less.address());
  set(O::LessEqual, g_less_equal.address());
  set(O::Greater, g_greater.address());
  set(O::GreaterEqual, g_greater_equal.address());
  set(O::Equal, g_equal.address());
  set(O::NotEqual, g_not_equal.address());
  set(O::BitAnd, g_bit_and.address());
  set(O::BitXor, g_bit_xor.address());
  set(O::BitOr, g_bit_or.address());
  set(O::LogicalAnd, g_logical_and.address());
  set(O::LogicalOr, g_logical_or.address());
  return table;
}

const GuestGlobal<MessageTable> g_messages("ScriptVm operator messages", BuildMessages());

// A category without a logger counts as disabled. The reporters ask this first so that no message
// is formatted when nobody will see it.
bool DebugEnabled() {
  spdlog::logger* logger = tol::GetLoggerRaw(GetScriptLogCategory());
  return logger != nullptr && logger->should_log(spdlog::level::debug);
}

}  // namespace

// Returns the guest address of the operator's entry, or 0 when the index is out of range or the
// entry doesn't carry that index. Callers must handle 0, as MessageOf does.
u32 ScriptVm::GetOperatorErrorEntry(s32 index) {
  if (!GuestCheck(index >= 0 && index < ScriptOperator::Count)) {
    return 0;
  }
  // Entries are 16 bytes apart: index 3 gives the table's address + 48, and its text field lies at
  // + 60.
  u32 entry = g_messages.address() + static_cast<u32>(index) * sizeof(OperatorMessage);
  // The table lives in guest memory, so the stored index is read back from there and compared
  // before the entry is used.
  if (!GuestCheck(Load<u32>(entry) == static_cast<u32>(index))) {
    return 0;
  }
  return entry;
}

namespace {

// Entry 0 yields the plain word "operator", so a report with a bad index still reads as a
// sentence, such as "no operator of X and Y".
std::string_view MessageOf(u32 entry) {
  return entry != 0 ? GuestTextAt(Translate<OperatorMessage>(entry)->text) : std::string_view("operator");
}

}  // namespace

// The type names and the entry are fetched before the log level is tested, so the checks in
// GetOperatorErrorEntry run whether or not debug output is on.
void ScriptVm::ReportBinaryTypeError(s32 op, const ScriptValue* left, const ScriptValue* right) {
  u32 left_name = left->GetTypeName();
  u32 right_name = right->GetTypeName();
  u32 entry = GetOperatorErrorEntry(op);
  if (DebugEnabled()) {
    DebugPrint(fmt::format("no {} of {} and {}", MessageOf(entry), GuestTextAt(left_name), GuestTextAt(right_name)));
  }
  // Nil stands in as the operator's result, with logging on or off, so the script goes on with a
  // value on the stack. The operands are not popped here.
  ScriptStack::PushValue(this, &NilScriptValue());
}

void ScriptVm::ReportUnaryTypeError(s32 op, const ScriptValue* operand) {
  u32 name = operand->GetTypeName();
  u32 entry = GetOperatorErrorEntry(op);
  if (DebugEnabled()) {
    DebugPrint(fmt::format("no {} of {}", MessageOf(entry), GuestTextAt(name)));
  }
  ScriptStack::PushValue(this, &NilScriptValue());
}

// The message is passed as an argument, not as the format string, so braces inside a type name are
// printed as they are.
void ScriptVm::DebugPrint(std::string_view message) { TOL_LOG_DEBUG(GetScriptLogCategory(), "script: {}", message); }
