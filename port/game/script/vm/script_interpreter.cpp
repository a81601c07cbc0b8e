// The bytecode interpreter: fetches one-byte opcodes at the machine's
// program counter, decodes their operands and works on the value stack until
// the code ends, a function returns to the host call that started it, the
// script yields, or a native suspends or stops it.
//
// Module code comes from a user's disk. Every fetch, operand, jump target,
// stack slot, discard count and native argument range is checked against the
// code and the stack; a violation raises the assertion trap and stops the
// script (run state 3) before anything outside is read or written.

#include <array>
#include <cstring>

#include "port/game/core/util/name_hash.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/guest_text.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_opcode.h"
#include "port/game/script/vm/script_operators.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"

namespace {

namespace Op = ScriptOpcode;
using S = ScriptStack;

const GuestText g_empty_text("");

// The most bytes a group run as one reads: two operand pushes of up to three
// bytes, the operator and a three-byte store or jump.
constexpr u32 kFusedGroupBytes = 10;

inline u16 ReadU16(const u8* p) { return static_cast<u16>((u32{p[0]} << 8) | p[1]); }
inline u32 ReadU32(const u8* p) { return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]; }

class Interpreter {
 public:
  Interpreter(ScriptVm* vm, ScriptValue* out, s32 kind) : vm_(vm), out_(out), kind_(kind) {}

  u32 Run();

 private:
  // --- the code ---
  bool Need(u32 bytes) const { return size_ - pc_ >= bytes; }
  u8 U8() { return host_[pc_++]; }
  u16 U16() {
    u16 v = ReadU16(host_ + pc_);
    pc_ += 2;
    return v;
  }
  u32 U32() {
    u32 v = ReadU32(host_ + pc_);
    pc_ += 4;
    return v;
  }
  // A target relative to the end of the instruction; false outside the code.
  bool Relative(s64 distance, u32* target) const {
    s64 t = s64{pc_} + distance;
    if (t < 0 || t >= s64{size_}) {
      return false;
    }
    *target = static_cast<u32>(t);
    return true;
  }

  // --- the stack ---
  // Values that need no reference work: copies and drops are plain word
  // moves. Filled at the start of each run from the type registry, which
  // does not change while scripts run.
  bool Plain(u8 type) const { return plain_[type]; }
  be<u32>* P() const { return S::Payloads(vm_); }
  u8* T() const { return S::Types(vm_); }
  void SetCount(u32 c) { vm_->count = static_cast<u16>(c); }
  // ScriptStack::PushSlot, in place for plain values; false when the stack
  // is full.
  bool Copy(u32 slot) {
    if (!Room()) {
      return false;
    }
    u8 type = T()[slot];
    if (!Plain(type)) [[unlikely]] {
      S::PushSlot(vm_, slot);
      return true;
    }
    u32 c = Count();
    P()[c] = P()[slot].value();
    T()[c] = type;
    SetCount(c + 1);
    return true;
  }
  // ScriptStack::StoreSlot, in place when the overwritten value is plain.
  void Move(u32 slot) {
    u32 top = Count() - 1;
    if (!Plain(T()[slot])) [[unlikely]] {
      S::StoreSlot(vm_, slot);
      return;
    }
    P()[slot] = P()[top].value();
    T()[slot] = T()[top];
    SetCount(top);
  }
  // ScriptStack::Discard down to a count, releasing from the top.
  void DropTo(u32 c) {
    u32 n = Count();
    while (n > c) {
      --n;
      u8 type = T()[n];
      if (!Plain(type)) [[unlikely]] {
        ScriptValue::ReleasePayload(P()[n], type);
      }
    }
    SetCount(c);
  }
  // ScriptStack::PopBool, in place for the number types.
  u32 Truth() {
    u32 top = Count() - 1;
    u8 type = T()[top];
    u32 payload = P()[top];
    switch (type) {
      case ScriptType::Nil:
        SetCount(top);
        return 0;
      case ScriptType::Float:
        SetCount(top);
        return (payload & 0x7FFFFFFF) != 0 ? 1 : 0;
      case ScriptType::Int:
      case ScriptType::UInt:
        SetCount(top);
        return payload != 0 ? 1 : 0;
      default:
        return S::PopBool(vm_);
    }
  }
  bool Binary(s32 index);
  bool Cold(u8 op, u32* answer);
  u32 Step(u8 op);
  u32 Count() const { return vm_->count; }
  u32 Base() const { return vm_->frameBase; }
  u32 Payload(u32 slot) const { return S::SlotPayload(vm_, slot); }
  u8 Type(u32 slot) const { return S::SlotType(vm_, slot); }
  ScriptValue Slot(u32 slot) const { return ScriptValue{Payload(slot), Type(slot)}; }
  // Room for one more value; a stack that cannot grow has stopped the script.
  bool Room() {
    if (S::Reserve(vm_)) [[likely]] {
      return true;
    }
    full_ = true;
    return false;
  }
  // The exit of a step that failed: a full stack, or a broken operand.
  u32 Fail(std::string_view what) { return full_ ? StackFull() : Stop(what); }
  // Writes a value that already carries its reference, after Room().
  void Put(u32 payload, u8 type) {
    u32 c = Count();
    S::Payloads(vm_)[c] = payload;
    S::Types(vm_)[c] = type;
    vm_->count = static_cast<u16>(c + 1);
  }

  // --- exits ---
  u32 Stop(std::string_view what);
  u32 StackFull();
  u32 Suspend();
  u32 ExitWithResult(ScriptValue* result);
  u32 EndOfCode();
  // True when the run ends here, with its answer.
  bool Return(u32* answer);

  // --- instructions that do more than a line ---
  bool PushText(u32 text, bool counted);
  bool PushConstant(u32 index);
  bool PushArg(s64 k);
  bool NativeCall(u32 n, u32 id, u32 instruction, bool* exit, u32* answer);
  bool ScriptCall(u32 n, bool dynamic, s64 distance);
  void Location(s16 source, s16 line);
  bool Create(u32 type, u32 method, u32 x);
  bool Element(bool remove);
  bool Derive();
  bool Count31();
  bool StoreGlobal(u32 hash);
  u32 GlobalNode(u32 hash, bool as_int);

  ScriptVm* vm_;
  ScriptValue* out_;
  s32 kind_;

  u32 module_ = 0;
  u32 codeBase_ = 0;
  u32 size_ = 0;
  const u8* host_ = nullptr;
  u32 extent_ = 0;
  u32 values_ = 0;
  s32 valueCount_ = 0;
  bool full_ = false;
  bool exit_ = false;
  std::array<bool, 256> plain_{};
  u32 pc_ = 0;  // offset of the next byte
  u32 at_ = 0;  // offset of the instruction being run
};

u32 Interpreter::Stop(std::string_view what) {
  GuestCheck(false);
  TOL_LOG_ERROR(GetScriptLogCategory(), "Script machine {:08X}: {} at code position {}; the script stops",
                vm_->address(), what, at_);
  vm_->pc = codeBase_ + at_;
  vm_->runState = ScriptRunState::Stopped;
  out_->Assign(&NilScriptValue());
  return 0;
}

u32 Interpreter::StackFull() {
  vm_->pc = codeBase_ + at_;
  vm_->runState = ScriptRunState::Stopped;
  out_->Assign(&NilScriptValue());
  return 0;
}

u32 Interpreter::ExitWithResult(ScriptValue* result) {
  if (kind_ >= ScriptType::Any || result->type == kind_) {
    out_->Assign(result);
  } else if (Room()) {
    S::PushValue(vm_, result);
    S::ConvertTop(vm_, kind_);
    ScriptValue top = Slot(Count() - 1);
    out_->Assign(&top);
    S::Discard(vm_, 1);
  }
  result->Release();
  return 0;
}

