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

#include "kit/core/guest_call_inline.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/text/guest_text.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_decoded_code.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_native_lookup.h"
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

inline u16 ReadU16(const u8* p) { return static_cast<u16>((u32{p[0]} << 8) | p[1]); }
inline u32 ReadU32(const u8* p) { return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]; }

class Interpreter {
 public:
  Interpreter(ScriptVm* vm, ScriptValue* out, s32 kind) : vm_(vm), out_(out), kind_(kind), vmAddress_(vm->address()) {}

  // Not inlined or cloned: the handler table holds the addresses of its labels.
  // (Clang has no such attribute; it never clones a function whose label
  // addresses are taken.)
#if defined(__clang__)
  [[gnu::noinline]] u32 Run();
#else
  [[gnu::noinline, gnu::noclone]] u32 Run();
#endif
  u32 RunGeneral();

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
  // The call itself, and what follows it once the native is back: both
  // NativeCall's and the decoded cell's.
  void CallNativeSlot(PPCContext& ctx, const ScriptVm* machine, u32 id, u32 record);
  // Whether a native slot holds the game's own operation.
  bool GameNativeSlot(u32 slot) {
    if (slot != gameNativeSlot_ || slot == 0) [[unlikely]] {
      if (tol::runtime::LookupFunctionInline(slot) != &ScriptVmCallNative) {
        return false;
      }
      gameNativeSlot_ = slot;
    }
    return true;
  }
  bool NativeReturn(NativeCallRecord* record, u32 first, u32 instruction, bool* exit, u32* answer);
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
  u32 vmAddress_;
  // The native calls of one run: the last native slot found to be the
  // game's (the machine's class holds one for every call; no registration
  // changes while a script runs).
  u32 gameNativeSlot_ = 0;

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
  tol::cpu::InlineStackFrame frame(sizeof(NativeCallRecord));
  NativeCallRecord* record = frame.as<NativeCallRecord>();
  record->Prepare(id, S::TypeAddress(vm_, first), S::PayloadAddress(vm_, first), n, !again);
  // Nested calls from the native take their return offset from here.
  vm_->pc = codeBase_ + pc_;
  vm_->runState = ScriptRunState::Running;
  CallNativeSlot(tol::cpu::CurrentContextInline(), vm_, id, frame.address());
  return NativeReturn(record, first, instruction, exit, answer);
}

[[gnu::always_inline]] inline void Interpreter::CallNativeSlot(PPCContext& ctx, const ScriptVm* machine, u32 id,
                                                               u32 record) {
  const u32 vm = vmAddress_;
  const u32 slot = Load<u32>(machine->classTable + ScriptVmSlot::CallNative);
  if (GameNativeSlot(slot)) [[likely]] {
    // The game's own native slot, run in place: the registers and the call
    // it would make, without the call into it.
    // (r4 holds the number until the native's call, which takes the record there.)
    ctx.r[3].u64 = vm;
    ctx.r[5].u64 = record;
    u32 native;
    PPCFunc* function = FindScriptNative(id, &native);
    if (function == nullptr) [[unlikely]] {
      ctx.r[4].u64 = id;
      StopAtMissingNative(vm, record, id & 0xFFFF, native);
    } else {
      ctx.r[4].u64 = record;
      function(ctx, tol::memory::Base());
    }
  } else {
    tol::abi::GuestVirtualCallInline(vm, ScriptVmSlot::CallNative, id, record);
  }
}

