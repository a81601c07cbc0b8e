/*
 * Turns four lists of guest words into vertex shader text, with one generator in each of two
 * namespaces. Generate fills one text block per list and then joins the blocks with a single
 * assembly format at the caller's text cursor. Lists 2 to 4 run through one shared loop that
 * checks an entry's width before its emitter reads any parameter word. Emitters and loop share the
 * index, counter and cursor as guest words, so an emitter that takes parameters moves the index
 * itself. The running generator derives list-1 registers from a total it carries along, while the
 * fixed one has them written in.
 */
#include "port/game/render/shader_gen/register_vertex_generators.h"

#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/generated/default/guest_assert.h"

namespace {

// Entry words of lists 2 and 3 are this base plus a small opcode. The subtraction is unsigned, so
// a word below the base wraps to a huge number (5 becomes 4194967301) and can't pass for an
// opcode.
constexpr u32 kOpcodeBase = 100000000;

// The two strings are guest addresses handed on to _wassert as they are. Callers carry on after a
// report, so each one must leave its state usable.
struct Report {
  u32 expression;
  u32 file;
  u32 line;
  void operator()() const { _wassert(expression, file, line); }
};

// A text area of the generator's frame and the cursor word that fills it.
class Block {
 public:
  // The member is built before the body runs, so the area's end is tied to the cursor word before
  // the word gets its start address. All four blocks use the same cursor word one after another,
  // which is why Generate gives each Block a scope of its own.
  Block(u32 cursor_word, u32 start, u32 size) : area_(cursor_word, start + size) { Store<u32>(cursor_word, start); }

 private:
  ShaderTextArea area_;
};

// The generator's frame: four empty blocks (A list 1, B list 3, C list 2,
// D list 4) and the index, counter and cursor words.
struct Frame {
  Frame() : words(12), blocks(4 * RunningRegisterVertexShaderGenerator::kBlockSize) {
    // One zero byte makes each block an empty string, so a list that writes nothing still gives
    // the assembly format something valid to print.
    for (u32 b = 0; b < 4; ++b) Store<u8>(block(b), 0);
  }
  u32 block(u32 b) const { return blocks.address() + b * RunningRegisterVertexShaderGenerator::kBlockSize; }
  u32 index() const { return words.address(); }
  u32 counter() const { return words.address() + 4; }
  u32 cursor() const { return words.address() + 8; }
  GuestStackFrame words;
  GuestStackFrame blocks;
};
constexpr u32 kA = 0, kB = 1, kC = 2, kD = 3;

// Widths count the parameter words after the opcode, not the opcode itself. They must match how
// far the emitter moves the index.
u32 List2Width(u32 word) { return word == kOpcodeBase ? 2 : 0; }
u32 List3Width(u32 word) {
  if (word == kOpcodeBase) return 2;
  return word == kOpcodeBase + 7 ? 1 : 0;
}

// One list through its emitter. An entry whose parameter words would pass
// the count ends the list, reported when the family reports what it does
// not handle: the words past the count are not the list's.
template <typename Emit>
void EmitList(u32 count, u32 list, u32 index, u32 (*width)(u32), const Report* report, Emit emit) {
  // Only the index is reset here; a caller whose emitter numbers its entries resets the counter
  // itself.
  Store<u32>(index, 0);
  while (Load<u32>(index) < count) {
    const u32 i = Load<u32>(index);
    // The sum is made in 64 bits so that a large index can't wrap past the test. With a count of
    // 2, opcode 0 at index 0 needs words 1 and 2, and 0 + 2 >= 2 ends the list; with a count of 3
    // it passes.
    if (u64{i} + width(Load<u32>(list + 4 * i)) >= count) {
      if (report != nullptr) (*report)();
      return;
    }
    emit(Load<u32>(list + 4 * i));
    // The index is loaded again because the emitter may have moved it to its last parameter word.
    // For opcode 0 at index 0 the emitter leaves 2 and this step makes it 3, the next entry.
    Store<u32>(index, Load<u32>(index) + 1);
  }
}

constexpr u32 kCountSlot = 12;

}  // namespace

