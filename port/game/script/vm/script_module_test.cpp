/*
 * Exercises the life of a compiled script module against guest memory: assembling, placing,
 * preparing, binding to machines, looking functions up and unbinding. Sources pass through the
 * fixture's Module when the test wants a prepared module, or through Assemble and Place when it
 * has to alter the stored bytes first and then calls PrepareScriptModule with a chosen block. The
 * sound-module tests compare stored values, reference counts, imports and heap use before and
 * after each step. The refusal tests damage one word or range at a time and hand the result to
 * ExpectRefused, which needs the log capture opened before preparation.
 */
#include "port/game/script/vm/script_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/code_cursor.h"
#include "port/game/script/vm/exec_test_support.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"

namespace {

using orv::testing::ScopedLogCapture;

// Fixture over ExecTest whose helpers take guest addresses and translate them on each call, so a
// test can keep a module as a plain u32.
class ScriptModuleTest : public ExecTest {
 public:
  ScriptModule& M(u32 module) { return ScriptModule::At(module); }
  // Stored value i of a module.
  ScriptValue& StoredValue(u32 module, u32 i) {
    // The value table opens with a four-byte count and each stored value takes eight bytes,
    // payload first and type word second. Value 1 therefore lies at table + 4 + 8 = table + 12.
    // The index is not checked against the count.
    return *Translate<ScriptValue>(module + M(module).valueTableOffset + 4 + i * 8);
  }
  // Builds another machine in image memory and returns its guest address. Binding counts need two
  // distinct machines, because Vm() hands back the fixture's own one on every call.
  u32 SecondVm() {
    u32 vm = image_.Reserve(sizeof(ScriptVm), 16);
    Translate<ScriptVm>(vm)->Construct();
    return vm;
  }
};

TEST_F(ScriptModuleTest, PreparationFixesUpTextsOnceAndMarksTheModule) {
  // A stored text offset counts from the value's own address, not from the module. For near, type
  // word 0x86 is the 0x80 mark plus type 6, and its offset 8 lands on the following value. The
  // payload there is the bytes 41 42 00 00, so it reads as "AB" with its terminator, and having no
  // mark it is left as raw data.
  u32 module = Module(R"(
    .const greeting, text "hi"
    .const near, raw 8, 0x86          ; a text 8 bytes past the value: the next one
    .const bytes, raw 0x41420000, 0   ; "AB"
    .const counted, counted "once"
        end
  )");
  ScriptModule& m = M(module);
  EXPECT_EQ(m.prepared, 1u);
  EXPECT_NE(ScriptModule::PreparedExtent(module), 0u);
  ScriptValue& greeting = StoredValue(module, 0);
  EXPECT_EQ(greeting.type, ScriptType::StaticString);
  EXPECT_EQ(TextOf(greeting.payload), "hi");
  ScriptValue& near = StoredValue(module, 1);
  EXPECT_EQ(near.type, ScriptType::StaticString);
  EXPECT_EQ(near.payload, near.address() + 8);
  EXPECT_EQ(TextOf(near.payload), "AB");
  // A counted text inside a module is kept as a static one: no count of its
  // own, nothing ever freed.
  EXPECT_EQ(StoredValue(module, 3).type, ScriptType::StaticString);

  // A second Prepare must leave the values alone. The payloads are absolute addresses by now, and
  // adding each value's address to them again would send them elsewhere.
  u32 before = greeting.payload;
  ScriptModule::Prepare(module);
  EXPECT_EQ(greeting.payload, before);
  EXPECT_EQ(near.payload, near.address() + 8);
}

TEST_F(ScriptModuleTest, FindsFunctionsByBisection) {
  // The identifiers ascend as unsigned numbers. 0x7FFFFFFF and 0x80000000 stand side by side
  // because a signed comparison would order them the other way round and lose entries in the
  // bisection. Each nop is one byte long, so the functions start at code positions 0 to 4.
  u32 module = Module(R"(
    .function a, 0x00000010
    .function b, 0x00000020
    .function c, 0x00000030
    .function d, 0x7FFFFFFF
    .function e, 0x80000000
    a: nop
    b: nop
    c: nop
    d: nop
    e: end
  )");
  struct Case {
    u32 id;
    u32 want;
  };
  // The five hits cover both ends and the middle of the table. The misses fall below the first
  // entry (0x05), between two entries (0x15 and 0x7FFFFFFE) and above the last (0xFFFFFFFF), so
  // each way the search can run out is taken.
  const Case cases[] = {{0x10, 0},
                        {0x20, 1},
                        {0x30, 2},
                        {0x7FFFFFFF, 3},
                        {0x80000000, 4},
                        {0x05, 0xFFFFFFFF},
                        {0x15, 0xFFFFFFFF},
                        {0x7FFFFFFE, 0xFFFFFFFF},
                        {0xFFFFFFFF, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptModule::FindFunction(c.id, module), c.want) << std::hex << c.id;
  }
  // Module address 0 stands for no module and has to give the not-found result.
  EXPECT_EQ(ScriptModule::FindFunction(0x10, 0), 0xFFFFFFFFu);
  // An empty table has no entry to read.
  u32 empty = Module("end");
  EXPECT_EQ(ScriptModule::FindFunction(0x10, empty), 0xFFFFFFFFu);
  EXPECT_EQ(ScriptModule::FindFunction(0, empty), 0xFFFFFFFFu);
}

TEST_F(ScriptModuleTest, BindingCountsMachinesAndHoldsTheImports) {
  u32 module = Module(R"(
    .import score
    .import fixed
        end
  )");
  // A permanent global keeps its count through every binding.
  ScriptValue* fixed = GlobalValue::Acquire(NameId("fixed"));
  fixed->SetInt(3);
  // Acquire returns the value, while the count lives in the tree node around it, so the node is
  // looked up separately. Its count is then overwritten with the permanent mark, which loading,
  // unloading and destroying must leave as it is.
  u32 fixed_node = GlobalValueTree::Find(NameId("fixed"));
  Translate<GlobalValueNode>(fixed_node)->referenceCount = kPermanentGlobalValue;

  ScriptVm* a = Vm();
  ScriptVm* b = Translate<ScriptVm>(SecondVm());
  a->LoadModule(module);
  EXPECT_EQ(M(module).referenceCount, 1);
  // Nothing had acquired score before, so the first binding creates the global, as an Int of 0.
  // Find returns 0 for a name without a node, hence the ASSERT before the address is translated.
  u32 score = GlobalValueTree::Find(NameId("score"));
  ASSERT_NE(score, 0u);
  EXPECT_EQ(Translate<GlobalValueNode>(score)->value.type, ScriptType::Int);
  EXPECT_EQ(Translate<GlobalValueNode>(score)->value.payload, 0u);
  // Binding leaves the machine at code position 0, the first byte of the module's code.
  EXPECT_EQ(a->pc, module + M(module).codeOffset);

  b->LoadModule(module);
  EXPECT_EQ(M(module).referenceCount, 2);
  EXPECT_EQ(Translate<GlobalValueNode>(score)->referenceCount, 2);

  // Binding the same module again: counts end where they were, the stack
  // is emptied.
  ScriptStack::PushInt(a, 1);
  // Rebinding gives up one reference and takes one, both on the module and on its imports, so with
  // machine b still bound the counts read 2 again rather than 3.
  a->LoadModule(module);
  EXPECT_EQ(M(module).referenceCount, 2);
  EXPECT_EQ(Translate<GlobalValueNode>(score)->referenceCount, 2);
  EXPECT_EQ(a->count, 0u);

  // Machine b still holds score at this point, so the global outlives the first unload. Destroying
  // b drops the last reference to the module and to score, and the score node leaves the tree.
  a->UnloadModule();
  EXPECT_EQ(M(module).referenceCount, 1);
  EXPECT_EQ(a->module, 0u);
  EXPECT_NE(GlobalValueTree::Find(NameId("score")), 0u);
  b->Destroy();
  EXPECT_EQ(M(module).referenceCount, 0);
  EXPECT_EQ(GlobalValueTree::Find(NameId("score")), 0u);
  EXPECT_EQ(b->classTable, ScriptVm::BaseClassTable());
  EXPECT_EQ(Translate<GlobalValueNode>(fixed_node)->referenceCount, kPermanentGlobalValue);
  EXPECT_EQ(Translate<GlobalValueNode>(fixed_node)->value.payload, 3u);

  // An imported value only this binding held starts again at 0.
  a->LoadModule(module);
  // The test's own Acquire and ReleaseByName cancel out, leaving machine a as the single holder of
  // score with value 5. The reload must release the old imports before acquiring the new ones: the
  // count then reaches 0 and the node is made afresh. In the other order it would go 1, 2, 1 and
  // the 5 would survive.
  GlobalValue::Acquire(NameId("score"))->SetInt(5);
  GlobalValue::ReleaseByName(NameId("score"));
  a->LoadModule(module);
  EXPECT_EQ(Translate<GlobalValueNode>(GlobalValueTree::Find(NameId("score")))->value.payload, 0u);
  a->UnloadModule();
  // Unloading a machine without a module only empties the stack.
  ScriptStack::PushInt(a, 1);
  a->UnloadModule();
  EXPECT_EQ(a->count, 0u);
}

// Found by the module fuzz target: a loaded module's count at the largest
// value overflowed a signed add. It wraps as the guest's add does.
TEST_F(ScriptModuleTest, ABindingCountsTheReferenceWithAWrappingAdd) {
  const u32 module = Module(".function main\n main: end\n");
  // Sets up the edge by hand, then takes one reference through SetModule: 0x7FFFFFFF + 1 gives
  // 0x80000000, which reads as the lowest s32.
  M(module).referenceCount = 0x7FFFFFFF;
  Vm()->SetModule(module);
  EXPECT_EQ(M(module).referenceCount, static_cast<s32>(0x80000000u));
}

TEST_F(ScriptModuleTest, MovesTheModuleReferenceAndFindsFunctionsByName) {
  u32 module = Module(R"(
    .function main
    .source first, "first.scr"
    .source second, "second.scr"
    main: end
  )");
  ScriptVm* vm = Vm();
  // With no module bound, a lookup gives -1, a source name stays 0 and setting module 0 is
  // accepted, so none of these calls needs a module first.
  EXPECT_EQ(vm->FindFunctionByName(Text("main")), -1);
  vm->SetSourceName(0);
  EXPECT_EQ(vm->sourceName, 0u);
  vm->SetModule(0);
  EXPECT_EQ(vm->GetModule(), 0u);

  // Setting the module that is already set must not count it twice: the reference stays at 1.
  vm->SetModule(module);
  vm->SetModule(module);
  EXPECT_EQ(M(module).referenceCount, 1);
  EXPECT_EQ(vm->GetModule(), module);
  EXPECT_EQ(vm->FindFunctionByName(Text("main")), 0);
  // A function declared without an explicit identifier is stored under the NameId of its name, so
  // the lookups by text and by hash reach the same entry.
  EXPECT_EQ(vm->FindFunctionByHash(NameId("main")), 0);
  EXPECT_EQ(vm->FindFunctionByName(Text("other")), -1);
  // The argument is a byte offset into the table of u32 name offsets, not an index: 4 selects the
  // second entry.
  vm->SetSourceName(4);
  EXPECT_EQ(TextOf(vm->sourceName), "second.scr");
  {
    // Past the end of the block: the name stays.
    ScopedLogCapture log;
    vm->SetSourceName(0x100000);
    EXPECT_TRUE(log.Contains(kAssertionTrap));
    EXPECT_EQ(TextOf(vm->sourceName), "second.scr");
  }
  vm->SetModule(0);
  EXPECT_EQ(M(module).referenceCount, 0);
}

TEST_F(ScriptModuleTest, ConstantContainersAreFixedUpOnceAndNeverFreed) {
  // The entry again refers to the container of list, so two stored values lead to one object. Its
  // elements must be relocated a single time even though preparation meets the object twice.
  std::vector<u8> bytes = Assemble(R"(
    .const list, array [text "x", array [int 1]]
    .const again, same list
        const list
        pop
        const again
        pop
        end
  )");
  // Place only copies the image into guest memory, which leaves room to change stored words before
  // preparation runs.
  u32 module = Place(bytes);
  // Whatever count the image stored, a constant keeps the permanent one.
  u32 values = module + Load<u32>(module + 24) + 4;
  // A container's payload is also an offset from the value that holds it, so value address plus
  // payload gives the object. The halfword at +12 is its reference count. Storing 1 there makes it
  // look like an ordinary container that the first release would free.
  u32 stored_object = values + Load<u32>(values);
  Store<u16>(stored_object + 12, 1);
  PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
  ASSERT_EQ(M(module).prepared, 1u);

  ScriptValue& list = StoredValue(module, 0);
  ScriptValue& again = StoredValue(module, 1);
  EXPECT_EQ(list.type, ScriptType::Array);
  EXPECT_EQ(again.payload, list.payload);
  const ScriptArray& array = ScriptArray::At(list.payload);
  EXPECT_TRUE(array.Frozen());
  ASSERT_EQ(ScriptArray::Length(&list), 2);
  const ScriptValue& text = *Translate<ScriptValue>(ScriptArray::ElementAddress(&list, 0));
  EXPECT_EQ(text.type, ScriptType::StaticString);
  EXPECT_EQ(TextOf(text.payload), "x");
  const ScriptValue& inner = *Translate<ScriptValue>(ScriptArray::ElementAddress(&list, 1));
  EXPECT_EQ(inner.type, ScriptType::Array);
  EXPECT_TRUE(ScriptArray::At(inner.payload).Frozen());

  // The body pushes and pops each constant, and unloading follows. If those releases counted
  // against the container, it would lose its permanent count or the number of used heap blocks
  // would change.
  HeapStatistics before = HeapUse();
  ScriptValue* out = Out();
  Vm()->LoadModule(module);
  EXPECT_EQ(Vm()->RunModuleBody(out), 1u);
  Vm()->UnloadModule();
  EXPECT_TRUE(array.Frozen());
  EXPECT_EQ(HeapUse().usedBlocks, before.usedBlocks);
}

u32 g_fixed_value = 0;
// The guest entry is bound to a plain function at compile time and cannot carry captured state, so
// the value's address comes back through a global.
void RecordFixUp(u32 /*descriptor*/, u32 value) { g_fixed_value = value; }

TEST_F(ScriptModuleTest, MarkedValuesOfOtherTypesGoToTheirDescriptorsFixUp) {
  std::vector<u32> slots(ScriptTypeSlot::Count, 0);
  // Slot constants are byte offsets into a table of four-byte entries, hence the division by 4.
  slots[ScriptTypeSlot::FixUpLoadedValue / 4] =
      orv::testing::ImageBuilder::Bind(GuestEntry<&RecordFixUp>, "RecordFixUp");
  u32 descriptor = image_.Object(image_.DispatchTable(slots), sizeof(ScriptTypeDescriptor));
  s32 code = ScriptTypeRegistry::Register(descriptor);
  ASSERT_GT(code, 0);
  g_fixed_value = 0;
  // The two constants share the new type code and differ in the 0x80 mark alone. Only the second
  // may reach the callback, and it sits at table + 4 + 8. The first keeps its payload 0x1000
  // unrelocated.
  u32 module = Module(fmt::format(R"(
    .const plain, raw 0x1000, {}
    .const marked, raw 0x2000, 0x{:X}
        end
  )",
                                  code, 0x80 | code));
  ASSERT_EQ(M(module).prepared, 1u);
  EXPECT_EQ(g_fixed_value, module + M(module).valueTableOffset + 4 + 8) << "only the marked value, by its address";
  EXPECT_EQ(StoredValue(module, 1).type, code) << "the mark is cleared";
  EXPECT_EQ(StoredValue(module, 0).payload, 0x1000u);
}