u32 Interpreter::EndOfCode() {
  u32 base = Base();
  if (base >= Count()) {
    return Stop("the code ended outside a frame");
  }
  u64 frame_state = u64{base} + Payload(base) + 2;
  if (frame_state >= Count()) {
    return Stop("the code ended outside a frame");
  }
  ScriptValue zero{0, ScriptType::Int};
  switch (kind_) {
    case ScriptType::Float:
      zero.type = ScriptType::Float;
      break;
    case ScriptType::UInt:
      zero.type = ScriptType::UInt;
      break;
    case ScriptType::String:
    case ScriptType::StaticString:
      zero = ScriptValue{g_empty_text.address(), ScriptType::StaticString};
      break;
    default:
      break;
  }
  out_->Assign(&zero);
  vm_->runState = Payload(static_cast<u32>(frame_state));
  vm_->pc = codeBase_ + pc_;
  DropTo(base);
  return 1;
}

bool Interpreter::Return(u32* answer) {
  u32 base = Base();
  u32 c = Count();
  *answer = 0;
  u64 marker = base < c ? u64{base} + Payload(base) + 1 : c;
  if (marker + 1 >= c) {
    Stop("a return outside a frame");
    return true;
  }
  u32 w = Payload(static_cast<u32>(marker));
  u32 saved = Payload(static_cast<u32>(marker + 1));
  if (w != 0) {
    // A script-call frame: back to the caller with the result on top.
    if (w >= size_) {
      Stop("a return offset outside the code");
      return true;
    }
    ScriptValue result = Slot(c - 1);
    if (!Plain(static_cast<u8>(result.type.value()))) {
      result.AddRef();
    }
    DropTo(base);
    Put(result.payload, static_cast<u8>(result.type.value()));
    vm_->frameBase = static_cast<u16>(saved);
    pc_ = w;
    return false;
  }
  // A host-entry frame: the call that started this run is complete.
  u32 state = saved;
  u32 caller_pc = 0;
  u32 caller_base = 0;
  if (state != ScriptRunState::Idle) {
    if (marker + 3 >= c) {
      Stop("a return outside a frame");
      return true;
    }
    caller_pc = Payload(static_cast<u32>(marker + 2));
    caller_base = Payload(static_cast<u32>(marker + 3));
    if (caller_pc >= size_) {
      Stop("a return offset outside the code");
      return true;
    }
  }
  S::ConvertTop(vm_, kind_);
  ScriptValue top = Slot(Count() - 1);
  out_->Assign(&top);
  vm_->runState = state;
  if (state != ScriptRunState::Idle) {
    vm_->frameBase = static_cast<u16>(caller_base);
    vm_->pc = codeBase_ + caller_pc;
  } else {
    vm_->pc = codeBase_ + pc_;
  }
  DropTo(base);
  *answer = 1;
  return true;
}

bool Interpreter::PushText(u32 text, bool counted) {
  if (!Room()) {
    return false;
  }
  if (counted) {
    S::PushString(vm_, ScriptString::CreateFromText(text));
  } else {
    Put(text, ScriptType::StaticString);
  }
  return true;
}

bool Interpreter::PushConstant(u32 index) {
  if (!Room()) {
    return false;
  }
  // The constant is pushed as stored, without a reference of its own.
  if (GuestCheck(index < static_cast<u32>(valueCount_))) {
    const ScriptValue& v = *Translate<ScriptValue>(values_ + index * sizeof(ScriptValue));
    Put(v.payload, static_cast<u8>(v.type.value()));
  } else {
    Put(0, ScriptType::Nil);
  }
  return true;
}

bool Interpreter::PushArg(s64 k) {
  u32 base = Base();
  if (base >= Count()) {
    return false;
  }
  s32 n = static_cast<s32>(Payload(base));
  if (k > n) {
    if (!Room()) {
      return false;
    }
    Put(0, ScriptType::Int);
    return true;
  }
  s64 slot = s64{base} + k;
  if (slot < 0 || slot >= s64{Count()}) {
    return false;
  }
  return Copy(static_cast<u32>(slot));
}

void Interpreter::Location(s16 source, s16 line) {
  vm_->sourceLine = line;
  if (source != -1 && vm_->module != 0) {
    vm_->SetSourceName(static_cast<u32>(static_cast<s32>(source)) * 4);
  }
}

bool Interpreter::NativeCall(u32 n, u32 id, u32 instruction, bool* exit, u32* answer) {
  bool again = vm_->runState == ScriptRunState::CallAgain;
  u32 first;
  if (again) {
    if (Count() == 0) {
      return false;
    }
    first = S::PopUInt(vm_);
  } else {
    if (n > Count()) {
      return false;
    }
    first = Count() - n;
  }
  if (first > Count() || n > Count() - first) {
    return false;
  }
  GuestStackFrame frame(sizeof(NativeCallRecord));
  NativeCallRecord* record = frame.as<NativeCallRecord>();
  record->Prepare(vm_, id, first, n, !again);
  // Nested calls from the native take their return offset from here.
  vm_->pc = codeBase_ + pc_;
  vm_->runState = ScriptRunState::Running;
  GuestVirtualCall(vm_->address(), ScriptVmSlot::CallNative, id, frame.address());
  u32 state = vm_->runState;
  switch (state) {
    case ScriptRunState::Stopped:
      *exit = true;
      *answer = ExitWithResult(&record->result);
      return true;
    case ScriptRunState::CallAgain:
      if (!Room()) {
        record->result.Release();
        *exit = true;
        *answer = StackFull();
        return true;
      }
      Put(first, ScriptType::UInt);
      pc_ = instruction;
      vm_->pc = codeBase_ + pc_;
      *exit = true;
      *answer = ExitWithResult(&record->result);
      return true;
    case ScriptRunState::Running:
      break;
    default:
      // A native leaves 2, 3 or 4 only.
      GuestCheck(false);
      vm_->runState = ScriptRunState::Running;
      break;
  }
  if (first > Count()) {
    record->result.Release();
    return false;
  }
  DropTo(first);
  Put(record->result.payload, static_cast<u8>(record->result.type.value()));
  return true;
}

bool Interpreter::ScriptCall(u32 n, bool dynamic, s64 distance) {
  u32 c = Count();
  u32 below = dynamic ? 2 : 1;
  if (u64{n} + below > c) {
    return false;
  }
  if (!GuestCheck(pc_ < size_)) {
    return false;
  }
  u32 caller_base = Base();
  if (!Room()) {
    return false;
  }
  Put(pc_, ScriptType::Int);
  if (!Room()) {
    return false;
  }
  Put(caller_base, ScriptType::Int);
  u32 base = Count() - n - 3;
  vm_->frameBase = static_cast<u16>(base);
  S::Payloads(vm_)[base] = n;
  if (!dynamic) {
    S::Types(vm_)[base] = ScriptType::Int;
    u32 target;
    if (!Relative(distance, &target)) {
      return false;
    }
    pc_ = target;
    return true;
  }
  ScriptValue designator = Slot(base - 1);
  u32 hash = 0;
  bool named = true;
  switch (static_cast<s32>(designator.type)) {
    case ScriptType::Int:
    case ScriptType::UInt:
    case ScriptType::Handle:
      hash = designator.payload;
      break;
    case ScriptType::String:
    case ScriptType::StaticString: {
      std::string_view text = GuestTextAt(designator.payload);
      hash = HashNameLookup2(designator.payload, static_cast<u32>(text.size()), kNameSeed);
      break;
    }
    default:
      named = false;
      break;
  }
  u32 offset = named ? ScriptModule::FindFunction(hash, module_) : 0xFFFFFFFF;
  if (offset != 0xFFFFFFFF && offset < size_) {
    pc_ = offset;
    return true;
  }
  // Nothing to call: the call completes at once with the integer 0.
  DropTo(base);
  vm_->frameBase = static_cast<u16>(caller_base);
  Put(0, ScriptType::Int);
  return true;
}

