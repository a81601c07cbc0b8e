/*
 * Turns the four lists of a vertex feature record into shader text. Generate sorts list 1 into
 * canonical order, then runs each list through its emitter into a separate block and joins the
 * blocks with one format. Emitters share guest words for the index, the running number and the
 * text cursor: an emitter moves the index onto its entry's last word, and EmitList steps past it.
 * The parameter count functions must agree with what the emitters read, because EmitList uses them
 * to stop before an entry runs past its list. The call and forward functions at the end prefer the
 * generator object's class table and fall back to the functions here.
 */
#include "port/game/render/shader_gen/vertex_shader_generator.h"

#include <array>
#include <bit>

#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/generated/default/guest_assert.h"

namespace VertexShaderGenerator {
namespace {

// The assertion texts of the image, by emitter.
struct Report {
  // The first two fields are guest addresses of texts in the image, handed to _wassert as they
  // are. Code after a report still has to cope, so the emitters return without appending text.
  u32 expression;
  u32 file;
  u32 line;
  void operator()() const { _wassert(expression, file, line); }
};
constexpr Report kFeatureReport{0x820B32EC, 0x820B3470, 537};
constexpr Report kCountReport{0x820B2E3C, 0x820B2DFC, 382};
constexpr Report kList2Report{0x820B3670, 0x820B3630, 619};
constexpr Report kList3Report{0x820B38F8, 0x820B38B8, 712};
constexpr Report kList4Report{0x820B6890, 0x820B6850, 1492};

constexpr u32 kAssemblyFormat = 0x820B29B8;
constexpr u32 kIndexedFormat = 0x820B2B88;
constexpr u32 kIndexedSnippet1 = 0x820B2B44;
constexpr u32 kIndexedSnippet2 = 0x820B2B5C;
constexpr u32 kIndexedSnippet3 = 0x820B2DC8;

constexpr u32 kOpcodeBase = 100000000;

// Where each kept id stands in the canonical order; -1 for the others.
constexpr std::array<s8, kIdLimit> kCanonicalPosition = [] {
  std::array<s8, kIdLimit> position{};
  position.fill(-1);
  for (u32 i = 0; i < kKeptIdCount; ++i) position[kCanonicalOrder[i]] = static_cast<s8>(i);
  return position;
}();

// Collects the kept ids as a set of canonical positions, which sorts them and drops duplicates in
// one step. {0, 17, 1} sets bits 0, 8 and 1, giving 0x103.
u64 KeptMask(u32 list1, u32 count1) {
  u64 mask = 0;
  for (u32 i = 0; i < count1; ++i) {
    const u32 id = Load<u32>(list1 + 4 * i);
    // The limit test must come first, since ids from the guest list index a table of kIdLimit
    // entries. The shifted one is 64 bits wide because positions run up to 33.
    if (id < kIdLimit && kCanonicalPosition[id] >= 0) mask |= u64{1} << kCanonicalPosition[id];
  }
  return mask;
}

struct Feature {
  s32 registers;  // -1: not kept
  u32 format;
  u32 base;  // the first value is id - base; no such value when base is above the id
  bool total;
};

// The ids accepted here are the same set as kCanonicalOrder, and the two must change together:
// Generate emits each id of that order it finds in list 1, and an id missing here would be
// reported. Ids 14 to 17 take 4, 8, 12 and 16 registers, with first values 1 to 4.
Feature FeatureOf(u32 id) {
  static constexpr u32 kFirstFive[] = {0x820B3008, 0x820B2F60, 0x820B2F88, 0x820B2FB8, 0x820B2FE0};
  // Larger than the ids it is used with, so the base test in EmitFeatureEntry fails and the
  // snippet gets the total alone.
  constexpr u32 kNone = 0xFFFFFFFF;
  if (id <= 4) return {4, kFirstFive[id], kNone, true};
  if (id <= 12) return {2, 0x820B31BC, 5, true};
  if (id >= 14 && id <= 17) return {static_cast<s32>(4 * (id - 13)), 0x820B3060, 13, true};
  if (id >= 22 && id <= 29) return {3, 0x820B31E4, 22, true};
  switch (id) {
    case 18:
      return {1, 0x820B2F10, kNone, true};
    case 19:
      return {1, 0x820B2F38, kNone, true};
    case 21:
      return {4, 0x820B3034, kNone, true};
    case 31:
      return {1, 0x820B2E70, kNone, true};
    case 32:
      return {1, 0x820B2E98, kNone, true};
    case 33:
      return {1, 0x820B2EBC, kNone, true};
    case 34:
      return {4, 0x820B2EE8, kNone, true};
    case 35:
      return {0, 0x820B308C, kNone, false};
    case 73:
      return {1, 0x820B3210, kNone, true};
    default:
      return {-1, 0, kNone, false};
  }
}

// A text area of the generator's frame and the cursor word that fills it.
class Block {
 public:
  // Bounds the cursor to this area for the block's lifetime and points it at the start. Generate
  // gives each block its own scope, so one cursor word can serve the blocks in turn.
  Block(u32 cursor_word, u32 start, u32 size) : area_(cursor_word, start + size) { Store<u32>(cursor_word, start); }