// Seeded random damage to the header and tables of a sound module: whatever
// preparation makes of it, it writes nothing outside the module's block, and
// what it accepts binds and unbinds with its texts inside the block.
TEST_F(ScriptModuleTest, RandomDamageNeverWritesOutsideTheBlock) {
  std::vector<u8> good = Assemble(R"(
    .function main
    .function other, "other"
    .import score
    .import lives
    .source file, "damage.scr"
    .const words, text "words"
    .const list, array [int 1, text "in a list", array [counted "deep"]]
    .const keyed, table {int 1: text "one", int 2: array [nil]}
    main:
        push.int8 1
        end
    other:
        return
  )");
  const u32 size = static_cast<u32>(good.size());
  // End of the bytecode, put together from the big-endian header words at +12 (code offset) and
  // +16 (code size). The damage below starts again from here, so the instructions themselves stay
  // whole.
  const u32 code_end = (u32{good[12]} << 24 | u32{good[13]} << 16 | u32{good[14]} << 8 | good[15]) +
                       (u32{good[16]} << 24 | u32{good[17]} << 16 | u32{good[18]} << 8 | good[19]);
  constexpr u32 kGuard = 256;
  constexpr u8 kGuardByte = 0xA5;
  // A fixed seed makes every run draw the same damage. The trace prints the seed and the round, so
  // a failing case can be repeated.
  const u32 seed = 0x5C1E7;
  std::mt19937 random(seed);
  SCOPED_TRACE(fmt::format("seed {:#x}", seed));
  const HeapStatistics start = HeapUse();
  u32 accepted = 0;
  for (u32 round = 0; round < 400; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    std::vector<u8> bytes = good;
    for (u32 hits = 1 + random() % 4; hits > 0; --hits) {
      // A word of the header or of the tables and texts after the code.
      u32 span = ScriptModule::kHeaderSize + (size - code_end);
      u32 at = random() % span;
      // Maps a draw onto two separate ranges, rounded down to a word within each. With the 80-byte
      // header, a draw of 50 hits header byte 48, and a draw of 86 gives (86 - 80) & ~3 = 4, so
      // code_end + 4.
      at = at < ScriptModule::kHeaderSize ? at & ~3u : code_end + ((at - ScriptModule::kHeaderSize) & ~3u);
      u32 word = random();
      // The last word may be cut short by the end of the image, so bytes beyond it are skipped.
      for (u32 i = 0; i < 4 && at + i < size; ++i) {
        bytes[at + i] = static_cast<u8>(word >> (24 - 8 * i));
      }
    }
    // Each round reserves new memory with 256 guard bytes on either side. The guard is a multiple
    // of 16, so the module keeps the region's alignment, and the declared block covers the module
    // without its guards.
    u32 region = image_.Reserve(size + 2 * kGuard, 16);
    tol::memory::Fill(region, kGuardByte, size + 2 * kGuard);
    u32 module = region + kGuard;
    tol::memory::Write(module, bytes.data(), size);
    ScopedLogCapture log;
    PrepareScriptModule(module, module, size);
    for (u32 i = 0; i < kGuard; ++i) {
      ASSERT_EQ(Load<u8>(region + i), kGuardByte) << "byte " << kGuard - i << " before the module";
      ASSERT_EQ(Load<u8>(module + size + i), kGuardByte) << "byte " << i << " after the module";
    }
    // A refused module has no extent and nothing more to check. The guards were examined before
    // this point because refused modules must not write outside their block either.
    if (ScriptModule::PreparedExtent(module) == 0) {
      continue;
    }
    ++accepted;
    u32 table = module + M(module).valueTableOffset;
    for (s32 i = 0; i < Load<s32>(table); ++i) {
      const ScriptValue& v = StoredValue(module, static_cast<u32>(i));
      if (v.type == ScriptType::String || v.type == ScriptType::StaticString) {
        ASSERT_GE(v.payload, module);
        ASSERT_LT(v.payload, module + size);
      }
    }
    // The result does not matter here: a damaged but accepted table may hold anything, and the
    // search only has to end without leaving it.
    ScriptModule::FindFunction(static_cast<u32>(random()), module);
    Vm()->LoadModule(module);
    Vm()->SetSourceName(0);
    Vm()->UnloadModule();
  }
  EXPECT_GT(accepted, 0u) << "damage to unused words is harmless";
  // Accepted modules acquire their imports when bound, so an equal block count after 400 rounds
  // shows that unloading gave everything back.
  EXPECT_EQ(HeapUse().usedBlocks, start.usedBlocks);
}