bool Interpreter::Create(u32 type, u32 method, u32 x) {
  u32 c = Count();
  if (x > c) {
    return false;
  }
  u32 descriptor = 0;
  if (GuestCheck(static_cast<s32>(type) < ScriptTypeRegistry::Count())) {
    descriptor = ScriptTypeRegistry::DescriptorOf(static_cast<s32>(type));
  }
  if (descriptor == 0) {
    S::Discard(vm_, x);
    Put(0, ScriptType::Nil);
    return true;
  }
  GuestStackFrame frame(sizeof(ScriptCreateRequest));
  ScriptCreateRequest* request = frame.as<ScriptCreateRequest>();
  *request = ScriptCreateRequest{};
  request->method = method;
  request->firstCall = 1;
  request->argumentTypes = S::TypeAddress(vm_, c - x);
  request->argumentPayloads = S::PayloadAddress(vm_, c - x);
  request->argumentCount = static_cast<s32>(x);
  GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::Create, frame.address());
  s32 consumed = request->argumentCount;
  bool ok = consumed >= 0 && static_cast<u32>(consumed) <= Count();
  if (ok) {
    S::Discard(vm_, static_cast<u32>(consumed));
  }
  // The result moves to the stack with the reference the request holds.
  if (ok && Room()) {
    Put(request->result.payload, static_cast<u8>(request->result.type.value()));
  } else {
    request->result.Release();
  }
  request->extra.Release();
  return ok;
}

bool Interpreter::Element(bool remove) {
  u32 c = Count();
  if (c < 2) {
    return false;
  }
  ScriptValue container = Slot(c - 2);
  u32 descriptor = 0;
  if (ScriptTypeRegistry::CheckCode(container.type)) {
    descriptor = ScriptTypeRegistry::DescriptorOf(container.type);
  }
  if (descriptor == 0) {
    // Without a descriptor the container stands for the element.
    S::Discard(vm_, remove ? 2 : 1);
    return true;
  }
  GuestStackFrame frame(2 * sizeof(ScriptValue));
  ScriptValue* key = frame.as<ScriptValue>();
  ScriptValue* result = key + 1;
  *key = Slot(c - 1);
  key->AddRef();
  *result = ScriptValue{};
  if (remove) {
    GuestVirtualCall(descriptor, ScriptTypeSlot::RemoveElement, container.payload.value(), key->address());
  } else {
    GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::GetElement, container.payload.value(), key->address(),
                          frame.address() + sizeof(ScriptValue));
  }
  key->Release();
  S::Discard(vm_, 2);
  if (!remove) {
    Put(result->payload, static_cast<u8>(result->type.value()));
  } else {
    result->Release();
  }
  return true;
}

bool Interpreter::Derive() {
  u32 c = Count();
  if (c < 1) {
    return false;
  }
  ScriptValue value = Slot(c - 1);
  u32 descriptor = 0;
  if (ScriptTypeRegistry::CheckCode(value.type)) {
    descriptor = ScriptTypeRegistry::DescriptorOf(value.type);
  }
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* result = frame.as<ScriptValue>();
  *result = ScriptValue{};
  if (descriptor != 0) {
    GuestVirtualCall(descriptor, ScriptTypeSlot::DeriveValue, value.payload.value(), frame.address());
  }
  S::Discard(vm_, 1);
  Put(result->payload, static_cast<u8>(result->type.value()));
  return true;
}

bool Interpreter::Count31() {
  u32 c = Count();
  if (c < 1) {
    return false;
  }
  ScriptValue value = Slot(c - 1);
  GuestStackFrame frame(4);
  be<s32>* count = frame.as<be<s32>>();
  *count = 1;
  if (ScriptTypeRegistry::CheckCode(value.type)) {
    if (u32 descriptor = ScriptTypeRegistry::DescriptorOf(value.type)) {
      GuestVirtualCall(descriptor, ScriptTypeSlot::GetCount, value.payload.value(), frame.address());
    }
  }
  s32 n = *count;
  S::Discard(vm_, 1);
  Put(static_cast<u32>(n), ScriptType::Int);
  return true;
}

u32 Interpreter::GlobalNode(u32 hash, bool as_int) {
  if (u32 node = GlobalValueTree::Find(hash)) {
    return node;
  }
  u32 node = GlobalValueTree::AllocateNode();
  // Out of small blocks: the instruction goes on without a node.
  if (node == 0) {
    return 0;
  }
  GlobalValueNode& n = *Translate<GlobalValueNode>(node);
  n = GlobalValueNode{};
  n.key = hash;
  n.referenceCount = 1;
  if (as_int) {
    n.value.type = ScriptType::Int;
  }
  GlobalValueTree::Insert(node);
  return node;
}

bool Interpreter::StoreGlobal(u32 hash) {
  if (Count() < 1) {
    return false;
  }
  u32 node = GlobalNode(hash, false);
  ScriptValue value;
  S::PopValue(&value, vm_);
  if (node != 0) {
    Translate<GlobalValueNode>(node)->value.Assign(&value);
  }
  value.Release();
  return true;
}

// The integer-by-integer cell of each binary operator when the table holds
// one of the plain integer handlers there: the interpreter runs those in
// place, with the handlers' own rules (32-bit wrapping arithmetic, signed
// comparisons giving 0 or 1, bitwise operations).
enum class IntOp : u8 {
  None,
  Add,
  Subtract,
  Multiply,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  And,
  Or,
  Xor
};

const std::array<IntOp, ScriptOperator::Count>& IntOps() {
  static const std::array<IntOp, ScriptOperator::Count> table = [] {
    std::array<IntOp, ScriptOperator::Count> t{};
    for (s32 op = ScriptOperator::FirstBinary; op < ScriptOperator::Count; ++op) {
      ScriptOpHandler h = ScriptOp::BinaryHandler(op, ScriptOpRow::Int, ScriptOpRow::Int);
      IntOp& cell = t[static_cast<size_t>(op)];
      cell = h == &ScriptOp::AddInt            ? IntOp::Add
             : h == &ScriptOp::SubtractInt     ? IntOp::Subtract
             : h == &ScriptOp::MultiplyInt     ? IntOp::Multiply
             : h == &ScriptOp::LessInt         ? IntOp::Less
             : h == &ScriptOp::LessEqualInt    ? IntOp::LessEqual
             : h == &ScriptOp::GreaterInt      ? IntOp::Greater
             : h == &ScriptOp::GreaterEqualInt ? IntOp::GreaterEqual
             : h == &ScriptOp::EqualInt        ? IntOp::Equal
             : h == &ScriptOp::NotEqualInt     ? IntOp::NotEqual
             : h == &ScriptOp::AndInt          ? IntOp::And
             : h == &ScriptOp::OrInt           ? IntOp::Or
             : h == &ScriptOp::XorInt          ? IntOp::Xor
                                               : IntOp::None;
    }
    return t;
  }();
  return table;
}

bool Interpreter::Binary(s32 index) {
  u32 c = Count();
  if (c >= 2 && index >= ScriptOperator::FirstBinary && index < ScriptOperator::Count) [[likely]] {
    u8* t = T();
    IntOp op = IntOps()[static_cast<size_t>(index)];
    if (t[c - 1] == ScriptType::Int && t[c - 2] == ScriptType::Int && op != IntOp::None && Plain(ScriptType::Int)) {
      be<u32>* p = P();
      u32 l = p[c - 2];
      u32 r = p[c - 1];
      s32 sl = static_cast<s32>(l);
      s32 sr = static_cast<s32>(r);
      u32 v = 0;
      switch (op) {
        case IntOp::Add:
          v = l + r;
          break;
        case IntOp::Subtract:
          v = l - r;
          break;
        case IntOp::Multiply:
          v = l * r;
          break;
        case IntOp::Less:
          v = sl < sr;
          break;
        case IntOp::LessEqual:
          v = sl <= sr;
          break;
        case IntOp::Greater:
          v = sl > sr;
          break;
        case IntOp::GreaterEqual:
          v = sl >= sr;
          break;
        case IntOp::Equal:
          v = l == r;
          break;
        case IntOp::NotEqual:
          v = l != r;
          break;
        case IntOp::And:
          v = l & r;
          break;
        case IntOp::Or:
          v = l | r;
          break;
        case IntOp::Xor:
          v = l ^ r;
          break;
        case IntOp::None:
          break;
      }
      p[c - 2] = v;
      SetCount(c - 1);
      return true;
    }
  }
  return ScriptOp::ApplyBinary(vm_, index);
}

