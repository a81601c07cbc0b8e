/*
 * Builds one pixel shader's text in guest memory by appending image formats, picked by feature id,
 * at text cursors. Normalise first puts list 1 into a fixed order, and the result is copied back
 * over the caller's list; its ids then fill block 1, followed by list 2's constants. Lists 3 to 6
 * go through RunListPasses with the emitters below, and one last format joins the six blocks into
 * the caller's text. The steps share the frame words w80, w84 and w88, so each step must be
 * finished with a word before the next one reuses it.
 */
#include "port/game/render/shader_gen/pixel_shader_generator.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "port/game/render/shader_gen/pixel_list_passes.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/generated/default/guest_assert.h"

namespace PixelShaderGenerator {
namespace {

constexpr PixelReport kCountReport{0x820A9E9C, 0x820A9E60, 135};
constexpr PixelReport kList3Report{0x820AE2C8, 0x820AE28C, 1307};
constexpr PixelReport kList5Report{0x820AE048, 0x820AE00C, 1212};

constexpr u32 kAssemblyFormat = 0x820A9EF0;
constexpr u32 kBindingFormat = 0x820AD220;

// The variant groups of list 1: first id, ids, register-count factor.
struct Group {
  u32 first;
  u32 size;
  s32 factor;
};
// The place in this table is the group's number, which sets both the order in Normalise's output
// and the case in EmitFeatureEntry. Ids between the ranges, such as 28, 37 or 103, are in no
// group.
constexpr Group kGroups[6] = {{29, 8, 2}, {38, 8, 3}, {47, 8, 4}, {56, 8, 3}, {74, 8, 3}, {83, 20, 1}};

int GroupOf(u32 id) {
  for (int g = 0; g < 6; ++g) {
    // The subtraction is unsigned, so one comparison tests both ends: for id 28 and first 29 it
    // wraps to 0xFFFFFFFF, which is not below 8.
    if (id - kGroups[g].first < kGroups[g].size) return g;
  }
  return -1;
}

// Holds each id from 0 to 19 once; a flag left out here would vanish from the normalised list. Ids
// 20 to 27 are written after the groups instead.
constexpr u32 kFlagOrder[] = {0, 1, 12, 2, 3, 4, 5, 6, 13, 14, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19};

// Writes word `i` of the normalised list when there is an output and it
// has room; false once the list would pass its capacity.
class Working {
 public:
  explicit Working(u32 out) : out_(out) {}
  bool Put(u32 word) {
    if (n_ >= kWorkingCapacity) {
      if (!failed_) {
        TOL_LOG_WARN(GetCoreLogCategory(), "A pixel feature list passes {} words; the build fails", kWorkingCapacity);
        MarkShaderBuildFailed();
      }
      failed_ = true;
      return false;
    }
    // With no output the words are still counted and the same limit holds, so NormalisedCount
    // agrees with Normalise.
    if (out_ != 0) Store<u32>(out_ + 4 * n_, word);
    ++n_;
    return true;
  }
  u32 size() const { return n_; }