bool Interpreter::NativeReturn(NativeCallRecord* record, u32 first, u32 instruction, bool* exit, u32* answer) {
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

// The general path alone: every instruction through Step, one by one.
u32 Interpreter::RunGeneral() {
  for (;;) {
    if (pc_ >= size_) {
      at_ = pc_;
      return Stop("the program counter left the code");
    }
    at_ = pc_;
    u8 op = host_[pc_++];
    u32 answer = Step(op);
    if (exit_) {
      return answer;
    }
  }
}

// Keeps a module's decoded form for the length of a run.
class CodeLease {
 public:
  CodeLease(u32 module, u32 code_base, u32 size) : code_(ScriptCodeCache::Acquire(module, code_base, size)) {}
  ~CodeLease() {
    if (code_ != nullptr) {
      ScriptCodeCache::Release(code_);
    }
  }
  CodeLease(const CodeLease&) = delete;
  CodeLease& operator=(const CodeLease&) = delete;
  ScriptDecodedCode* get() const { return code_; }

 private:
  ScriptDecodedCode* code_;
};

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
  if (ScriptCodeCache::GeneralPathOnly()) {
    return RunGeneral();
  }
  // Integers that need reference work (a descriptor at their code) leave
  // nothing for the decoded cells to do on their own.
  if (!plain_[ScriptType::Int]) {
    return RunGeneral();
  }
  // Binding writes the header's reference count: code that overlaps the
  // header changes under its decoded form.
  if (m.codeOffset < ScriptModule::kHeaderSize) [[unlikely]] {
    return RunGeneral();
  }
  CodeLease lease(module_, codeBase_, size_);
  if (lease.get() == nullptr) {
    return RunGeneral();
  }

  // The hot loop runs the module's decoded cells. It keeps the stack's
  // count, frame base and arrays in locals and hands the rest to Cold,
  // which works on the machine record: the common instructions on values
  // that need no reference work run here, and anything else (other kinds,
  // a full stack, a broken operand) is handed over at the instruction's
  // start, where Cold checks and reports it as the general path does.
  //
  // Dispatch is threaded: every handler ends with its own jump to the next
  // cell's handler, which the processor predicts far better than one shared
  // jump. k stays on the instruction's cell until a handler is done, so a
  // handler that gives up leaves Cold the instruction as it was.
  ScriptVm* const vm = vm_;
  const u8* const code = host_;
  const u32 size = size_;
  ScriptLinkedCell* const cells = lease.get()->cells;
  const std::array<bool, 256> plain = plain_;
  const ScriptValue* const values = valueCount_ > 0 ? Translate<const ScriptValue>(values_) : nullptr;
  const s64 value_count = valueCount_;
  u32 c = vm->count;
  u32 cap = vm->capacity;
  u32 base = vm->frameBase;
  be<u32>* P = S::Payloads(vm);
  u8* T = S::Types(vm);
  const ScriptLinkedCell* k = cells + pc_;

  // The handlers by cell kind, in CellKind order: the integer operators and
  // the general groups by IntOp and sink, the specialised groups by their
  // natural index.
#define ORV_OPS(X) \
  X(add)           \
  X(subtract)      \
  X(multiply)      \
  X(less)          \
  X(less_equal)    \
  X(greater)       \
  X(greater_equal) \
  X(equal)         \
  X(not_equal)     \
  X(bit_and)       \
  X(bit_or)        \
  X(bit_xor)
// In NaturalGroupIndex order: each arithmetic operator with the stack and
// a store, each comparison with both jumps.
#define ORV_NATURAL(X)    \
  X(add, push)            \
  X(add, store)           \
  X(subtract, push)       \
  X(subtract, store)      \
  X(multiply, push)       \
  X(multiply, store)      \
  X(bit_and, push)        \
  X(bit_and, store)       \
  X(bit_or, push)         \
  X(bit_or, store)        \
  X(bit_xor, push)        \
  X(bit_xor, store)       \
  X(less, true)           \
  X(less, false)          \
  X(less_equal, true)     \
  X(less_equal, false)    \
  X(greater, true)        \
  X(greater, false)       \
  X(greater_equal, true)  \
  X(greater_equal, false) \
  X(equal, true)          \
  X(equal, false)         \
  X(not_equal, true)      \
  X(not_equal, false)
#define ORV_INT_LABELS(name) &&int_##name##_push, &&int_##name##_store, &&int_##name##_true, &&int_##name##_false,
#define ORV_GROUP_LABELS(name) \
  &&group_##name##_push, &&group_##name##_store, &&group_##name##_true, &&group_##name##_false,
#define ORV_VV_LABELS(name, sink) &&vv_##name##_##sink,
#define ORV_VC_LABELS(name, sink) &&vc_##name##_##sink,
#define ORV_VA_LABELS(name, sink) &&va_##name##_##sink,
#define ORV_TOP_LABELS(name) &&top_##name##_push, &&top_##name##_store, &&top_##name##_true, &&top_##name##_false,
  static const void* const kHandlers[] = {&&decode,
                                          &&cold,
                                          &&off_code,
                                          &&skip,
                                          &&push,
                                          &&constant,
                                          &&copy_relative,
                                          &&copy_variable,
                                          &&argument,
                                          &&store_relative,
                                          &&store_variable,
                                          &&jump,
                                          &&jump_true,
                                          &&jump_false,
                                          &&discard_one,
                                          &&discard,
                                          &&call,
                                          &&script_return,
                                          &&native_call,
                                          ORV_OPS(ORV_INT_LABELS) ORV_OPS(ORV_GROUP_LABELS) ORV_NATURAL(ORV_VV_LABELS)
                                              ORV_NATURAL(ORV_VC_LABELS) ORV_NATURAL(ORV_VA_LABELS)
                                                  ORV_OPS(ORV_TOP_LABELS)};
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == CellKind::Count);
  if (!lease.get()->ready) {
    for (u32 i = 0; i <= size; ++i) {
      cells[i].handler = &&decode;
    }
    lease.get()->ready = true;
  }

  // Macros rather than lambdas: the locals must not have their address
  // taken, or every store into the stack would make the compiler reload
  // them from memory. Every cell's next cell is at most the one just past
  // the code, which stops the script.
