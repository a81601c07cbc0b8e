/*
 * Arrays and tables are made through their descriptors, changed, read back and released, while the
 * heap's use is compared with a figure recorded before each test began. A test that ends in the
 * heap comparison must first release every counted value it made, since a single forgotten or
 * doubled release changes the figures. Frozen containers are checked for refusing changes instead,
 * and path assignment runs through the value stack, so there the stack's own storage has to go
 * before the comparison too.
 */
#include "port/game/script/vm/script_container.h"

#include <gtest/gtest.h>

#include "port/game/script/vm/exec_test_support.h"
#include "port/game/script/vm/script_stack.h"

namespace {

using orv::testing::ScopedLogCapture;

class ContainerTest : public ExecTest {
 public:
  void SetUp() override {
    ExecTest::SetUp();
    // Recorded after the base set-up has run, so whatever that allocates is not charged to the
    // test.
    start_ = HeapUse();
  }

  u32 ArrayDesc() { return ScriptArray::Descriptor(); }
  u32 TableDesc() { return ScriptTable::Descriptor(); }

  // The value returned holds the array's first reference, so the test must release it once it is
  // done.
  ScriptValue* NewArray(s32 n) {
    ScriptValue* v = Value();
    ScriptTypeDescriptor::CreateValue(ArrayDesc(), v, n);
    return v;
  }
  // The cast keeps the bits: -1 is stored as 0xFFFFFFFF and reads back as -1 through ToInt.
  ScriptValue* Int(s32 i) { return Value(static_cast<u32>(i), ScriptType::Int); }

  // A table made from key and value pairs as the create instruction hands
  // them over: type bytes and payload words side by side.
  u32 CreateTable(const std::vector<ScriptValue>& args, ScriptValue* out) {
    u32 n = static_cast<u32>(args.size());
    // One spare element in each block keeps both sizes above zero when the list is empty, as in
    // the test that fills a table from nothing.
    u32 types = image_.Reserve(n + 1, 4);
    u32 payloads = image_.Reserve(4 * n + 4, 4);
    for (u32 i = 0; i < n; ++i) {
      Store<u8>(types + i, static_cast<u8>(args[i].type.value()));
      Store<u32>(payloads + 4 * i, args[i].payload);
    }
    ScriptCreateRequest* request = Translate<ScriptCreateRequest>(image_.Reserve(sizeof(ScriptCreateRequest), 8));
    *request = ScriptCreateRequest{};
    request->argumentTypes = types;
    request->argumentPayloads = payloads;
    request->argumentCount = static_cast<s32>(n);
    // Gives 0 when the arguments are refused, for instance when their number is odd. The reference
    // held by the result passes to `out`, so the caller releases that one value and nothing else.
    u32 made = ScriptTable::Create(TableDesc(), request);
    *out = request->result;
    return made;
  }

  // Elements are read by ToInt, so a nil element shows up as 0 and cannot be told from a stored 0.
  std::vector<s32> IntsOf(const ScriptValue* array) {
    std::vector<s32> out;
    for (s32 i = 0; i < ScriptArray::Length(array); ++i) {
      out.push_back(Translate<ScriptValue>(ScriptArray::ElementAddress(array, i))->ToInt());
    }
    return out;
  }

  // Call this last, after every release. Bytes are compared as well as blocks, so a block swapped
  // for one of another size is noticed.
  void ExpectHeapAsAtStart() {
    EXPECT_EQ(HeapUse().usedBlocks, start_.usedBlocks);
    EXPECT_EQ(HeapUse().usedBytes, start_.usedBytes);
  }

