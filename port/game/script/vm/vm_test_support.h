#pragma once

// What the script machine's tests share: a machine in guest memory, texts
// and counted strings made from host text, the small-block heap's usage for
// leak checks, and a registered test type whose descriptor records calls.

#include <string>
#include <string_view>
#include <vector>

#include "port/game/core/memory/heap_statistics.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

inline constexpr const char* kAssertionTrap = "tw/td trap hit (type 22)";

class VmTest : public orv::testing::GuestTest {
 public:
  void SetUp() override;

  ScriptVm* Vm() { return Translate<ScriptVm>(vm_); }
  // A static text in guest memory.
  u32 Text(std::string_view text) { return image_.Text(text); }
  // A fresh block holding the text (count 0).
  u32 Block(std::string_view text) { return ScriptString::CreateFromHostText(text); }
  // A value in guest memory, nil.
  ScriptValue* Value() { return Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8)); }
  ScriptValue* Value(u32 payload, s32 type) {
    ScriptValue* v = Value();
    v->payload = payload;
    v->type = type;
    return v;
  }
  // A counted string value holding one reference of a fresh block.
  ScriptValue* String(std::string_view text) {
    ScriptValue* v = Value();
    v->SetStringBlock(Block(text));
    return v;
  }
  static u16 CountOf(const ScriptValue* string) { return ScriptString::Count(string->payload - 2); }
  static std::string TextOf(u32 text) { return std::string(GuestTextAt(text)); }

  // Gives the machine its first stack arrays, so leak checks that follow
  // see only the blocks the code under test makes.
  void PrepareStack() {
    ScriptStack::PushInt(Vm(), 0);
    ScriptStack::Discard(Vm(), 1);
  }
  // Blocks in use in the small-block heap.
  u32 UsedBlocks();
  HeapStatistics HeapUse();

  u32 Count() { return Vm()->count; }
  u8 TopType(u32 depth = 0) { return ScriptStack::SlotType(Vm(), Count() - 1 - depth); }
  u32 TopPayload(u32 depth = 0) { return ScriptStack::SlotPayload(Vm(), Count() - 1 - depth); }
  f32 TopFloat(u32 depth = 0) { return std::bit_cast<f32>(TopPayload(depth)); }
  std::string TopText(u32 depth = 0) { return TextOf(TopPayload(depth)); }

  orv::testing::ImageBuilder image_;
  u32 vm_ = 0;
};

// A type registered by name whose descriptor records every AddRef and
// Release and answers its conversions, operators and truth as told.
struct RecordingType {
  static RecordingType& Install(orv::testing::ImageBuilder& image);

  s32 code = 0;
  u32 descriptor = 0;
  std::vector<u32> addRefs;
  std::vector<u32> releases;
  // ConvertTo: the value answered for a target, or fail when unset.
  bool convertSucceeds = true;
  s32 convertAnswerType = -1;  // -1: answer the requested target
  u32 convertPayload = 0;
  u32 convertText = 0;  // for target 5: the text of the answer's block
  u32 isTrue = 1;
  // Operators: answer true with an integer result of 1000 + index, or false.
  bool operatorsSucceed = true;
  std::vector<s32> binaryCalls;
  std::vector<s32> reverseCalls;
  std::vector<s32> unaryCalls;

  static RecordingType* current;
};