#define ORV_DISPATCH() goto * k->handler
// Back from code that may have grown the stack or run a nested call: the
// cell at the program counter, with the machine's fields read again.
#define ORV_RESUME_AT_PC() \
  do {                     \
    k = cells + pc_;       \
    c = vm->count;         \
    cap = vm->capacity;    \
    base = vm->frameBase;  \
    P = S::Payloads(vm);   \
    T = S::Types(vm);      \
    ORV_DISPATCH();        \
  } while (0)
#define ORV_NEXT()  \
  do {              \
    k = k->next;    \
    ORV_DISPATCH(); \
  } while (0)
// The truth of the top value for a conditional jump: numbers and nil here,
// anything else on the general path.
#define ORV_JUMP_IF(when)                                      \
  do {                                                         \
    if (c < 1) [[unlikely]] {                                  \
      goto cold;                                               \
    }                                                          \
    const u8 type = T[c - 1];                                  \
    const u32 payload = P[c - 1];                              \
    bool truth;                                                \
    if (type == ScriptType::Int || type == ScriptType::UInt) { \
      truth = payload != 0;                                    \
    } else if (type == ScriptType::Nil) {                      \
      truth = false;                                           \
    } else if (type == ScriptType::Float) {                    \
      /* Both zeros are false, NaN is true. */                 \
      truth = (payload & 0x7FFFFFFF) != 0;                     \
    } else {                                                   \
      goto cold;                                               \
    }                                                          \
    --c;                                                       \
    k = truth == (when) ? k->target : k->next;                 \
    ORV_DISPATCH();                                            \
  } while (0)
// An integer operator on the two top values, both integers, and its sink:
// the stack, a store into a variable whose value needs no reference work
// (else the result goes on the stack and the store runs on its own), or a
// conditional jump, which would pop the 0 or 1 at once.
#define ORV_INT_CELL(expr, sink)                                                            \
  do {                                                                                      \
    if (c < 2 || T[c - 1] != ScriptType::Int || T[c - 2] != ScriptType::Int) [[unlikely]] { \
      goto cold;                                                                            \
    }                                                                                       \
    const u32 l = P[c - 2];                                                                 \
    const u32 r = P[c - 1];                                                                 \
    const u32 v = (expr);                                                                   \
    sink;                                                                                   \
  } while (0)
#define ORV_INT_push \
  P[c - 2] = v;      \
  --c;               \
  ORV_NEXT()
#define ORV_INT_store               \
  {                                 \
    const u32 s = k->slot;          \
    if (s < c - 1 && plain[T[s]]) { \
      P[s] = v;                     \
      T[s] = ScriptType::Int;       \
      c -= 2;                       \
      ORV_NEXT();                   \
    }                               \
    P[c - 2] = v;                   \
    --c;                            \
    k += k->type;                   \
    ORV_DISPATCH();                 \
  }
#define ORV_INT_JUMP(when)                      \
  c -= 2;                                       \
  k = (v != 0) == (when) ? k->target : k->next; \
  ORV_DISPATCH()
#define ORV_INT_true ORV_INT_JUMP(true)
#define ORV_INT_false ORV_INT_JUMP(false)
// A group's operand in general: an integer from a variable or an argument,
// or a constant. Anything else runs the first push alone.
#define ORV_OPERAND(kind, field, out)                                    \
  switch (kind) {                                                        \
    case CellOperand::Variable: {                                        \
      const u32 slot = (field);                                          \
      if (slot >= c || T[slot] != ScriptType::Int) [[unlikely]] {        \
        goto group_alone;                                                \
      }                                                                  \
      out = P[slot];                                                     \
      break;                                                             \
    }                                                                    \
    case CellOperand::Argument:                                          \
      ORV_ARGUMENT_OPERAND(field, out);                                  \
      break;                                                             \
    case CellOperand::Signed:                                            \
      out = static_cast<u32>(static_cast<s32>(static_cast<s16>(field))); \
      break;                                                             \
    default:                                                             \
      out = (field);                                                     \
      break;                                                             \
  }
