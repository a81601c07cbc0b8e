/*
 * Sets up a fresh machine in guest memory for each test and supplies a script type whose handlers
 * log their calls. Install copies the base type's dispatch table, replaces seven slots with the
 * handlers below and registers a descriptor that uses the result. The handlers find their settings
 * and logs through the one static pointer RecordingType::current, so Install must run before any
 * of them is called.
 */
#include "port/game/script/vm/vm_test_support.h"

#include "port/game/script/heap/small_block_allocator.h"

using orv::testing::ImageBuilder;

void VmTest::SetUp() {
  GuestTest::SetUp();
  // Vm() translates vm_, so the block must be reserved before Construct can run on it.
  vm_ = image_.Reserve(sizeof(ScriptVm), 16);
  Vm()->Construct();
  // The pointer is static and would otherwise carry over from the previous test.
  RecordingType::current = nullptr;
}

HeapStatistics VmTest::HeapUse() {
  HeapStatistics s{};
  SmallBlockAllocator::Instance().heap.GetStatistics(&s);
  return s;
}

u32 VmTest::UsedBlocks() { return HeapUse().usedBlocks; }

RecordingType* RecordingType::current = nullptr;

namespace {

RecordingType& T() { return *RecordingType::current; }

void AddRef(u32, u32 payload) { T().addRefs.push_back(payload); }
void Release(u32, u32 payload) { T().releases.push_back(payload); }

// Returning 0 leaves the output untouched. An answer type of 0 or more overrides the requested
// target; -1 echoes it.
u32 ConvertTo(u32, u32, s32 target, ScriptValue* out) {
  RecordingType& t = T();
  if (!t.convertSucceeds) {
    return 0;
  }
  s32 type = t.convertAnswerType >= 0 ? t.convertAnswerType : target;
  if (type == ScriptType::String) {
    // A string answer goes through SetString, which takes a text address; other types get the raw
    // payload.
    out->SetString(t.convertText);
  } else {
    out->payload = t.convertPayload;
    out->type = type;
  }
  return 1;
}

u32 Binary(u32, u32, s32 op, u32, u32, ScriptValue* result) {
  // The call is logged before the success test, so refused operators are recorded too.
  T().binaryCalls.push_back(op);
  if (!T().operatorsSucceed) {
    return 0;
  }
  // The base tells which handler answered: operator 4 gives 1004 here, 2004 from Reverse and 3004
  // from Unary.
  result->SetInt(1000 + op);
  return 1;
}

u32 Reverse(u32, u32, s32 op, u32, u32, ScriptValue* result) {
  T().reverseCalls.push_back(op);
  if (!T().operatorsSucceed) {
    return 0;
  }
  result->SetInt(2000 + op);
  return 1;
}

u32 Unary(u32, u32, s32 op, u32, ScriptValue* result) {
  T().unaryCalls.push_back(op);
  if (!T().operatorsSucceed) {
    return 0;
  }
  result->SetInt(3000 + op);
  return 1;
}

u32 IsTrue(u32, u32) { return T().isTrue; }

}  // namespace

RecordingType& RecordingType::Install(ImageBuilder& image) {
  static RecordingType instance;
  // The same object is reused, so a reference from an earlier Install now shows the cleared state.
  instance = RecordingType{};
  current = &instance;
  // Start from the base table so the slots the test does not replace keep
  // the base behaviour.
  std::vector<u32> slots;
  for (u32 i = 0; i < ScriptTypeSlot::Count; ++i) {
    slots.push_back(Load<u32>(ScriptTypeDescriptor::BaseClassTable() + 4 * i));
  }
  // Slot constants are byte offsets, hence the division by 4 to index the vector.
  slots[ScriptTypeSlot::AddRef / 4] = ImageBuilder::Bind(GuestEntry<&AddRef>, "RecordingType::AddRef");
  slots[ScriptTypeSlot::Release / 4] = ImageBuilder::Bind(GuestEntry<&Release>, "RecordingType::Release");
  slots[ScriptTypeSlot::ConvertTo / 4] = ImageBuilder::Bind(GuestEntry<&ConvertTo>, "RecordingType::ConvertTo");
  slots[ScriptTypeSlot::BinaryOperator / 4] = ImageBuilder::Bind(GuestEntry<&Binary>, "RecordingType::Binary");
  slots[ScriptTypeSlot::ReverseBinaryOperator / 4] = ImageBuilder::Bind(GuestEntry<&Reverse>, "RecordingType::Reverse");
  slots[ScriptTypeSlot::UnaryOperator / 4] = ImageBuilder::Bind(GuestEntry<&Unary>, "RecordingType::Unary");
  slots[ScriptTypeSlot::IsTrue / 4] = ImageBuilder::Bind(GuestEntry<&IsTrue>, "RecordingType::IsTrue");
  u32 table = image.DispatchTable(slots);
  instance.descriptor = image.Reserve(sizeof(ScriptTypeDescriptor), 16);
  ScriptTypeDescriptor& d = *Translate<ScriptTypeDescriptor>(instance.descriptor);
  d.Construct(image.Text("recording"));
  // Set after Construct, so the recording table is the one left in the descriptor.
  d.classTable = table;
  instance.code = d.code;
  return instance;
}