  HeapStatistics start_{};
};

TEST_F(ContainerTest, ArraysGrowToTheIndexAndRefuseWhatIsOutside) {
  ScriptValue* a = NewArray(3);
  // A new array starts with one reference and with nil in each of its three elements.
  EXPECT_EQ(ScriptArray::At(a->payload).referenceCount, 1);
  EXPECT_EQ(ScriptArray::Length(a), 3);
  for (s32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Translate<ScriptValue>(ScriptArray::ElementAddress(a, i))->type, ScriptType::Nil);
  }
  ScriptValue* empty = NewArray(0);
  u32 e = empty->payload;
  ScriptValue* five = String("five");
  // Setting index 5 of an empty array grows it to six elements, 0 to 4 being nil. The array takes
  // its own reference to the text, which is why the test can drop its own at once and still read
  // "five" further down.
  EXPECT_EQ(ScriptArray::Set(ArrayDesc(), e, Int(5), five), 1u);
  five->Release();
  EXPECT_EQ(ScriptArray::Length(empty), 6);
  EXPECT_EQ(Translate<ScriptValue>(ScriptArray::ElementAddress(empty, 4))->type, ScriptType::Nil);
  // A negative index is refused outright and leaves the length at 6.
  EXPECT_EQ(ScriptArray::Set(ArrayDesc(), e, Int(-1), Int(1)), 0u);
  EXPECT_EQ(ScriptArray::Length(empty), 6);

  ScriptValue* out = Value();
  ScriptArray::Set(ArrayDesc(), e, Int(1), Int(11));
  // A float key is truncated, not rounded: 1.9 finds index 1 and its 11, where rounding would have
  // found the nil at index 2.
  EXPECT_EQ(ScriptArray::Get(ArrayDesc(), e, Value(std::bit_cast<u32>(1.9f), ScriptType::Float), out), 1u);
  EXPECT_EQ(out->ToInt(), 11);
  // Reading never grows the array: index 6 of six elements fails, although Set would accept it.
  EXPECT_EQ(ScriptArray::Get(ArrayDesc(), e, Int(6), out), 0u);

  EXPECT_EQ(ScriptArray::Erase(ArrayDesc(), e, Int(6)), 1u);  // at the count: nothing to do
  EXPECT_EQ(ScriptArray::Erase(ArrayDesc(), e, Int(7)), 0u);
  // Erasing moves the later elements down by one: 11 goes from index 1 to 0, "five" from 5 to 4,
  // and the length falls from 6 to 5.
  EXPECT_EQ(ScriptArray::Erase(ArrayDesc(), e, Int(0)), 1u);
  EXPECT_EQ(ScriptArray::Length(empty), 5);
  EXPECT_EQ(Translate<ScriptValue>(ScriptArray::ElementAddress(empty, 0))->ToInt(), 11);
  EXPECT_EQ(TextOf(Translate<ScriptValue>(ScriptArray::ElementAddress(empty, 4))->payload), "five");
  // The indexes just outside either end, -1 and 5, give the address of the nil value instead of a
  // place in the array.
  EXPECT_EQ(ScriptArray::ElementAddress(empty, -1), kNilScriptValueAddress);
  EXPECT_EQ(ScriptArray::ElementAddress(empty, 5), kNilScriptValueAddress);

  ScriptValue* keys = Value();
  // The keys arrive in an array of their own, which has to be released like any other.
  EXPECT_EQ(ScriptArray::KeysToArray(ArrayDesc(), e, keys), 1u);
  EXPECT_EQ(IntsOf(keys), (std::vector<s32>{0, 1, 2, 3, 4}));
  // As a number an array is its element count, 5 here; a conversion to text is refused.
  EXPECT_EQ(ScriptArray::Convert(ArrayDesc(), e, ScriptType::Float, out), 1u);
  EXPECT_EQ(out->ToFloat(), 5.0f);
  EXPECT_EQ(ScriptArray::Convert(ArrayDesc(), e, ScriptType::String, out), 0u);

  for (ScriptValue* v : {a, empty, out, keys}) {
    v->Release();
  }
  ExpectHeapAsAtStart();
}