#define ORV_ARGUMENT_OPERAND(field, out)                                          \
  do {                                                                            \
    if (base >= c) [[unlikely]] {                                                 \
      goto group_alone;                                                           \
    }                                                                             \
    const s32 kk = static_cast<s16>(field);                                       \
    if (kk > static_cast<s32>(P[base].value())) {                                 \
      out = 0; /* past the arguments: the integer 0 */                            \
      break;                                                                      \
    }                                                                             \
    const s64 slot = s64{base} + kk;                                              \
    if (static_cast<u64>(slot) >= c || T[slot] != ScriptType::Int) [[unlikely]] { \
      goto group_alone;                                                           \
    }                                                                             \
    out = P[slot];                                                                \
  } while (0)
// A group: both operands read where the pushes would read them (the second
// never from the slot the first push would fill), the operator, and its
// sink. The stack has room for both pushes, so neither would have grown it.
#define ORV_GROUP_CELL(expr, sink)   \
  do {                               \
    if (c + 2 >= cap) [[unlikely]] { \
      goto group_alone;              \
    }                                \
    u32 l;                           \
    u32 r;                           \
    ORV_OPERAND(k->aKind, k->a, l)   \
    ORV_OPERAND(k->bKind, k->b, r)   \
    const u32 v = (expr);            \
    ORV_GROUP_##sink;                \
  } while (0)
// The specialised groups: the first operand a variable, the second a
// variable, a constant or an argument.
#define ORV_FIRST_VARIABLE                                \
  if (c + 2 >= cap) [[unlikely]] {                        \
    goto group_alone;                                     \
  }                                                       \
  const u32 sa = k->a;                                    \
  if (sa >= c || T[sa] != ScriptType::Int) [[unlikely]] { \
    goto group_alone;                                     \
  }                                                       \
  const u32 l = P[sa];
#define ORV_VV_CELL(expr, sink)                             \
  do {                                                      \
    ORV_FIRST_VARIABLE                                      \
    const u32 sb = k->b;                                    \
    if (sb >= c || T[sb] != ScriptType::Int) [[unlikely]] { \
      goto group_alone;                                     \
    }                                                       \
    const u32 r = P[sb];                                    \
    const u32 v = (expr);                                   \
    ORV_FIRST_##sink;                                       \
  } while (0)
#define ORV_VC_CELL(expr, sink) \
  do {                          \
    ORV_FIRST_VARIABLE          \
    const u32 r = k->value;     \
    const u32 v = (expr);       \
    ORV_FIRST_##sink;           \
  } while (0)
#define ORV_VA_CELL(expr, sink)    \
  do {                             \
    ORV_FIRST_VARIABLE             \
    u32 r;                         \
    ORV_ARGUMENT_OPERAND(k->b, r); \
    const u32 v = (expr);          \
    ORV_FIRST_##sink;              \
  } while (0)
#define ORV_GROUP_push    \
  P[c] = v;               \
  T[c] = ScriptType::Int; \
  ++c;                    \
  ORV_NEXT()
#define ORV_GROUP_store                    \
  {                                        \
    const u32 s = k->slot;                 \
    if (s < c && plain[T[s]]) {            \
      P[s] = v;                            \
      T[s] = ScriptType::Int;              \
      ORV_NEXT();                          \
    }                                      \
    P[c] = v;                              \
    T[c] = ScriptType::Int;                \
    ++c;                                   \
    k += (k->type & 15u) + (k->type >> 4); \
    ORV_DISPATCH();                        \
  }
// The specialised groups' sinks: a store into the first operand's own
// variable (i = i + 1) needs no more checks.
#define ORV_FIRST_push ORV_GROUP_push
#define ORV_FIRST_store                                 \
  {                                                     \
    const u32 s = k->slot;                              \
    if (s == sa || (s < c && plain[T[s]])) [[likely]] { \
      P[s] = v;                                         \
      T[s] = ScriptType::Int;                           \
      ORV_NEXT();                                       \
    }                                                   \
    P[c] = v;                                           \
    T[c] = ScriptType::Int;                             \
    ++c;                                                \
    k += (k->type & 15u) + (k->type >> 4);              \
    ORV_DISPATCH();                                     \
  }