 private:
  ShaderTextArea area_;
};

// The words of an entry of list 2 or 3 after its opcode.
u32 List2ParameterCount(u32 word) { return word == kOpcodeBase ? 2 : 0; }
u32 List3ParameterCount(u32 word) {
  // These widths must match how far EmitList3Entry moves the index: two words for opcode 0, one
  // for opcode 7.
  if (word == kOpcodeBase) return 2;
  return word == kOpcodeBase + 7 ? 1 : 0;
}

// One list through its emitter. An entry whose parameter words would pass
// the list's count is reported as the emitter's unhandled entry and ends
// the list: its words past the count are not the list's.
template <typename Emit>
void EmitList(u32 count, u32 list, u32 index_word, u32 (*width)(u32), const Report& report, Emit emit) {
  // The index lives in guest memory because the emitters take its address and advance it over
  // parameter words.
  Store<u32>(index_word, 0);
  while (Load<u32>(index_word) < count) {
    const u32 index = Load<u32>(index_word);
    // With {kOpcodeBase, 2, 0} and a count of 3, 0 + 2 is below 3 and the entry is emitted; with a
    // count of 2 it is reported and the list ends. The sum is taken in 64 bits so a large index
    // cannot wrap below the count.
    if (u64{index} + width(Load<u32>(list + 4 * index)) >= count) {
      report();
      return;
    }
    emit();
    Store<u32>(index_word, Load<u32>(index_word) + 1);
  }
}

// Byte offset of the register count operation in the class table.
constexpr u32 kCountSlot = 12;

}  // namespace

// Serves the bounds check for list 4. In {38, 1, 0, 0, 0, 0, 41} opcode 38 stands alone, opcode 1
// takes the next four words and 41 is the next opcode. Unlisted opcodes count as having no
// parameters.
u32 List4ParameterCount(u32 opcode) {
  switch (opcode) {
    case 0:
      return 5;
    case 1:
      return 4;
    case 19:
    case 20:
    case 31:
    case 56:
      return 1;
    case 54:
    case 55:
      return 2;
    default:
      return 0;
  }
}

// Gives the same number before and after Generate for the same count1: the front of the list then
// holds the kept ids, and the words behind them are left over from the original list. {0, 17, 1,
// 55} gives 3.
u32 CanonicalCount(u32 list1, u32 count1) { return static_cast<u32>(std::popcount(KeptMask(list1, count1))); }

// guest 0x823C2840
void EmitFeatureEntry(u32 id, u32 total, u32 cursor) {
  const Feature f = FeatureOf(id);
  if (f.registers < 0) {
    kFeatureReport();
    return;
  }
  if (!f.total) {
    ShaderTextAppend(cursor, f.format);
  } else if (f.base <= id) {
    // Id 16 with 4 registers already taken passes 3 and 4: its distance from base 13, then the
    // total.
    ShaderTextAppend(cursor, f.format, {id - f.base, total});
  } else {
    ShaderTextAppend(cursor, f.format, {total});
  }
}
GUEST_FUNCTION(0x823C2840, EmitFeatureEntry);

// guest 0x823C2D08
s32 GetIdRegisterCount(u32 /*self*/, u32 id) {
  const s32 registers = FeatureOf(id).registers;
  if (registers < 0) kCountReport();
  return registers;
}
GUEST_FUNCTION(0x823C2D08, GetIdRegisterCount);

// guest 0x823C25A8
void EmitList2Entry(u32 list, u32 index, u32 number, u32 cursor) {
  static constexpr u32 kFormats[] = {0,          0x820B3574, 0x820B34D0, 0x820B34F0, 0x820B3510,
                                     0x820B3530, 0x820B3588, 0x820B35A0, 0x820B35D0, 0x820B35B8,
                                     0x820B354C, 0,          0,          0,          0x820B3614};
  const u32 i = Load<u32>(index);
  // A word below the base wraps to a huge k, so the single upper test below rejects it as well.
  const u32 k = Load<u32>(list + 4 * i) - kOpcodeBase;
  const u32 n = Load<u32>(number);
  if (k >= std::size(kFormats)) {
    kList2Report();
    return;
  }
  if (k == 0) {
    ShaderTextAppend(cursor, 0x820B34B0, {Load<u32>(list + 4 * (i + 1)), Load<u32>(list + 4 * (i + 2)), n});
    // Leaves the index on the second parameter; EmitList adds the one that reaches the next
    // opcode. Only this opcode uses up a number in list 2.
    Store<u32>(index, i + 2);
    Store<u32>(number, n + 1);
  } else if (kFormats[k] != 0) {
    ShaderTextAppend(cursor, kFormats[k]);
  }
}
GUEST_FUNCTION(0x823C25A8, EmitList2Entry);

// guest 0x823C2298
void EmitList3Entry(u32 list, u32 index, u32 number, u32 cursor) {
  const u32 i = Load<u32>(index);
  const u32 k = Load<u32>(list + 4 * i) - kOpcodeBase;
  const u32 n = Load<u32>(number);
  // How many consecutive numbers this entry uses. For {kOpcodeBase, 2, 0, kOpcodeBase + 3,
  // kOpcodeBase + 6} the entries get 0, then 1, then 2 to 4, and the number word ends at 5.
  u32 handed_out = 0;
  switch (k) {
    case 0:
      ShaderTextAppend(cursor, 0x820B36AC, {Load<u32>(list + 4 * (i + 1)), Load<u32>(list + 4 * (i + 2)), n});
      Store<u32>(index, i + 2);
      handed_out = 1;
      break;
    case 1:
      ShaderTextAppend(cursor, 0x820B36CC, {n});
      handed_out = 1;
      break;
    case 2:
      ShaderTextAppend(cursor, 0x820B36E8);
      break;
    case 3:
      ShaderTextAppend(cursor, 0x820B3704, {n});
      handed_out = 1;
      break;
    case 4:
      ShaderTextAppend(cursor, 0x820B3724);
      break;
    case 5:
      ShaderTextAppend(cursor, 0x820B3740);
      break;
    case 6:
      ShaderTextAppend(cursor, 0x820B3760, {n, n + 1, n + 2});
      handed_out = 3;
      break;
    case 7:
      ShaderTextAppend(cursor, 0x820B37C4, {Load<u32>(list + 4 * (i + 1)), n});
      Store<u32>(index, i + 1);
      handed_out = 1;
      break;
    case 8:
      ShaderTextAppend(cursor, 0x820B37E8);
      break;
    case 9:
      ShaderTextAppend(cursor, 0x820B3848, {n, n + 1});
      handed_out = 2;
      break;
    case 10:
      ShaderTextAppend(cursor, 0x820B3824, {n});
      handed_out = 1;
      break;
    case 11:
      ShaderTextAppend(cursor, 0x820B3890, {n});
      handed_out = 1;
      break;
    default:
      kList3Report();
      // Returns before the store below, so an unhandled entry uses up no number.
      return;
  }
  Store<u32>(number, n + handed_out);
}
GUEST_FUNCTION(0x823C2298, EmitList3Entry);

// guest 0x823C4410
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 description, u32 cursor) {
  // Three working words (index, block cursor, number) followed by the canonical copy of list 1,
  // which needs at most kKeptIdCount words.
  GuestStackFrame words(12 + 4 * kCanonicalCapacity);
  GuestStackFrame blocks(4 * kBlockSize);
  const u32 index = words.address();
  const u32 block_cursor = index + 4;
  const u32 number = index + 8;
  const u32 canonical = index + 12;
  const u32 list2_block = blocks.address();
  const u32 list3_block = list2_block + kBlockSize;
  const u32 list4_block = list3_block + kBlockSize;
  const u32 feature_block = list4_block + kBlockSize;
  // An empty list appends nothing to its block, so each block must already be an empty string for
  // the final format.
  for (u32 b = 0; b < 4; ++b) Store<u8>(list2_block + b * kBlockSize, 0);

  // Only the kept ids are written back, and only they are emitted: the
  // words of list 1 past them are left as they were.
  const u64 mask = KeptMask(list1, count1);
  u32 kept = 0;
  for (u32 i = 0; i < kKeptIdCount; ++i) {
    if ((mask >> i) & 1) Store<u32>(canonical + 4 * kept++, kCanonicalOrder[i]);
  }
  // Stays within list 1: each kept id occurs there at least once, so kept cannot exceed count1.
  for (u32 i = 0; i < kept; ++i) Store<u32>(list1 + 4 * i, Load<u32>(canonical + 4 * i));

  {
    const Block block(block_cursor, feature_block, kBlockSize);
    u32 total = 0;
    for (u32 i = 0; i < kept; ++i) {
      const u32 id = Load<u32>(list1 + 4 * i);
      // The id is emitted with the total before its own registers are added. For ids 0, 1 and 17
      // the totals are 0, 4 and 8, and the sum ends at 24.
      EmitFeatureEntry(id, total, block_cursor);
      total += static_cast<u32>(CountThroughClassTable(self, kCountSlot, id, GetIdRegisterCount));
    }
  }
  {
    const Block block(block_cursor, list2_block, kBlockSize);
    Store<u32>(number, 0);
    EmitList(count2, list2, index, List2ParameterCount, kList2Report,
             [&] { EmitList2Entry(list2, index, number, block_cursor); });
  }
  {
    const Block block(block_cursor, list3_block, kBlockSize);
    // List 3 numbers its entries from 0 again, independently of list 2.
    Store<u32>(number, 0);
    EmitList(count3, list3, index, List3ParameterCount, kList3Report,
             [&] { EmitList3Entry(list3, index, number, block_cursor); });
  }
  {
    const Block block(block_cursor, list4_block, kBlockSize);
    EmitList(count4, list4, index, List4ParameterCount, kList4Report,
             [&] { EmitList4Entry(list4, index, description, block_cursor); });
  }
  // The assembly format takes list 3's block before list 2's, although list 2 is emitted first.
  return ShaderTextAppend(cursor, kAssemblyFormat, {feature_block, list3_block, list2_block, list4_block});
}
GUEST_FUNCTION(0x823C4410, Generate);