// What a refused module looks like to its users: unprepared, unbindable,
// without functions, and reported.
void ExpectRefused(ScriptModuleTest& t, u32 module, const ScopedLogCapture& log) {
  EXPECT_EQ(ScriptModule::PreparedExtent(module), 0u);
  EXPECT_TRUE(log.Contains("stays unprepared")) << "no report";
  EXPECT_EQ(ScriptModule::FindFunction(NameId("main"), module), 0xFFFFFFFFu);
  t.Vm()->LoadModule(module);
  EXPECT_EQ(t.Vm()->module, 0u);
  EXPECT_TRUE(log.Contains("is not prepared and is not bound"));
  ScriptValue* out = t.Out();
  EXPECT_EQ(t.Vm()->RunModuleBody(out), 0u);
}

TEST_F(ScriptModuleTest, RefusesModulesThatLeaveTheirBlock) {
  const char* source = R"(
    .function main
    .import score
    .const words, text "words"
    .const list, array [int 1, text "in a list"]
    main:
        push.int8 1
        end
  )";
  std::vector<u8> good = Assemble(source);
  const u32 size = static_cast<u32>(good.size());
  // These helpers work on the image before it is placed and spell out the big-endian byte order,
  // so they do not depend on the host's.
  auto word = [](std::vector<u8>& b, u32 at) -> u32 {
    return (u32{b[at]} << 24) | (u32{b[at + 1]} << 16) | (u32{b[at + 2]} << 8) | b[at + 3];
  };
  auto set = [](std::vector<u8>& b, u32 at, u32 v) {
    for (int i = 0; i < 4; ++i) {
      b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
    }
  };
  const u32 functions = word(good, 20);
  const u32 values = word(good, 24);
  // Second stored value: past the four-byte count and the eight bytes of words. Adding its payload
  // offset gives the array object, whose element count is at +0 and whose element offset is at +8.
  const u32 list_value = values + 4 + 8;
  const u32 list_object = list_value + word(good, list_value);
  struct Case {
    const char* name;
    std::function<void(std::vector<u8>&)> damage;
    u32 block;  // 0: the module's own size
  };
  // Most cases change one field. A code size equal to the whole image overruns because the code
  // starts after the header. Word functions + 8 is the first entry's position, after the count and
  // the name identifier. A value count of 0x1000 claims 32768 bytes. The first two cases keep the
  // image intact and declare a smaller block instead: 40 bytes cannot hold the 80-byte header, and
  // size - 1 cuts off the last byte.
  const Case cases[] = {
      {"header cut short", nullptr, 40},
      {"last text without its terminator", nullptr, size - 1},
      {"bad signature", [](std::vector<u8>& b) { b[0] = 'X'; }, 0},
      {"code past the block", [&](std::vector<u8>& b) { set(b, 16, size); }, 0},
      {"negative code size", [&](std::vector<u8>& b) { set(b, 16, 0xFFFFFFFF); }, 0},
      {"function table past the block", [&](std::vector<u8>& b) { set(b, functions, 0x10000000); }, 0},
      {"function outside the code", [&](std::vector<u8>& b) { set(b, functions + 8, 100); }, 0},
      {"value table past the block", [&](std::vector<u8>& b) { set(b, values, 0x1000); }, 0},
      {"value table over the header",
       [&](std::vector<u8>& b) {
         // One value at +40, read from the header's own words: {0, type 2}.
         set(b, 24, 36);
         set(b, 36, 1);
         set(b, 44, ScriptType::Int);
       },
       0},
      {"text outside the block", [&](std::vector<u8>& b) { set(b, values + 4, 0x00100000); }, 0},
      {"container without its mark", [&](std::vector<u8>& b) { set(b, list_value + 4, ScriptType::Array); }, 0},
      {"container elements past the block", [&](std::vector<u8>& b) { set(b, list_object + 8, 0x00100001); }, 0},
      {"container elements already fixed", [&](std::vector<u8>& b) { set(b, list_object + 8, 8); }, 0},
      // Containers and their elements are records of words.
      {"a container off its word", [&](std::vector<u8>& b) { set(b, list_value, word(b, list_value) + 2); }, 0},
      {"container elements off their word",
       [&](std::vector<u8>& b) { set(b, list_object + 8, word(b, list_object + 8) + 2); }, 0},
      {"value table off its word", [&](std::vector<u8>& b) { set(b, 24, values + 2); }, 0},
      {"negative container count", [&](std::vector<u8>& b) { set(b, list_object, 0xFFFFFFFF); }, 0},
      {"unregistered type code", [&](std::vector<u8>& b) { set(b, values + 4 + 4, 0xFF); }, 0},
      {"import table past the block", [&](std::vector<u8>& b) { set(b, 28, 0x00200000); }, 0},
      {"stored as prepared", [&](std::vector<u8>& b) { set(b, 56, 1); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new copy, so damage does not add up and a refusal belongs to the
    // named case.
    std::vector<u8> bytes = good;
    if (c.damage) {
      c.damage(bytes);
    }
    u32 module = Place(bytes);
    ScopedLogCapture log;
    PrepareScriptModule(module, module, c.block != 0 ? c.block : size);
    // An image stored with the flag set still reads 1 afterwards. It is refused all the same
    // because PreparedExtent, not the flag, tells whether this process prepared the module.
    if (std::string_view(c.name) != "stored as prepared") {
      EXPECT_EQ(M(module).prepared, 0u);
    }
    ExpectRefused(*this, module, log);
  }
}

TEST_F(ScriptModuleTest, RefusesTablesThatPreparingOrBindingWouldChangeAfterTheyWereChecked) {
  std::vector<u8> good = Assemble(R"(
    .function main
    .import score
    .const words, text "words"
    main:
        push.int8 1
        end
  )");
  auto word = [](const std::vector<u8>& b, u32 at) -> u32 {
    return (u32{b[at]} << 24) | (u32{b[at + 1]} << 16) | (u32{b[at + 2]} << 8) | b[at + 3];
  };
  auto set = [](std::vector<u8>& b, u32 at, u32 v) {
    for (int i = 0; i < 4; ++i) {
      b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
    }
  };
  const u32 values = word(good, 24);
  // The prepared flag is the big-endian word at bytes 56 to 59, so setting it to 1 changes byte
  // 59. A table at 0x3B = 59 has that byte as the top of its count, which turns from 0 into
  // 0x01000000, or 16777216 entries. The table at 54 reads its count from bytes 54 to 57 and so
  // shares two bytes with the flag. Offset 76 is the word that binding itself counts up.
  struct Case {
    const char* name;
    u32 field;  // the table's offset word
    u32 offset;
  } cases[] = {
      // Its count reads 0 when checked and 0x01000000 once the flag is set.
      {"an import table whose count takes in the prepared flag", 28, 0x3B},
      {"an import table over the reference count", 28, 76},
      {"an import table over the stored values", 28, values},
      {"a function table over the prepared flag", 20, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bytes = good;
    set(bytes, c.field, c.offset);
    u32 module = Place(bytes);
    ScopedLogCapture log;
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    EXPECT_EQ(M(module).prepared, 0u);
    // Checking for this message makes sure the overlap test refused the module, and not some other
    // check that the moved table also fails.
    EXPECT_TRUE(log.Contains("overlaps words that preparation or binding writes")) << "no report";
    ExpectRefused(*this, module, log);
  }
}

TEST_F(ScriptModuleTest, ReadsAFunctionTableAtAnyOffsetAndRefusesAModuleOffItsWord) {
  std::vector<u8> good = Assemble(R"(
    .function first, 0x10
    .function second, 0x20
    first:
        end
    second:
        end
  )");
  auto word = [](const std::vector<u8>& b, u32 at) -> u32 {
    return (u32{b[at]} << 24) | (u32{b[at + 1]} << 16) | (u32{b[at + 2]} << 8) | b[at + 3];
  };
  auto set = [](std::vector<u8>& b, u32 at, u32 v) {
    for (int i = 0; i < 4; ++i) {
      b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
    }
  };
  // The function table moved one byte on; what follows it moves a word on,
  // so that the stored values stay on theirs.
  std::vector<u8> odd = good;
  const u32 table = word(odd, 20);
  // A four-byte count and two entries of eight bytes, 20 bytes in all.
  const u32 table_size = 4 + 2 * 8;
  // The padding behind the table goes in first, while the table's offset still holds. One byte
  // before it and three after add up to four, so the table becomes odd and whatever follows keeps
  // its word alignment.
  odd.insert(odd.begin() + table + table_size, 3, 0);
  odd.insert(odd.begin() + table, 0);
  // Offsets of the value, import and source name tables. Those beyond the function table move on
  // by 4. An import offset of 0 means no imports and has to stay 0, which the comparison ensures.
  for (u32 field : {24u, 28u, 44u}) {
    if (word(odd, field) > table) {
      set(odd, field, word(odd, field) + 4);
    }
  }
  set(odd, 20, table + 1);
  u32 module = Place(odd);
  PrepareScriptModule(module, module, static_cast<u32>(odd.size()));
  ASSERT_NE(ScriptModule::PreparedExtent(module), 0u);
  // Code positions count from the start of the code, so the assembler's label offsets still hold
  // after the table has moved.
  EXPECT_EQ(ScriptModule::FindFunction(0x10, module), Offset("first"));
  EXPECT_EQ(ScriptModule::FindFunction(0x20, module), Offset("second"));
  EXPECT_EQ(ScriptModule::FindFunction(0x30, module), 0xFFFFFFFFu);

  // The header itself is a record of words.
  const u32 block = image_.Reserve(static_cast<u32>(good.size()) + 1, 16);
  tol::memory::Write(block + 1, good.data(), static_cast<u32>(good.size()));
  ScopedLogCapture log;
  // The declared block starts one byte before the module and includes all of it, so the odd start
  // address is the only ground for refusal.
  PrepareScriptModule(block + 1, block, static_cast<u32>(good.size()) + 1);
  EXPECT_TRUE(log.Contains("does not start on a word"));
  ExpectRefused(*this, block + 1, log);
}

TEST_F(ScriptModuleTest, RefusesDeepNestingAndModulesOutsideADeclaredBlock) {
  std::string nested = ".const deep, ";
  // The inclusive bound opens kScriptModuleMaxNesting + 1 = 33 arrays, one more than preparation
  // accepts.
  for (u32 i = 0; i <= kScriptModuleMaxNesting; ++i) {
    nested += "array [";
  }
  nested += "int 1";
  for (u32 i = 0; i <= kScriptModuleMaxNesting; ++i) {
    nested += "]";
  }
  nested += "\nend";
  {
    std::vector<u8> bytes = Assemble(nested);
    u32 module = Place(bytes);
    ScopedLogCapture log;
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    EXPECT_TRUE(log.Contains("nest deeper"));
    ExpectRefused(*this, module, log);
  }
  {
    std::vector<u8> bytes = Assemble("main: end");
    u32 module = Place(bytes);
    ScopedLogCapture log;
    // Calls Prepare directly, with no ScriptModuleBlock declared around it, so there is no range
    // to check the module against and even a sound one is refused.
    ScriptModule::Prepare(module);
    EXPECT_TRUE(log.Contains("no declared data block"));
    ExpectRefused(*this, module, log);
  }
}

TEST_F(ScriptModuleTest, ReportsOperatorsWithoutAnOperationAndReadsCode) {
  ScopedLogCapture log;
  for (s32 i = 0; i < ScriptOperator::Count; ++i) {
    u32 entry = ScriptVm::GetOperatorErrorEntry(i);
    ASSERT_NE(entry, 0u);
    // Each error entry starts with its own operator number and holds the address of a text at +12.
    EXPECT_EQ(Load<u32>(entry), static_cast<u32>(i));
    EXPECT_FALSE(TextOf(Load<u32>(entry + 12)).empty());
  }
  // Checked before the calls below, since -1 and 27 are expected to raise the assertion and return
  // 0 in the same capture.
  EXPECT_FALSE(log.Contains(kAssertionTrap));
  EXPECT_EQ(ScriptVm::GetOperatorErrorEntry(-1), 0u);
  EXPECT_EQ(ScriptVm::GetOperatorErrorEntry(27), 0u);
  EXPECT_TRUE(log.Contains(kAssertionTrap));

  ScriptValue* left = Value(1, ScriptType::Handle);
  ScriptValue* right = Value(0, ScriptType::Float);
  Vm()->ReportBinaryTypeError(ScriptOperator::Add, left, right);
  Vm()->ReportUnaryTypeError(ScriptOperator::Negate, left);
  // Each report pushes one Nil in place of the operator's result, so two reports leave two values
  // on the stack.
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(TopType(0), ScriptType::Nil);
  EXPECT_EQ(TopType(1), ScriptType::Nil);

  // The length is passed because the data contains zero bytes. The reads take bytes 0 to 1, then 2
  // to 5, which leaves the cursor at 6. Stepping back one reuses 3F, and 3F C0 00 00 is 1.5 as a
  // big-endian float. The word at 2 and the float at 5 are both unaligned, as operands in bytecode
  // can be.
  u32 bytes = image_.Bytes("\x12\x34\x56\x78\x9A\x3F\xC0\x00\x00", 9);
  CodeCursor cursor{};
  cursor.Set(bytes);
  EXPECT_EQ(cursor.ReadU16(), 0x1234);
  EXPECT_EQ(cursor.ReadU32(), 0x56789A3Fu);
  EXPECT_EQ(cursor.Advance(-1), bytes + 5);
  EXPECT_EQ(cursor.ReadFloat(), 1.5f);
}

}  // namespace