#define ORV_FIRST_true ORV_GROUP_JUMP(true)
#define ORV_FIRST_false ORV_GROUP_JUMP(false)
#define ORV_GROUP_JUMP(when)                    \
  k = (v != 0) == (when) ? k->target : k->next; \
  ORV_DISPATCH()
#define ORV_GROUP_true ORV_GROUP_JUMP(true)
#define ORV_GROUP_false ORV_GROUP_JUMP(false)
// A constant pushed onto the top value and an operator on the two: the
// top an integer and room for the push, or the push runs alone. A store
// takes the result as the operator's own store would.
#define ORV_TOP_CELL(expr, sink)                                             \
  do {                                                                       \
    if (c < 1 || c + 1 >= cap || T[c - 1] != ScriptType::Int) [[unlikely]] { \
      goto top_alone;                                                        \
    }                                                                        \
    const u32 l = P[c - 1];                                                  \
    const u32 r = k->value;                                                  \
    const u32 v = (expr);                                                    \
    ORV_TOP_##sink;                                                          \
  } while (0)
#define ORV_TOP_push \
  P[c - 1] = v;      \
  ORV_NEXT()
#define ORV_TOP_store                      \
  {                                        \
    const u32 s = k->slot;                 \
    if (s < c && plain[T[s]]) {            \
      P[s] = v;                            \
      T[s] = ScriptType::Int;              \
      --c;                                 \
      ORV_NEXT();                          \
    }                                      \
    P[c - 1] = v;                          \
    k += (k->type & 15u) + (k->type >> 4); \
    ORV_DISPATCH();                        \
  }
#define ORV_TOP_JUMP(when)                      \
  --c;                                          \
  k = (v != 0) == (when) ? k->target : k->next; \
  ORV_DISPATCH()
#define ORV_TOP_true ORV_TOP_JUMP(true)
#define ORV_TOP_false ORV_TOP_JUMP(false)
#define ORV_EXPR_add (l + r)
#define ORV_EXPR_subtract (l - r)
#define ORV_EXPR_multiply (l * r)
#define ORV_EXPR_less (static_cast<s32>(l) < static_cast<s32>(r) ? 1u : 0u)
#define ORV_EXPR_less_equal (static_cast<s32>(l) <= static_cast<s32>(r) ? 1u : 0u)
#define ORV_EXPR_greater (static_cast<s32>(l) > static_cast<s32>(r) ? 1u : 0u)
#define ORV_EXPR_greater_equal (static_cast<s32>(l) >= static_cast<s32>(r) ? 1u : 0u)
#define ORV_EXPR_equal (l == r ? 1u : 0u)
#define ORV_EXPR_not_equal (l != r ? 1u : 0u)
#define ORV_EXPR_bit_and (l & r)
#define ORV_EXPR_bit_or (l | r)
#define ORV_EXPR_bit_xor (l ^ r)
#define ORV_INT_HANDLERS(name)                                       \
  int_##name##_push : ORV_INT_CELL(ORV_EXPR_##name, ORV_INT_push);   \
  int_##name##_store : ORV_INT_CELL(ORV_EXPR_##name, ORV_INT_store); \
  int_##name##_true : ORV_INT_CELL(ORV_EXPR_##name, ORV_INT_true);   \
  int_##name##_false : ORV_INT_CELL(ORV_EXPR_##name, ORV_INT_false);
#define ORV_GROUP_HANDLERS(name)                                 \
  group_##name##_push : ORV_GROUP_CELL(ORV_EXPR_##name, push);   \
  group_##name##_store : ORV_GROUP_CELL(ORV_EXPR_##name, store); \
  group_##name##_true : ORV_GROUP_CELL(ORV_EXPR_##name, true);   \
  group_##name##_false : ORV_GROUP_CELL(ORV_EXPR_##name, false);
#define ORV_VV_HANDLERS(name, sink) vv_##name##_##sink : ORV_VV_CELL(ORV_EXPR_##name, sink);
#define ORV_VC_HANDLERS(name, sink) vc_##name##_##sink : ORV_VC_CELL(ORV_EXPR_##name, sink);
#define ORV_VA_HANDLERS(name, sink) va_##name##_##sink : ORV_VA_CELL(ORV_EXPR_##name, sink);
#define ORV_TOP_HANDLERS(name)                               \
  top_##name##_push : ORV_TOP_CELL(ORV_EXPR_##name, push);   \
  top_##name##_store : ORV_TOP_CELL(ORV_EXPR_##name, store); \
  top_##name##_true : ORV_TOP_CELL(ORV_EXPR_##name, true);   \
  top_##name##_false : ORV_TOP_CELL(ORV_EXPR_##name, false);

  ORV_DISPATCH();