// guest 0x823C2F50
s32 GenerateIndexedSource(u32 /*self*/, u32 count, u32 cursor) {
  GuestStackFrame words(12);
  GuestStackFrame parts(3 * kIndexedPartSize);
  const u32 part1 = parts.address();
  const u32 part2 = part1 + kIndexedPartSize;
  const u32 part3 = part2 + kIndexedPartSize;
  // Keeps the parts valid empty strings when count is 0.
  for (u32 p = 0; p < 3; ++p) Store<u8>(part1 + p * kIndexedPartSize, 0);
  {
    // The three parts grow side by side, so each needs its own cursor word. For a count of 2 the
    // snippets receive 0 and 1, then (0, 1) and (1, 2), then (0, 0) and (1, 1).
    const Block a(words.address(), part1, kIndexedPartSize);
    const Block b(words.address() + 4, part2, kIndexedPartSize);
    const Block c(words.address() + 8, part3, kIndexedPartSize);
    for (u32 i = 0; i < count; ++i) {
      // A part that is full takes nothing more, so the rest would too.
      if (ShaderTextAppend(words.address(), kIndexedSnippet1, {i}) < 0 ||
          ShaderTextAppend(words.address() + 4, kIndexedSnippet2, {i, i + 1}) < 0 ||
          ShaderTextAppend(words.address() + 8, kIndexedSnippet3, {i, i}) < 0) {
        break;
      }
    }
  }
  return ShaderTextAppend(cursor, kIndexedFormat, {count, part1, part2, part3});
}
GUEST_FUNCTION(0x823C2F50, GenerateIndexedSource);