 private:
  u32 out_;
  u32 n_ = 0;
  bool failed_ = false;
};

}  // namespace

// Two passes over list 1: the first gathers flags and group choices, the second copies 104 and 105
// entries in their own order. `out` must not overlap list 1, since the second pass still reads it
// after the flags are written: (105, 27, 3) would lose its 105 to the 3.
u32 Normalise(u32 list1, u32 count1, u32 out) {
  u32 mask = 0;
  std::array<u32, 6> selected{};
  std::array<bool, 6> found{};
  for (u32 i = 0; i < count1; ++i) {
    const u32 id = Load<u32>(list1 + 4 * i);
    if (id <= 27) {
      mask |= 1u << id;
    } else if (const int g = GroupOf(id); g >= 0) {
      // A later id replaces an earlier one of its group: 31 then 35 leaves 35.
      selected[g] = id;
      found[g] = true;
    } else if (id == 104) {
      // Steps over the two words of a 104, or a value of 3 there would be taken for flag 3.
      i += 2;
    }
  }
  Working w(out);
  for (u32 id : kFlagOrder) {
    if ((mask >> id) & 1) w.Put(id);
  }
  for (int g = 0; g < 6; ++g) {
    if (found[g]) w.Put(selected[g]);
  }
  for (u32 id = 20; id <= 27; ++id) {
    if ((mask >> id) & 1) w.Put(id);
  }
  for (u32 i = 0; i < count1; ++i) {
    const u32 id = Load<u32>(list1 + 4 * i);
    if (id == 104) {
      // Its two words must be the list's; a 104 without them ends it.
      if (u64{i} + 2 >= count1) break;
      if (!w.Put(104) || !w.Put(Load<u32>(list1 + 4 * (i + 1))) || !w.Put(Load<u32>(list1 + 4 * (i + 2)))) break;
      i += 2;
    } else if (id == 105) {
      if (!w.Put(105)) break;
    }
  }
  return w.size();
}

u32 NormalisedCount(u32 list1, u32 count1) { return Normalise(list1, count1, 0); }

// guest 0x823BF3E0
void EmitFeatureEntry(u32 id, u32 counter, u32 cursor) {
  // Entries 14 and 15 stay 0 because those ids write several snippets of their own and return
  // before this table is read.
  static constexpr u32 kFixed[20] = {0x820AD24C, 0x820AD270, 0x820AD2F0, 0x820AD33C, 0x820AD370, 0x820AD398, 0x820AD3BC,
                                     0x820AD52C, 0x820AD558, 0x820AD584, 0x820AD5B0, 0x820AD5DC, 0x820AD2A0, 0x820AD3E0,
                                     0,          0,          0x820AD7E8, 0x820AD818, 0x820AD84C, 0x820AD880};
  static constexpr u32 kId14[] = {0x820AD48C, 0x820AD4B4, 0x820AD4DC, 0x820AD504};
  static constexpr u32 kId15[] = {0x820AD608, 0x820AD630, 0x820AD658, 0x820AD680, 0x820AD6A8, 0x820AD6D0,
                                  0x820AD6F8, 0x820AD720, 0x820AD748, 0x820AD770, 0x820AD798, 0x820AD7C0};
  static constexpr u32 kId105[] = {0x820ADA00, 0x820ADA20, 0x820ADA40, 0x820ADA60, 0x820ADA80, 0x820ADAA0, 0x820ADAC0};
  static constexpr u32 kGroupFormats[6] = {0x820ADAE0, 0x820ADB50, 0x820ADC10, 0x820ADCD8, 0x820ADDD8, 0x820ADBE4};
  if (id == 14) {
    for (u32 f : kId14) ShaderTextAppend(cursor, f);
    return;
  }
  if (id == 15) {
    for (u32 f : kId15) ShaderTextAppend(cursor, f);
    return;
  }
  if (id < 20) {
    ShaderTextAppend(cursor, kFixed[id]);
    return;
  }
  if (id <= 27) {
    ShaderTextAppend(cursor, 0x820ADD7C, {id - 20, id + 156});
    return;
  }
  if (const int g = GroupOf(id); g >= 0) {
    // k counts from 1 within the group, so id 35 prints 7. The cases differ in how many times the
    // format is given k.
    const u32 k = id - kGroups[g].first + 1;
    switch (g) {
      case 0:
        ShaderTextAppend(cursor, kGroupFormats[g], {k, k});
        break;
      case 2:
        ShaderTextAppend(cursor, kGroupFormats[g], {k, k, k, k});
        break;
      case 5:
        ShaderTextAppend(cursor, kGroupFormats[g], {k});
        break;
      default:
        ShaderTextAppend(cursor, kGroupFormats[g], {k, k, k});
        break;
    }
    return;
  }
  const u32 c = Load<u32>(counter);
  if (id == 105) {
    ShaderTextAppend(cursor, 0x820AD9DC);
    // Names registers c to c + 6 and leaves the counter where it was.
    for (u32 i = 0; i < 7; ++i) ShaderTextAppend(cursor, kId105[i], {c + i});
    return;
  }
  // Reached by 104 and by the words after it. An id without a count adds -1, which in u32
  // arithmetic takes 7 to 6.
  Store<u32>(counter, c + static_cast<u32>(GetPixelFeatureRegisterCount(id)));
}
GUEST_FUNCTION(0x823BF3E0, EmitFeatureEntry);

// guest 0x823BFB80
s32 GetFeatureRegisterCount(u32 /*self*/, u32 id) { return GetPixelFeatureRegisterCount(id); }
GUEST_FUNCTION(0x823BFB80, GetFeatureRegisterCount);

// guest 0x823BE740
void EmitList3Entry(u32 id, s32 limit3, u32 counter, u32 cursor) {
  const u32 c = Load<u32>(counter);
  u32 handed_out = 0;
  switch (id) {
    case 0:
      ShaderTextAppend(cursor, 0x820AE080);
      break;
    case 1:
      ShaderTextAppend(cursor, 0x820AE0A0);
      break;
    case 2:
      ShaderTextAppend(cursor, 0x820AE0C0);
      break;
    case 3:
    case 5:
    case 7:
    case 9:
    case 11:
      // Id 3 with limit3 = 3 gives 1 < 3, so width 4; id 5 gives 3 < 3, so width 2. The cast makes
      // a negative limit huge, and these ids then get width 4.
      ShaderTextAppend(cursor, 0x820AE248, {id - 2 < static_cast<u32>(limit3) ? 4u : 2u, c, c});
      handed_out = 1;
      break;
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
      break;
    case 14:
      ShaderTextAppend(cursor, 0x820AE100, {c});
      handed_out = 1;
      break;
    case 15:
      ShaderTextAppend(cursor, 0x820AE120);
      break;
    case 16:
      ShaderTextAppend(cursor, 0x820AE158, {c});
      handed_out = 1;
      break;
    case 17:
      ShaderTextAppend(cursor, 0x820AE138);
      break;
    case 18:
      ShaderTextAppend(cursor, 0x820AE178, {c, c + 1, c + 2});
      handed_out = 3;
      break;
    case 30:
      ShaderTextAppend(cursor, 0x820AE200, {c, c + 1});
      handed_out = 2;
      break;
    case 31:
      ShaderTextAppend(cursor, 0x820AE1DC, {c});
      handed_out = 1;
      break;
    default:
      if (id >= 19 && id <= 28) {
        ShaderTextAppend(cursor, 0x820AE268, {id - 19, c});
        handed_out = 1;
        break;
      }
      kList3Report();
      return;
  }
  Store<u32>(counter, c + handed_out);
}
GUEST_FUNCTION(0x823BE740, EmitList3Entry);

// guest 0x823BE648
void EmitList4Entry(u32 id, u32 counter, u32 cursor) {
  static constexpr List4Formats kFormats{{0x820AE300, 0x820AE320, 0x820AE344, 0x820AE360, 0x820AE388}};
  EmitList4(kFormats, id, counter, cursor);
}
GUEST_FUNCTION(0x823BE648, EmitList4Entry);

// guest 0x823BEAA0
void EmitList5Entry(u32 id, u32 second_counter, u32 first_counter, u32 cursor) {
  static constexpr List5Extra kExtras[] = {{33, 0x820ADF28, true, 12}, {34, 0x820ADF58, false, 0},
                                           {35, 0x820ADEEC, false, 0}, {36, 0x820ADDA4, true, 14},
                                           {37, 0x820ADEB8, false, 0}, {38, 0x820ADE80, false, 0}};
  // The span points at kExtras, which has to be static as well to outlive the call.
  static constexpr List5Formats kFormats{0x820ADF88, 0x820ADFB0, 0x820ADFDC, kExtras, &kList5Report};
  EmitList5(kFormats, id, second_counter, first_counter, cursor);
}
GUEST_FUNCTION(0x823BEAA0, EmitList5Entry);

// guest 0x823BED08
void EmitBindingDeclaration(u32 name_index, u32 a, u32 b, u32 cursor) {
  // The name object must live until the append has read the text at its address.
  const PixelName name(name_index);
  ShaderTextAppend(cursor, kBindingFormat, {name.address(), a, b});
}
GUEST_FUNCTION(0x823BED08, EmitBindingDeclaration);

// guest 0x823C1818
s32 Generate(u32 /*self*/, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 count5, u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text) {
  GuestStackFrame words(12 + 4 * kWorkingCapacity);
  const u32 w80 = words.address();
  const u32 w84 = w80 + 4;
  const u32 w88 = w80 + 8;
  const u32 working = w80 + 12;
  const PixelBlocks blocks(kBlockSize, kSmallBlockSize, false);

  // The emission loop and the copy take the normalised length: the words
  // past it are not defined by the normalisation.
  const u32 n = Normalise(list1, count1, working);
  for (u32 i = 0; i < n; ++i) Store<u32>(list1 + 4 * i, Load<u32>(working + 4 * i));
  {
    // The inner scope ends this block's use of w84 before RunListPasses takes the same word as the
    // cursor of blocks 2 to 5.
    const PixelBlock block(w84, blocks[1], blocks.size(1));
    Store<u32>(w80, kBindingRegisterBase);
    for (u32 i = 0; i < n; ++i) EmitFeatureEntry(Load<u32>(list1 + 4 * i), w80, w84);
    // Only whole triples are declared.
    u32 c = Load<u32>(w80);
    for (u32 t = 0; t < count2 / 3; ++t, ++c) {
      // The middle word of a triple carries the name index in its high half and a number in its
      // low half: 0x00020003 is name 2 with 3. The registers go on from where list 1 left the
      // counter.
      const u32 w = Load<u32>(list2 + 4 * (3 * t + 1));
      const PixelName name(w >> 16);
      ShaderTextAppend(w84, kBindingFormat, {name.address(), w & 0xFFFF, c});
    }
  }
  // The counter word also indexes the body pass, whose block-6 cursor is
  // list 5's second counter.
  const ListPassWords pass_words{.counter = w80, .second = w88, .cursor = w84, .bodyIndex = w80, .bodyCursor = w88};
  // List 3 restarts the counter in w80 from 0, so the binding constants had to be written before
  // this call.
  RunListPasses(pass_words, blocks,
                {EmitList3Entry, EmitList4Entry, EmitList5Entry, BodyEntryWidth, EmitBodyEntry, &kBodyReport},
                {count3, list3, limit3, count4, list4, count5, list5, count6, list6}, description);
  return ShaderTextAppend(text, kAssemblyFormat, {blocks[1], blocks[2], blocks[3], blocks[4], blocks[5], blocks[6]});
}
GUEST_FUNCTION(0x823C1818, Generate);

s32 CallGenerate(u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4, u32 count5,
                 u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text) {
  const u32 self = kPixelShaderGeneratorObject;
  if (const u32 target = GeneratorSlotRoutine(self, 4); target != 0) {
    return GuestCall<s32>(target, self, count1, list1, count2, list2, count3, list3, count4, list4, count5, list5,
                          limit3, count6, list6, description, text);
  }
  return Generate(self, count1, list1, count2, list2, count3, list3, count4, list4, count5, list5, limit3, count6,
                  list6, description, text);
}

}  // namespace PixelShaderGenerator

// guest 0x823BED80
s32 GetPixelFeatureRegisterCount(u32 id) {
  using PixelShaderGenerator::kGroups;
  // Id 45 is place 8 of a group with factor 3 and takes 24.
  if (const int g = PixelShaderGenerator::GroupOf(id); g >= 0) {
    return kGroups[g].factor * static_cast<s32>(id - kGroups[g].first + 1);
  }
  switch (id) {
    case 2:
    case 10:
    case 12:
      return 2;
    case 16:
    case 17:
      return 3;
    case 13:
    case 14:
      return 4;
    case 105:
      return 7;
    case 15:
      return 12;
    case 18:
      return 16;
    case 19:
      return 43;
    default:
      break;
  }
  // Comes after the switch, which has already answered the low ids that take more than one.
  if (id <= 27 || id == 104) return 1;
  PixelShaderGenerator::kCountReport();
  return -1;
}
GUEST_FUNCTION(0x823BED80, GetPixelFeatureRegisterCount);