TEST_F(ContainerTest, TablesKeepTheirKeysInOrder) {
  ScriptValue* t = Value();
  // Each ScriptValue is a payload and then a type, and the eight of them form four pairs: 3 to 30,
  // 1 to 10, 2 to 20 and 1 to 11. Key 1 comes twice, so three keys remain, listed in ascending
  // order whatever the order of insertion.
  ASSERT_EQ(CreateTable({ScriptValue{3, 2}, ScriptValue{30, 2}, ScriptValue{1, 2}, ScriptValue{10, 2},
                         ScriptValue{2, 2}, ScriptValue{20, 2}, ScriptValue{1, 2}, ScriptValue{11, 2}},
                        t),
            1u);
  ScriptValue* keys = Value();
  ScriptTable::KeysToArray(TableDesc(), t->payload, keys);
  EXPECT_EQ(IntsOf(keys), (std::vector<s32>{1, 2, 3}));
  ScriptValue* out = Value();
  ASSERT_EQ(ScriptTable::Get(TableDesc(), t->payload, Int(1), out), 1u);
  EXPECT_EQ(out->ToInt(), 11);  // the later of two equal keys
  // Three values leave a key without its value, so nothing is made. The heap comparison at the end
  // also shows that the refused call kept no memory.
  ScriptValue* odd = Value();
  EXPECT_EQ(CreateTable({ScriptValue{1, 2}, ScriptValue{1, 2}, ScriptValue{1, 2}}, odd), 0u);

  // Positions walk the keys in order.
  u32 position = ScriptTable::FirstPosition(TableDesc(), t->payload);
  std::vector<s32> walked;
  ScriptValue* key = Value();
  // GetAt gives 0 once the position is past the last key, which ends the walk. NextPosition
  // advances the position in place, so it needs a big-endian word in guest memory, not a host
  // variable.
  while (ScriptTable::GetAt(TableDesc(), t->payload, position, key, out) != 0) {
    walked.push_back(key->ToInt());
    be<u32>* p = Translate<be<u32>>(image_.Reserve(4, 4));
    *p = position;
    ScriptTable::NextPosition(TableDesc(), t->payload, p);
    position = *p;
  }
  EXPECT_EQ(walked, (std::vector<s32>{1, 2, 3}));

  // The second erase of the same key reports 0, as does a lookup of it, and the count falls from 3
  // to 2 only once.
  EXPECT_EQ(ScriptTable::Erase(TableDesc(), t->payload, Int(2)), 1u);
  EXPECT_EQ(ScriptTable::Erase(TableDesc(), t->payload, Int(2)), 0u);
  EXPECT_EQ(ScriptTable::Get(TableDesc(), t->payload, Int(2), out), 0u);
  be<s32>* count = Translate<be<s32>>(image_.Reserve(4, 4));
  ScriptTable::GetCount(TableDesc(), t->payload, count);
  EXPECT_EQ(*count, 2);

  // Against nil or another type: never equal.
  ScriptValue* nil = Value();
  // The return value says whether the operator applies at all, and the answer itself is in `out`.
  // Equal and NotEqual apply and give 0 and 1; Add does not apply and returns 0.
  EXPECT_EQ(ScriptContainerOperators::BinaryByType(TableDesc(), Vm()->address(), ScriptOperator::Equal, t, nil, out),
            1u);
  EXPECT_EQ(out->ToInt(), 0);
  // The reverse form serves a container on the right-hand side: nil is the left operand here, yet
  // the table's descriptor decides.
  EXPECT_EQ(ScriptContainerOperators::ReverseBinaryByType(TableDesc(), Vm()->address(), ScriptOperator::NotEqual, nil,
                                                          t, out),
            1u);
  EXPECT_EQ(out->ToInt(), 1);
  EXPECT_EQ(ScriptContainerOperators::BinaryByType(TableDesc(), Vm()->address(), ScriptOperator::Add, t, nil, out), 0u);

  for (ScriptValue* v : {t, keys, out, key}) {
    v->Release();
  }
  ExpectHeapAsAtStart();
}