decode : {
  // First time here: the cell is made from the code's bytes, once.
  const ScriptCodeCell cell = DecodeScriptCell(code, size, static_cast<u32>(k - cells));
  ScriptLinkedCell& linked = cells[k - cells];
  linked = ScriptLinkedCell{
      kHandlers[cell.kind], cell.kind, cell.type,         cell.aKind,         cell.bKind, cell.a, cell.b,
      cell.value,           cell.slot, cells + cell.next, cells + cell.target};
  ORV_DISPATCH();
}
skip:
  ORV_NEXT();
push:
  if (c + 1 >= cap) [[unlikely]] {
    goto cold;
  }
  P[c] = k->value;
  T[c] = k->type;
  ++c;
  ORV_NEXT();
constant : {
  // Pushed as stored, without a reference of its own.
  if (c + 1 >= cap || s64{k->a} >= value_count) [[unlikely]] {
    goto cold;
  }
  const ScriptValue& v = values[k->a];
  P[c] = v.payload.value();
  T[c] = static_cast<u8>(v.type.value());
  ++c;
  ORV_NEXT();
}
copy_relative : {
  const u32 back = k->slot;
  if (c + 1 >= cap || back > c) [[unlikely]] {
    goto cold;
  }
  const u32 slot = c - back;
  if (!plain[T[slot]]) [[unlikely]] {
    goto cold;
  }
  P[c] = P[slot].value();
  T[c] = T[slot];
  ++c;
  ORV_NEXT();
}
copy_variable : {
  const u32 slot = k->slot;
  if (c + 1 >= cap || slot >= c || !plain[T[slot]]) [[unlikely]] {
    goto cold;
  }
  P[c] = P[slot].value();
  T[c] = T[slot];
  ++c;
  ORV_NEXT();
}
argument : {
  if (c + 1 >= cap || base >= c) [[unlikely]] {
    goto cold;
  }
  const s32 kk = static_cast<s32>(k->slot);
  if (kk > static_cast<s32>(P[base].value())) {
    // Past the arguments: the integer 0.
    P[c] = 0;
    T[c] = ScriptType::Int;
    ++c;
    ORV_NEXT();
  }
  const s64 slot = s64{base} + kk;
  if (static_cast<u64>(slot) >= c || !plain[T[slot]]) [[unlikely]] {
    goto cold;
  }
  P[c] = P[slot].value();
  T[c] = T[slot];
  ++c;
  ORV_NEXT();
}
store_relative : {
  const u32 back = k->slot;
  if (back > c) [[unlikely]] {
    goto cold;
  }
  const u32 slot = c - back;
  if (!plain[T[slot]]) [[unlikely]] {
    goto cold;
  }
  P[slot] = P[c - 1].value();
  T[slot] = T[c - 1];
  --c;
  ORV_NEXT();
}
store_variable : {
  const u32 slot = k->slot;
  if (slot >= c || !plain[T[slot]]) [[unlikely]] {
    goto cold;
  }
  P[slot] = P[c - 1].value();
  T[slot] = T[c - 1];
  --c;
  ORV_NEXT();
}
jump:
  ORV_NEXT();
jump_true:
  ORV_JUMP_IF(true);
jump_false:
  ORV_JUMP_IF(false);
discard_one:
  if (c < 1 || !plain[T[c - 1]]) [[unlikely]] {
    goto cold;
  }
  --c;
  ORV_NEXT();