u32 Interpreter::Run() {
  module_ = vm_->module;
  extent_ = ScriptModule::PreparedExtent(module_);
  if (module_ == 0 || extent_ == 0) {
    TOL_LOG_WARN(GetScriptLogCategory(), "Script machine {:08X} has no bound module to run", vm_->address());
    return 0;
  }
  const ScriptModule& m = ScriptModule::At(module_);
  codeBase_ = module_ + m.codeOffset;
  size_ = static_cast<u32>(m.codeSize.value());
  host_ = Translate<const u8>(codeBase_);
  values_ = module_ + m.valueTableOffset + 4;
  valueCount_ = Load<s32>(module_ + m.valueTableOffset);
  s32 types = ScriptTypeRegistry::Count();
  for (s32 t = 0; t < types && t < ScriptType::Limit; ++t) {
    plain_[static_cast<size_t>(t)] = t != ScriptType::String && ScriptTypeRegistry::DescriptorOf(t) == 0;
  }
  u32 start = vm_->pc;
  if (start - codeBase_ >= size_) {
    at_ = start - codeBase_;
    return Stop("the program counter left the code");
  }
  pc_ = start - codeBase_;

  // The hot loop keeps the stack's count, frame base and arrays in locals
  // and hands the rest to Cold, which works on the machine record: the
  // common instructions on values that need no reference work run here, and
  // anything else (other kinds, a full stack, a broken operand) is handed
  // over at the instruction's start, where Cold checks and reports it.
  //
  // Dispatch is threaded: every handler ends with its own jump to the next
  // one, which the processor predicts far better than one shared jump. pc
  // stays on the opcode until a handler is done, so a handler that gives up
  // leaves Cold the instruction as it was.
  ScriptVm* const vm = vm_;
  const u8* const code = host_;
  const u32 size = size_;
  const std::array<bool, 256> plain = plain_;
  u32 pc = pc_;
  u32 c = vm->count;
  u32 cap = vm->capacity;
  u32 base = vm->frameBase;
  be<u32>* P = S::Payloads(vm);
  u8* T = S::Types(vm);
  u32 fa = 0;  // a fused group's operands; pc moves over the group as it is read
  u32 fb = 0;

  const void* dispatch[256];
  for (const void*& target : dispatch) {
    target = &&cold;
  }
  for (u32 o = Op::Last + 1; o < 256; ++o) {
    dispatch[o] = &&skip;
  }
  dispatch[Op::PushIntS8] = &&push_int_s8;
  dispatch[Op::PushIntU8] = &&push_int_u8;
  dispatch[Op::PushUIntU8] = &&push_uint_u8;
  dispatch[Op::PushIntS16] = &&push_int_s16;
  dispatch[Op::PushIntU16] = &&push_int_u16;
  dispatch[Op::PushUIntU16] = &&push_uint_u16;
  dispatch[Op::PushInt] = &&push_int;
  dispatch[Op::PushUInt] = &&push_uint;
  dispatch[Op::PushFloat] = &&push_float;
  dispatch[Op::PushZero] = &&push_zero;
  dispatch[Op::PushNil] = &&push_nil;
  dispatch[Op::CopySlot8] = &&copy_8;
  dispatch[Op::CopySlot16] = &&copy_16;
  dispatch[Op::PushVariable8] = &&variable_8;
  dispatch[Op::PushVariable] = &&variable_16;
  dispatch[Op::PushArg8] = &&arg_8;
  dispatch[Op::PushArg16] = &&arg_16;
  dispatch[Op::StoreSlot8] = &&store_8;
  dispatch[Op::StoreSlot16] = &&store_16;
  dispatch[Op::StoreVariable] = &&store_variable;
  dispatch[Op::Jump] = &&jump;
  dispatch[Op::JumpIfTrue] = &&jump_if_true;
  dispatch[Op::JumpIfFalse] = &&jump_if_false;
  dispatch[Op::Discard] = &&discard;
  dispatch[Op::DiscardOne] = &&discard_one;
  dispatch[Op::Call] = &&call;
  dispatch[Op::Return] = &&script_return;
  dispatch[Op::ReturnAlt] = &&script_return;
  dispatch[Op::Nop] = &&skip;
  dispatch[Op::NopAlt] = &&skip;
  // The operator of a group run as one, by opcode: the integer cells of
  // the table that hold the plain handlers, and otherwise none.
  const void* fused_ops[256];
  for (const void*& target : fused_ops) {
    target = &&fuse_both;
  }
  if (plain[ScriptType::Int]) {
    dispatch[Op::PushVariable8] = &&fuse_variable_8;
    dispatch[Op::PushVariable] = &&fuse_variable_16;
    dispatch[Op::PushArg8] = &&fuse_arg_8;
    const std::array<IntOp, ScriptOperator::Count>& int_ops = IntOps();
    const void* const fused_handlers[] = {nullptr,       &&fused_add,        &&fused_subtract, &&fused_multiply,
                                          &&fused_less,  &&fused_less_equal, &&fused_greater,  &&fused_greater_equal,
                                          &&fused_equal, &&fused_not_equal,  &&fused_and,      &&fused_or,
                                          &&fused_xor};
    for (s32 index = ScriptOperator::FirstBinary; index < ScriptOperator::Count; ++index) {
      IntOp int_op = int_ops[static_cast<size_t>(index)];
      if (int_op != IntOp::None) {
        fused_ops[Op::FirstOperator + index] = fused_handlers[static_cast<size_t>(int_op)];
      }
    }
  }
  if (plain[ScriptType::Int]) {
    const std::array<IntOp, ScriptOperator::Count>& int_ops = IntOps();
    const void* const int_handlers[] = {nullptr,     &&int_add,        &&int_subtract, &&int_multiply,
                                        &&int_less,  &&int_less_equal, &&int_greater,  &&int_greater_equal,
                                        &&int_equal, &&int_not_equal,  &&int_and,      &&int_or,
                                        &&int_xor};
    for (s32 index = ScriptOperator::FirstBinary; index < ScriptOperator::Count; ++index) {
      IntOp int_op = int_ops[static_cast<size_t>(index)];
      if (int_op != IntOp::None) {
        dispatch[Op::FirstOperator + index] = int_handlers[static_cast<size_t>(int_op)];
      }
    }
  }

  // Macros rather than lambdas: the locals must not have their address
  // taken, or every store into the stack would make the compiler reload
  // them from memory.
#define ORV_DISPATCH()             \
  do {                             \
    if (pc >= size) [[unlikely]] { \
      goto off_code;               \
    }                              \
    goto* dispatch[code[pc]];      \
  } while (0)
#define ORV_NEXT(length) \
  do {                   \
    pc += (length);      \
    ORV_DISPATCH();      \
  } while (0)
// A push needs its operand bytes and a free slot above the new top.
#define ORV_PUSH(length, payload, type)          \
  do {                                           \
    if (size - pc <= (length) || c + 1 >= cap) { \
      goto cold;                                 \
    }                                            \
    P[c] = (payload);                            \
    T[c] = (type);                               \
    ++c;                                         \
    ORV_NEXT((length) + 1);                      \
  } while (0)
// A copy of a slot whose value needs no reference work.
#define ORV_COPY(length, slot_expr)                       \
  do {                                                    \
    if (size - pc <= (length) || c + 1 >= cap) {          \
      goto cold;                                          \
    }                                                     \
    s64 slot = (slot_expr);                               \
    if (static_cast<u64>(slot) >= c || !plain[T[slot]]) { \
      goto cold;                                          \
    }                                                     \
    P[c] = P[slot].value();                               \
    T[c] = T[slot];                                       \
    ++c;                                                  \
    ORV_NEXT((length) + 1);                               \
  } while (0)
// The top value into a slot whose value needs no reference work.
#define ORV_STORE(length, slot_expr)                      \
  do {                                                    \
    if (size - pc <= (length) || c < 1) {                 \
      goto cold;                                          \
    }                                                     \
    s64 slot = (slot_expr);                               \
    if (static_cast<u64>(slot) >= c || !plain[T[slot]]) { \
      goto cold;                                          \
    }                                                     \
    P[slot] = P[c - 1].value();                           \
    T[slot] = T[c - 1];                                   \
    --c;                                                  \
    ORV_NEXT((length) + 1);                               \
  } while (0)
// A test of the top value and a jump when its truth is `when`.
#define ORV_JUMP_IF(when)                                                \
  do {                                                                   \
    if (size - pc <= 2 || c < 1) {                                       \
      goto cold;                                                         \
    }                                                                    \
    s64 target = s64{pc} + 3 + static_cast<s16>(ReadU16(code + pc + 1)); \
    if (target < 0 || target >= s64{size}) {                             \
      goto cold;                                                         \
    }                                                                    \
    u8 type = T[c - 1];                                                  \
    u32 payload = P[c - 1];                                              \
    bool truth;                                                          \
    if (type == ScriptType::Int || type == ScriptType::UInt) {           \
      truth = payload != 0;                                              \
    } else if (type == ScriptType::Nil) {                                \
      truth = false;                                                     \
    } else if (type == ScriptType::Float) {                              \
      /* Both zeros are false, NaN is true. */                           \
      truth = (payload & 0x7FFFFFFF) != 0;                               \
    } else {                                                             \
      goto cold;                                                         \
    }                                                                    \
    --c;                                                                 \
    pc = truth == (when) ? static_cast<u32>(target) : pc + 3;            \
    ORV_DISPATCH();                                                      \
  } while (0)
// An integer operator: the two top values are integers. When the next
// instruction stores the result into a variable, the two run as one.
#define ORV_INT_OP(expr)                                                       \
  do {                                                                         \
    if (c < 2 || T[c - 1] != ScriptType::Int || T[c - 2] != ScriptType::Int) { \
      goto cold;                                                               \
    }                                                                          \
    u32 l = P[c - 2];                                                          \
    u32 r = P[c - 1];                                                          \
    u32 v = (expr);                                                            \
    if (size - pc > 3 && code[pc + 1] == Op::StoreVariable) {                  \
      s64 slot = static_cast<s16>(ReadU16(code + pc + 2));                     \
      if (slot >= 0 && slot < s64{c} - 1 && plain[T[slot]]) {                  \
        P[slot] = v;                                                           \
        T[slot] = ScriptType::Int;                                             \
        c -= 2;                                                                \
        ORV_NEXT(4);                                                           \
      }                                                                        \
    }                                                                          \
    P[c - 2] = v;                                                              \
    --c;                                                                       \
    ORV_NEXT(1);                                                               \
  } while (0)
// A comparison. When the next instruction is a conditional jump, which
// would pop the 0 or 1 at once, the two run as one: the same outcome
// without the value passing through the stack.
#define ORV_INT_COMPARE(expr)                                                            \
  do {                                                                                   \
    if (c < 2 || T[c - 1] != ScriptType::Int || T[c - 2] != ScriptType::Int) {           \
      goto cold;                                                                         \
    }                                                                                    \
    s32 l = static_cast<s32>(P[c - 2].value());                                          \
    s32 r = static_cast<s32>(P[c - 1].value());                                          \
    u32 v = (expr) ? 1 : 0;                                                              \
    if (size - pc > 3) {                                                                 \
      u8 next = code[pc + 1];                                                            \
      if (next == Op::JumpIfFalse || next == Op::JumpIfTrue) {                           \
        s64 target = s64{pc} + 4 + static_cast<s16>(ReadU16(code + pc + 2));             \
        if (target >= 0 && target < s64{size}) {                                         \
          c -= 2;                                                                        \
          pc = (v != 0) == (next == Op::JumpIfTrue) ? static_cast<u32>(target) : pc + 4; \
          ORV_DISPATCH();                                                                \
        }                                                                                \
      }                                                                                  \
    }                                                                                    \
    P[c - 2] = v;                                                                        \
    --c;                                                                                 \
    ORV_NEXT(1);                                                                         \
  } while (0)

// A fused group's arithmetic operator; a store into a variable takes the
// result when it comes next, else the stack.
#define ORV_FUSED_ARITH(expr)                              \
  do {                                                     \
    u32 v = (expr);                                        \
    if (code[pc + 1] == Op::StoreVariable) {               \
      s64 slot = static_cast<s16>(ReadU16(code + pc + 2)); \
      if (static_cast<u64>(slot) < c && plain[T[slot]]) {  \
        P[slot] = v;                                       \
        T[slot] = ScriptType::Int;                         \
        pc += 4;                                       \
        ORV_DISPATCH();                                    \
      }                                                    \
    }                                                      \
    P[c] = v;                                              \
    T[c] = ScriptType::Int;                                \
    ++c;                                                   \
    pc += 1;                                           \
    ORV_DISPATCH();                                        \
  } while (0)
// A fused group's comparison (signed); a conditional jump takes the result
// when it comes next, else the stack.
#define ORV_FUSED_COMPARE(op)                                                          \
  do {                                                                                 \
    u32 v = static_cast<s32>(fa) op static_cast<s32>(fb) ? 1 : 0;                      \
    u8 next = code[pc + 1];                                                            \
    if (next == Op::JumpIfFalse || next == Op::JumpIfTrue) {                           \
      s64 target = s64{pc} + 4 + static_cast<s16>(ReadU16(code + pc + 2));             \
      if (target >= 0 && target < s64{size}) {                                         \
        pc = (v != 0) == (next == Op::JumpIfTrue) ? static_cast<u32>(target) : pc + 4; \
        ORV_DISPATCH();                                                                \
      }                                                                                \
    }                                                                                  \
    P[c] = v;                                                                          \
    T[c] = ScriptType::Int;                                                            \
    ++c;                                                                               \
    pc += 1;                                                                       \
    ORV_DISPATCH();                                                                    \
  } while (0)

  ORV_DISPATCH();

skip:
  ORV_NEXT(1);
push_int_s8:
  ORV_PUSH(1, static_cast<u32>(static_cast<s32>(static_cast<s8>(code[pc + 1]))), ScriptType::Int);
push_int_u8:
  ORV_PUSH(1, u32{code[pc + 1]}, ScriptType::Int);
push_uint_u8:
  ORV_PUSH(1, u32{code[pc + 1]}, ScriptType::UInt);
push_int_s16:
  ORV_PUSH(2, static_cast<u32>(static_cast<s32>(static_cast<s16>(ReadU16(code + pc + 1)))), ScriptType::Int);
push_int_u16:
  ORV_PUSH(2, u32{ReadU16(code + pc + 1)}, ScriptType::Int);
push_uint_u16:
  ORV_PUSH(2, u32{ReadU16(code + pc + 1)}, ScriptType::UInt);
push_int:
  ORV_PUSH(4, ReadU32(code + pc + 1), ScriptType::Int);
push_uint:
  ORV_PUSH(4, ReadU32(code + pc + 1), ScriptType::UInt);
push_float:
  ORV_PUSH(4, ReadU32(code + pc + 1), ScriptType::Float);
push_zero:
  ORV_PUSH(0, 0u, ScriptType::Int);
push_nil:
  ORV_PUSH(0, 0u, ScriptType::Nil);
copy_8:
  ORV_COPY(1, code[pc + 1] == 0 ? -1 : s64{c} - code[pc + 1]);
copy_16 : {
  s64 k = static_cast<s16>(ReadU16(code + pc + 1));
  ORV_COPY(2, k < 1 ? -1 : s64{c} - k);
}
// The first instruction of a group run as one (see fuse_second); the
// group's bytes, at most kFusedGroupBytes, lie inside the code, and the
// stack has room for both operands.
fuse_variable_8:
  if (size - pc >= kFusedGroupBytes && c + 2 < cap) {
    u32 slot = code[pc + 1];
    if (slot < c && T[slot] == ScriptType::Int) {
      fa = P[slot];
      pc += 2;
      goto fuse_second;
    }
  }
  goto variable_8;
fuse_variable_16:
  if (size - pc >= kFusedGroupBytes && c + 2 < cap) {
    s64 slot = static_cast<s16>(ReadU16(code + pc + 1));
    if (static_cast<u64>(slot) < c && T[slot] == ScriptType::Int) {
      fa = P[slot];
      pc += 3;
      goto fuse_second;
    }
  }
  goto variable_16;
fuse_arg_8:
  if (size - pc >= kFusedGroupBytes && c + 2 < cap && base < c) {
    s64 k = code[pc + 1];
    if (k > static_cast<s32>(P[base].value())) {
      fa = 0;
      pc += 2;
      goto fuse_second;
    }
    u64 slot = base + static_cast<u64>(k);
    if (slot < c && T[slot] == ScriptType::Int) {
      fa = P[slot];
      pc += 2;
      goto fuse_second;
    }
  }
  goto arg_8;
variable_8:
  ORV_COPY(1, s64{code[pc + 1]});
variable_16:
  ORV_COPY(2, s64{static_cast<s16>(ReadU16(code + pc + 1))});
arg_8:
arg_16 : {
  bool wide = code[pc] == Op::PushArg16;
  if (size - pc <= (wide ? 2u : 1u) || c + 1 >= cap || base >= c) {
    goto cold;
  }
  s64 k = wide ? s64{static_cast<s16>(ReadU16(code + pc + 1))} : s64{code[pc + 1]};
  if (k > static_cast<s32>(P[base].value())) {
    // Past the arguments: the integer 0.
    P[c] = 0;
    T[c] = ScriptType::Int;
    ++c;
    ORV_NEXT(wide ? 3 : 2);
  }
  s64 slot = s64{base} + k;
  if (static_cast<u64>(slot) >= c || !plain[T[slot]]) {
    goto cold;
  }
  P[c] = P[slot].value();
  T[c] = T[slot];
  ++c;
  ORV_NEXT(wide ? 3 : 2);
}
store_8:
  ORV_STORE(1, code[pc + 1] == 0 ? -1 : s64{c} - code[pc + 1]);
store_16 : {
  s64 k = static_cast<s16>(ReadU16(code + pc + 1));
  ORV_STORE(2, k < 1 ? -1 : s64{c} - k);
}
store_variable:
  ORV_STORE(2, s64{static_cast<s16>(ReadU16(code + pc + 1))});
jump : {
  if (size - pc <= 2) {
    goto cold;
  }
  s64 target = s64{pc} + 3 + static_cast<s16>(ReadU16(code + pc + 1));
  if (target < 0 || target >= s64{size}) {
    goto cold;
  }
  pc = static_cast<u32>(target);
  ORV_DISPATCH();
}
jump_if_true:
  ORV_JUMP_IF(true);
jump_if_false:
  ORV_JUMP_IF(false);
discard_one:
  if (c < 1 || !plain[T[c - 1]]) {
    goto cold;
  }
  --c;
  ORV_NEXT(1);
discard : {
  if (size - pc <= 1) {
    goto cold;
  }
  u32 n = code[pc + 1];
  if (n > c) {
    goto cold;
  }
  for (u32 i = c - n; i < c; ++i) {
    if (!plain[T[i]]) {
      goto cold;
    }
  }
  c -= n;
  ORV_NEXT(2);
}
call : {
  if (size - pc <= 5) {
    goto cold;
  }
  u32 n = code[pc + 1];
  u32 end = pc + 6;
  s64 target = s64{end} + static_cast<s32>(ReadU32(code + pc + 2));
  if (n + 1 > c || end >= size || c + 2 >= cap || target < 0 || target >= s64{size}) {
    goto cold;
  }
  P[c] = end;
  T[c] = ScriptType::Int;
  P[c + 1] = base;
  T[c + 1] = ScriptType::Int;
  c += 2;
  base = c - n - 3;
  P[base] = n;
  T[base] = ScriptType::Int;
  pc = static_cast<u32>(target);
  ORV_DISPATCH();
}
script_return : {
  // A script-call frame whose values need no reference work; host entries
  // and everything else go the long way.
  if (base >= c) {
    goto cold;
  }
  u64 marker = u64{base} + P[base].value() + 1;
  if (marker + 1 >= c) {
    goto cold;
  }
  u32 w = P[marker];
  if (w == 0 || w >= size) {
    goto cold;
  }
  for (u32 i = base; i < c; ++i) {
    if (!plain[T[i]]) {
      goto cold;
    }
  }
  u32 result = P[c - 1];
  u8 type = T[c - 1];
  u32 caller_base = P[marker + 1];
  c = base;
  P[c] = result;
  T[c] = type;
  ++c;
  base = caller_base;
  pc = w;
  ORV_DISPATCH();
}
int_add:
  ORV_INT_OP(l + r);
int_subtract:
  ORV_INT_OP(l - r);
int_multiply:
  ORV_INT_OP(l * r);
int_and:
  ORV_INT_OP(l & r);
int_or:
  ORV_INT_OP(l | r);
int_xor:
  ORV_INT_OP(l ^ r);
int_less:
  ORV_INT_COMPARE(l < r);
int_less_equal:
  ORV_INT_COMPARE(l <= r);
int_greater:
  ORV_INT_COMPARE(l > r);
int_greater_equal:
  ORV_INT_COMPARE(l >= r);
int_equal:
  ORV_INT_COMPARE(l == r);
int_not_equal:
  ORV_INT_COMPARE(l != r);
// A group run as one: an integer operand pushed from a variable, an
// argument or a small constant (fa, its instruction already checked, pc on
// the next one), a second one of the same kinds, an integer operator, and
// what takes its result: a store into a variable, a conditional jump, or
// else the stack. The outcome is that of the instructions one by one; the
// stack had room for both operands, so neither would have grown it. A
// group that does not take this shape runs its pushes alone.
fuse_second : {
  switch (code[pc]) {
    case Op::PushVariable8: {
      u32 slot = code[pc + 1];
      if (slot >= c || T[slot] != ScriptType::Int) {
        goto fuse_alone;
      }
      fb = P[slot];
      pc += 2;
      break;
    }
    case Op::PushVariable: {
      s64 slot = static_cast<s16>(ReadU16(code + pc + 1));
      if (static_cast<u64>(slot) >= c || T[slot] != ScriptType::Int) {
        goto fuse_alone;
      }
      fb = P[slot];
      pc += 3;
      break;
    }
    case Op::PushArg8: {
      if (base >= c) {
        goto fuse_alone;
      }
      s64 k = code[pc + 1];
      if (k > static_cast<s32>(P[base].value())) {
        fb = 0;
      } else {
        u64 slot = base + static_cast<u64>(k);
        if (slot >= c || T[slot] != ScriptType::Int) {
          goto fuse_alone;
        }
        fb = P[slot];
      }
      pc += 2;
      break;
    }
    case Op::PushIntS8:
      fb = static_cast<u32>(static_cast<s32>(static_cast<s8>(code[pc + 1])));
      pc += 2;
      break;
    case Op::PushIntU8:
      fb = code[pc + 1];
      pc += 2;
      break;
    case Op::PushZero:
      fb = 0;
      pc += 1;
      break;
    default:
      goto fuse_alone;
  }
  goto* fused_ops[code[pc]];
}
fused_add:
  ORV_FUSED_ARITH(fa + fb);
fused_subtract:
  ORV_FUSED_ARITH(fa - fb);
fused_multiply:
  ORV_FUSED_ARITH(fa * fb);
fused_and:
  ORV_FUSED_ARITH(fa & fb);
fused_or:
  ORV_FUSED_ARITH(fa | fb);
fused_xor:
  ORV_FUSED_ARITH(fa ^ fb);
fused_less:
  ORV_FUSED_COMPARE(<);
fused_less_equal:
  ORV_FUSED_COMPARE(<=);
fused_greater:
  ORV_FUSED_COMPARE(>);
fused_greater_equal:
  ORV_FUSED_COMPARE(>=);
fused_equal:
  ORV_FUSED_COMPARE(==);
fused_not_equal:
  ORV_FUSED_COMPARE(!=);
// The second push is not one of the group's kinds: the first alone.
fuse_alone:
  P[c] = fa;
  T[c] = ScriptType::Int;
  ++c;
  ORV_DISPATCH();
// The operator is not one of the group's: the two pushes alone.
fuse_both:
  P[c] = fa;
  T[c] = ScriptType::Int;
  P[c + 1] = fb;
  T[c + 1] = ScriptType::Int;
  c += 2;
  ORV_DISPATCH();
cold : {
  vm->count = static_cast<u16>(c);
  vm->frameBase = static_cast<u16>(base);
  at_ = pc;
  pc_ = pc + 1;
  u32 answer = 0;
  if (Cold(code[pc], &answer)) {
    return answer;
  }
  pc = pc_;
  c = vm->count;
  cap = vm->capacity;
  base = vm->frameBase;
  P = S::Payloads(vm);
  T = S::Types(vm);
  ORV_DISPATCH();
}
off_code:
  vm->count = static_cast<u16>(c);
  vm->frameBase = static_cast<u16>(base);
  at_ = pc;
  return Stop("the program counter left the code");
#undef ORV_DISPATCH
#undef ORV_NEXT
#undef ORV_PUSH
#undef ORV_COPY
#undef ORV_STORE
#undef ORV_JUMP_IF
#undef ORV_INT_OP
#undef ORV_INT_COMPARE
#undef ORV_FUSED_ARITH
#undef ORV_FUSED_COMPARE
}