TEST_F(ContainerTest, ReleasingALargeTableFreesEveryNodeKeyAndValue) {
  ScriptValue* t = Value();
  ASSERT_EQ(CreateTable({}, t), 1u);
  // 7919 shares no factor with 1000, so the products modulo 1000 give each number from 0 to 999
  // exactly once but out of order: 0, 919, 838 and so on. The table therefore ends with 1000
  // distinct keys that were not inserted in sorted order.
  for (s32 i = 0; i < 1000; ++i) {
    // Keys and values are counted strings: a leak or a double release shows
    // in the heap.
    ScriptValue* key = String(fmt::format("key {:04}", (i * 7919) % 1000));
    ScriptValue* value = String(fmt::format("value {}", i));
    ASSERT_EQ(ScriptTable::Set(TableDesc(), t->payload, key, value), 1u);
    // The table holds its own references by now, so after these two releases it alone keeps both
    // strings alive.
    key->Release();
    value->Release();
  }
  EXPECT_EQ(ScriptTable::At(t->payload).count, 1000);
  ScriptValue* out = Value();
  ScriptValue* wanted = String("key 0500");
  ASSERT_EQ(ScriptTable::Get(TableDesc(), t->payload, wanted, out), 1u);
  // Key 500 was made in round 500, because 500 * 7919 is 3959500, which leaves 500.
  EXPECT_EQ(TextOf(out->payload), "value 500");
  wanted->Release();
  // `out` shares the string "value 500" with the table, so it has to let go as well before the
  // heap can match.
  out->Release();
  t->Release();
  ExpectHeapAsAtStart();
}

TEST_F(ContainerTest, FrozenTablesAnswerByBisectionAndRefuseChanges) {
  // The keys are of several types and are not written in sorted order, so the lookups below depend
  // on type as well as payload.
  u32 module = Module(R"(
    .const t, table {int -5: text "minus", int 7: text "seven", uint 3: text "id",
                     text "b": int 2, text "a": int 1, float 0.5: nil, handle 9: int 90}
        end
  )");
  // This refers to the constant inside the module itself. The test holds no reference of its own
  // to it and so never releases the value.
  ScriptValue& t = *Translate<ScriptValue>(module + ScriptModule::At(module).valueTableOffset + 4);
  ASSERT_EQ(t.type, ScriptType::Table);
  ASSERT_TRUE(ScriptTable::At(t.payload).Frozen());
  u32 table = t.payload;
  ScriptValue* out = Value();
  // Static strings are compared by their text, since their payload is an address the test cannot
  // know beforehand; other results are compared by payload.
  struct Case {
    ScriptValue* key;
    s32 type;
    std::string text;
    u32 payload;
  };
  const Case cases[] = {
      {Int(-5), ScriptType::StaticString, "minus", 0},
      {Int(7), ScriptType::StaticString, "seven", 0},
      {Value(3, ScriptType::UInt), ScriptType::StaticString, "id", 0},
      {Value(Text("a"), ScriptType::StaticString), ScriptType::Int, "", 1},
      {String("b"), ScriptType::Int, "", 2},  // a counted key finds a static one
      {Value(std::bit_cast<u32>(0.5f), ScriptType::Float), ScriptType::Nil, "", 0},
      {Value(9, ScriptType::Handle), ScriptType::Int, "", 90},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ScriptTable::Get(TableDesc(), table, c.key, out), 1u) << "key of type " << c.key->type;
    EXPECT_EQ(out->type, c.type);
    if (c.type == ScriptType::StaticString) {
      EXPECT_EQ(TextOf(out->payload), c.text);
    } else {
      EXPECT_EQ(out->payload, c.payload);
    }
  }
  EXPECT_EQ(ScriptTable::Get(TableDesc(), table, Int(8), out), 0u);
  // Both changes are refused because of the freeze, not because of the key: 8 would be new and 7
  // is present. The count stays at 7.
  EXPECT_EQ(ScriptTable::Set(TableDesc(), table, Int(8), Int(1)), 0u);
  EXPECT_EQ(ScriptTable::Erase(TableDesc(), table, Int(7)), 0u);
  EXPECT_EQ(ScriptTable::At(table).count, 7);
  // A frozen table offers no position to start from, even with seven keys in it.
  EXPECT_EQ(ScriptTable::FirstPosition(TableDesc(), table), 0u);
  // Releasing a frozen table changes nothing, so the mark is still there afterwards.
  ScriptTable::Release(TableDesc(), table);
  EXPECT_TRUE(ScriptTable::At(table).Frozen());
}