discard : {
  const u32 n = k->a;
  if (n > c) [[unlikely]] {
    goto cold;
  }
  for (u32 i = c - n; i < c; ++i) {
    if (!plain[T[i]]) [[unlikely]] {
      goto cold;
    }
  }
  c -= n;
  ORV_NEXT();
}
call : {
  const u32 n = k->a;
  if (n + 1 > c || c + 2 >= cap) [[unlikely]] {
    goto cold;
  }
  P[c] = k->value;  // the return offset
  T[c] = ScriptType::Int;
  P[c + 1] = base;
  T[c + 1] = ScriptType::Int;
  c += 2;
  base = c - n - 3;
  P[base] = n;
  T[base] = ScriptType::Int;
  k = k->target;
  ORV_DISPATCH();
}
script_return : {
  // A script-call frame whose values need no reference work; host entries
  // and everything else go the long way.
  if (base >= c) [[unlikely]] {
    goto cold;
  }
  const u64 marker = u64{base} + P[base].value() + 1;
  if (marker + 1 >= c) [[unlikely]] {
    goto cold;
  }
  const u32 w = P[marker];
  if (w == 0 || w >= size) [[unlikely]] {
    goto cold;
  }
  for (u32 i = base; i < c; ++i) {
    if (!plain[T[i]]) [[unlikely]] {
      goto cold;
    }
  }
  const u32 result = P[c - 1];
  const u8 type = T[c - 1];
  const u32 caller_base = P[marker + 1];
  c = base;
  P[c] = result;
  T[c] = type;
  ++c;
  base = caller_base;
  k = cells + w;
  ORV_DISPATCH();
}
native_call : {
  // The instruction's operands come from the cell. A first call with its
  // arguments on the stack runs here, as NativeCall would run it; calls
  // again and broken argument counts take NativeCall itself.
  const u32 n = k->a;
  vm->count = static_cast<u16>(c);
  vm->frameBase = static_cast<u16>(base);
  if (k->type != 0) {
    Location(static_cast<s16>(k->slot >> 16), static_cast<s16>(k->slot & 0xFFFF));
  }
  if (n > c || vm->runState == ScriptRunState::CallAgain) [[unlikely]] {
    pc_ = k->value;
    const u32 pc = static_cast<u32>(k - cells);
    at_ = pc;
    bool exit = false;
    u32 answer = 0;
    if (!NativeCall(n, k->b, pc, &exit, &answer)) [[unlikely]] {
      return Fail("native arguments outside the stack");
    }
    if (exit) {
      return answer;
    }
    ORV_RESUME_AT_PC();
  }
  const u32 first = c - n;
  // InlineStackFrame's push and pop, without an object whose scope a
  // computed jump would leave.
  PPCContext& ctx = tol::cpu::CurrentContextInline();
  const u64 saved_r1 = ctx.r[1].u64;
  const u32 record_address = tol::cpu::detail::PushFrame(ctx, sizeof(NativeCallRecord));
  NativeCallRecord* const record = Translate<NativeCallRecord>(record_address);
  // The stack's places as the machine holds them: the native may move them.
  const u32 payloads = vm->payloads;
  const u32 types = vm->types;
  record->Prepare(k->b, types + first, payloads + first * 4, n, true);
  // Nested calls from the native take their return offset from here.
  vm->pc = codeBase_ + k->value;
  vm->runState = ScriptRunState::Running;
  CallNativeSlot(ctx, vm, k->b, record_address);
  // Running on: the native may have grown the stack or run a nested call,
  // so the stack is read again from the machine.
  if (vm->payloads != payloads || vm->types != types) [[unlikely]] {
    P = S::Payloads(vm);
    T = S::Types(vm);
  }
  if (vm->runState == ScriptRunState::Running) [[likely]] {
    const u32 now = vm->count;
    bool plain_above = first <= now;
    for (u32 i = first; plain_above && i < now; ++i) {
      plain_above = plain[T[i]];
    }
    if (plain_above) [[likely]] {
      // DropTo(first) with nothing to release, then Put.
      P[first] = record->result.payload.value();
      T[first] = static_cast<u8>(record->result.type.value());
      vm->count = static_cast<u16>(first + 1);
      ctx.r[1].u64 = saved_r1;
      k = k->next;
      c = first + 1;
      cap = vm->capacity;
      base = vm->frameBase;
      ORV_DISPATCH();
    }
  }
  // The instruction's offset only matters from here on: a call again
  // rewinds to it, and a failure reports it.
  pc_ = k->value;
  const u32 pc = static_cast<u32>(k - cells);
  at_ = pc;
  bool exit = false;
  u32 answer = 0;
  const bool ok = NativeReturn(record, first, pc, &exit, &answer);
  ctx.r[1].u64 = saved_r1;
  if (!ok) [[unlikely]] {
    return Fail("native arguments outside the stack");
  }
  if (exit) {
    return answer;
  }
  ORV_RESUME_AT_PC();
}
  ORV_OPS(ORV_INT_HANDLERS)
  ORV_OPS(ORV_GROUP_HANDLERS)
  ORV_NATURAL(ORV_VV_HANDLERS)
  ORV_NATURAL(ORV_VC_HANDLERS)
  ORV_NATURAL(ORV_VA_HANDLERS)
  ORV_OPS(ORV_TOP_HANDLERS)
// The push of a top group alone, then the operator's cell.
top_alone:
  if (c + 1 >= cap) [[unlikely]] {
    goto cold;
  }
  P[c] = k->value;
  T[c] = ScriptType::Int;
  ++c;
  k += k->type & 15u;
  ORV_DISPATCH();
