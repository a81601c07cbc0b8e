/*
 * Runs small script modules through the state-variable natives and checks both what the scripts
 * see and what the tree holds afterwards. Each test hands Run a module in assembly text, and the
 * module passes results to a recording native, so that Recorded() lists them in call order. The
 * tests then look behind the scripts: Variable reads the tree directly and Count reads a string's
 * reference count. Names in braces stand for identifiers, so a key in a module and NameId of the
 * same text in C++ reach one variable.
 */
#include "port/game/script/natives/state_variable_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/vm/script_container.h"

namespace {

using namespace natives_test;
using Pool = ScriptInstancePool;

class StateVariableNativesTest : public ScriptsTest {
 protected:
  void TearDown() override {
    // Nothing writes through a look-up's answer: both shared nil values are
    // still nil after each test.
    for (u32 nil : {kStateTreeNilValue, kNilScriptValueAddress}) {
      // Payload and type are checked apart, so a stray write to either half of the eight-byte
      // value shows.
      EXPECT_EQ(Load<u32>(nil), 0u) << std::hex << nil;
      EXPECT_EQ(Load<u32>(nil + 4), 0u) << std::hex << nil;
    }
    ScriptsTest::TearDown();
  }
  // Runs a module to its end (or its first wait) from a spawn.
  void Run(const std::string& name, const std::string& source) {
    Module(name, source);
    // A failed assertion in a helper returns from the helper alone, so the calling test still goes
    // on to its own checks.
    ASSERT_NE(Pool::Spawn(NameId(name), 20, 0), 0u);
  }
  static const ScriptValue& Variable(const char* name) {
    // This is the tree's live value, not a copy: tests may only read it, and a later set of the
    // same key changes what the reference shows.
    return *Translate<ScriptValue>(StateVariableTree::Find(NameId(name)));
  }
  // A string value's payload points at its characters, while the count belongs to the block that
  // starts kTextOffset bytes before them.
  static u16 Count(u32 text) { return ScriptString::Count(text - ScriptString::kTextOffset); }
};

// The first look-up comes before the existence check, so the recorded 0 also shows that reading a
// missing key creates no variable.
TEST_F(StateVariableNativesTest, AVariableReadsNilUntilSetAndThenHoldsItsValue) {
  // Every native call leaves one result on the stack, which the next record takes as its argument;
  // the pop then clears the stack for the next group.
  Run("setter", R"(
.variables 0
    push.uint {key:volume}
    native 1, {getvar}
    native 1, {record}          ; nil: never set
    pop
    push.uint {key:volume}
    native 1, {hasvar}
    native 1, {record}          ; 0
    pop
    push.uint {key:volume}
    push.int8 5
    native 2, {setvar}
    native 1, {record}          ; the setter answers nil
    pop
    push.uint {key:volume}
    native 1, {getvar}
    native 1, {record}          ; 5
    pop
    push.uint {key:volume}
    native 1, {hasvar}
    native 1, {record}          ; 1
    pop
    push.uint {key:scale}
    push.float 1.5
    native 2, {setvar}
    pop
    push.uint {key:scale}
    native 1, {getvar}
    native 1, {record}          ; a float stays a float
    pop
    end
)");
  // The float is compared by its bits, 0x3FC00000 for 1.5, so a conversion to integer on the way
  // in or out would fail here.
  EXPECT_EQ(Recorded(), (std::vector<Value>{
                            Nil(), Int(0), Nil(), Int(5), Int(1), {std::bit_cast<u32>(1.5f), ScriptType::Float, {}}}));
  EXPECT_EQ(Variable("scale").type, ScriptType::Float);
  EXPECT_EQ(Variable("volume").payload, 5u);
}

TEST_F(StateVariableNativesTest, AStringSetTwiceMovesTheTreesReferenceAndLeavesTheScriptsOwn) {
  Run("strings", R"(
.variables 2
    new.text "first"
    var.store 0
    new.text "second"
    var.store 1
    var.push 0
    native 1, {record}
    pop
    var.push 1
    native 1, {record}
    pop
    push.uint {key:title}
    var.push 0
    native 2, {setvar}
    pop
    push.uint {key:title}
    var.push 1
    native 2, {setvar}
    pop
    push.nil
    yield                       ; the script keeps its two strings
    end
)");
  ASSERT_EQ(Recorded().size(), 2u);
  const u32 first = Recorded()[0].payload;
  const u32 second = Recorded()[1].payload;
  // The yield keeps the script alive at this point, so its variables still count. For the first
  // string: 1 from the script, 2 after the first set, back to 1 when the second set replaces it in
  // the tree.
  EXPECT_EQ(Count(first), 1) << "the script's own reference; the tree's went with the second set";
  EXPECT_EQ(Count(second), 2) << "the script's and the tree's";
  EXPECT_EQ(Variable("title").payload, second);
  // Resumes the yielded script, which ends and gives up its variables. The first string had no
  // other owner, so only the second may be read from here on.
  Pool::Update();
  EXPECT_EQ(Pool::Count(), 0u);
  EXPECT_EQ(Count(second), 1) << "only the tree's, after the script has ended";
}

TEST_F(StateVariableNativesTest, ArrayVariablesAnswerTheirElementsInsideTheirCountOnly) {
  Run("arrays", R"(
.variables 0
    push.uint {key:slots}
    push.int8 4
    native 2, {declare}
    pop
    push.uint {key:slots}
    push.int8 3
    native 2, {getelem}
    native 1, {record}          ; the initial element: nil
    pop
    push.uint {key:slots}
    push.int8 2
    push.int8 7
    native 3, {setelem}
    native 1, {record}          ; nil
    pop
    push.uint {key:slots}
    push.int8 -1
    push.int8 8
    native 3, {setelem}         ; index -1 changes nothing
    pop
    push.uint {key:slots}
    push.int8 4
    push.int8 9
    native 3, {setelem}         ; nor does the count
    pop
    push.uint {key:slots}
    push.int8 9
    native 2, {declare}         ; another length keeps the old array
    pop
    push.uint {key:slots}
    push.int8 2
    native 2, {getelem}
    native 1, {record}          ; 7
    pop
    push.uint {key:slots}
    push.int8 4
    native 2, {getelem}
    native 1, {record}          ; nil: past the count
    pop
    push.uint {key:slots}
    push.int8 -1
    native 2, {getelem}
    native 1, {record}          ; nil
    pop
    push.uint {key:nothing}
    push.int8 0
    native 2, {getelem}
    native 1, {record}          ; nil: no variable
    pop
    push.uint {key:nothing}
    push.int8 0
    push.int8 1
    native 3, {setelem}         ; stores nothing, creates nothing
    pop
    push.uint {key:nothing}
    native 1, {hasvar}
    native 1, {record}          ; 0
    pop
    end
)");
  // In order: the fresh element, the setter's result, element 2, index 4, index -1, the missing
  // variable's element and its existence. The 7 is read after the second declare, so that call
  // neither cleared nor replaced the array.
  EXPECT_EQ(Recorded(), (std::vector<Value>{Nil(), Nil(), Int(7), Nil(), Nil(), Nil(), Int(0)}));
  const ScriptValue& slots = Variable("slots");
  // The payload is an array address only for this type, so the test must stop here otherwise.
  ASSERT_EQ(slots.type, ScriptType::Array);
  const ScriptArray& a = ScriptArray::At(slots.payload);
  EXPECT_EQ(a.count, 4);
  // Elements are eight bytes apart. The neighbours of element 2 must still be nil, which shows
  // that the stores at -1 and 4 did not land elsewhere in the array.
  for (s32 i : {0, 1, 3}) {
    EXPECT_EQ(Translate<ScriptValue>(a.elements + static_cast<u32>(i) * 8)->type, ScriptType::Nil) << i;
  }
}

TEST_F(StateVariableNativesTest, OneInstancesVariablesAreAnothersAndTheEnginesToo) {
  // Stored from C++ before a script runs; the reader gets the byte as an ordinary integer.
  StateVariableTree::SetByteValue(NameId("level"), 3);
  Run("writer", R"(
.variables 0
    push.uint {key:shared}
    new.text "hello"
    native 2, {setvar}
    pop
    end
)");
  Run("reader", R"(
.variables 0
    push.uint {key:shared}
    native 1, {getvar}
    native 1, {record}
    pop
    push.uint {key:level}
    native 1, {getvar}
    native 1, {record}
    pop
    end
)");
  ASSERT_EQ(Recorded().size(), 2u);
  EXPECT_EQ(Recorded()[0].text, "hello");
  EXPECT_EQ(Recorded()[0].type, ScriptType::String);
  EXPECT_EQ(Recorded()[1], Int(3));
  EXPECT_EQ(Count(Variable("shared").payload), 1) << "the readers' copies went with their runs";
}

}  // namespace