TEST_F(ContainerTest, CountsSaturateAtTheFrozenMark) {
  ScriptValue* a = NewArray(1);
  ScriptArray& array = ScriptArray::At(a->payload);
  // One short of the mark, so a single AddRef freezes the array. A further AddRef must not wrap
  // the count to zero, and a Release must not take it off the mark.
  array.referenceCount = 0xFFFE;
  ScriptArray::AddRef(ArrayDesc(), a->payload);
  EXPECT_TRUE(array.Frozen());
  ScriptArray::AddRef(ArrayDesc(), a->payload);
  ScriptArray::Release(ArrayDesc(), a->payload);
  EXPECT_EQ(array.referenceCount, kFrozenContainerCount);
  // The same mark makes the array read-only. No heap comparison follows, as a frozen array is no
  // longer freed by releasing it.
  EXPECT_EQ(ScriptArray::Set(ArrayDesc(), a->payload, Int(0), Int(1)), 0u);
}

TEST_F(ContainerTest, PathAssignmentFollowsItsKeysAndAlwaysPopsThem) {
  ScriptVm* vm = Vm();
  ScriptValue* outer = NewArray(2);
  ScriptValue* inner = NewArray(1);
  // The outer array takes its own reference, so after the release below the inner one lives only
  // through it.
  ScriptArray::SetByIndex(ArrayDesc(), outer, 1, inner);
  inner->Release();

  // n = 1: outer[0] = 7.
  ScriptStack::PushInt(vm, 7);
  ScriptStack::PushInt(vm, 0);
  vm->AssignPath(outer, 1);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(IntsOf(outer)[0], 7);

  // n = 2: outer[1][0] = 9.
  ScriptStack::PushInt(vm, 9);
  ScriptStack::PushInt(vm, 0);
  ScriptStack::PushInt(vm, 1);
  vm->AssignPath(outer, 2);
  EXPECT_EQ(Count(), 0u);
  // The inner array is reached through the outer one again, which shows that the assignment
  // changed the stored array and not a copy.
  const ScriptValue* stored_inner = Translate<ScriptValue>(ScriptArray::ElementAddress(outer, 1));
  EXPECT_EQ(IntsOf(stored_inner), (std::vector<s32>{9}));

  // n = 3 with a missing key on the way: nothing stored, four values popped.
  ScriptStack::PushInt(vm, 5);
  ScriptStack::PushInt(vm, 0);
  ScriptStack::PushInt(vm, 0);
  // The topmost key, 4, lies outside the two elements of the outer array, so the path fails at its
  // first step. The three keys and the value are popped all the same.
  ScriptStack::PushInt(vm, 4);
  vm->AssignPath(outer, 3);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(IntsOf(outer)[0], 7);

  // Through a value without a descriptor: as a failed lookup.
  ScriptStack::PushInt(vm, 5);
  ScriptStack::PushInt(vm, 0);
  vm->AssignPath(Int(3), 1);
  EXPECT_EQ(Count(), 0u);

  outer->Release();
  // The stack's storage counts towards the heap's use, so it is given back before the comparison.
  ScriptStack::FreeStorage(vm);
  ExpectHeapAsAtStart();
}

}  // namespace