// One instruction of the rarer kinds, run on the machine record (the hot
// loop has stored its state there). True when the run ends, with its answer.
bool Interpreter::Cold(u8 op, u32* answer) {
  *answer = Step(op);
  return exit_;
}

u32 Interpreter::Step(u8 op) {
  exit_ = true;
  switch (op) {
    case Op::End:
      return EndOfCode();

    // --- constants ---
    case Op::PushInt:
    case Op::PushUInt:
    case Op::PushFloat:
    case Op::PushHandle: {
      if (!Need(4)) {
        return Stop("an operand past the code");
      }
      u32 v = U32();
      if (!Room()) {
        return StackFull();
      }
      u8 type = op == Op::PushInt     ? ScriptType::Int
                : op == Op::PushUInt  ? ScriptType::UInt
                : op == Op::PushFloat ? ScriptType::Float
                                      : ScriptType::Handle;
      Put(v, type);
      if (op == Op::PushHandle) {
        GuestCheck(ScriptTypeRegistry::Count() > ScriptType::Handle);
        ScriptValue::AddRefPayload(v, ScriptType::Handle);
      }
      break;
    }
    case Op::PushIntS8:
    case Op::PushIntU8:
    case Op::PushUIntU8: {
      if (!Need(1)) {
        return Stop("an operand past the code");
      }
      u8 v = U8();
      if (!Room()) {
        return StackFull();
      }
      if (op == Op::PushIntS8) {
        Put(static_cast<u32>(static_cast<s32>(static_cast<s8>(v))), ScriptType::Int);
      } else {
        Put(v, op == Op::PushIntU8 ? ScriptType::Int : ScriptType::UInt);
      }
      break;
    }
    case Op::PushIntS16:
    case Op::PushIntU16:
    case Op::PushUIntU16: {
      if (!Need(2)) {
        return Stop("an operand past the code");
      }
      u16 v = U16();
      if (!Room()) {
        return StackFull();
      }
      if (op == Op::PushIntS16) {
        Put(static_cast<u32>(static_cast<s32>(static_cast<s16>(v))), ScriptType::Int);
      } else {
        Put(v, op == Op::PushIntU16 ? ScriptType::Int : ScriptType::UInt);
      }
      break;
    }
    case Op::PushZero:
    case Op::PushNil:
      if (!Room()) {
        return StackFull();
      }
      Put(0, op == Op::PushZero ? ScriptType::Int : ScriptType::Nil);
      break;
    case Op::PushInlineText:
    case Op::NewInlineText: {
      const void* end = std::memchr(host_ + pc_, 0, size_ - pc_);
      if (end == nullptr) {
        return Stop("an inline text runs past the code");
      }
      u32 text = codeBase_ + pc_;
      pc_ = static_cast<u32>(static_cast<const u8*>(end) - host_) + 1;
      if (!PushText(text, op == Op::NewInlineText)) {
        return StackFull();
      }
      break;
    }
    case Op::PushTextAt:
    case Op::NewTextAt: {
      if (!Need(2)) {
        return Stop("an operand past the code");
      }
      s16 d = static_cast<s16>(U16());
      u32 text = codeBase_ + pc_ + static_cast<u32>(static_cast<s32>(d));
      u32 offset = text - module_;
      if (offset >= extent_ || std::memchr(Translate<const u8>(text), 0, extent_ - offset) == nullptr) {
        return Stop("a text outside the module");
      }
      if (!PushText(text, op == Op::NewTextAt)) {
        return StackFull();
      }
      break;
    }
    case Op::PushConstant:
    case Op::PushConstant8: {
      u32 width = op == Op::PushConstant ? 2 : 1;
      if (!Need(width)) {
        return Stop("an operand past the code");
      }
      u32 index = width == 2 ? U16() : U8();
      if (!PushConstant(index)) {
        return StackFull();
      }
      break;
    }

    // --- stack slots ---
    case Op::CopySlot32:
    case Op::CopySlot8:
    case Op::CopySlot16:
    case Op::StoreSlot32:
    case Op::StoreSlot8:
    case Op::StoreSlot16: {
      bool store = op >= Op::StoreSlot32;
      u32 width = (op == Op::CopySlot32 || op == Op::StoreSlot32) ? 4
                  : (op == Op::CopySlot8 || op == Op::StoreSlot8) ? 1
                                                                  : 2;
      if (!Need(width)) {
        return Stop("an operand past the code");
      }
      s64 k = width == 4 ? s64{U32()} : width == 1 ? s64{U8()} : s64{static_cast<s16>(U16())};
      u32 c = Count();
      if (k < 1 || k > s64{c}) {
        return Stop("a stack slot outside the stack");
      }
      u32 slot = c - static_cast<u32>(k);
      if (store) {
        Move(slot);
      } else if (!Copy(slot)) {
        return StackFull();
      }
      break;
    }
    case Op::PushArg32:
    case Op::PushArg8:
    case Op::PushArg16: {
      u32 width = op == Op::PushArg32 ? 4 : op == Op::PushArg8 ? 1 : 2;
      if (!Need(width)) {
        return Stop("an operand past the code");
      }
      s64 k = width == 4 ? s64{static_cast<s32>(U32())} : width == 1 ? s64{U8()} : s64{static_cast<s16>(U16())};
      if (!PushArg(k)) {
        return Fail("an argument outside the stack");
      }
      break;
    }
    case Op::PushArgByIndex: {
      u32 base = Base();
      if (Count() < 1 || base >= Count() - 1) {
        return Stop("an argument outside the stack");
      }
      s32 i = S::PopInt(vm_);
      s32 n = static_cast<s32>(Payload(base));
      if (i >= 0 && i < n) {
        u64 slot = u64{base} + 1 + static_cast<u32>(i);
        if (slot >= Count()) {
          return Stop("an argument outside the stack");
        }
        if (!Copy(static_cast<u32>(slot))) {
          return StackFull();
        }
      } else {
        Put(0, ScriptType::Nil);
      }
      break;
    }
    case Op::StoreVariable:
    case Op::PushVariable:
    case Op::PushVariable8: {
      u32 width = op == Op::PushVariable8 ? 1 : 2;
      if (!Need(width)) {
        return Stop("an operand past the code");
      }
      s32 k = width == 1 ? s32{U8()} : s32{static_cast<s16>(U16())};
      if (k < 0 || static_cast<u32>(k) >= Count()) {
        return Stop("a variable slot outside the stack");
      }
      if (op == Op::StoreVariable) {
        Move(static_cast<u32>(k));
      } else if (!Copy(static_cast<u32>(k))) {
        return StackFull();
      }
      break;
    }
    case Op::Discard:
    case Op::DiscardPlusOne: {
      if (!Need(1)) {
        return Stop("an operand past the code");
      }
      u32 n = U8() + (op == Op::DiscardPlusOne ? 1u : 0u);
      if (n > Count()) {
        return Stop("a discard below the stack");
      }
      DropTo(Count() - n);
      break;
    }
    case Op::DiscardOne:
      if (Count() < 1) {
        return Stop("a discard below the stack");
      }
      DropTo(Count() - 1);
      break;
    case Op::DiscardPushZero:
    case Op::DiscardPushZeroSkip: {
      u32 operands = op == Op::DiscardPushZero ? 5 : 9;
      if (!Need(operands)) {
        return Stop("an operand past the code");
      }
      u32 n = U8();
      pc_ += operands - 1;
      if (n > Count()) {
        return Stop("a discard below the stack");
      }
      DropTo(Count() - n);
      if (!Room()) {
        return StackFull();
      }
      Put(0, ScriptType::Int);
      break;
    }

    // --- jumps ---
    case Op::JumpIfTrue:
    case Op::JumpIfFalse:
    case Op::Jump: {
      if (!Need(2)) {
        return Stop("an operand past the code");
      }
      s16 d = static_cast<s16>(U16());
      u32 target;
      if (!Relative(d, &target)) {
        return Stop("a jump outside the code");
      }
      if (op != Op::Jump) {
        if (Count() < 1) {
          return Stop("a test of an empty stack");
        }
        bool truth = Truth() != 0;
        if (truth != (op == Op::JumpIfTrue)) {
          break;
        }
      }
      pc_ = target;
      break;
    }

    // --- calls and returns ---
    case Op::CallNative:
    case Op::CallNativeAt: {
      u32 operands = op == Op::CallNative ? 3 : 7;
      if (!Need(operands)) {
        return Stop("an operand past the code");
      }
      u32 n = U8();
      u32 id = U16();
      if (op == Op::CallNativeAt) {
        s16 source = static_cast<s16>(U16());
        Location(source, static_cast<s16>(U16()));
      }
      bool exit = false;
      u32 answer = 0;
      if (!NativeCall(n, id, at_, &exit, &answer)) {
        return Fail("native arguments outside the stack");
      }
      if (exit) {
        return answer;
      }
      break;
    }
    case Op::Call:
    case Op::CallAt:
    case Op::CallDynamic:
    case Op::CallDynamicAt: {
      bool dynamic = op == Op::CallDynamic || op == Op::CallDynamicAt;
      bool located = op == Op::CallAt || op == Op::CallDynamicAt;
      u32 operands = 1 + (dynamic ? 0 : 4) + (located ? 4 : 0);
      if (!Need(operands)) {
        return Stop("an operand past the code");
      }
      u32 n = U8();
      s32 d = dynamic ? 0 : static_cast<s32>(U32());
      if (located) {
        s16 source = static_cast<s16>(U16());
        Location(source, static_cast<s16>(U16()));
      }
      if (!ScriptCall(n, dynamic, d)) {
        return Fail("a call outside the code or stack");
      }
      break;
    }
    case Op::Return:
    case Op::ReturnAlt: {
      u32 answer;
      if (Return(&answer)) {
        return answer;
      }
      break;
    }
    case Op::Yield:
    case Op::YieldAt: {
      if (op == Op::YieldAt) {
        if (!Need(4)) {
          return Stop("an operand past the code");
        }
        s16 source = static_cast<s16>(U16());
        Location(source, static_cast<s16>(U16()));
      }
      if (Count() < 1) {
        return Stop("a yield of an empty stack");
      }
      ScriptValue top = Slot(Count() - 1);
      out_->Assign(&top);
      S::Discard(vm_, 1);
      vm_->runState = ScriptRunState::Yielded;
      vm_->pc = codeBase_ + pc_;
      return 0;
    }

    // --- operators ---
    case Op::Operator: {
      if (!Need(1)) {
        return Stop("an operand past the code");
      }
      s32 index = U8();
      bool ok = index < ScriptOperator::FirstBinary ? ScriptOp::ApplyUnary(vm_, index) : Binary(index);
      if (!ok) {
        return Stop("an operator without its operands");
      }
      break;
    }

    // --- values ---
    case Op::Count:
      if (!Count31()) {
        return Stop("a count of an empty stack");
      }
      break;
    case Op::TypeOf: {
      if (Count() < 1) {
        return Stop("a type of an empty stack");
      }
      u8 type = Type(Count() - 1);
      S::Discard(vm_, 1);
      Put(type == ScriptType::StaticString ? ScriptType::String : type, ScriptType::Int);
      break;
    }
    case Op::Create: {
      if (!Need(6)) {
        return Stop("an operand past the code");
      }
      u32 type = U8();
      u32 method = U8();
      u32 x = U32();
      if (!Create(type, method, x)) {
        return Fail("creation arguments outside the stack");
      }
      break;
    }
    case Op::Index:
    case Op::Remove:
      if (!Element(op == Op::Remove)) {
        return Stop("an element access without its operands");
      }
      break;
    case Op::Derive:
      if (!Derive()) {
        return Stop("a derive of an empty stack");
      }
      break;
    case Op::AssignPathSlot:
    case Op::AssignPathVariable: {
      if (!Need(3)) {
        return Stop("an operand past the code");
      }
      s32 n = U8();
      s32 k = static_cast<s16>(U16());
      u32 c = Count();
      s64 slot = op == Op::AssignPathSlot ? s64{c} - k : s64{k};
      if (n < 1 || static_cast<u32>(n) + 1 > c || slot < 0 || slot >= s64{c}) {
        return Stop("a path assignment outside the stack");
      }
      ScriptValue root = Slot(static_cast<u32>(slot));
      vm_->AssignPath(&root, n);
      break;
    }
    case Op::StoreGlobal:
    case Op::PushGlobal: {
      if (!Need(4)) {
        return Stop("an operand past the code");
      }
      u32 hash = U32();
      if (op == Op::StoreGlobal) {
        if (!StoreGlobal(hash)) {
          return Stop("a store of an empty stack");
        }
        break;
      }
      if (!Room()) {
        return StackFull();
      }
      u32 node = GlobalNode(hash, true);
      S::PushValue(vm_, node != 0 ? &Translate<GlobalValueNode>(node)->value : &NilScriptValue());
      break;
    }
    case Op::AssignPathGlobal: {
      if (!Need(5)) {
        return Stop("an operand past the code");
      }
      s32 n = U8();
      u32 hash = U32();
      if (n < 1 || static_cast<u32>(n) + 1 > Count()) {
        return Stop("a path assignment outside the stack");
      }
      u32 node = GlobalNode(hash, true);
      ScriptValue root = node != 0 ? ScriptValue(Translate<GlobalValueNode>(node)->value) : ScriptValue{};
      vm_->AssignPath(&root, n);
      break;
    }

    // --- diagnostics and no-ops ---
    case Op::Debug:
      ScriptVm::DebugPrint("debug instruction");
      break;
    case Op::DebugWord:
      if (!Need(4)) {
        return Stop("an operand past the code");
      }
      ScriptVm::DebugPrint(fmt::format("debug instruction {:08X}", U32()));
      break;
    case Op::Assert:
      GuestCheck(false);
      break;
    case Op::Nop:
    case Op::NopAlt:
      break;

    default:
      if (op >= Op::FirstOperator && op <= Op::LastOperator) {
        s32 index = op - Op::FirstOperator;
        bool ok = index < ScriptOperator::FirstBinary ? ScriptOp::ApplyUnary(vm_, index) : Binary(index);
        if (!ok) {
          return Stop("an operator without its operands");
        }
      }
      // Opcodes above the last are one-byte instructions that do nothing.
      break;
  }
  exit_ = false;
  return 0;
}

}  // namespace

u32 ScriptVm::Interpret(ScriptValue* out, s32 kind) { return Interpreter(this, out, kind).Run(); }