// A group that cannot run as one: its first push alone, then the cell
// after it.
group_alone : {
  switch (k->aKind) {
    case CellOperand::Variable: {
      const u32 slot = k->a;
      if (c + 1 >= cap || slot >= c || !plain[T[slot]]) [[unlikely]] {
        goto cold;
      }
      P[c] = P[slot].value();
      T[c] = T[slot];
      break;
    }
    case CellOperand::Argument: {
      if (c + 1 >= cap || base >= c) [[unlikely]] {
        goto cold;
      }
      const s32 kk = static_cast<s16>(k->a);
      if (kk > static_cast<s32>(P[base].value())) {
        P[c] = 0;
        T[c] = ScriptType::Int;
        break;
      }
      const s64 slot = s64{base} + kk;
      if (static_cast<u64>(slot) >= c || !plain[T[slot]]) [[unlikely]] {
        goto cold;
      }
      P[c] = P[slot].value();
      T[c] = T[slot];
      break;
    }
    case CellOperand::Signed:
      if (c + 1 >= cap) [[unlikely]] {
        goto cold;
      }
      P[c] = static_cast<u32>(static_cast<s32>(static_cast<s16>(k->a)));
      T[c] = ScriptType::Int;
      break;
    default:
      if (c + 1 >= cap) [[unlikely]] {
        goto cold;
      }
      P[c] = k->a;
      T[c] = ScriptType::Int;
      break;
  }
  ++c;
  k += k->type & 15u;
  ORV_DISPATCH();
}
cold : {
  const u32 pc = static_cast<u32>(k - cells);
  vm->count = static_cast<u16>(c);
  vm->frameBase = static_cast<u16>(base);
  at_ = pc;
  pc_ = pc + 1;
  u32 answer = 0;
  if (Cold(code[pc], &answer)) {
    return answer;
  }
  if (pc_ >= size) [[unlikely]] {
    at_ = pc_;
    return Stop("the program counter left the code");
  }
  ORV_RESUME_AT_PC();
}
off_code:
  vm->count = static_cast<u16>(c);
  vm->frameBase = static_cast<u16>(base);
  at_ = static_cast<u32>(k - cells);
  return Stop("the program counter left the code");
#undef ORV_OPS
#undef ORV_NATURAL
#undef ORV_INT_LABELS
#undef ORV_GROUP_LABELS
#undef ORV_VV_LABELS
#undef ORV_VC_LABELS
#undef ORV_VA_LABELS
#undef ORV_RESUME_AT_PC
#undef ORV_DISPATCH
#undef ORV_NEXT
#undef ORV_JUMP_IF
#undef ORV_INT_CELL
#undef ORV_INT_push
#undef ORV_INT_store
#undef ORV_INT_JUMP
#undef ORV_INT_true
#undef ORV_INT_false
#undef ORV_OPERAND
#undef ORV_ARGUMENT_OPERAND
#undef ORV_GROUP_CELL
#undef ORV_FIRST_VARIABLE
#undef ORV_VV_CELL
#undef ORV_VC_CELL
#undef ORV_VA_CELL
#undef ORV_GROUP_push
#undef ORV_GROUP_store
#undef ORV_GROUP_JUMP
#undef ORV_FIRST_push
#undef ORV_FIRST_store
#undef ORV_FIRST_true
#undef ORV_FIRST_false
#undef ORV_GROUP_true
#undef ORV_GROUP_false
#undef ORV_EXPR_add
#undef ORV_EXPR_subtract
#undef ORV_EXPR_multiply
#undef ORV_EXPR_less
#undef ORV_EXPR_less_equal
#undef ORV_EXPR_greater
#undef ORV_EXPR_greater_equal
#undef ORV_EXPR_equal
#undef ORV_EXPR_not_equal
#undef ORV_EXPR_bit_and
#undef ORV_EXPR_bit_or
#undef ORV_EXPR_bit_xor
#undef ORV_INT_HANDLERS
#undef ORV_GROUP_HANDLERS
#undef ORV_VV_HANDLERS
#undef ORV_VC_HANDLERS
#undef ORV_VA_HANDLERS
#undef ORV_TOP_LABELS
#undef ORV_TOP_CELL
#undef ORV_TOP_push
#undef ORV_TOP_store
#undef ORV_TOP_JUMP
#undef ORV_TOP_true
#undef ORV_TOP_false
#undef ORV_TOP_HANDLERS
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