namespace RunningRegisterVertexShaderGenerator {
namespace {

constexpr Report kSectionReport{0x8209D2E0, 0x8209D2A0, 300};
constexpr Report kCountReport{0x8209CD34, 0x8209CEEC, 195};
constexpr Report kList2Report14{0x8209D43C, 0x8209D484, 377};
// Serves two cases: an opcode the emitter doesn't know, and an entry cut short by the end of the
// list.
constexpr Report kList2Report{0x8209D504, 0x8209D4C4, 381};
constexpr Report kList3Report{0x8209D6E0, 0x8209D6A0, 472};
constexpr Report kBodyReport{0x8209EBD4, 0x8209EB94, 951};
constexpr u32 kAssemblyFormat = 0x8209CD68;

}  // namespace

// guest 0x823B9518
void EmitSection(u32 id, u32 total, u32 cursor) {
  static constexpr u32 kFirstFive[] = {0x8209D098, 0x8209CFF4, 0x8209D01C, 0x8209D048, 0x8209D070};
  static constexpr u32 k72Tail[] = {0x8209D16C, 0x8209D18C, 0x8209D1AC, 0x8209D1CC, 0x8209D1EC, 0x8209D20C, 0x8209D22C};
  // The id is unsigned and the ranges are tested in rising order, so the second test means 5 to
  // 12. Ids in the gaps, such as 13 or 30, drop through to the switch and its report.
  if (id <= 4) {
    ShaderTextAppend(cursor, kFirstFive[id], {total});
  } else if (id <= 12) {
    ShaderTextAppend(cursor, 0x8209D24C, {id - 5, total});
  } else if (id >= 14 && id <= 17) {
    // These print a constant 19 instead of the total, in step with the count of 0 that
    // GetIdRegisterCount gives them.
    ShaderTextAppend(cursor, 0x8209D0F0, {id - 13, 19u});
  } else if (id >= 22 && id <= 29) {
    ShaderTextAppend(cursor, 0x8209D274, {id - 22, total});
  } else {
    switch (id) {
      case 18:
        ShaderTextAppend(cursor, 0x8209CFCC, {total});
        break;
      case 21:
        ShaderTextAppend(cursor, 0x8209D0C4, {total});
        break;
      case 31:
        ShaderTextAppend(cursor, 0x8209CF2C, {total});
        break;
      case 32:
        ShaderTextAppend(cursor, 0x8209CF54, {total});
        break;
      case 33:
        ShaderTextAppend(cursor, 0x8209CF78, {total});
        break;
      case 34:
        ShaderTextAppend(cursor, 0x8209CFA4, {total});
        break;
      case 35:
        ShaderTextAppend(cursor, 0x8209D11C, {35u});
        break;
      case 72:
        ShaderTextAppend(cursor, 0x8209D148);
        // Seven texts take consecutive registers: a total of 10 prints 10 to 16. The caller
        // doesn't see this loop, so the count of 7 for id 72 must agree with the length of the
        // table.
        for (u32 n = 0; n < std::size(k72Tail); ++n) ShaderTextAppend(cursor, k72Tail[n], {total + n});
        break;
      default:
        kSectionReport();
        break;
    }
  }
}
GUEST_FUNCTION(0x823B9518, EmitSection);

// guest 0x823B9848
s32 GetIdRegisterCount(u32 /*self*/, u32 id) {
  // The ids covered here are the same as those EmitSection prints. If a count differs from what a
  // section uses, every later section lands on the wrong register.
  if (id <= 4 || id == 21 || id == 34) return 4;
  if (id <= 12) return 2;
  if (id >= 22 && id <= 29) return 3;
  if (id == 18 || (id >= 31 && id <= 33)) return 1;
  if ((id >= 14 && id <= 17) || id == 35) return 0;
  if (id == 72) return 7;
  kCountReport();
  return -1;
}
GUEST_FUNCTION(0x823B9848, GetIdRegisterCount);

// guest 0x823B9290
void EmitList2Entry(u32 list, u32 index, u32 counter, u32 cursor) {
  // Indexed by opcode. A zero marks an opcode that is accepted but writes nothing; slot 0 is never
  // looked up because opcode 0 is handled first.
  static constexpr u32 kFormats[] = {0,          0x8209D3DC, 0x8209D334, 0x8209D358, 0x8209D378, 0x8209D398, 0x8209D3F4,
                                     0x8209D40C, 0x8209D440, 0x8209D424, 0x8209D3B4, 0,          0,          0};
  const u32 i = Load<u32>(index);
  const u32 r = Load<u32>(list + 4 * i) - kOpcodeBase;
  if (r == 0) {
    // Opcode 0 is the one entry here that uses up a counter number. At index 0 with counter 3, the
    // words 5 and 6 print as 5, 6, 3, leaving index 2 and counter 4.
    const u32 k = Load<u32>(counter);
    ShaderTextAppend(cursor, 0x8209D314, {Load<u32>(list + 4 * (i + 1)), Load<u32>(list + 4 * (i + 2)), k});
    Store<u32>(index, i + 2);
    Store<u32>(counter, k + 1);
  } else if (r < std::size(kFormats)) {
    if (kFormats[r] != 0) ShaderTextAppend(cursor, kFormats[r]);
  } else if (r == 14) {
    kList2Report14();
  } else {
    kList2Report();
  }
}
GUEST_FUNCTION(0x823B9290, EmitList2Entry);

// guest 0x823B9000
void EmitList3Entry(u32 list, u32 index, u32 counter, u32 cursor) {
  const u32 i = Load<u32>(index);
  const u32 r = Load<u32>(list + 4 * i) - kOpcodeBase;
  const u32 k = Load<u32>(counter);
  // How many counter numbers the entry uses up; most print one, and the cases that differ set it
  // themselves.
  u32 taken = 1;
  switch (r) {
    case 0:
      ShaderTextAppend(cursor, 0x8209D540, {Load<u32>(list + 4 * (i + 1)), Load<u32>(list + 4 * (i + 2)), k});
      Store<u32>(index, i + 2);
      break;
    case 1:
      ShaderTextAppend(cursor, 0x8209D560, {k});
      break;
    case 2:
      ShaderTextAppend(cursor, 0x8209D57C);
      taken = 0;
      break;
    case 3:
      ShaderTextAppend(cursor, 0x8209D598, {k});
      break;
    case 4:
      ShaderTextAppend(cursor, 0x8209D5B8, {k});
      break;
    case 5:
      ShaderTextAppend(cursor, 0x8209D5D8, {k});
      break;
    case 6:
      // Prints three numbers in a row, so counter 4 gives 4, 5, 6 and the next entry starts at 7.
      ShaderTextAppend(cursor, 0x8209D5F8, {k, k + 1, k + 2});
      taken = 3;
      break;
    case 7:
      ShaderTextAppend(cursor, 0x8209D65C, {Load<u32>(list + 4 * (i + 1)), k});
      Store<u32>(index, i + 1);
      break;
    case 8:
      ShaderTextAppend(cursor, 0x8209D680, {k});
      break;
    case 10:
      // Accepted without text or report. Returning here skips the store below, so no counter
      // number is lost.
      return;
    default:
      kList3Report();
      return;
  }
  Store<u32>(counter, k + taken);
}
GUEST_FUNCTION(0x823B9000, EmitList3Entry);

// guest 0x823B99B8
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 /*description*/, u32 text) {
  // The frame has to outlive the last append, which reads the four blocks through their guest
  // addresses.
  Frame f;
  {
    const Block block(f.cursor(), f.block(kA), kBlockSize);
    // A count of -1 (an id without one) lowers the total, as it does in
    // the game.
    u32 total = 0;
    for (u32 n = 0; n < count1; ++n) {
      const u32 id = Load<u32>(list1 + 4 * n);
      // The section prints the total before its own registers are added: ids 0 and 5 print at 0
      // and 4, and the total ends at 6.
      EmitSection(id, total, f.cursor());
      total += static_cast<u32>(CountThroughClassTable(self, kCountSlot, id, GetIdRegisterCount));
    }
  }
  {
    const Block block(f.cursor(), f.block(kC), kBlockSize);
    // Lists 2 and 3 number their entries separately, each from 0, though they share one counter
    // word.
    Store<u32>(f.counter(), 0);
    EmitList(count2, list2, f.index(), List2Width, &kList2Report,
             [&](u32) { EmitList2Entry(list2, f.index(), f.counter(), f.cursor()); });
  }
  {
    const Block block(f.cursor(), f.block(kB), kBlockSize);
    Store<u32>(f.counter(), 0);
    EmitList(count3, list3, f.index(), List3Width, &kList3Report,
             [&](u32) { EmitList3Entry(list3, f.index(), f.counter(), f.cursor()); });
  }
  {
    const Block block(f.cursor(), f.block(kD), kBlockSize);
    // Body words are plain ids without the opcode base, and their emitter takes no counter.
    EmitList(count4, list4, f.index(), RegisterVertexBodyParameterCount, &kBodyReport,
             [&](u32) { EmitBodyEntry(list4, f.index(), f.cursor()); });
  }
  return ShaderTextAppend(text, kAssemblyFormat, {f.block(kA), f.block(kB), f.block(kC), f.block(kD)});
}
GUEST_FUNCTION(0x823B99B8, Generate);

}  // namespace RunningRegisterVertexShaderGenerator

