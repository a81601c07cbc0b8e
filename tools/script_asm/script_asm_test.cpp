/*
 * Assembles short sources and checks the resulting modules word by word. Tests that expect success
 * go through Ok, then use Word to follow the offsets in the header to the tables, so a wrong
 * offset shows up as wrong contents. Code is read directly at byte 80, which must therefore stay
 * equal to ScriptModule::kHeaderSize. Refused sources are checked by their exact error text.
 */
#include "tools/script_asm/script_asm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_opcode.h"

namespace {

using orv::script_asm::Assemble;
using orv::script_asm::Module;

// Reads four bytes as a big-endian number. The caller keeps at + 3 inside the module, since the
// vector's operator[] does no bounds check.
u32 Word(const Module& m, u32 at) {
  return (u32{m.bytes[at]} << 24) | (u32{m.bytes[at + 1]} << 16) | (u32{m.bytes[at + 2]} << 8) | m.bytes[at + 3];
}

Module Ok(std::string_view source) {
  auto result = Assemble(source);
  EXPECT_TRUE(result.ok) << result.error;
  return result.module;
}

TEST(ScriptAssembler, WritesTheHeaderAndTheCodeAfterIt) {
  Module m = Ok(R"(
    .stack 8
    .variables 3
        push.int8 -2   ; 81 FE
        jump done      ; 21 + distance
        push.nil
    done:
        end
  )");
  // An ASSERT, so that a module shorter than its header ends the test before the reads below run
  // past it.
  ASSERT_GE(m.bytes.size(), ScriptModule::kHeaderSize);
  EXPECT_EQ(std::memcmp(m.bytes.data(), kScriptModuleSignature, 7), 0);
  EXPECT_EQ(Word(m, 12), ScriptModule::kHeaderSize);
  // push.int8 takes 2 bytes, jump 3, push.nil and end 1 each, which puts done at 6 and the size at
  // 7.
  EXPECT_EQ(Word(m, 16), 7u);  // code size
  EXPECT_EQ(Word(m, 32), 8u);
  EXPECT_EQ(Word(m, 40), 3u);
  EXPECT_EQ(Word(m, 56), 0u);  // not prepared
  EXPECT_EQ(Word(m, 76), 0u);
  const u8* code = m.bytes.data() + 80;
  EXPECT_EQ(code[0], ScriptOpcode::PushIntS8);
  EXPECT_EQ(code[1], 0xFE);
  EXPECT_EQ(code[2], ScriptOpcode::Jump);
  EXPECT_EQ((code[3] << 8) | code[4], 1);  // over push.nil, from the end of the jump
  EXPECT_EQ(code[5], ScriptOpcode::PushNil);
  EXPECT_EQ(code[6], ScriptOpcode::End);
  EXPECT_EQ(m.labels.at("done"), 6u);
}

TEST(ScriptAssembler, SortsTheFunctionTableByIdentifier) {
  Module m = Ok(R"(
    .function zeta
    .function alpha
    .function third, 0x00000001
    alpha: return
    zeta:  return
    third: return
  )");
  // A count word, then 8 bytes per function: the identifier and the position from the start of the
  // code.
  u32 table = Word(m, 20);
  ASSERT_EQ(Word(m, table), 3u);
  u32 previous = 0;
  for (u32 i = 0; i < 3; ++i) {
    u32 id = Word(m, table + 4 + i * 8);
    // Strictly greater, so a repeated identifier fails too; the first entry has nothing before it.
    EXPECT_TRUE(i == 0 || id > previous) << "entry " << i << " out of order";
    previous = id;
    u32 position = Word(m, table + 8 + i * 8);
    // Each return is one byte, so positions 0, 1 and 2 follow the labels in the source, not the
    // .function lines or the table order.
    if (id == NameId("alpha")) {
      EXPECT_EQ(position, 0u);
    } else if (id == NameId("zeta")) {
      EXPECT_EQ(position, 1u);
    } else {
      // third was given its identifier in the source, so its name is not hashed.
      EXPECT_EQ(id, 1u);
      EXPECT_EQ(position, 2u);
    }
  }
}

TEST(ScriptAssembler, StoresTextsAndContainersAsOffsetsMarkedForFixUp) {
  Module m = Ok(R"(
    .const greeting, text "hi"
    .const list, array [int 7, text "hi"]
    .const again, same list
    .const tbl, table {text "b": int 2, text "a": int 1, int 5: nil}
        end
  )");
  u32 values = Word(m, 24);
  ASSERT_EQ(Word(m, values), 4u);
  // Values follow the count at 8 bytes each, payload word first, type word second.
  auto value_at = [&](u32 i) { return values + 4 + i * 8; };
  // The text: payload is the distance from the value to the text.
  u32 v0 = value_at(0);
  EXPECT_EQ(Word(m, v0 + 4), u32(ScriptType::StaticString | ScriptType::FixUpFlag));
  EXPECT_STREQ(reinterpret_cast<const char*>(m.bytes.data() + v0 + Word(m, v0)), "hi");
  // Both array values reach the same object.
  u32 v1 = value_at(1);
  u32 v2 = value_at(2);
  EXPECT_EQ(Word(m, v1 + 4), u32(ScriptType::Array | ScriptType::FixUpFlag));
  u32 object = v1 + Word(m, v1);
  // Each payload is measured from its own value: v2 lies 8 bytes after v1, so its payload must be
  // 8 smaller to reach the same object.
  EXPECT_EQ(v2 + Word(m, v2), object);
  EXPECT_EQ(Word(m, object), 2u);  // count
  u32 items_word = object + 8;
  u32 stored = Word(m, items_word);
  // The low bit is a mark, not part of the distance, and is cleared before adding. A stored 9
  // would put the items 8 bytes after this word, not after the object's start.
  EXPECT_EQ(stored & 1, 1u);
  u32 items = items_word + (stored & ~1u);
  EXPECT_EQ(Word(m, items), 7u);
  EXPECT_EQ(Word(m, items + 4), u32(ScriptType::Int));
  EXPECT_STREQ(reinterpret_cast<const char*>(m.bytes.data() + items + 8 + Word(m, items + 8)), "hi");
  EXPECT_EQ((m.bytes[object + 12] << 8) | m.bytes[object + 13], 0xFFFF);
  // The table's entries in key order: integers before texts, texts by bytes.
  u32 v3 = value_at(3);
  u32 table = v3 + Word(m, v3);
  EXPECT_EQ(Word(m, table), 3u);
  u32 entries = table + 8 + (Word(m, table + 8) & ~1u);
  EXPECT_EQ(Word(m, entries + 4), u32(ScriptType::Int));
  EXPECT_EQ(Word(m, entries), 5u);
  // Entries are 16 bytes apart and begin with the key: 5, "a", "b", though the source lists "b",
  // "a", 5.
  u32 key1 = entries + 16;
  u32 key2 = entries + 32;
  EXPECT_STREQ(reinterpret_cast<const char*>(m.bytes.data() + key1 + Word(m, key1)), "a");
  EXPECT_STREQ(reinterpret_cast<const char*>(m.bytes.data() + key2 + Word(m, key2)), "b");
}

TEST(ScriptAssembler, WritesImportsAndSourceNames) {
  Module m = Ok(R"(
    .import score
    .import #"lives left"
    .source main, "main.scr"
        yield.at main, 12
        end
  )");
  u32 imports = Word(m, 28);
  // Imports are bare 4-byte identifiers after the count, here in source order.
  ASSERT_EQ(Word(m, imports), 2u);
  EXPECT_EQ(Word(m, imports + 4), NameId("score"));
  EXPECT_EQ(Word(m, imports + 8), NameId("lives left"));
  u32 sources = Word(m, 44);
  // Unlike a value's payload, this offset counts from the start of the module.
  EXPECT_STREQ(reinterpret_cast<const char*>(m.bytes.data() + Word(m, sources)), "main.scr");
  const u8* code = m.bytes.data() + 80;
  EXPECT_EQ(code[0], ScriptOpcode::YieldAt);
  EXPECT_EQ((code[1] << 8) | code[2], 0);   // source index
  EXPECT_EQ((code[3] << 8) | code[4], 12);  // line
}

TEST(ScriptAssembler, RefusesMalformedSourcesNamingTheLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  // Lines count from 1, blank ones included. The .function errors carry no line number; such a
  // directive may stand before its label, as in the sorting test above.
  const Case cases[] = {
      {"jump nowhere", "line 1: no label 'nowhere'"},
      {"\n frobnicate", "line 2: unknown instruction 'frobnicate'"},
      {"push.int8 200", "line 1: 200 does not fit the operand (-128 to 127)"},
      {".const t, table {int 1: nil, int 1: nil}", "line 1: a table has the same key twice"},
      {".function missing", ".function names no label 'missing'"},
      {"a:\na: end", "line 2: label 'a' is defined twice"},
      {"push.text \"open", "line 1: a text is not closed"},
      // A function starts at an instruction: the loader refuses the code size.
      {".function f\nend\nf:", ".function 'f' names a label after the last instruction"},
  };
  for (const Case& c : cases) {
    auto result = Assemble(c.source);
    EXPECT_FALSE(result.ok) << c.source;
    EXPECT_EQ(result.error, c.error) << c.source;
  }
}

TEST(ScriptAssembler, NamesOperatorsByTheMachinesIndices) {
  Module m = Ok("add\nsub\nop lt\nop 3\n");
  const u8* code = m.bytes.data() + 80;
  EXPECT_EQ(code[0], ScriptOpcode::FirstOperator + ScriptOperator::Add);
  EXPECT_EQ(code[1], ScriptOpcode::FirstOperator + ScriptOperator::Subtract);
  // add and sub are single bytes, while op keeps its operator in a second one: op lt fills bytes 2
  // and 3, op 3 bytes 4 and 5.
  EXPECT_EQ(code[2], ScriptOpcode::Operator);
  EXPECT_EQ(code[3], ScriptOperator::Less);
  EXPECT_EQ(code[5], 3);
}

}  // namespace