s32 CallGenerate(u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
                 u32 description, u32 cursor) {
  const u32 self = kVertexShaderGeneratorObject;
  const u32 table = Load<u32>(self);
  const u32 target = table != 0 ? Load<u32>(table + 4) : 0;
  // A table word is called only if it resolves to a registered function. A missing table, a zero
  // slot or an unknown target leads to Generate below, with the same arguments.
  if (target != 0 && tol::runtime::LookupFunction(target) != nullptr) {
    return GuestCall<s32>(target, self, count1, list1, count2, list2, count3, list3, count4, list4, description,
                          cursor);
  }
  return Generate(self, count1, list1, count2, list2, count3, list3, count4, list4, description, cursor);
}

}  // namespace VertexShaderGenerator

// guest 0x823C5BA8
s32 ForwardVertexGeneratorSlot8(u32 a, u32 b) {
  const u32 self = kVertexShaderGeneratorObject;
  const u32 table = Load<u32>(self);
  const u32 target = table != 0 ? Load<u32>(table + 8) : 0;
  if (target != 0 && tol::runtime::LookupFunction(target) != nullptr) {
    return GuestCall<s32>(target, self, a, b);
  }
  // In the fallback, a is the number of indices and b the cursor word of the text.
  return VertexShaderGenerator::GenerateIndexedSource(self, a, b);
}
GUEST_FUNCTION(0x823C5BA8, ForwardVertexGeneratorSlot8);

// guest 0x823C5D70
u32 ForwardVertexGeneratorSlot20(u32 a, u32 b, u32 c, u32 d) {
  const u32 self = kVertexShaderGeneratorObject;
  const u32 table = Load<u32>(self);
  const u32 target = table != 0 ? Load<u32>(table + 20) : 0;
  if (target != 0 && tol::runtime::LookupFunction(target) != nullptr) {
    return GuestCall<u32>(target, self, a, b, c, d);
  }
  // The port's generator has no table: the operation there only answers
  // its object, as the family's no-argument operations do.
  return self;
}
GUEST_FUNCTION(0x823C5D70, ForwardVertexGeneratorSlot20);