namespace FixedRegisterVertexShaderGenerator {
namespace {

constexpr Report kSectionReport{0x8209BB4C, 0x8209BB0C, 295};
constexpr Report kList2Report14{0x8209BD34, 0x8209BCF4, 382};
constexpr Report kList2Report{0x8209BD78, 0x8209BD38, 387};
constexpr u32 kHeaderFormat = 0x8209B7C8;
constexpr u32 kAssemblyFormat = 0x8209B640;

}  // namespace

// guest 0x823B7B08
void EmitSection(u32 id, u32 cursor) {
  // Each row pairs a format address with the register printed into it.
  static constexpr u32 kFirstFive[][2] = {
      {0x8209BA34, 144}, {0x8209B98C, 148}, {0x8209B9B4, 216}, {0x8209B9E4, 160}, {0x8209BA0C, 156}};
  if (id <= 4) {
    ShaderTextAppend(cursor, kFirstFive[id][0], {kFirstFive[id][1]});
  } else if (id <= 12) {
    // Registers go up in steps of two: id 5 prints 0 and 168, id 12 prints 7 and 182.
    ShaderTextAppend(cursor, 0x8209BAB8, {id - 5, 168 + 2 * (id - 5)});
  } else if (id >= 14 && id <= 17) {
    ShaderTextAppend(cursor, 0x8209BA8C, {id - 13, 128u});
  } else if (id >= 22 && id <= 29) {
    ShaderTextAppend(cursor, 0x8209BAE0, {id - 22, 184u});
  } else {
    switch (id) {
      case 18:
        ShaderTextAppend(cursor, 0x8209B964, {164u});
        break;
      case 21:
        ShaderTextAppend(cursor, 0x8209BA60, {152u});
        break;
      case 31:
        ShaderTextAppend(cursor, 0x8209B8EC, {165u});
        break;
      case 32:
        ShaderTextAppend(cursor, 0x8209B914, {166u});
        break;
      case 33:
        ShaderTextAppend(cursor, 0x8209B938, {167u});
        break;
      // Known ids that write nothing here. They need their own cases to stay out of the report
      // below, which id 72 does reach in this generator.
      case 34:
      case 35:
        break;
      default:
        kSectionReport();
        break;
    }
  }
}
GUEST_FUNCTION(0x823B7B08, EmitSection);

// guest 0x823B7858
void EmitList2Entry(u32 list, u32 index, u32 counter, u32 cursor) {
  // The silent opcodes differ from the running generator's table: here 1 and 8 write nothing,
  // while 11 to 13 have texts.
  static constexpr u32 kFormats[] = {0,          0, 0x8209BBA0, 0x8209BBC4, 0x8209BBE4, 0x8209BC04, 0x8209BC48,
                                     0x8209BC60, 0, 0x8209BC78, 0x8209BC20, 0x8209BC90, 0x8209BCB0, 0x8209BCD0};
  const u32 i = Load<u32>(index);
  const u32 r = Load<u32>(list + 4 * i) - kOpcodeBase;
  if (r == 0) {
    const u32 k = Load<u32>(counter);
    ShaderTextAppend(cursor, 0x8209BB80, {Load<u32>(list + 4 * (i + 1)), Load<u32>(list + 4 * (i + 2)), k});
    Store<u32>(index, i + 2);
    Store<u32>(counter, k + 1);
  } else if (r < std::size(kFormats)) {
    if (kFormats[r] != 0) ShaderTextAppend(cursor, kFormats[r]);
  } else if (r == 14) {
    kList2Report14();
  } else {
    kList2Report();
  }
}
GUEST_FUNCTION(0x823B7858, EmitList2Entry);

// guest 0x823B7610
void EmitList3Entry(u32 list, u32 index, u32 counter, u32 cursor, u32 r) {
  // The opcode comes in as r, already filtered by Generate, so the list is read only for parameter
  // words.
  const u32 i = Load<u32>(index);
  const u32 k = Load<u32>(counter);
  u32 taken = 1;
  switch (r) {
    case 0:
      ShaderTextAppend(cursor, 0x8209BDB4, {Load<u32>(list + 4 * (i + 1)), Load<u32>(list + 4 * (i + 2)), k});
      Store<u32>(index, i + 2);
      break;
    case 1:
      ShaderTextAppend(cursor, 0x8209BDD4, {k});
      break;
    case 2:
      ShaderTextAppend(cursor, 0x8209BDF0);
      taken = 0;
      break;
    case 3:
      ShaderTextAppend(cursor, 0x8209BE0C, {k});
      break;
    case 4:
      ShaderTextAppend(cursor, 0x8209BE2C, {k});
      break;
    case 5:
      ShaderTextAppend(cursor, 0x8209BE4C, {k});
      break;
    case 6:
      ShaderTextAppend(cursor, 0x8209BE90, {k, k + 1, k + 2});
      taken = 3;
      break;
    case 7:
      ShaderTextAppend(cursor, 0x8209BE6C, {Load<u32>(list + 4 * (i + 1)), k});
      Store<u32>(index, i + 1);
      break;
    case 8:
      // Takes two numbers, unlike the running generator's opcode 8: counter 3 prints 3 and 4 and
      // moves on to 5.
      ShaderTextAppend(cursor, 0x8209BEF4, {k, k + 1});
      taken = 2;
      break;
    default:
      return;
  }
  Store<u32>(counter, k + taken);
}
GUEST_FUNCTION(0x823B7610, EmitList3Entry);

// guest 0x823B7F18
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 description, u32 text) {
  Frame f;
  const u32 parameters = Load<u32>(description);
  const u32 format = Load<u32>(description + 4);
  // Written straight to the caller's cursor, so it must come before the assembly. Either of the
  // first two pointers may be null and then prints as 0. The argument order is the format's, not
  // the order of the words in the description.
  ShaderTextAppend(text, kHeaderFormat,
                   {parameters != 0 ? Load<u32>(parameters) : 0u, format != 0 ? Load<u32>(format + 32) : 0u,
                    Load<u32>(description + 32), Load<u32>(description + 28), Load<u32>(description + 8),
                    Load<u32>(description + 16), Load<u32>(description + 12)});
  {
    const Block block(f.cursor(), f.block(kA), kBlockSize);
    for (u32 n = 0; n < count1; ++n) {
      const u32 id = Load<u32>(list1 + 4 * n);
      EmitSection(id, f.cursor());
      // The result is dropped because no total is kept here; the query is still made once per id,
      // with a stand-by answer of 0.
      CountThroughClassTable(self, kCountSlot, id, [](u32, u32) { return s32{0}; });
    }
  }
  {
    const Block block(f.cursor(), f.block(kC), kBlockSize);
    Store<u32>(f.counter(), 0);
    EmitList(count2, list2, f.index(), List2Width, &kList2Report,
             [&](u32) { EmitList2Entry(list2, f.index(), f.counter(), f.cursor()); });
  }
  {
    const Block block(f.cursor(), f.block(kB), kBlockSize);
    Store<u32>(f.counter(), 0);
    // The null report makes a list that is cut short end silently, in lists 3 and 4 but not in
    // list 2.
    EmitList(count3, list3, f.index(), List3Width, nullptr, [&](u32 word) {
      const u32 r = word - kOpcodeBase;
      // Words below the base wrap to far above 10 and are stepped over one at a time, since
      // List3Width gives them no parameters.
      if (r <= 10) EmitList3Entry(list3, f.index(), f.counter(), f.cursor(), r);
    });
  }
  {
    const Block block(f.cursor(), f.block(kD), kBlockSize);
    EmitList(count4, list4, f.index(), RegisterVertexBodyParameterCount, nullptr, [&](u32 id) {
      if (id <= 64) EmitBodyEntry(list4, f.index(), f.cursor(), id);
    });
  }
  return ShaderTextAppend(text, kAssemblyFormat, {f.block(kA), f.block(kB), f.block(kC), f.block(kD)});
}
GUEST_FUNCTION(0x823B7F18, Generate);

}  // namespace FixedRegisterVertexShaderGenerator
